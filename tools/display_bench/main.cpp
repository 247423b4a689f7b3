// skimmo-display-bench [RUNS]: the viewer's redraws, side by side with
// memcpy of the bytes each redraw reads and writes.
//
//  1. A fitted redraw of an 8000 x 6000 stored image into 1280 x 1024: the
//     clear, 960 rows fetched from the image store (8000 bytes each) and
//     resampled to 1280 pixels. Baseline: memcpy of the same 960 source rows
//     into a row buffer, of the 960 x 1280 drawn bytes, and of the cleared
//     banks.
//  2. A redraw of a 1280 x 1024 image at its own size: 1024 rows fetched and
//     copied to the screen. Baseline: memcpy of each row twice.
//  3. Turning one 1280 x 1024 frame into window pixels (through the DAC)
//     and into terminal output (half blocks in 24-bit and 256 colours,
//     kitty, sixel whole and a later frame's changed band); with a display,
//     the whole way into the window (render, upload, present); and the
//     bytes that frame costs in kitty and sixel, sent whole at its own
//     size and scaled first to terminals of 80 x 24 and 200 x 60 cells of
//     9 x 18 pixels.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "common/timing.h"
#include "decode/decode.h"
#include "display/display.h"
#include "host/headless/headless_host.h"
#include "host/sdl/screen_render.h"
#include "host/sdl/sdl_host.h"
#include "host/tty/tty_graphics.h"
#include "platform/platform.h"
#include "store/store.h"

namespace {

using bench::median_ms;

// Keeps the compiler from dropping a copy whose result is never read.
volatile uint8_t sink;

// Puts a width x height image into the image store and describes it in
// ImageInfo, as the load pipeline leaves it for the viewer, with the working
// rows the viewer is given.
bool store_image(int width, int height, std::vector<uint8_t>& row_buffer) {
  image::ImageInfo& info = image::imageInfo;
  info = {};
  info.width = static_cast<int16_t>(width);
  info.height = static_cast<int16_t>(height);
  info.totalBytes = width * height;
  row_buffer.assign(static_cast<size_t>(width) * 10, 0);
  if (store::store_create(info.totalBytes) != 0) return false;
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      row[static_cast<size_t>(x)] = static_cast<uint8_t>(x * 7 + y * 13);
    store::store_put(row.data(), static_cast<int16_t>(width), int32_t(y) * width);
  }
  return true;
}

void enter_largest_mode() {
  display::vesa_probe(display::ModeTable);
  display::ModeTable[0] = {1, 0x0013, 0x0000, 320, 200, "320 x 200 x 256  "};
  display::set_current_mode(5);
  display::enter_graphics_mode();
}

void report(const char* what, double redraw_ms, double baseline_ms, double megabytes) {
  std::printf("%-44s %8.2f ms   memcpy %7.2f ms   ratio %5.2f   (%.1f MB moved)\n", what, redraw_ms,
              baseline_ms, redraw_ms / baseline_ms, megabytes);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  // A fresh PC on the headless host: its virtual clock makes the mode
  // set's pause free, so only the drawing is timed.
  host::HeadlessHost quiet({}, 0, "", false);
  app::boot({{}, &quiet, "", ""});
  enter_largest_mode();
  settings::set_auto_fit(true);

  // 1. Fitted: 8000 x 6000 into 1280 x 1024 (1280 x 960 at row 32).
  std::vector<uint8_t> row_buffer;
  if (!store_image(8000, 6000, row_buffer)) {
    std::fprintf(stderr, "the image store cannot take 8000 x 6000\n");
    return 1;
  }
  double fitted = median_ms(runs, [&] { display::draw_fitted(row_buffer.data()); });
  {
    std::vector<uint8_t> source(8000u * 6000u, 1), row(8000), screen(21u * 65536u),
        zeros(21u * 65536u);
    double base = median_ms(runs, [&] {
      std::memcpy(screen.data(), zeros.data(), zeros.size());  // the clear
      uint32_t a = 0;
      for (int r = 0; r < 960; ++r) {
        std::memcpy(row.data(), source.data() + size_t(a >> 8) * 8000, 8000);  // the row fetched
        std::memcpy(screen.data() + size_t(r) * 1280, row.data(), 1280);       // the row drawn
        a += 1600;
      }
      sink = screen[12345];
    });
    report("fitted 8000 x 6000 -> 1280 x 960", fitted, base,
           (21 * 65536 + 960 * (8000.0 * 2 + 1280)) / 1e6);
  }
  store::store_release();

  // 2. Own size: 1280 x 1024.
  if (!store_image(1280, 1024, row_buffer)) {
    std::fprintf(stderr, "the image store cannot take 1280 x 1024\n");
    return 1;
  }
  settings::set_auto_fit(false);
  double own = median_ms(runs, [&] { display::draw_fitted(row_buffer.data()); });
  {
    std::vector<uint8_t> source(1280u * 1024u, 1), row(1280), screen(1280u * 1024u);
    double base = median_ms(runs, [&] {
      for (int r = 0; r < 1024; ++r) {
        std::memcpy(row.data(), source.data() + size_t(r) * 1280, 1280);
        std::memcpy(screen.data() + size_t(r) * 1280, row.data(), 1280);
      }
      sink = screen[12345];
    });
    report("own size 1280 x 1024", own, base, 1280.0 * 1024 * 4 / 1e6);
  }
  store::store_release();

  // 3. One frame for the hosts.
  platform::ScreenView view = platform::screen_view();
  std::vector<host::sdl::Argb> pixels;
  double window = median_ms(runs, [&] { host::sdl::render_graphics(view, pixels); });
  host::tty::TermGraphics term;
  term.columns = 200;
  term.rows = 60;
  std::string out;
  double blocks = median_ms(runs, [&] {
    out.clear();
    host::tty::render_half_blocks(view, term, out);
  });
  double kitty = median_ms(runs, [&] {
    out.clear();
    host::tty::render_kitty(view, term, out);
  });
  term.cell_w_px = 8;
  term.cell_h_px = 20;
  double sixel = median_ms(runs, [&] {
    out.clear();
    host::tty::render_sixel(view, term, out);
  });
  // Sixel at the frame's own size (a terminal of 160 x 66 cells of 8 x 16:
  // the last row stays free), then the frames after it: only the bands
  // that changed go out.
  term.columns = 160;
  term.rows = 66;
  term.cell_w_px = 8;
  term.cell_h_px = 16;
  double sixel_own = median_ms(runs, [&] {
    out.clear();
    host::tty::render_sixel(view, term, out);
  });
  const size_t sixel_bytes = out.size();
  // The bytes one frame costs, sent whole at its own size and scaled to
  // the terminal's pixels first (cells of 9 x 18).
  auto bytes_of = [&](bool kitty_frame, int columns, int rows, int cell_w, int cell_h) {
    host::tty::TermGraphics t;
    t.columns = columns;
    t.rows = rows;
    t.cell_w_px = cell_w;
    t.cell_h_px = cell_h;
    std::string o;
    if (kitty_frame)
      host::tty::render_kitty(view, t, o);
    else
      host::tty::render_sixel(view, t, o);
    return static_cast<double>(o.size()) / 1e3;
  };
  const double kitty_whole = bytes_of(true, 160, 64, 8, 16);
  const double sixel_whole = bytes_of(false, 160, 66, 8, 16);
  std::vector<uint8_t> frame(view.pixels, view.pixels + size_t{1280} * 1024);
  platform::ScreenView changing = view;
  changing.pixels = frame.data();
  host::tty::SixelEncoder encoder;
  out.clear();
  encoder.encode(changing, term, out);
  int line = 0;
  double sixel_next = median_ms(runs, [&] {
    // One line of the picture changes: one band goes out.
    line = (line + 37) % 1024;
    for (int x = 0; x < 1280; ++x) frame[static_cast<size_t>(line) * 1280 + x] ^= 0x5A;
    out.clear();
    encoder.encode(changing, term, out);
  });
  term.columns = 200;
  term.rows = 60;
  term.colors = host::tty::ColorDepth::xterm256;
  double blocks256 = median_ms(runs, [&] {
    out.clear();
    host::tty::render_half_blocks(view, term, out);
  });
  std::printf("frame 1280 x 1024 -> window pixels (DAC)     %8.2f ms\n", window);
  std::printf("frame 1280 x 1024 -> 200 x 60 half blocks     %8.2f ms\n", blocks);
  std::printf("frame 1280 x 1024 -> kitty (zlib, base64)     %8.2f ms\n", kitty);
  std::printf("frame 1280 x 1024 -> sixel 1500 x 1200        %8.2f ms\n", sixel);
  std::printf("frame 1280 x 1024 -> sixel 1280 x 1024        %8.2f ms   (%.1f MB)\n", sixel_own,
              static_cast<double>(sixel_bytes) / 1e6);
  std::printf("next frame, one line changed -> sixel band    %8.2f ms\n", sixel_next);
  std::printf("bytes of a frame (kB)     whole 1280 x 1024   80 x 24 cells   200 x 60 cells\n");
  std::printf("  kitty                   %10.1f %15.1f %16.1f\n", kitty_whole,
              bytes_of(true, 80, 24, 9, 18), bytes_of(true, 200, 60, 9, 18));
  std::printf("  sixel                   %10.1f %15.1f %16.1f\n", sixel_whole,
              bytes_of(false, 80, 24, 9, 18), bytes_of(false, 200, 60, 9, 18));
  std::printf("frame 1280 x 1024 -> half blocks, 256 colours %8.2f ms\n", blocks256);
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) {
    if (auto sdl_host = host::sdl::make_sdl_host()) {
      double shown = median_ms(runs, [&] {
        ++view.serial;  // a new picture each time
        sdl_host->present(view);
      });
      std::printf("frame 1280 x 1024 -> in the window            %8.2f ms\n", shown);
    }
  }
  platform::attach_host(nullptr);
  return 0;
}
