// The quick window on a virtual X display: the screen in the monitor's
// shape with its border, the title, the hand-over of the same window, and
// the close request, which reaches the window's creator after the
// hand-over too. Skipped where Xvfb or the tools that drive it are missing.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/x11_module.h"
#include "support/png_read.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

namespace {

using skimmo_test::Png;
using skimmo_test::XDisplay;

uint32_t rgb_at(const Png& png, int x, int y) {
  const uint8_t* p = png.rgb.data() + (static_cast<size_t>(y) * png.width + x) * 3;
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

int field(const std::string& shell, const std::string& name) {
  const size_t at = shell.find(name + "=");
  return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + name.size() + 1);
}

// DISPLAY names `display` while the test runs.
class DisplayNamed {
 public:
  explicit DisplayNamed(const std::string& display) {
    if (const char* old = std::getenv("DISPLAY")) old_ = old, had_ = true;
    setenv("DISPLAY", display.c_str(), 1);
  }
  ~DisplayNamed() {
    if (had_)
      setenv("DISPLAY", old_.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(QuickWindow, ShowsTheScreenInItsShapeAndHandsTheSameWindowOverAndHearsTheClose) {
  std::string missing;
  if (!XDisplay::available(&missing)) GTEST_SKIP() << missing << " is not installed";
  XDisplay x(1280, 1024, true);
  ASSERT_TRUE(x.ok());
  DisplayNamed named(x.name());
  void* module = dlopen(SKIMMO_BUILD_DIR "/skimmo-x11.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto open =
      reinterpret_cast<host::QuickWindowFactory>(dlsym(module, host::kQuickWindowFactoryName));
  ASSERT_NE(open, nullptr);
  std::unique_ptr<host::QuickWindow> window(open());
  ASSERT_NE(window, nullptr);

  // The window is found as the program's own are: by process and name.
  std::string id;
  for (int waited = 0; waited < 8000 && id.empty(); waited += 50) {
    window->pump();
    id = x.run("xdotool search --all --onlyvisible --pid " + std::to_string(getpid()) +
               " --name '^SKIMMO$' | head -1");
    if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(id.empty()) << "no visible window of this process named SKIMMO";

  // A 200 x 100 frame of square pixels, red then blue, the border green:
  // it fills the default 640 x 480 window's width and is centred in its
  // height, with the border above and below.
  std::vector<uint8_t> pixels(200 * 100);
  for (int y = 0; y < 100; ++y)
    for (int px = 0; px < 200; ++px) pixels[static_cast<size_t>(y) * 200 + px] = px < 100 ? 1 : 2;
  std::vector<uint8_t> dac(768, 0);
  dac[3] = 63;      // 1: red
  dac[6 + 2] = 63;  // 2: blue
  dac[9 + 1] = 63;  // 3: green
  platform::ScreenView view;
  view.graphics = true;
  view.serial = 1;
  view.width = 200;
  view.height = 100;
  view.pixels = pixels.data();
  view.dac = dac.data();
  view.overscan = 3;
  view.square_pixels = true;
  window->present(view);

  const std::string shell = x.run("xdotool getwindowgeometry --shell " + id);
  const int wx = field(shell, "X"), wy = field(shell, "Y");
  EXPECT_EQ(field(shell, "WIDTH"), 640) << shell;
  EXPECT_EQ(field(shell, "HEIGHT"), 480) << shell;
  skimmo_test::TempDir shots;
  Png shot;
  bool shown = false;
  for (int waited = 0; waited < 8000 && !shown; waited += 100) {
    window->pump();  // a window manager's frame uncovers the window: it is painted again
    shown = x.screenshot(shots.file("shot.png"), &shot) &&
            rgb_at(shot, wx + 100, wy + 240) == 0xFF0000u &&
            rgb_at(shot, wx + 540, wy + 240) == 0x0000FFu &&
            rgb_at(shot, wx + 320, wy + 40) == 0x00FF00u &&
            rgb_at(shot, wx + 320, wy + 440) == 0x00FF00u;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(shown) << "at " << wx << "," << wy;

  const std::string title = "SKIMMO - pic.bmp (200 \xC3\x97 100)";
  window->set_title(title);
  std::string seen;
  for (int waited = 0; waited < 8000 && seen != title; waited += 100) {
    seen = x.run("xdotool getwindowname " + id);
    if (seen != title) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(seen, title);

  EXPECT_EQ(std::to_string(window->hand_over()), id);
  // The window manager's close request still comes to this connection.
  x.run("wmctrl -i -c " + id);
  bool closed = false;
  for (int waited = 0; waited < 8000 && !closed; waited += 50) {
    closed = window->pump();
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(closed);

  window.reset();
  EXPECT_EQ(x.run("xdotool search --all --pid " + std::to_string(getpid()) + " --name SKIMMO"), "")
      << "the window is gone with the quick window";
}

TEST(QuickWindow, NoDisplayGivesNoWindow) {
  DisplayNamed named(":97");  // no server there
  void* module = dlopen(SKIMMO_BUILD_DIR "/skimmo-x11.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto open =
      reinterpret_cast<host::QuickWindowFactory>(dlsym(module, host::kQuickWindowFactoryName));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open(), nullptr);
  // Only the factory is offered: the module's own helpers stay inside it.
  EXPECT_EQ(dlsym(module, "_ZN8platform16cp437_to_unicodeEh"), nullptr);
}

}  // namespace
