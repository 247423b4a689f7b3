// The linear frame that a display driver draws into, and the platform's side
// of the display driver interface.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/display_driver.h"
#include "platform/process.h"
#include "platform/video.h"

namespace platform {

namespace {

// Gives a display driver one linear frame to draw in. The driver reaches it through the
// kDriverHost table, whose entries forward to frame_show for a cleared buffer, to video_touched
// after drawing, and to frame_set_palette for colours. All of it lands in the shared video_state,
// whose serial goes up with a new frame or palette.
constexpr size_t kFrameBytes = size_t{SKIMMO_FRAME_MAX_WIDTH} * SKIMMO_FRAME_MAX_HEIGHT;

uint8_t* host_show_frame(int width, int height) {
  return frame_show(width, height);
}

void host_frame_written() {
  video_touched();
}

void host_set_palette(int first, int count, const uint8_t* rgb6) {
  frame_set_palette(first, count, rgb6);
}

void host_trace(const char* line) {
  if (!line) return;
  // The variable is looked up at each call, and the file is opened and closed around each line, so
  // every line is handed to the system before the driver goes on.
  std::string path = env("SKIMMO_DRIVER_TRACE");
  if (path.empty()) return;
  if (std::FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
  }
}

// Filled by position, so the order must match the members of skimmo_display_host.
constexpr skimmo_display_host kDriverHost = {
    SKIMMO_DRIVER_INTERFACE,
    SKIMMO_FRAME_MAX_WIDTH,
    SKIMMO_FRAME_MAX_HEIGHT,
    host_show_frame,
    host_frame_written,
    host_set_palette,
    host_trace,
};

}  // namespace

uint8_t* frame_show(int width, int height) {
  if (width < 1 || height < 1 || width > SKIMMO_FRAME_MAX_WIDTH || height > SKIMMO_FRAME_MAX_HEIGHT)
    return nullptr;
  VideoState& v = video_state;
  // Sized once for the largest frame, so a later change of size reuses the same storage.
  if (v.frame.size() != kFrameBytes) v.frame.assign(kFrameBytes, 0);
  // Rows are packed with no padding: a 320 by 200 frame clears and uses the first 64000 bytes.
  std::fill_n(v.frame.begin(), static_cast<size_t>(width) * static_cast<size_t>(height),
              uint8_t{0});
  v.graphics = true;
  v.frame_shown = true;
  v.width = width;
  v.height = height;
  v.vesa_index = -1;
  // The palette starts over with each frame shown, so a driver must set its own colours after this
  // call.
  v.dac = default_vga_palette();
  ++v.serial;
  return v.frame.data();
}

void frame_set_palette(int first, int count, const uint8_t* rgb6) {
  if (!rgb6) return;
  for (int i = 0; i < count; ++i) {
    int entry = first + i;
    // Entries outside the palette are skipped but still use up their triple: first 254 with count
    // 4 sets 254 and 255 from the first two triples.
    if (entry < 0 || entry > 255) continue;
    for (int c = 0; c < 3; ++c)
      video_state.dac[static_cast<size_t>(entry * 3 + c)] = rgb6[i * 3 + c] & 0x3F;
  }
  ++video_state.serial;
}

const skimmo_display_host* display_driver_host() {
  return &kDriverHost;
}

}  // namespace platform
