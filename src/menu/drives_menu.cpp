// The drives menu: a one-line pop-up of every drive letter that exists.
#include <string>

#include "menu/menu.h"
#include "platform/platform.h"
#include "textui/textui.h"

namespace menu {

// Pops up a box of the existing drive letters over the saved screen and returns the chosen drive,
// or nothing on Esc, without switching to it. Switching is a separate step, which calls
// last_ten_add only when the current drive really changed. Both count drives from 0 for A.
void change_drive(int drive) {
  const int before = platform::dos_current_drive();
  if (platform::dos_set_current_drive(drive) && platform::dos_current_drive() != before)
    last_ten_add(flags::kDirectory, "");
}

std::optional<int> drives_menu() {
  set_context(ScreenContext::drives_menu);
  textui::save_screen();
  const int row = textui::screen_last_row() / 2;
  std::string letters;
  // The existence test counts from 1 for A, unlike the current drive's number.
  for (int number = 1; number <= 26; ++number)
    if (platform::dos_drive_exists(number)) letters += static_cast<char>('A' + number - 1);
  const int n = static_cast<int>(letters.size());
  const int columns = textui::screen_columns();
  // Three cells per drive plus two: with 80 columns and 3 drives, left is 34 and the letters stand
  // at 36, 39 and 42.
  const int left = (columns - 3 * n - 2) / 2;
  textui::draw_box(static_cast<int16_t>(left), static_cast<int16_t>(row - 1),
                   static_cast<int16_t>(columns - left), static_cast<int16_t>(row + 1), " Drives ");
  const auto current = static_cast<char>('A' + platform::dos_current_drive());
  int highlight = static_cast<int>(letters.find(current));
  // A current drive missing from the list starts the highlight at the first letter.
  if (highlight < 0) highlight = 0;
  for (;;) {
    for (int i = 0; i < n; ++i)
      textui::print_at(static_cast<int16_t>(left + 2 + 3 * i), static_cast<int16_t>(row),
                       textui::color(i == highlight ? textui::HIGH_TEXT : textui::NORMAL_TEXT),
                       "%c: ", letters[static_cast<size_t>(i)]);
    show_mouse_cursor();
    clear_click();
    KeyCode key = wait_key();
    hide_mouse_cursor();
    switch (key) {
      case keys::kEsc:
        textui::restore_screen();
        return std::nullopt;
      case keys::kEnter:
        textui::restore_screen();
        return letters[static_cast<size_t>(highlight)] - 'A';
      case keys::kHome:
        highlight = 0;
        break;
      case keys::kEnd:
        highlight = n - 1;
        break;
      case keys::kLeft:
        --highlight;
        break;
      case keys::kRight:
        ++highlight;
        break;
      default: {
        // Keys without a character, such as F1, have a zero low byte and must not be searched for.
        auto ch = static_cast<char>(key & 0xFF);
        ch = platform::upper_case(ch);
        size_t at = ch ? letters.find(ch) : std::string::npos;
        if (at != std::string::npos) highlight = static_cast<int>(at);
        break;
      }
    }
    // Left from the first drive wraps to the last, and Right from the last to the first.
    if (highlight < 0) highlight = n - 1;
    if (highlight >= n) highlight = 0;
  }
}

}  // namespace menu
