#pragma once
// Display: the mode table, the drawing routines, the palette with its colour
// modes, the image viewer, VESA detection with the modes menu, and the
// display driver contract.

#include <array>
#include <cstdint>

namespace display {

// One graphics mode of the table.
struct ModeEntry {
  uint8_t bankFactor = 0;     // 0: not available; else 64 KB / window granularity
  uint16_t setModeAX = 0;     // AX of the mode set: 0013h (VGA) or 4F02h (VESA)
  uint16_t setModeBX = 0;     // BX of the mode set: the VESA mode number
  int16_t width = 0;          // pixels per row, also the line pitch
  int16_t height = 0;         // rows
  const char* name = nullptr; // display name, 17 characters
};
extern std::array<ModeEntry, 6> ModeTable;

struct DisplayState {
  int16_t currentMode = 0;        // row in force or to be entered next
  int16_t screenWidth = 320;      // width of the row last entered
  int16_t screenHeight = 200;
  uint16_t videoSegment = 0xA000; // graphics window segment
  uint8_t currentBank = 0;        // 64 KB bank last selected
  uint8_t activeBankFactor = 0;   // bankFactor of the VESA row last entered
  uint8_t restoreVideoMode = 3;   // BIOS mode the exit routine restores
  bool driverLoaded = false;      // a display driver is in use
};
extern DisplayState displayState;

// The drawing operations in force.
struct DisplayOps {
  void (*clearScreen)(int16_t color) = nullptr;
  void (*putPixel)(int16_t x, int16_t y, int16_t color) = nullptr;
  void (*drawRow)(int16_t x, int16_t y, int16_t count, const uint8_t* pixels) = nullptr;
  void (*drawScaledRow)(int16_t x, int16_t y, int16_t sourceCount, int16_t destCount,
                        const uint8_t* pixels) = nullptr;
  // Display driver entries.
  int16_t (*setMode)(int16_t row) = nullptr;
  int16_t (*setPalette)(int16_t first, int16_t count, const uint8_t* rgb6) = nullptr;
  int16_t (*detect)(std::array<ModeEntry, 6>* table) = nullptr;
  int16_t (*init)() = nullptr;
  int16_t (*shutdown)() = nullptr;
};
extern DisplayOps displayOps;

void video_startup();
void enter_text_mode();
void enter_graphics_mode();
void wait_vertical_retrace();
void choose_mode_for_image();
void set_palette(int16_t first, int16_t count, const uint8_t* palette);
void view_image(int16_t seconds);
void draw_fitted();
void draw_scaled(int16_t width, int16_t height);
int vesa_probe(std::array<ModeEntry, 6>& table);
int16_t modes_menu();
[[noreturn]] void list_modes();
int16_t load_display_driver();
// Releases the driver's memory block (the exit routine, on a normal end).
void release_display_driver();

void reset();

}  // namespace display
