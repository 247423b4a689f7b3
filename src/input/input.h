#pragma once
// Keyboard and mouse input: the key words, the screen that waits, the key
// wait that turns clicks into keys, and the timed pause of slide shows.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/key_words.h"

namespace input {

// A BIOS key word: scan code in the high byte, character in the low byte.
using KeyCode = uint16_t;
// The key words the screens test for, each taken from the keyboard's one
// table (a name the table lacks does not compile).
constexpr KeyCode key_word(std::string_view name,
                           platform::Modifier modifier = platform::Modifier::none) {
  return *platform::named_key_word(name, modifier);
}
namespace keys {
using platform::Modifier;
inline constexpr KeyCode kEsc = key_word("Esc");
inline constexpr KeyCode kShiftTab = key_word("Tab", Modifier::shift);
inline constexpr KeyCode kTab = key_word("Tab");
inline constexpr KeyCode kAltQ = key_word("q", Modifier::alt);
inline constexpr KeyCode kAltR = key_word("r", Modifier::alt);
inline constexpr KeyCode kAltT = key_word("t", Modifier::alt);
inline constexpr KeyCode kAltY = key_word("y", Modifier::alt);
inline constexpr KeyCode kAltI = key_word("i", Modifier::alt);
inline constexpr KeyCode kAltO = key_word("o", Modifier::alt);
inline constexpr KeyCode kEnter = key_word("Enter");
inline constexpr KeyCode kAltA = key_word("a", Modifier::alt);
inline constexpr KeyCode kAltS = key_word("s", Modifier::alt);
inline constexpr KeyCode kAltD = key_word("d", Modifier::alt);
inline constexpr KeyCode kAltG = key_word("g", Modifier::alt);
inline constexpr KeyCode kAltH = key_word("h", Modifier::alt);
inline constexpr KeyCode kAltL = key_word("l", Modifier::alt);
inline constexpr KeyCode kAltC = key_word("c", Modifier::alt);
inline constexpr KeyCode kCtrlC = key_word("c", Modifier::ctrl);
inline constexpr KeyCode kAltB = key_word("b", Modifier::alt);
inline constexpr KeyCode kAltN = key_word("n", Modifier::alt);
inline constexpr KeyCode kAltM = key_word("m", Modifier::alt);
inline constexpr KeyCode kSpace = key_word("Space");
inline constexpr KeyCode kF1 = key_word("F1");
inline constexpr KeyCode kF2 = key_word("F2");
inline constexpr KeyCode kHome = key_word("Home");
inline constexpr KeyCode kUp = key_word("Up");
inline constexpr KeyCode kPgUp = key_word("PgUp");
inline constexpr KeyCode kLeft = key_word("Left");
inline constexpr KeyCode kRight = key_word("Right");
inline constexpr KeyCode kEnd = key_word("End");
inline constexpr KeyCode kDown = key_word("Down");
inline constexpr KeyCode kPgDn = key_word("PgDn");
inline constexpr KeyCode kDel = key_word("Del");
inline constexpr KeyCode kCtrlLeft = key_word("Left", Modifier::ctrl);
inline constexpr KeyCode kCtrlRight = key_word("Right", Modifier::ctrl);
inline constexpr KeyCode kCtrlPgDn = key_word("PgDn", Modifier::ctrl);
inline constexpr KeyCode kCtrlPgUp = key_word("PgUp", Modifier::ctrl);
inline constexpr KeyCode kLetterY = key_word("y");
inline constexpr KeyCode kLetterN = key_word("n");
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
  // What a right click opens on the file menu, given by the file menu with
  // its context (the modes menu); Tab reaches the menu after it closes.
  void (*right_click_opens)() = nullptr;
  uint32_t keystrokes = 0;  // keys read that the statistics have not taken yet
};
extern InputState input;

// Sets the screen context, and what a right click opens there where the
// screen has one; a screen clears the click cell with clear_click before it
// waits.
inline void set_context(ScreenContext context, void (*right_click_opens)() = nullptr) {
  input.screenContext = context;
  input.right_click_opens = right_click_opens;
}
void clear_click();
// The keys read since the statistics last took them; the count starts again.
uint32_t take_keystrokes();

KeyCode wait_key();
// A key wait with an end: the key, or none once the clock (platform::clock_ms)
// has reached `until_ms`. It begins as every wait for input does; clicks
// become keys as in wait_key. When the time has already come, only a key
// that was typed is taken (a scripted host is not asked for its next
// event), so work that has fallen behind its clock catches up.
std::optional<KeyCode> wait_key_until(int64_t until_ms);
bool key_waiting();
void stuff_key(KeyCode key);
void reset_mouse();
void show_mouse_cursor();
void hide_mouse_cursor();
void wait_seconds(bool allow_key, int seconds);
// Back to the defaults (the menu's reset calls it).
void reset_input();

// Calls input makes to the layers above it, installed at boot.
struct InputHooks {
  // The delete mark of the file on screen: set, or flipped.
  void (*mark_entry)(bool toggle) = nullptr;
};
extern InputHooks inputHooks;

}  // namespace input
