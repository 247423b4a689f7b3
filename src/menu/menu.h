#pragma once
// The file menu and input: keys and mouse, the file list of a directory, the
// file menu (the main loop), the Last Ten list with random display, and the
// drives menu.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace menu {

// A BIOS key word: scan code in the high byte, character in the low byte.
using KeyCode = uint16_t;
namespace keys {
inline constexpr KeyCode kEsc = 0x011B;
inline constexpr KeyCode kShiftTab = 0x0F00;
inline constexpr KeyCode kTab = 0x0F09;
inline constexpr KeyCode kAltQ = 0x1000;
inline constexpr KeyCode kAltR = 0x1300;
inline constexpr KeyCode kAltT = 0x1400;
inline constexpr KeyCode kAltY = 0x1500;
inline constexpr KeyCode kLetterY = 0x1579;  // 'y'
inline constexpr KeyCode kLetterN = 0x316E;  // 'n'
inline constexpr KeyCode kAltI = 0x1700;
inline constexpr KeyCode kAltO = 0x1800;
inline constexpr KeyCode kEnter = 0x1C0D;
inline constexpr KeyCode kAltA = 0x1E00;
inline constexpr KeyCode kAltS = 0x1F00;
inline constexpr KeyCode kAltD = 0x2000;
inline constexpr KeyCode kAltG = 0x2200;
inline constexpr KeyCode kAltH = 0x2300;
inline constexpr KeyCode kAltL = 0x2600;
inline constexpr KeyCode kAltC = 0x2E00;
inline constexpr KeyCode kCtrlC = 0x2E03;
inline constexpr KeyCode kAltB = 0x3000;
inline constexpr KeyCode kAltN = 0x3100;
inline constexpr KeyCode kAltM = 0x3200;
inline constexpr KeyCode kSpace = 0x3920;
inline constexpr KeyCode kF1 = 0x3B00;
inline constexpr KeyCode kF2 = 0x3C00;
inline constexpr KeyCode kHome = 0x4700;
inline constexpr KeyCode kUp = 0x4800;
inline constexpr KeyCode kPgUp = 0x4900;
inline constexpr KeyCode kLeft = 0x4B00;
inline constexpr KeyCode kRight = 0x4D00;
inline constexpr KeyCode kEnd = 0x4F00;
inline constexpr KeyCode kDown = 0x5000;
inline constexpr KeyCode kPgDn = 0x5100;
inline constexpr KeyCode kDel = 0x5300;
inline constexpr KeyCode kCtrlLeft = 0x7300;
inline constexpr KeyCode kCtrlRight = 0x7400;
inline constexpr KeyCode kCtrlPgDn = 0x7600;
inline constexpr KeyCode kCtrlPgUp = 0x8400;
}  // namespace keys

// The screen that waits for input; mouse clicks become keys by it.
enum class ScreenContext : uint8_t {
  decoding = 0,
  viewer = 1,
  file_menu = 2,
  modes_menu = 3,
  help = 4,
  last_ten = 5,
  delete_confirm = 6,  // clicks there pick a button and nothing else
  drives_menu = 9,
  quantizing = 10,
};

struct InputState {
  ScreenContext screenContext = ScreenContext::decoding;
  int16_t click_column = 0;  // text cell of the last left click, each less one
  int16_t click_row = 0;
  bool click_recorded = false;  // a left click was handled since the screen cleared the cell
  int32_t last_second = 0;      // seconds value last seen by wait_seconds
};
extern InputState input;

// Sets the screen context; a screen clears the click cell with clear_click
// before it waits.
inline void set_context(ScreenContext context) {
  input.screenContext = context;
}
void clear_click();

KeyCode wait_key();
bool key_waiting();
void stuff_key(KeyCode key);
void reset_mouse();
void show_mouse_cursor();
void hide_mouse_cursor();
void wait_seconds(bool allow_key, int seconds);

// FileTypeFlags: a host-sized word, since PNG and WebP take bits beyond the byte.
using FileTypeFlags = uint32_t;
namespace flags {
inline constexpr uint8_t kGif = 0x01;
inline constexpr uint8_t kBmp = 0x02;
inline constexpr uint8_t kPcx = 0x04;
inline constexpr uint8_t kJpg = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kSelected = 0x20;
inline constexpr uint8_t kDeleteMark = 0x40;
inline constexpr FileTypeFlags kPng = 0x80;
inline constexpr FileTypeFlags kWebp = 0x100;
}  // namespace flags

// One file-list entry: the host's whole name and its type flags.
struct FileEntry {
  std::string name;
  FileTypeFlags flags = 0;
};
struct FileListState {
  std::vector<FileEntry> file_list;
  int file_count = 0;
  int current_entry = 0;
};
extern FileListState files;

// A host name as the characters of a 14-character list cell: code page 437
// glyphs ("?" where none exists or the bytes are not text); a longer name
// shows its first 4 characters, "~" and its last 9.
std::string list_cell_name(std::string_view host_name);

// The image type a file of this name is listed with (the type bit of its
// scan pass), 0 for a name no pass lists as an image.
FileTypeFlags image_type_of(std::string_view name);

// Files named on the command line: viewed in turn, as a selection is, when
// the file menu first starts, with the cursor bar put on the first of them.
struct StartFiles {
  struct File {
    FileTypeFlags type = 0;  // image type, 0 for a file no reader takes (not viewed)
    std::string
        name;  // as view_file takes it: a plain name in the start directory, else a host path
  };
  std::vector<File> files;
  std::string bar_directory;  // host directory of the first file
  std::string bar_name;       // the first file's name in it
  bool pending = false;       // not yet taken by the file menu
};
extern StartFiles startFiles;
void set_start_files(StartFiles start);
// Takes the start files on the file menu's first start: puts the bar on
// the first when the list is of its directory, then views them in turn as
// view_selected views a selection (each for the random delay, a key ends
// the run); the random-display flag is given back as it was unless a key
// ended the run.
void view_start_files();

int browse_directories(const std::string& start_path);
int count_files();
void fill_file_list(int count);
int find_by_prefix(int count, std::string_view text);
int file_menu(int count);
bool confirm_delete(int count);
bool view_selected(int count);
// The chosen drive (0 = A), or none for ESC.
std::optional<int> drives_menu();
// Makes `drive` current; a real change of drive empties the Last Ten list, as
// a change of directory does, since its names belong to the old directory.
void change_drive(int drive);

// The Last Ten list and random display.
struct LastTenList {
  std::string names[10];
  FileTypeFlags types[10] = {};
  int16_t count = 0;
};
extern LastTenList lastTen;
void last_ten_add(FileTypeFlags type, std::string_view name);
void last_ten_drop_oldest();
void last_ten_window();
int random_display(int count);
// The run-time library's generator: a 32-bit linear congruential state.
struct RandomState {
  uint32_t state = 1;  // the C library's state before the generator is first started
};
extern RandomState randomState;
void random_seed(uint32_t start);
int random_next();  // 0 to 32767

void reset();

}  // namespace menu
