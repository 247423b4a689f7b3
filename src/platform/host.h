#pragma once
// The narrow seam between the virtual PC and whatever shows it on Linux.
// A host knows nothing of menus, images or files: it shows the screen the
// platform describes, hands over input, and keeps time.

#include <cstdint>
#include <string_view>

namespace platform {

// What the PC's display shows right now. Pointers stay valid until the next
// platform call that changes the video state.
struct ScreenView {
  bool graphics = false;  // a graphics mode is visible (else text)
  uint32_t serial = 0;    // grows whenever anything visible changed
  // Text mode: the cell grid, character then attribute byte per cell.
  const uint8_t* cells = nullptr;
  int columns = 80;       // cells per row (the row stride is 80 cells)
  int rows = 25;          // rows of the text mode in force
  int cell_height = 16;   // scan lines of a character cell (8 in the 50-row mode)
  int cursor_column = 0;  // 0-based cursor cell
  int cursor_row = 0;
  bool cursor_visible = false;  // hidden, or an underline at the cursor cell
  bool mouse_visible = false;   // the mouse driver shows its cursor
  int mouse_column = 0;         // the mouse cell (text units / 8)
  int mouse_row = 0;
  // Graphics mode: width * height palette indices, row after row.
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  const uint8_t* dac = nullptr;  // 256 entries of 6-bit red, green, blue
  // The border around the picture: the overscan register's colour index
  // (a DAC entry in graphics modes, a text colour in text modes).
  uint8_t overscan = 0;
  bool square_pixels = false;  // a display driver's frame: square pixels whatever its size
};

enum class ConsoleStream { out, err };

// Input that a host hands to the platform.
class InputTarget {
 public:
  virtual ~InputTarget() = default;
  virtual void key(uint16_t word) = 0;  // a BIOS key word; dropped when the buffer is full
  virtual void mouse_move(int column, int row) = 0;  // the mouse is over this text cell
  virtual void mouse_buttons(uint8_t buttons) = 0;   // bit 0 left, bit 1 right: held now
  // Buttons held down for one poll, then released.
  virtual void click(uint8_t buttons, int column, int row) = 0;
  virtual void interrupt() = 0;  // Ctrl-Break
  // The user closed the window: the run is to end as the program's own
  // leaving key ends it.
  virtual void close_request() {}
  // The mouse wheel turned by `notches`: negative away from the user (up),
  // positive towards the user (down).
  virtual void wheel(int notches) { (void)notches; }
};

// `exhausted`: a script has nothing more to give; `unattended`: there is no
// script and nobody to type, so a wait for a key can never end.
enum class PollResult { ok, exhausted, unattended };

class Host {
 public:
  virtual ~Host() = default;
  // Shows the screen. Called from the platform's waits; a host skips a view
  // whose serial it has already shown.
  virtual void present(const ScreenView& view) = 0;
  // Moves pending input to `target`. `looking_for_key` is true when the
  // program looks for a key and the keyboard buffer is empty; `blocking` when
  // it will go on waiting for one. A scripted host answers `exhausted` when it
  // has nothing more to give to a blocking look, `unattended` when it was
  // started with no script and nobody to type.
  virtual PollResult poll_input(InputTarget& target, bool looking_for_key, bool blocking) = 0;
  // Milliseconds since 1970.
  virtual int64_t clock_ms() = 0;
  // Lets `ms` milliseconds pass (sleeps, or advances a virtual clock).
  virtual void sleep_ms(int ms) = 0;
  // One pass of a busy wait: a real host gives the processor away for about
  // a millisecond; a virtual clock has already moved on with the read.
  virtual void yield_tick() {}
  // Whether a mode change waits for a monitor to settle. A host with no
  // monitor (a window, a terminal) shows the new mode at once and answers
  // false; the headless host keeps the pause on its virtual clock.
  virtual bool monitor_settles() const { return true; }
  // The title of the PC's screen (UTF-8): a window shows it in its title bar.
  virtual void set_title(std::string_view /*utf8*/) {}
  // The console bell (BEL written to the console).
  virtual void bell() {}
  // The program begins to wait for input with this screen up.
  virtual void input_wait_begins(const ScreenView& /*view*/) {}
  // Console output, copied to the process's own streams by hosts that do so.
  virtual void console_copy(ConsoleStream /*stream*/, std::string_view /*text*/) {}
  // The run ends with this screen up; the host leaves its last word.
  virtual void finish(const ScreenView& /*view*/, int /*status*/) {}
};

}  // namespace platform
