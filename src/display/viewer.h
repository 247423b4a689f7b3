#pragma once
// The viewer's working state and the steps it is made of, for the viewer
// itself and its tests.

#include <cstdint>
#include <string>
#include <string_view>

#include "input/input.h"

namespace display {

struct ViewerState {
  int16_t panX = 0;         // image column shown at the image's display position
  int16_t panY = 0;         // image row shown there
  int16_t drawWidth = 0;    // pixels drawn per row at the image's own size
  int colorBefore = 0;      // colour mode before the key; -1 forces a new palette
  uint8_t* rows = nullptr;  // the working rows the stored rows are read into and drawn from
};

// The screen's title: the program's name, and while an image is shown its
// name and size ("SKIMMO - NAME (W x H)", with a multiplication sign).
inline constexpr const char* kProgramTitle = "SKIMMO";
std::string image_title(std::string_view file_name, int width, int height);

// Acts on a viewer key; false for a key that ends the viewer.
bool run_viewer_key(ViewerState& v, input::KeyCode key);
// The mode change steps of TAB and ALT-S: enter the mode, recentre, and
// reprogram the palette whatever the colour mode.
void change_mode(ViewerState& v);
// Draws the image as the viewer's loop does: fitted, or at its own size.
void draw_image(const ViewerState& v);
void draw_own_size(const ViewerState& v);

struct FittedSize {
  int16_t width = 0;
  int16_t height = 0;
};
// The size an image is shrunk to so that it fits the screen.
FittedSize fitted_size(int16_t width, int16_t height, int16_t screen_width, int16_t screen_height);
// The 24.8 fixed-point row step of a scaled drawing of `height` rows.
uint32_t row_step(int16_t image_height, int16_t height);

}  // namespace display
