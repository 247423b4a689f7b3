#pragma once
// Display: the mode table, the drawing routines, the palette with its colour
// modes, the image viewer, VESA detection with the modes menu, and the
// display driver contract.

#include <array>
#include <cstdint>

namespace display {

// One graphics mode of the table.
struct ModeEntry {
  uint8_t bankFactor = 0;      // 0: not available; else 64 KB / window granularity
  uint16_t setModeAX = 0;      // AX of the mode set: 0013h (VGA) or 4F02h (VESA)
  uint16_t setModeBX = 0;      // BX of the mode set: the VESA mode number
  int16_t width = 0;           // pixels per row, also the line pitch
  int16_t height = 0;          // rows
  const char* name = nullptr;  // display name, 17 characters
};
extern std::array<ModeEntry, 6> ModeTable;

struct DisplayState {
  int16_t currentMode = 0;    // row in force or to be entered next
  int16_t screenWidth = 320;  // width of the row last entered
  int16_t screenHeight = 200;
  uint16_t videoSegment = 0xA000;  // graphics window segment
  uint8_t currentBank = 0;         // 64 KB bank last selected
  uint8_t activeBankFactor = 0;    // bankFactor of the VESA row last entered
  uint8_t restoreVideoMode = 3;    // BIOS mode the exit routine restores
  bool driverLoaded = false;       // a display driver is in use
};
extern DisplayState displayState;

// The drawing operations in force. enter_graphics_mode fills the four
// drawing slots with the built-in linear (row 0) or banked (rows 1 to 5)
// routines; a display driver fills every slot with its own entries instead,
// and then owns mode setting and palette too. Every entry takes 16-bit
// arguments and, where it answers, a 16-bit result.
struct DisplayOps {
  // Shows colour index `color` (low byte) on the whole screen; the border
  // shows index 0.
  void (*clearScreen)(int16_t color) = nullptr;
  // One pixel; filled like the others but never called.
  void (*putPixel)(int16_t x, int16_t y, int16_t color) = nullptr;
  // `count` pixels from (x, y) rightwards, continuing on the next line past
  // the right edge (the built-in routines draw count rounded down to 4).
  void (*drawRow)(int16_t x, int16_t y, int16_t count, const uint8_t* pixels) = nullptr;
  // `destCount` pixels from (x, y), resampled from `sourceCount` pixels;
  // reads only pixels below sourceCount.
  void (*drawScaledRow)(int16_t x, int16_t y, int16_t sourceCount, int16_t destCount,
                        const uint8_t* pixels) = nullptr;
  // Display driver entries.
  // Sets the mode of table row 0 to 5; 0 on success, else an error number
  // that the system prints. After 0 the system pauses 250 ms, takes width
  // and height from the row and calls clearScreen.
  int16_t (*setMode)(int16_t row) = nullptr;
  // Entries first to count - 1 take `rgb6`'s 6-bit red, green, blue triples.
  int16_t (*setPalette)(int16_t first, int16_t count, const uint8_t* rgb6) = nullptr;
  // 0 when the hardware is present; called once after loading.
  int16_t (*detect)(std::array<ModeEntry, 6>* table) = nullptr;
  // Called once after loading, before text mode returns.
  int16_t (*init)() = nullptr;
  // Called at a normal end, before the start-up video mode is restored.
  int16_t (*shutdown)() = nullptr;
};
extern DisplayOps displayOps;

// The mode table row in force or to be entered next (the modes menu's choice).
void set_current_mode(int16_t row);

void video_startup();
void enter_text_mode();
// Reads the screen geometry of the text mode in force into the toolkit's record.
void read_text_geometry();
void enter_graphics_mode();
void wait_vertical_retrace();
void choose_mode_for_image();
void set_palette(int16_t first, int16_t count, const uint8_t* palette);
// The viewer and its drawings read the stored rows back through `rows`, a
// working buffer of the image's width * 10 bytes that the caller owns.
void view_image(int16_t seconds, uint8_t* rows);
void draw_fitted(uint8_t* rows);
void draw_scaled(int16_t width, int16_t height, uint8_t* rows);

// The frames of a moving picture (an animated GIF) as the viewer plays them.
// The frame shown is in the image store, composed at the image's size; its
// owner composes each next frame there when asked.
class Frames {
 public:
  virtual ~Frames() = default;
  // How long the frame in the store is shown, in milliseconds.
  virtual int32_t delay_ms() const = 0;
  // Composes the next frame into the store; false when there is none (the
  // loops are done, or the data failed) and the frame in the store stays.
  virtual bool next_frame() = 0;
  // The pass through the picture's frames that the frame in the store
  // belongs to, from 0.
  virtual int32_t pass() const = 0;
};
// The viewer of a moving picture: as view_image, with every frame's time a
// wait for the viewer's keys, at whose end the next frame is shown. Late
// frames are shown one after another until the clock is caught up; once the
// frames end, the last one stays until a key. With `seconds` (or in random
// display) the picture plays for that long.
void view_frames(Frames& frames, int16_t seconds, uint8_t* rows);
int vesa_probe(std::array<ModeEntry, 6>& table);
int16_t modes_menu();
[[noreturn]] void list_modes();
// Loads SKIMMO.DRV from beside the configuration file (the path in
// settings::pathBuffer, whose last three characters become "DRV") with the shared
// object it names: 0 loaded and started; 1 no driver file or it cannot be
// opened; 3 too large or not fully read; 4 no memory for it or not a
// driver; -1 the driver did not find its hardware.
int16_t load_display_driver();
// Releases the driver block and unloads the driver (the exit routine, on a
// normal end, after the driver's shutdown); the built-in display is in
// charge again.
void release_display_driver();

void reset();

}  // namespace display
