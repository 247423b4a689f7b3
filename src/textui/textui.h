#pragma once
// Text screens: the window toolkit with the colour scheme, the configuration
// file, help and usage pages, statistics, and the About and Configuration views.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/formats.h"

namespace textui {

// Who made the program: the exit banner's second line and the About view's.
inline constexpr const char* kMakerNotice = "Made by the SKIMMO developers.";

// Roles of the colour scheme, in the order the scheme holds them.
enum Role : int {
  MAIN_TEXT,
  HIGH_TEXT,
  HIGH_DEL_TEXT,
  TITLE_TEXT,
  WIN_TEXT,
  DIS_TEXT,
  BRIGHT_TEXT,
  NORMAL_TEXT,
  SHADOW_TEXT,
  ABOUT_TEXT,
  HELP_TEXT,
  HOT_TEXT,
  DEL_TEXT,
  SEL_TEXT,
  DIR_TEXT,
  // The list colours of the image formats follow, one a row of the format
  // table in its order (list_role).
  kListRoles,
  kRoleCount = kListRoles + static_cast<int>(image::kFormatCount)
};
// The role of a format's list colour.
constexpr Role list_role(size_t format_index) {
  return static_cast<Role>(kListRoles + static_cast<int>(format_index));
}
constexpr Role list_role(image::ImageKind kind) {
  return list_role(*image::format_index(kind));
}

// The default attributes: the named roles', then each format's from its row.
constexpr std::array<uint8_t, kRoleCount> default_attributes() {
  constexpr uint8_t named[kListRoles] = {
      0x0F,  // MAIN_TEXT     white on black
      0x4F,  // HIGH_TEXT     white on red
      0x4E,  // HIGH_DEL_TEXT yellow on red
      0x4F,  // TITLE_TEXT    white on red
      0x04,  // WIN_TEXT      red on black
      0x09,  // DIS_TEXT      light blue on black
      0x0E,  // BRIGHT_TEXT   yellow on black
      0x0F,  // NORMAL_TEXT   white on black
      0x07,  // SHADOW_TEXT   light grey on black
      0x09,  // ABOUT_TEXT    light blue on black
      0x09,  // HELP_TEXT     light blue on black
      0x4E,  // HOT_TEXT      yellow on red
      0x08,  // DEL_TEXT      dark grey on black
      0x04,  // SEL_TEXT      red on black
      0x09,  // DIR_TEXT      light blue on black
  };
  std::array<uint8_t, kRoleCount> attr{};
  for (int i = 0; i < kListRoles; ++i) attr[i] = named[i];
  for (size_t i = 0; i < image::kFormatCount; ++i)
    attr[list_role(i)] = image::kImageFormats[i].colour;
  return attr;
}

struct ColorScheme {
  std::array<uint8_t, kRoleCount> attr = default_attributes();
  uint8_t operator[](Role role) const { return attr[role]; }
  uint8_t& operator[](Role role) { return attr[role]; }
};
extern ColorScheme colorScheme;
inline uint8_t color(Role role) {
  return colorScheme[role];
}

// Text geometry: read at start-up by the video start-up, and again each time
// the program returns to text mode, so that the screens follow the text mode
// in force (the 50-row mode of -L after the first image). The start-up
// figures are kept apart for the Configuration view.
struct TextGeometry {
  uint8_t screen_columns = 80;   // columns of the text mode in force
  uint8_t screen_last_row = 24;  // index of its last row (rows - 1)
  int16_t menu_last_row = 23;    // last row usable by the file menu
  uint8_t text_mode = 3;         // the text mode in force after the start-up mode switch
  uint8_t startup_columns = 80;  // columns and rows found at start-up
  uint8_t startup_rows = 25;
  uint8_t initial_video_mode = 3;  // the BIOS mode found at start, which the exit restores
};
extern TextGeometry geometry;
// The video start-up and every return to text mode tell the screens the
// text mode's size; the start-up also the mode it found, and the text mode
// and size after its switch.
void set_text_geometry(int columns, int rows);
void set_start_up_geometry(int initial_video_mode, int text_mode, int columns, int rows);
inline int screen_columns() {
  return geometry.screen_columns;
}
inline int screen_last_row() {
  return geometry.screen_last_row;
}

// The single saved-screen slot: a heap block holding a copy of the screen,
// or nothing. Pop-ups own it while they are open.
struct SavedScreen {
  uint8_t* block = nullptr;  // (rows x columns) cells, character then attribute
  int rows = 0;              // rows and columns the copy was taken with
  int columns = 0;
};
extern SavedScreen savedScreen;

// The toolkit (0-based column, row). Writes outside the cell grid are
// clipped at its edges.
void put_cell(int16_t column, int16_t row, uint8_t attribute, uint8_t character);
// Writes a plain text cell by cell, with no formatting and no heap: for the
// exit routine, which must be able to speak when no memory is left.
void put_text(int16_t column, int16_t row, uint8_t attribute, const char* text);
void print_at(int16_t column, int16_t row, uint8_t attribute, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void draw_box(int16_t left, int16_t top, int16_t right, int16_t bottom, const char* title);
void save_screen();
void restore_screen();
void repaint_saved_screen();
bool screen_saved();
// The attribute of a file-list entry by its type flags.
uint8_t entry_color(uint32_t flags);

// Help and usage pages.
void show_menu_help();
int show_usage();  // 1 when left with ESC, 0 when all pages were shown
// The text of usage page 1, 2 or 3, as show_usage writes it.
std::string usage_page_text(int page);

// Reads the colour keys of the configuration file at the DOS path `path`.
void load_configuration(const std::string& path);

// Statistics: session counters and the lifetime totals of the statistics file.
struct Statistics {
  int64_t session_start = 0;       // seconds since 1970 at loading; 0: not loaded
  int32_t session_keystrokes = 0;  // keys read in this run
  int32_t session_images = 0;      // images shown in this run
  long double session_bytes = 0;   // decoded bytes of the images shown in this run
  int32_t session_errors = 0;      // failed image reads reported in this run
  int32_t sessions = 0;            // runs counted so far (each save writes this + 1)
  int32_t elapsed_seconds = 0;     // running time of the counted runs
  int32_t keystrokes = 0;          // keys read
  int32_t images = 0;              // images shown
  long double bytes = 0;           // decoded bytes (80-bit extended in the file)
  int32_t errors = 0;              // failed image reads plus fatal exits
  int32_t fatal_errors = 0;        // fatal exits (codes other than 0)
  int32_t last_session = 0;        // time of the last save, seconds since 1970
};
extern Statistics statistics;
// Adds to a counter; at the end of its 32 bits it wraps round, as the file's
// long counters always did, instead of overflowing.
inline void count_up(int32_t& counter, int32_t amount = 1) {
  counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(amount));
}
void load_statistics();
// Every counter back to zero, as before the file was loaded, keys read so far too.
void reset_statistics();
void save_statistics();
void show_statistics();
void count_image(uint32_t bytes);
// Keys read: the input layer counts them, and the save and the screen take
// its count; this adds `keys` to both counters.
void count_keystrokes(int32_t keys);
void count_read_error();  // a failed image read was reported
void count_fatal_exit();  // the run ends with a code other than 0

// About and Configuration views.
void show_about_view();
void show_configuration_view();

// Back to the defaults: scheme, geometry, statistics, and an empty slot.
void reset();

}  // namespace textui
