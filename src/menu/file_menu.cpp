// The file menu, the program's main screen: the list in five columns on a
// framed screen, the cursor bar moved by keys and clicks, the incremental
// search, selection and deletion marks, and the keys that open the other
// screens.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "decode/decode.h"
#include "display/display.h"
#include "menu/menu.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "textui/textui.h"

namespace menu {

namespace {

constexpr int kListColumns = 5;
// Screen columns of the five list columns.
constexpr int kColumnPositions[kListColumns] = {1, 16, 32, 48, 64};
// The search prefix never grows past the longest name a host allows.
constexpr size_t kMaxPrefix = 256;

// Scroll bar cells on the bottom line.
constexpr int kBarLeftArrow = 27;
constexpr int kBarFirst = 28;
constexpr int kBarLast = 77;
constexpr int kBarRightArrow = 78;
constexpr int kBarSpan = 49;

// One run of the menu over a loaded list.
struct MenuRun {
  int count = 0;             // entries in the list
  int rows = 23;             // list rows per column
  int page = 0;              // entries per page
  int top = 0;               // first entry shown
  std::string prefix;        // typed search characters
  bool page_change = false;  // the whole list is drawn again before the next key
  KeyCode last_key = 0;
};

FileEntry& entry(int index) {
  return files.file_list[static_cast<size_t>(index)];
}

void compute_page(MenuRun& m) {
  m.page = m.rows * kListColumns;
  if (m.count < m.page) m.page = m.count;
}

int list_column(const MenuRun& m, int index) {
  return (index - m.top) / m.rows;
}

void draw_entry(const MenuRun& m, int index, uint8_t attribute) {
  int column = kColumnPositions[list_column(m, index) % kListColumns];
  int row = index % m.rows + 1;
  textui::print_at(static_cast<int16_t>(column), static_cast<int16_t>(row), attribute, "%-14s",
                   list_cell_name(entry(index).name).c_str());
}

void draw_plain(const MenuRun& m, int index) {
  draw_entry(m, index, textui::entry_color(entry(index).flags));
}

void draw_bar(const MenuRun& m) {
  int index = files.current_entry;
  bool marked = entry(index).flags & flags::kDeleteMark;
  draw_entry(m, index, textui::color(marked ? textui::HIGH_DEL_TEXT : textui::HIGH_TEXT));
}

void full_redraw(MenuRun& m) {
  // The text mode may have changed since the last redraw (-L takes effect
  // when the viewer returns), so the page follows the geometry of now.
  m.rows = textui::geometry.menu_last_row;
  compute_page(m);
  const int columns = textui::screen_columns();
  const int last_row = textui::screen_last_row();
  std::string title = platform::name_to_cp437(platform::dos_current_directory());
  textui::draw_box(0, 0, static_cast<int16_t>(columns - 1), static_cast<int16_t>(last_row),
                   title.c_str());
  for (int row = 1; row < last_row; ++row)
    for (int column = 1; column <= columns - 2; ++column)
      textui::put_cell(static_cast<int16_t>(column), static_cast<int16_t>(row), 0x07, ' ');
  const auto bottom = static_cast<int16_t>(last_row);
  textui::print_at(3, bottom, textui::color(textui::WIN_TEXT), "[");
  // A count of a million or more widens the field into the frame: the
  // closing bracket moves right, short of the scroll bar's arrow at column 27.
  char count[32];
  int digits = std::snprintf(count, sizeof count, "%6i", files.file_count);
  textui::print_at(4, bottom, textui::color(textui::MAIN_TEXT), "File Count:  %s", count);
  textui::print_at(static_cast<int16_t>(17 + std::max(digits, 6)), bottom,
                   textui::color(textui::WIN_TEXT), "]");
  int current = files.current_entry;
  m.top = current > m.page - 1 ? current - current % m.page : 0;
  for (int i = m.top; i < m.top + m.page && i < files.file_count; ++i) draw_plain(m, i);
}

void draw_scroll_bar(const MenuRun& m) {
  const auto bottom = static_cast<int16_t>(textui::screen_last_row());
  const uint8_t frame = textui::color(textui::WIN_TEXT);
  for (int column = kBarFirst; column <= kBarLast; ++column)
    textui::put_cell(static_cast<int16_t>(column), bottom, frame, 0xB1);
  textui::put_cell(kBarLeftArrow, bottom, frame, 0x11);
  textui::put_cell(kBarRightArrow, bottom, frame, 0x10);
  int c = files.current_entry / m.rows;
  int n = files.file_count / m.rows;
  textui::put_cell(static_cast<int16_t>(kBarFirst + c * kBarSpan / n), bottom, frame, 0xFE);
}

// The entry a left click on the list picked, or -1 when it hit no entry
// (the frame's top line, a cell past the last entry).
int clicked_entry(const MenuRun& m) {
  int column = input.click_column, row = input.click_row;
  if (row < 0 || row >= m.rows || column < 0 || column >= kListColumns) return -1;
  int index = m.top + m.rows * column + row;
  if (index >= m.top + m.page || index >= files.file_count) return -1;
  return index;
}

void search_character(MenuRun& m, KeyCode key) {
  if (m.prefix.size() < kMaxPrefix) m.prefix += static_cast<char>(key & 0xFF);
  platform::upper_case_in_place(m.prefix);
  // The text goes up to the first zero byte, as a C string would.
  std::string_view text(m.prefix.c_str());
  int found = find_by_prefix(files.file_count, text);
  if (found > 0) {
    files.current_entry = found;
    m.page_change = true;
  } else {
    m.prefix.clear();
  }
}

enum class Outcome { go_on, redraw, answer };

// The menu's commands: each moves the bar or opens a screen and reports
// what follows; `answer` is set when the menu returns.
int& current() {
  return files.current_entry;
}

Outcome bar_up(MenuRun& m, int&) {
  if (list_column(m, current()) == 0 && current() % m.rows == 0) m.page_change = true;
  --current();
  return Outcome::go_on;
}

Outcome bar_down(MenuRun& m, int&) {
  if (list_column(m, current()) == kListColumns - 1 && current() % m.rows == m.rows - 1)
    m.page_change = true;
  ++current();
  return Outcome::go_on;
}

Outcome bar_left(MenuRun& m, int&) {
  const int column = list_column(m, current());
  current() -= m.rows;
  if (column == 0) m.page_change = true;
  return Outcome::go_on;
}

Outcome bar_right(MenuRun& m, int&) {
  const int column = list_column(m, current());
  current() += m.rows;
  if (column == kListColumns - 1) m.page_change = true;
  return Outcome::go_on;
}

Outcome column_top(MenuRun& m, int&) {
  current() -= current() % m.rows;
  return Outcome::go_on;
}

Outcome column_bottom(MenuRun& m, int&) {
  current() += m.rows - current() % m.rows - 1;
  return Outcome::go_on;
}

Outcome page_back(MenuRun& m, int&) {
  current() -= m.page;
  m.page_change = true;
  return Outcome::go_on;
}

Outcome page_on(MenuRun& m, int&) {
  current() += m.page;
  m.page_change = true;
  return Outcome::go_on;
}

Outcome list_first(MenuRun& m, int&) {
  current() = 0;
  m.prefix.clear();
  return Outcome::redraw;
}

Outcome list_last(MenuRun&, int&) {
  current() = files.file_count - 1;
  return Outcome::redraw;
}

Outcome toggle_selected(MenuRun&, int&) {
  if (!(entry(current()).flags & flags::kDirectory)) entry(current()).flags ^= flags::kSelected;
  stuff_key(keys::kDown);
  return Outcome::redraw;
}

Outcome toggle_delete_mark(MenuRun&, int&) {
  FileEntry& marked = entry(current());
  if (!(marked.flags & flags::kDirectory))
    set_delete_mark(marked, !(marked.flags & flags::kDeleteMark));
  stuff_key(keys::kDown);
  return Outcome::redraw;
}

Outcome invert_selection(MenuRun&, int&) {
  for (int i = 0; i < files.file_count; ++i)
    if (!(entry(i).flags & flags::kDirectory)) entry(i).flags ^= flags::kSelected;
  return Outcome::redraw;
}

Outcome open_entry(MenuRun& m, int& answer) {
  if (view_selected(m.count)) {
    FileEntry chosen = entry(current());
    if (chosen.flags == flags::kDirectory) {
      answer = current();
      return Outcome::answer;
    }
    view_listed(current(), chosen.flags, chosen.name);
  }
  return Outcome::redraw;
}

Outcome start_random(MenuRun& m, int& answer) {
  settings::set_random_mode(true);
  int picked = random_display(m.count);
  if (picked >= 0) {
    answer = picked;
    return Outcome::answer;
  }
  compute_page(m);
  return Outcome::redraw;
}

Outcome open_last_ten(MenuRun&, int&) {
  last_ten_window();
  return Outcome::go_on;
}

Outcome open_drives(MenuRun& m, int& answer) {
  if (std::optional<int> drive = drives_menu()) {
    confirm_delete(m.count);
    change_drive(*drive);
    answer = -2;
    return Outcome::answer;
  }
  return Outcome::go_on;
}

void choose_mode() {
  display::set_current_mode(display::modes_menu());
}

Outcome open_modes(MenuRun&, int&) {
  choose_mode();
  return Outcome::redraw;
}

Outcome toggle_auto_fit(MenuRun&, int&) {
  settings::set_auto_fit(!settings::settings.autoFit);
  return Outcome::go_on;
}

Outcome toggle_two_pass(MenuRun&, int&) {
  settings::set_two_pass_quantize(!settings::settings.twoPassQuantize);
  return Outcome::go_on;
}

Outcome open_about(MenuRun&, int&) {
  textui::show_about_view();
  return Outcome::go_on;
}

Outcome open_configuration(MenuRun&, int&) {
  textui::show_configuration_view();
  return Outcome::go_on;
}

Outcome open_help(MenuRun&, int&) {
  textui::show_menu_help();
  return Outcome::go_on;
}

// A key the menu takes and does nothing with (it is no search character).
Outcome ignore(MenuRun&, int&) {
  return Outcome::go_on;
}

// The menu's keys: {key word, command}. Any other key, ESC too, is a
// search character (ESC never matches; the menu ends before the next key).
struct MenuCommand {
  KeyCode key;                            // BIOS key word
  Outcome (*run)(MenuRun&, int& answer);  // what the key does
};
constexpr std::array<MenuCommand, 27> kCommands = {{
    {keys::kUp, bar_up},
    {keys::kDown, bar_down},
    {keys::kLeft, bar_left},
    {keys::kRight, bar_right},
    {keys::kHome, column_top},
    {keys::kEnd, column_bottom},
    {keys::kPgUp, page_back},
    {keys::kCtrlLeft, page_back},
    {keys::kPgDn, page_on},
    {keys::kCtrlRight, page_on},
    {keys::kCtrlPgUp, list_first},
    {keys::kCtrlPgDn, list_last},
    {keys::kSpace, toggle_selected},
    {keys::kDel, toggle_delete_mark},
    {keys::kAltT, invert_selection},
    {keys::kEnter, open_entry},
    {keys::kAltR, start_random},
    {keys::kAltL, open_last_ten},
    {keys::kAltD, open_drives},
    {keys::kAltM, open_modes},
    {keys::kAltS, toggle_auto_fit},
    {keys::kAltQ, toggle_two_pass},
    {keys::kAltA, open_about},
    {keys::kF2, open_configuration},
    {keys::kF1, open_help},
    {keys::kAltH, open_help},
    {keys::kAltC, ignore},
}};

// Handles one key; `answer` is set when the menu returns.
Outcome handle_key(MenuRun& m, KeyCode key, int& answer) {
  for (const MenuCommand& c : kCommands)
    if (c.key == key) return c.run(m, answer);
  search_character(m, key);
  return Outcome::go_on;
}

}  // namespace

int file_menu(int count) {
  MenuRun m;
  m.count = count;
  m.rows = textui::geometry.menu_last_row;
  files.current_entry = 0;
  platform::console_set_cursor(platform::CursorShape::hidden);
  if (startFiles.pending) view_start_files();
  if (settings::settings.randomMode) {
    int picked = random_display(count);
    if (picked >= 0) return picked;
  }
  compute_page(m);
  full_redraw(m);
  for (;;) {
    if (m.last_key == keys::kEsc) {
      confirm_delete(count);
      return -1;
    }
    draw_bar(m);
    // A right click opens the modes menu at once, while the menu waits.
    set_context(ScreenContext::file_menu, choose_mode);
    if (!m.page_change) m.prefix.clear();
    if (!platform::heap_check()) settings::fatal_exit(settings::ExitCode::heap_corrupted);
    if (files.file_count > m.page) draw_scroll_bar(m);
    show_mouse_cursor();
    clear_click();
    KeyCode key = wait_key();
    hide_mouse_cursor();
    m.last_key = key;
    bool on_list = input.click_recorded && input.click_row != textui::screen_last_row() - 1;
    int clicked = on_list ? clicked_entry(m) : -1;
    if (on_list && clicked < 0 && key == keys::kEnter) key = 0;  // a click that hit no entry
    if (clicked >= 0) files.current_entry = clicked;
    draw_plain(m, files.current_entry);
    m.page_change = false;
    int answer = 0;
    Outcome outcome = key == 0 ? Outcome::go_on : handle_key(m, key, answer);
    if (outcome == Outcome::answer) return answer;
    if (outcome == Outcome::go_on) {
      if (files.current_entry < 0 || files.current_entry >= files.file_count) {
        files.current_entry = files.current_entry < 0 ? files.file_count - 1 : 0;
        m.page_change = true;
      }
    }
    if (m.page_change || outcome == Outcome::redraw) full_redraw(m);
  }
}

}  // namespace menu
