// The image viewer: draws the stored image at its own size with panning or
// fitted to the screen, and runs the viewer's keys.
#include "display/viewer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "display/display.h"
#include "display/palette.h"
#include "image/image.h"
#include "input/input.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "store/store.h"
#include "textui/textui.h"

namespace display {

namespace {

using input::KeyCode;
namespace keys = input::keys;

// A colour-mode value that no setting has: the palette is reprogrammed
// after a mode change whatever the colour mode.
constexpr int kNoColorMode = -1;

const image::ImageInfo& image() {
  return image::imageInfo;
}

int16_t pan_step() {
  return static_cast<int16_t>(displayState.screenWidth / 10);
}

// The farthest pan position: image size less screen size, 0 when the image
// is not larger.
int16_t pan_limit(int16_t image_size, int16_t screen_size) {
  return image_size > screen_size ? static_cast<int16_t>(image_size - screen_size) : int16_t{0};
}

int16_t pan_back(int16_t pan) {
  int step = pan_step();
  return pan - step > 0 ? static_cast<int16_t>(pan - step) : int16_t{0};
}

int16_t pan_forward(int16_t pan, int16_t image_size, int16_t screen_size) {
  int step = pan_step();
  if (pan + step + screen_size < image_size) return static_cast<int16_t>(pan + step);
  return pan_limit(image_size, screen_size);
}

// The image's name without its folders, in the glyphs every screen shows
// it with.
std::string shown_name(std::string_view path) {
  size_t cut = path.find_last_of("/\\:");
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  std::string out;
  for (char c : platform::host_text_to_cp437(path))
    platform::append_utf8(out, platform::cp437_to_unicode(static_cast<uint8_t>(c)));
  return out;
}

void set_color(ViewerState&, int mode) {
  settings::set_color_mode(static_cast<char>(mode));
}

void pan_home(ViewerState& v, int) {
  v.panX = v.panY = 0;
}
void pan_left(ViewerState& v, int) {
  v.panX = pan_back(v.panX);
}
void pan_up(ViewerState& v, int) {
  v.panY = pan_back(v.panY);
}
void pan_right(ViewerState& v, int) {
  v.panX = pan_forward(v.panX, image().width, displayState.screenWidth);
}
void pan_down(ViewerState& v, int) {
  v.panY = pan_forward(v.panY, image().height, displayState.screenHeight);
}
void pan_end(ViewerState& v, int) {
  v.panX = pan_limit(image().width, displayState.screenWidth);
  v.panY = pan_limit(image().height, displayState.screenHeight);
}

void toggle_delete_mark(ViewerState&, int) {
  if (input::inputHooks.mark_entry) input::inputHooks.mark_entry(true);
}

void next_mode(ViewerState& v, int) {
  int16_t next = 0;
  for (int i = displayState.currentMode + 1; i < static_cast<int>(ModeTable.size()); ++i) {
    if (ModeTable[static_cast<size_t>(i)].bankFactor != 0) {
      next = static_cast<int16_t>(i);
      break;
    }
  }
  displayState.currentMode = next;
  settings::set_auto_fit(false);
  change_mode(v);
}

void toggle_scaling(ViewerState& v, int) {
  settings::set_auto_fit(!settings::settings.autoFit);
  if (settings::settings.autoFit) choose_mode_for_image();
  change_mode(v);
}

// The viewer's keys: {key word, command, argument}.
struct ViewerCommand {
  KeyCode key;                     // BIOS key word
  void (*run)(ViewerState&, int);  // what the key does
  int argument;                    // the colour mode of the colour keys
};
constexpr std::array<ViewerCommand, 16> kCommands = {{
    {keys::kTab, next_mode, 0},
    {keys::kAltS, toggle_scaling, 0},
    {keys::kAltR, set_color, 'R'},
    {keys::kAltG, set_color, 'G'},
    {keys::kAltB, set_color, 'B'},
    {keys::kAltN, set_color, 'N'},
    {keys::kAltY, set_color, 'Y'},
    {keys::kAltI, set_color, 'I'},
    {keys::kAltO, set_color, 0},
    {keys::kHome, pan_home, 0},
    {keys::kLeft, pan_left, 0},
    {keys::kRight, pan_right, 0},
    {keys::kUp, pan_up, 0},
    {keys::kDown, pan_down, 0},
    {keys::kEnd, pan_end, 0},
    {keys::kDel, toggle_delete_mark, 0},
}};

}  // namespace

void change_mode(ViewerState& v) {
  enter_graphics_mode();
  const int16_t sw = displayState.screenWidth, sh = displayState.screenHeight;
  const image::ImageInfo& info = image::imageInfo;
  v.panX = v.panY = 0;
  v.drawWidth = std::min(info.width, sw);
  image::set_image_origin(
      info.width < sw ? static_cast<int16_t>((sw - info.width) / 2) : int16_t{0},
      info.height < sh ? static_cast<int16_t>((sh - info.height) / 2) : int16_t{0});
  v.colorBefore = kNoColorMode;
}

bool run_viewer_key(ViewerState& v, KeyCode key) {
  for (const ViewerCommand& c : kCommands) {
    if (c.key == key) {
      c.run(v, c.argument);
      return true;
    }
  }
  return false;
}

void draw_own_size(const ViewerState& v) {
  const image::ImageInfo& info = image();
  if (!v.rows || !displayOps.drawRow) return;
  for (int i = 0; i < displayState.screenHeight && v.panY + i < info.height; ++i) {
    if (store::get_row(static_cast<int16_t>(v.panY + i), v.rows) != 0 &&
        store::storeState.swapFailed)
      return;
    displayOps.drawRow(info.left, static_cast<int16_t>(info.top + i), v.drawWidth, v.rows + v.panX);
  }
}

void draw_image(const ViewerState& v) {
  const image::ImageInfo& info = image();
  if (settings::settings.autoFit &&
      (info.width > displayState.screenWidth || info.height > displayState.screenHeight))
    draw_fitted(v.rows);
  else
    draw_own_size(v);
}

namespace {

// Back to the menus: the text mode, and the program's own title.
void leave_viewer() {
  enter_text_mode();
  platform::set_screen_title(kProgramTitle);
}

}  // namespace

std::string image_title(std::string_view file_name, int width, int height) {
  return std::string(kProgramTitle) + " - " + shown_name(file_name) + " (" + std::to_string(width) +
         " \xC3\x97 " + std::to_string(height) + ")";
}

namespace {

// Counts the image shown, and names it in the title while it is up.
void begin_view() {
  const image::ImageInfo& info = image();
  textui::count_image(static_cast<uint32_t>(info.totalBytes));
  platform::set_screen_title(image_title(info.fileName, info.width, info.height));
}

// How far a moving picture may fall behind its clock: late frames are
// shown one after another until it is caught up, so none is skipped and
// virtual time that jumps ahead shows every frame due in it; after a longer
// stall (a suspended machine, say) only this much is caught up.
constexpr int64_t kMaxLateMs = 5000;

}  // namespace

void view_image(int16_t seconds, uint8_t* rows) {
  begin_view();
  if (settings::settings.randomMode) {
    // Random display always shows the whole image.
    draw_fitted(rows);
    if (!store::storeState.swapFailed)
      input::wait_seconds(true, settings::settings.randomDelayMs / 1000);
    leave_viewer();
    return;
  }
  ViewerState v;
  v.drawWidth = std::min(image().width, displayState.screenWidth);
  v.rows = rows;
  for (;;) {
    draw_image(v);
    // A row the swap file could not give back ends the image here.
    if (store::storeState.swapFailed) {
      leave_viewer();
      return;
    }
    if (seconds != 0) {
      input::wait_seconds(true, seconds);
      leave_viewer();
      return;
    }
    KeyCode key = input::wait_key();
    v.colorBefore = static_cast<unsigned char>(settings::settings.colorMode);
    if (!run_viewer_key(v, key)) {
      leave_viewer();
      return;
    }
    if (v.colorBefore != static_cast<unsigned char>(settings::settings.colorMode))
      set_image_palette();
  }
}

void view_frames(Frames& frames, int16_t seconds, uint8_t* rows) {
  begin_view();
  const bool random = settings::settings.randomMode;
  int64_t now = platform::clock_ms();
  // A timed show (random display, a command file) ends at its time.
  int64_t ends_at = -1;
  if (random)
    ends_at = now + int64_t{settings::settings.randomDelayMs / 1000} * 1000;
  else if (seconds > 0)
    ends_at = now + int64_t{seconds} * 1000;
  int64_t due = now + frames.delay_ms();  // when the next frame is shown; -1: never
  ViewerState v;
  v.drawWidth = std::min(image().width, displayState.screenWidth);
  v.rows = rows;
  for (;;) {
    if (random)
      draw_fitted(rows);  // random display always shows the whole picture
    else
      draw_image(v);
    if (store::storeState.swapFailed) break;
    int64_t until = due;
    if (ends_at >= 0 && (until < 0 || ends_at < until)) until = ends_at;
    std::optional<KeyCode> key;
    if (until < 0)
      key = input::wait_key();
    else
      key = input::wait_key_until(until);
    if (!key) {
      // The show's end, unless a frame was due before it (late frames are
      // shown up to the end).
      if (ends_at >= 0 && (due < 0 || due >= ends_at)) break;
      now = platform::clock_ms();
      if (!frames.next_frame()) {
        due = -1;
      } else {
        due += frames.delay_ms();
        if (now - due > kMaxLateMs) due = now - kMaxLateMs;
      }
      continue;
    }
    if (ends_at >= 0) {
      // As a timed pause takes its key: Del marks the file, another key
      // ends random display.
      if (*key == keys::kDel) {
        if (input::inputHooks.mark_entry) input::inputHooks.mark_entry(false);
      } else {
        settings::set_random_mode(false);
      }
      break;
    }
    v.colorBefore = static_cast<unsigned char>(settings::settings.colorMode);
    if (!run_viewer_key(v, *key)) break;
    if (v.colorBefore != static_cast<unsigned char>(settings::settings.colorMode))
      set_image_palette();
  }
  leave_viewer();
}

FittedSize fitted_size(int16_t width, int16_t height, int16_t screen_width, int16_t screen_height) {
  // The ratios and the larger of them are single-precision values; the
  // quotients are taken at full precision and truncated, so a ratio rounded
  // up by a hair gives one pixel less (1024 x 768 into 640 x 480: 639 x 479).
  float rx = static_cast<float>(width) / static_cast<float>(screen_width);
  float ry = static_cast<float>(height) / static_cast<float>(screen_height);
  float k = rx > ry ? rx : ry;
  FittedSize s;
  s.width = static_cast<int16_t>(static_cast<double>(width) / static_cast<double>(k));
  s.height = static_cast<int16_t>(static_cast<double>(height) / static_cast<double>(k));
  return s;
}

void draw_fitted(uint8_t* rows) {
  const image::ImageInfo& info = image();
  const int16_t sw = displayState.screenWidth, sh = displayState.screenHeight;
  if (info.height <= sh && info.width <= sw) {
    if (!rows || !displayOps.drawRow) return;
    for (int r = 0; r < sh && r < info.height; ++r) {
      if (store::get_row(static_cast<int16_t>(r), rows) != 0 && store::storeState.swapFailed)
        return;
      displayOps.drawRow(info.left, static_cast<int16_t>(info.top + r), info.width, rows);
    }
    return;
  }
  if (sw <= 0 || sh <= 0) return;  // no screen to fit to
  FittedSize s = fitted_size(info.width, info.height, sw, sh);
  draw_scaled(s.width, s.height, rows);
}

uint32_t row_step(int16_t image_height, int16_t height) {
  float ratio = static_cast<float>(image_height) / static_cast<float>(height);
  float scaled = ratio * 256.0f;
  return static_cast<uint32_t>(static_cast<int32_t>(scaled));
}

void draw_scaled(int16_t width, int16_t height, uint8_t* rows) {
  const image::ImageInfo& info = image();
  const int16_t sw = displayState.screenWidth, sh = displayState.screenHeight;
  auto x0 = width < sw ? static_cast<int16_t>((sw - width) / 2) : int16_t{0};
  auto y0 = height < sh ? static_cast<int16_t>((sh - height) / 2) : int16_t{0};
  if (displayOps.clearScreen)
    displayOps.clearScreen(static_cast<int16_t>(static_cast<int8_t>(info.globalBackground)));
  // A fitted size of 0 (an image hundreds of times longer one way than the
  // other) leaves the cleared screen.
  if (width <= 0 || height <= 0 || info.height <= 0) return;
  if (!rows || !displayOps.drawScaledRow) return;
  const uint32_t v = row_step(info.height, height);
  uint32_t a = 0;
  for (int r = 0; r < height; ++r) {
    if (store::get_row(static_cast<int16_t>(static_cast<uint16_t>(a >> 8)), rows) != 0 &&
        store::storeState.swapFailed)
      return;
    displayOps.drawScaledRow(x0, static_cast<int16_t>(y0 + r), info.width, width, rows);
    a += v;
  }
}

}  // namespace display
