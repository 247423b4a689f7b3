// The program in a window on a virtual X display, used as a person would:
// quick Alt keys, the title, the picture's sharpness and shape, full screen
// without a window manager, the border's colour, and closing the window. Skipped where Xvfb or
// the tools that drive it are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/sdl/psf_font.h"
#include "host/sdl/screen_render.h"
#include "platform/cp437.h"
#include "support/bmp_writer.h"
#include "support/png_read.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

namespace {

using skimmo_test::Png;
using skimmo_test::TempDir;
using skimmo_test::WindowRun;
using skimmo_test::XDisplay;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class WindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (!XDisplay::available(&missing)) GTEST_SKIP() << missing << " is not installed";
    home_.write("SKIMMO.CFG", "# colours\n");
  }
  std::map<std::string, std::string> env(bool fullscreen = false) const {
    std::map<std::string, std::string> e{{"SKIMMO_HOME", home_.path()}};
    if (fullscreen) e["SKIMMO_FULLSCREEN"] = "1";
    return e;
  }
  // A 200 x 100 picture of 16 bands; colour 0 is `first` (red, green, blue).
  void write_picture(const std::string& name, std::array<uint8_t, 3> first = {0, 0, 0}) {
    testsupport::BmpImage bmp;
    bmp.width = 200;
    bmp.height = 100;
    bmp.bits = 8;
    for (int i = 0; i < 256; ++i) {
      bmp.palette.push_back(static_cast<uint8_t>(i));
      bmp.palette.push_back(static_cast<uint8_t>(i));
      bmp.palette.push_back(static_cast<uint8_t>(i));
    }
    std::copy(first.begin(), first.end(), bmp.palette.begin());
    for (int y = 0; y < bmp.height; ++y)
      for (int x = 0; x < bmp.width; ++x)
        bmp.pixels.push_back(static_cast<uint8_t>(x < 20 ? 0 : 16 + (x / 20) * 16));
    std::vector<uint8_t> bytes = testsupport::encode_bmp(bmp);
    dir_.write(name, std::string(bytes.begin(), bytes.end()));
  }
  void focus(const XDisplay& x, const std::string& window) {
    x.run("xdotool windowfocus --sync " + window);
  }
  // From the file menu's first screen, the search puts the bar on the
  // picture and Enter shows it: the dump after the menu's is the picture.
  void open_picture(const XDisplay& x, WindowRun& run, const std::string& window) {
    ASSERT_TRUE(run.wait_for_dumps(1)) << "the file menu";
    focus(x, window);
    x.run("xdotool key p Return");
    // A dump for the search's screen, then the picture's.
    ASSERT_TRUE(run.wait_for_dumps(3)) << "the picture";
    ASSERT_TRUE(slurp(run.dump_path(3, "txt")).empty()) << slurp(run.dump_path(3, "txt"));
  }
  TempDir dir_, home_, shots_;
};

// Waits until the window's geometry holds `text` (xdotool's words); what
// it was last.
std::string wait_geometry(const XDisplay& x, const std::string& window, const std::string& text) {
  std::string geometry;
  for (int waited = 0; waited < 8000; waited += 100) {
    geometry = x.run("xdotool getwindowgeometry " + window);
    if (geometry.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A moment more for the first frame at the new size.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return geometry;
}

// The title while pic.bmp is shown.
const std::string kPictureTitle = "SKIMMO - pic.bmp (200 \xC3\x97 100)";

// The window's title once it is `expected`, or what it was last after
// 8 seconds: the server takes the new title a moment after the program
// sets it.
std::string title_when(const XDisplay& x, const std::string& window, const std::string& expected) {
  std::string title;
  for (int waited = 0; waited < 8000; waited += 100) {
    title = x.run("xdotool getwindowname " + window);
    if (title == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return title;
}

uint32_t rgb_at(const Png& png, int x, int y) {
  const uint8_t* p = png.rgb.data() + (static_cast<size_t>(y) * png.width + x) * 3;
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// Takes screenshots until one shows `colour` at (px, py): the window draws
// its first frame at a new size a moment after the size changes, later on a
// busy machine. False after 8 seconds, with the last shot in `shot`.
bool screenshot_showing(const XDisplay& x, const std::string& path, int px, int py, uint32_t colour,
                        Png* shot) {
  for (int waited = 0; waited < 8000; waited += 100) {
    if (x.screenshot(path, shot) && rgb_at(*shot, px, py) == colour) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool near_colour(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 6)
      return false;
  return true;
}

TEST_F(WindowE2E, QuickAltKeysInTheViewerGiveTheirWordAlone) {
  XDisplay x(1280, 1024, false);
  ASSERT_TRUE(x.ok());
  write_picture("pic.bmp");
  WindowRun run(x, {}, env(), dir_.path());
  const std::string window = run.wait_for_window();
  ASSERT_FALSE(window.empty());
  open_picture(x, run, window);
  EXPECT_EQ(title_when(x, window, kPictureTitle), kPictureTitle);
  focus(x, window);
  // Ten quick presses: 20 ms between a key's down and up, Alt held throughout.
  std::string presses = "xdotool keydown Alt_L sleep 0.05";
  for (int i = 0; i < 10; ++i) presses += " keydown r sleep 0.02 keyup r sleep 0.05";
  presses += " keyup Alt_L";
  x.run(presses);
  ASSERT_TRUE(run.wait_for_dumps(13)) << "each Alt-R redraws the picture, got " << run.dumps();
  for (int i = 4; i <= 13; ++i) {
    SCOPED_TRACE(i);
    Png png;
    ASSERT_TRUE(skimmo_test::read_png(run.dump_path(i, "png"), &png)) << "the viewer is still open";
    // Red colour mode: the bands' greys as reds.
    EXPECT_GT(png.palette[255 * 3], 200);
    EXPECT_EQ(png.palette[255 * 3 + 1], 0);
    EXPECT_EQ(png.palette[255 * 3 + 2], 0);
  }
  EXPECT_EQ(run.dumps(), 13) << "no stray letter closed the viewer";
  EXPECT_EQ(title_when(x, window, kPictureTitle), kPictureTitle);
  // A key that is no viewer command ends the viewer: back in the menu, the
  // title is the program's own.
  x.run("xdotool key Escape");
  ASSERT_TRUE(run.wait_for_dumps(14));
  EXPECT_NE(slurp(run.dump_path(14, "txt")).find("File Count:"), std::string::npos);
  EXPECT_EQ(title_when(x, window, "SKIMMO"), "SKIMMO");
}

// The text screen of a dump as the window draws it: 640 x 400 pixels.
std::vector<host::sdl::Argb> render_dump(const std::string& text, const std::string& attr) {
  std::vector<uint8_t> cells(80 * 25 * 2, 0);
  std::istringstream t(text), a(attr);
  std::string line, attrs;
  for (int row = 0; row < 25 && std::getline(t, line) && std::getline(a, attrs); ++row) {
    std::u32string chars;
    for (size_t i = 0; i < line.size();) {
      auto c = static_cast<unsigned char>(line[i]);
      int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
      char32_t ch = more == 0 ? c : c & (0x3F >> more);
      for (int k = 1; k <= more && i + k < line.size(); ++k)
        ch = ch << 6 | (static_cast<unsigned char>(line[i + k]) & 0x3F);
      i += static_cast<size_t>(more) + 1;
      chars.push_back(ch);
    }
    for (int col = 0; col < 80 && col < static_cast<int>(chars.size()); ++col) {
      auto byte = platform::unicode_to_cp437(chars[static_cast<size_t>(col)]);
      cells[(row * 80 + col) * 2] = byte ? *byte : ' ';
      cells[(row * 80 + col) * 2 + 1] = static_cast<uint8_t>(
          std::stoi(attrs.substr(static_cast<size_t>(col) * 2, 2), nullptr, 16));
    }
  }
  platform::ScreenView view;
  view.cells = cells.data();
  std::string error;
  host::sdl::Cp437Font font = host::sdl::load_console_font(16, &error);
  std::vector<host::sdl::Argb> out;
  host::sdl::render_text(view, font, {}, out);
  return out;
}

TEST_F(WindowE2E, TheMenuIsSharpAndKeepsItsShapeAtAnySize) {
  for (auto [w, h] : {std::pair{960, 720}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    XDisplay x(w, h, false);
    ASSERT_TRUE(x.ok());
    dir_.write("a.gif", "GIF89a");
    // Full screen on a display without a window manager.
    WindowRun run(x, {}, env(true), dir_.path());
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(run.wait_for_dumps(1));
    x.run("xdotool mousemove 0 0");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Png shot;
    ASSERT_TRUE(x.screenshot(shots_.file("shot.png"), &shot));
    ASSERT_EQ(shot.width, w);
    ASSERT_EQ(shot.height, h);
    const std::vector<host::sdl::Argb> source =
        render_dump(slurp(run.dump_path(1, "txt")), slurp(run.dump_path(1, "attr")));
    ASSERT_EQ(source.size(), 640u * 400u);
    // The 4:3 shape of a PC monitor, centred.
    const int place_h = h, place_w = h * 4 / 3, place_x = (w - place_w) / 2;
    auto src_x = [&](int px) { return std::clamp((px - place_x) * 640 / place_w, 0, 639); };
    auto src_y = [&](int py) { return std::clamp(py * 400 / place_h, 0, 399); };
    auto expected = [&](int px, int py) {
      return source[static_cast<size_t>(src_y(py)) * 640 + src_x(px)] & 0xFFFFFF;
    };
    auto pure = [&](int px, int py) { return near_colour(rgb_at(shot, px, py), expected(px, py)); };
    // Where the nearest source pixel changes, a seam of blended colour may lie.
    auto seam_x = [&](int px, int py) {
      return expected(std::max(px - 1, place_x), py) !=
             expected(std::min(px + 1, place_x + place_w - 1), py);
    };
    auto seam_y = [&](int px, int py) {
      return expected(px, std::max(py - 1, 0)) != expected(px, std::min(py + 1, place_h - 1));
    };
    int off_seam = 0, wide_seam = 0, blended = 0;
    for (int py = 0; py < place_h; ++py)
      for (int px = place_x; px < place_x + place_w; ++px) {
        // The mouse driver's cursor, moved to the corner, inverts cell 0, 0.
        if (src_x(px) < 9 && src_y(py) < 17) continue;
        if (pure(px, py)) continue;
        ++blended;
        const bool sx = seam_x(px, py), sy = seam_y(px, py);
        // A corner's seam: the diagonal neighbour differs.
        bool corner = false;
        for (int dy : {-1, 1})
          for (int dx : {-1, 1})
            corner = corner || expected(std::clamp(px + dx, place_x, place_x + place_w - 1),
                                        std::clamp(py + dy, 0, place_h - 1)) != expected(px, py);
        if (!sx && !sy && !corner) ++off_seam;  // blurred inside a stroke, or misplaced
        // A seam is at most one pixel on each side of an edge: the next
        // pixel of the same source pixel, across the picture, is pure.
        if (sx && px + 1 < place_x + place_w && expected(px + 1, py) == expected(px, py) &&
            !pure(px + 1, py) && !seam_y(px + 1, py))
          ++wide_seam;
        if (sy && py + 1 < place_h && expected(px, py + 1) == expected(px, py) &&
            !pure(px, py + 1) && !seam_x(px, py + 1))
          ++wide_seam;
      }
    EXPECT_EQ(off_seam, 0);
    EXPECT_EQ(wide_seam, 0);
    EXPECT_GT(blended, 0) << "the remainder is filtered";
    // Outside the picture: the border, black in the text modes.
    for (int px = 0; px < place_x; px += 7)
      for (int py = 0; py < h; py += 13) ASSERT_EQ(rgb_at(shot, px, py), 0u);
  }
}

TEST_F(WindowE2E, FullScreenWithoutAWindowManagerShowsTheWholePictureAndComesBack) {
  XDisplay x(1920, 1080, false);
  ASSERT_TRUE(x.ok());
  write_picture("pic.bmp", {0, 0, 170});
  WindowRun run(x, {}, env(), dir_.path());
  const std::string window = run.wait_for_window();
  ASSERT_FALSE(window.empty());
  open_picture(x, run, window);
  const std::string before = x.run("xdotool getwindowgeometry " + window);
  focus(x, window);
  x.run("xdotool key alt+Return");
  // The screen shows the whole window: colour 0 from edge to edge. (The
  // screenshot is the proof; xdotool's geometry query can go unanswered
  // for seconds on a busy server.)
  Png shot;
  ASSERT_TRUE(screenshot_showing(x, shots_.file("full.png"), 10, 540, 0x0000AAu, &shot))
      << wait_geometry(x, window, "Geometry: 1920x1080");
  Png dump;
  ASSERT_TRUE(skimmo_test::read_png(run.dump_path(3, "png"), &dump));
  // The mode fills the screen's height in the shape a PC monitor gave it,
  // centred; every band of the picture is there, and the border around it
  // shows colour 0's blue.
  const bool four_by_three =
      (dump.width == 320 && dump.height == 200) || (dump.width == 640 && dump.height == 400);
  const int place_w = four_by_three ? 1440 : 1080 * dump.width / dump.height;
  const int place_x = (1920 - place_w) / 2;
  ASSERT_GT(place_x, 10);
  EXPECT_EQ(rgb_at(shot, 10, 540), 0x0000AAu);
  EXPECT_EQ(rgb_at(shot, 1910, 540), 0x0000AAu);
  EXPECT_EQ(rgb_at(shot, place_x - 2, 10), 0x0000AAu);
  // The picture's own pixels, sampled at the centre of each dump pixel.
  int wrong = 0;
  for (int dy = 0; dy < dump.height; dy += 5)
    for (int dx = 0; dx < dump.width; dx += 5) {
      const int px = place_x + (dx * 2 + 1) * place_w / (dump.width * 2);
      const int py = (dy * 2 + 1) * 1080 / (dump.height * 2);
      const uint8_t* d = dump.rgb.data() + (static_cast<size_t>(dy) * dump.width + dx) * 3;
      const uint32_t want = uint32_t{d[0]} << 16 | uint32_t{d[1]} << 8 | d[2];
      if (!near_colour(rgb_at(shot, px, py), want)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  // Leaving full screen gives the window its size and place back.
  x.run("xdotool key alt+Return");
  EXPECT_EQ(wait_geometry(x, window, before), before);
}

TEST_F(WindowE2E, WithAWindowManagerTheWindowStartsAtItsDefaultSizeAndTheBorderShowsColourZero) {
  XDisplay x(1920, 1080, true);
  ASSERT_TRUE(x.ok());
  write_picture("pic.bmp", {170, 85, 0});
  WindowRun run(x, {}, env(), dir_.path());
  const std::string window = run.wait_for_window();
  ASSERT_FALSE(window.empty());
  open_picture(x, run, window);
  // 1920 x 1080: three quarters is 1440 x 810, which holds 640 x 480 once.
  EXPECT_NE(x.run("xdotool getwindowgeometry " + window).find("Geometry: 640x480"),
            std::string::npos);
  EXPECT_EQ(title_when(x, window, kPictureTitle), kPictureTitle);
  focus(x, window);
  x.run("xdotool key alt+Return");
  EXPECT_NE(wait_geometry(x, window, "Geometry: 1920x1080").find("Geometry: 1920x1080"),
            std::string::npos);
  Png shot;
  screenshot_showing(x, shots_.file("wm.png"), 10, 540, 0xAA5500u, &shot);
  ASSERT_GT(shot.width, 0);
  EXPECT_EQ(rgb_at(shot, 10, 540), 0xAA5500u) << "the overscan colour, not black";
  EXPECT_EQ(rgb_at(shot, 1910, 1070), 0xAA5500u);
}

// The first screens show in a plain X window while the window host's
// library loads; the window host then serves in that same window, which
// stays where it opened and can be resized after full screen and back.
TEST_F(WindowE2E, UnderAWindowManagerTheWindowKeepsItsPlaceAndStaysResizableAfterFullScreen) {
  XDisplay x(1280, 1024, true);
  ASSERT_TRUE(x.ok());
  write_picture("pic.bmp");
  WindowRun run(x, {}, env(), dir_.path());
  const std::string window = run.wait_for_window();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(run.wait_for_dumps(1)) << "the file menu";
  const std::string shell = x.run("xdotool getwindowgeometry --shell " + window);
  auto field = [](const std::string& text, const std::string& name) {
    const size_t at = text.find(name + "=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size() + 1);
  };
  // Centred on the 1280 x 1024 screen, a title bar's height below.
  EXPECT_NEAR(field(shell, "X"), (1280 - 640) / 2, 8) << shell;
  EXPECT_NEAR(field(shell, "Y"), (1024 - 480) / 2, 40) << shell;
  EXPECT_EQ(x.run("xdotool search --all --pid " + std::to_string(run.pid()) + " --name SKIMMO"),
            window)
      << "one window from start to end";
  focus(x, window);
  x.run("xdotool key alt+Return");
  ASSERT_NE(wait_geometry(x, window, "Geometry: 1280x1024").find("Geometry: 1280x1024"),
            std::string::npos);
  x.run("xdotool key alt+Return");
  ASSERT_NE(wait_geometry(x, window, "Geometry: 640x480").find("Geometry: 640x480"),
            std::string::npos);
  x.run("xdotool windowsize " + window + " 800 600");
  EXPECT_NE(wait_geometry(x, window, "Geometry: 800x600").find("Geometry: 800x600"),
            std::string::npos);
  x.run("xdotool key Escape");
  EXPECT_EQ(run.wait_exit(), 0);
}

// The window draws in software into its own pixels: no OpenGL driver is
// loaded to show a picture, which would cost more than the rest of the
// start and make the window a second time.
TEST_F(WindowE2E, APictureIsShownWithoutLoadingAnOpenGlDriver) {
  XDisplay x(1280, 1024, false);
  ASSERT_TRUE(x.ok());
  write_picture("pic.bmp", {0, 170, 0});
  WindowRun run(x, {"pic.bmp"}, env(), dir_.path());
  const std::string window = run.wait_for_window();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(run.wait_for_dumps(1)) << "the picture";
  ASSERT_TRUE(slurp(run.dump_path(1, "txt")).empty()) << "the first dump is the picture";
  EXPECT_EQ(title_when(x, window, kPictureTitle), kPictureTitle);
  // The window's left edge is the picture's first band (colour 0, green).
  const std::string geometry = x.run("xdotool getwindowgeometry --shell " + window);
  int wx = -1, wy = -1, ww = 0, wh = 0;
  std::istringstream lines(geometry);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("X=", 0) == 0) wx = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) wy = std::stoi(line.substr(2));
    if (line.rfind("WIDTH=", 0) == 0) ww = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) wh = std::stoi(line.substr(7));
  }
  ASSERT_GT(ww, 0) << geometry;
  Png shot;
  EXPECT_TRUE(screenshot_showing(x, shots_.file("soft.png"), wx + 4, wy + wh / 2, 0x00AA00u, &shot))
      << "at " << wx + 4 << "," << wy + wh / 2 << " of " << geometry;
  const std::string maps = slurp("/proc/" + std::to_string(run.pid()) + "/maps");
  ASSERT_FALSE(maps.empty());
  for (const char* gl : {"libGLX", "libEGL", "_dri.so", "libGL.so"})
    EXPECT_EQ(maps.find(gl), std::string::npos) << gl << " is loaded";
}

// A field of the statistics file (little-endian, 4 bytes at `offset`).
int32_t statistics_field(const std::string& file, size_t offset) {
  const std::string bytes = slurp(file);
  if (bytes.size() < offset + 4) return -1;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[offset + size_t(i)]);
  return static_cast<int32_t>(v);
}

TEST_F(WindowE2E, ClosingTheWindowEndsTheRunAsEscDoes) {
  XDisplay x(1280, 1024, true);
  ASSERT_TRUE(x.ok());
  write_picture("pic.bmp");
  // From the viewer of a file operand: the viewer is left, then the menu.
  WindowRun run(x, {"pic.bmp"}, env(), dir_.path());
  const std::string window = run.wait_for_window();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(run.wait_for_dumps(1)) << "the picture";
  x.run("wmctrl -i -c " + window);
  EXPECT_EQ(run.wait_exit(), 0);
  EXPECT_EQ(statistics_field(home_.file("SKIMMO.STC"), 0), 1) << "the statistics were saved";
  EXPECT_EQ(statistics_field(home_.file("SKIMMO.STC"), 30), 0) << "no fatal error counted";
}

}  // namespace
