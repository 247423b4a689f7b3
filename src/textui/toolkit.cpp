// The text window toolkit: cells, formatted text, framed boxes with titles
// centred on the screen, and the single saved-screen slot.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/heap.h"
#include "settings/settings.h"
#include "textui/textui.h"

namespace textui {

ColorScheme colorScheme;
TextGeometry geometry;

void set_text_geometry(int columns, int rows) {
  geometry.screen_columns = static_cast<uint8_t>(columns);
  geometry.screen_last_row = static_cast<uint8_t>(rows - 1);
  geometry.menu_last_row = static_cast<int16_t>(rows - 2);
}

void set_start_up_geometry(int initial_video_mode, int text_mode, int columns, int rows) {
  geometry.initial_video_mode = static_cast<uint8_t>(initial_video_mode);
  geometry.text_mode = static_cast<uint8_t>(text_mode);
  geometry.startup_columns = static_cast<uint8_t>(columns);
  geometry.startup_rows = static_cast<uint8_t>(rows);
}
SavedScreen savedScreen;

namespace {

constexpr size_t kPrintBufferBytes = 256;  // formatted text: at most 255 characters
constexpr uint8_t kBoxInterior = 0x07;     // fixed, not a scheme role
constexpr int kRowBytes = platform::kTextColumns * 2;

// Box-drawing characters of code page 437.
constexpr uint8_t kHorizontal = 0xC4;
constexpr uint8_t kVertical = 0xB3;
constexpr uint8_t kTopLeft = 0xDA;
constexpr uint8_t kTopRight = 0xBF;
constexpr uint8_t kBottomLeft = 0xC0;
constexpr uint8_t kBottomRight = 0xD9;

// One cell on the int range: the console clips what lies off the grid.
void cell(int column, int row, uint8_t attribute, uint8_t character) {
  platform::console_put_cell(column, row, attribute, character);
}

// The part of the screen a copy covers, kept inside the cell grid.
int copy_rows(int rows) {
  return rows < platform::kMaxTextRows ? rows : platform::kMaxTextRows;
}
int copy_columns(int columns) {
  return columns < platform::kTextColumns ? columns : platform::kTextColumns;
}

// Copies a saved block back onto the screen.
void copy_back(const SavedScreen& saved) {
  uint8_t* screen = platform::console_cells();
  int rows = copy_rows(saved.rows), columns = copy_columns(saved.columns);
  for (int row = 0; row < rows; ++row)
    std::memcpy(screen + row * kRowBytes,
                saved.block + static_cast<size_t>(row) * saved.columns * 2,
                static_cast<size_t>(columns) * 2);
}

void release_saved() {
  platform::heap_free(savedScreen.block);
  savedScreen = {};
}

}  // namespace

void put_cell(int16_t column, int16_t row, uint8_t attribute, uint8_t character) {
  cell(column, row, attribute, character);
}

void put_text(int16_t column, int16_t row, uint8_t attribute, const char* text) {
  for (int i = 0; text[i] != '\0'; ++i)
    cell(column + i, row, attribute, static_cast<uint8_t>(text[i]));
}

void print_at(int16_t column, int16_t row, uint8_t attribute, const char* format, ...) {
  auto* text = static_cast<char*>(platform::heap_alloc(kPrintBufferBytes));
  if (!text) settings::fatal_exit(settings::ExitCode::insufficient_memory);
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, kPrintBufferBytes, format, args);
  va_end(args);
  // Every byte is a glyph: a control code does not move to another row.
  for (int i = 0; text[i] != '\0'; ++i)
    cell(column + i, row, attribute, static_cast<uint8_t>(text[i]));
  platform::heap_free(text);
}

void draw_box(int16_t left, int16_t top, int16_t right, int16_t bottom, const char* title) {
  const uint8_t frame = color(WIN_TEXT);
  for (int row = top; row < bottom; ++row)
    for (int column = left; column < right; ++column) cell(column, row, kBoxInterior, ' ');
  for (int column = left; column < right; ++column) {
    cell(column, top, frame, kHorizontal);
    cell(column, bottom, frame, kHorizontal);
  }
  for (int row = top; row < bottom; ++row) {
    cell(left, row, frame, kVertical);
    cell(right, row, frame, kVertical);
  }
  cell(left, top, frame, kTopLeft);
  cell(right, top, frame, kTopRight);
  cell(left, bottom, frame, kBottomLeft);
  cell(right, bottom, frame, kBottomRight);
  if (title == nullptr) return;
  // The title is centred on the screen, not on the box.
  const int length = static_cast<int>(std::strlen(title));
  const int start = geometry.screen_columns / 2 - length / 2 - 1;
  const uint8_t heading = color(TITLE_TEXT);
  cell(start - 2, top, frame, '[');
  cell(start - 1, top, heading, ' ');
  // Written as text: a "%" in a title is shown, never taken as a conversion.
  print_at(static_cast<int16_t>(start), top, heading, "%s", title);
  cell(start + length, top, heading, ' ');
  cell(start + length + 1, top, frame, ']');
}

void save_screen() {
  // Pop-ups are never nested; should one be, the older copy is let go rather than lost.
  if (savedScreen.block) release_saved();
  const int rows = geometry.screen_last_row + 1;
  const int columns = geometry.screen_columns;
  auto* block =
      static_cast<uint8_t*>(platform::heap_alloc(static_cast<size_t>(rows) * columns * 2));
  if (!block) settings::fatal_exit(settings::ExitCode::insufficient_memory);
  const uint8_t* screen = platform::console_state.cells.data();
  const int copied_rows = copy_rows(rows), copied_columns = copy_columns(columns);
  std::memset(block, 0, static_cast<size_t>(rows) * columns * 2);
  for (int row = 0; row < copied_rows; ++row)
    std::memcpy(block + static_cast<size_t>(row) * columns * 2, screen + row * kRowBytes,
                static_cast<size_t>(copied_columns) * 2);
  savedScreen = {block, rows, columns};
}

void restore_screen() {
  if (!savedScreen.block) return;
  copy_back(savedScreen);
  release_saved();
}

void repaint_saved_screen() {
  if (savedScreen.block) copy_back(savedScreen);
}

bool screen_saved() {
  return savedScreen.block != nullptr;
}

uint8_t entry_color(uint32_t flags) {
  // The type by the whole flag word: a directory, one format's bit, else
  // the plain colour (a marked entry's flags match none of them).
  uint8_t attribute = color(NORMAL_TEXT);
  if (flags == image::kDirectoryFlag)
    attribute = color(DIR_TEXT);
  else if (const auto format = image::format_index_of_type(flags))
    attribute = color(list_role(*format));
  // The marks win over the type, and selection over deletion.
  if (flags & image::kDeleteFlag) attribute = color(DEL_TEXT);
  if (flags & image::kSelectedFlag) attribute = color(SEL_TEXT);
  return attribute;
}

void reset() {
  // The slot's block goes back to the heap while the heap still knows it.
  if (savedScreen.block) release_saved();
  colorScheme = {};
  geometry = {};
  reset_statistics();
}

}  // namespace textui
