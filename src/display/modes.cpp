// The mode table, the display globals and the entry into a graphics mode.
#include "display/display.h"
#include "display/draw.h"
#include "image/image.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace display {

void set_current_mode(int16_t row) {
  displayState.currentMode = row;
}

std::array<ModeEntry, 6> ModeTable;
DisplayState displayState;
DisplayOps displayOps;

namespace {

constexpr uint16_t kVesaSetModeAX = 0x4F02;
constexpr int kModePauseMs = 250;  // for the monitor to settle on the new mode

// The BIOS video service as the mode table loads it: VESA function 4F02h
// with the mode number in BX, or function 00h with the mode in AL.
void bios_video_call(uint16_t ax, uint16_t bx) {
  if (ax == kVesaSetModeAX) {
    platform::vesa_set_mode(bx);
  } else if ((ax >> 8) == 0x00) {
    platform::bios_set_video_mode(ax & 0xFF);
  }
}

}  // namespace

void wait_vertical_retrace() {
  using platform::port_in;
  while (port_in(platform::kPortInputStatus1) & platform::kStatusDisplayOff) {
  }
  while (port_in(platform::kPortInputStatus1) & platform::kStatusRetrace) {
  }
  while (!(port_in(platform::kPortInputStatus1) & platform::kStatusRetrace)) {
  }
}

void enter_graphics_mode() {
  DisplayState& d = displayState;
  // Every writer keeps currentMode on a usable row; a value outside the
  // table, or a row the card does not offer, falls back to the VGA row so
  // that no unoffered mode is ever entered.
  if (d.currentMode < 0 || d.currentMode >= static_cast<int16_t>(ModeTable.size()))
    d.currentMode = 0;
  if (!d.driverLoaded && ModeTable[d.currentMode].bankFactor == 0) d.currentMode = 0;
  const ModeEntry& row = ModeTable[d.currentMode];

  if (d.driverLoaded) {
    int16_t result = displayOps.setMode ? displayOps.setMode(d.currentMode) : int16_t{-1};
    if (result != 0) {
      platform::stream_printf(settings::error_stream(), "Error opening driver:  %i\n", result);
      return;
    }
  } else {
    install_banked_ops();
    d.activeBankFactor = row.bankFactor;
    wait_vertical_retrace();
    bios_video_call(row.setModeAX, row.setModeBX);
    if (d.currentMode == 0) install_linear_ops();
  }
  platform::settle_delay_ms(kModePauseMs);
  d.screenWidth = row.width;
  d.screenHeight = row.height;
  if (displayOps.clearScreen)
    displayOps.clearScreen(
        static_cast<int16_t>(static_cast<int8_t>(image::imageInfo.globalBackground)));
}

void choose_mode_for_image() {
  const int16_t w = image::imageInfo.width, h = image::imageInfo.height;
  for (size_t i = 0; i < ModeTable.size(); ++i) {
    const ModeEntry& row = ModeTable[i];
    if (row.width >= w && row.height >= h && row.bankFactor != 0) {
      displayState.currentMode = static_cast<int16_t>(i);
      return;
    }
  }
  // Nothing holds the image: the largest available mode.
  for (size_t i = 0; i < ModeTable.size(); ++i)
    if (ModeTable[i].bankFactor != 0) displayState.currentMode = static_cast<int16_t>(i);
}

}  // namespace display
