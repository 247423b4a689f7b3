// skimmo-decode-bench [N]: decoding speed and memory, side by side.
//
//  1. GIF: five files made here (a 4000 x 3000 photograph-like dithered
//     image, plain and interlaced, a 2000 x 2000 flat-colour image, an
//     8000 x 8000 image and a 500-frame 480 x 360 animation);
//     skimmo-decode --bench N against giflib's DGifOpenFileName +
//     DGifSlurp, file reading included on both sides, min and median of
//     each. Then the LZW decoder alone on the photograph's and the flat
//     image's data in memory, with a buffer of one row and of about 64 KB
//     of rows.
//  2. BMP: the 24-bit grey rule against memcpy on the same 4000 x 3000 x 3
//     bytes, and skimmo-decode --bench on the 24-bit file.
//  3. Peak memory (the high-water resident size skimmo-decode reports) with
//     an image in the swap-file store: conventional memory capped at 1 MB, no XMS or EMS.
//  4. The corpus's real photographs (when the corpus is there): JPEG against
//     the library decoding to 256 colours as `djpeg -colors 256` does, GIF
//     against giflib, WebP (made here from the corpus's PNG photograph)
//     against libwebp's decoding to RGB as `dwebp` does; min and median.
#include <gif_lib.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The JPEG library's header needs FILE from <cstdio> first.
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "common/decode_tool.h"
#include "common/summary.h"
#include "common/timing.h"
#include "decode/decode_internal.h"
#include "decode/lzw.h"
#include "support/bmp_writer.h"
#include "support/gif_writer.h"
#include "support/png_read.h"

namespace {

using testsupport::Bytes;

using bench::median_ms;

void write_file(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

// A smooth picture of colour gradients and soft shapes, Floyd-Steinberg
// dithered to a 6 x 7 x 6 colour cube, as a scanned photograph comes out.
Bytes photograph(int width, int height, Bytes* palette) {
  palette->clear();
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 7; ++g)
      for (int b = 0; b < 6; ++b)
        palette->insert(palette->end(), {uint8_t(r * 51), uint8_t(g * 42), uint8_t(b * 51)});
  palette->resize(768, 0);
  Bytes pixels(size_t(width) * size_t(height));
  std::vector<float> err(size_t(width + 2) * 3 * 2, 0.f);
  for (int y = 0; y < height; ++y) {
    float* cur = &err[size_t(y % 2) * size_t(width + 2) * 3];
    float* next = &err[size_t((y + 1) % 2) * size_t(width + 2) * 3];
    std::fill(next, next + size_t(width + 2) * 3, 0.f);
    for (int x = 0; x < width; ++x) {
      float fx = float(x) / float(width), fy = float(y) / float(height);
      float c[3] = {127.f + 120.f * std::sin(6.f * fx + 2.f * fy),
                    127.f + 120.f * std::sin(4.f * fy - 3.f * fx * fy),
                    127.f + 120.f * std::cos(5.f * (fx - 0.5f) * (fy - 0.3f) * 8.f)};
      int q[3];
      for (int k = 0; k < 3; ++k) {
        float v = std::clamp(c[k] + cur[size_t(x + 1) * 3 + size_t(k)], 0.f, 255.f);
        int levels = k == 1 ? 6 : 5, step = k == 1 ? 42 : 51;
        q[k] = std::clamp(int(std::lround(v / float(step))), 0, levels);
        float e = v - float(q[k] * step);
        cur[size_t(x + 2) * 3 + size_t(k)] += e * 7.f / 16.f;
        next[size_t(x) * 3 + size_t(k)] += e * 3.f / 16.f;
        next[size_t(x + 1) * 3 + size_t(k)] += e * 5.f / 16.f;
        next[size_t(x + 2) * 3 + size_t(k)] += e * 1.f / 16.f;
      }
      pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(q[0] * 42 + q[1] * 6 + q[2]);
    }
  }
  return pixels;
}

// Large flat areas of a few colours: boxes and stripes.
Bytes flat(int width, int height) {
  Bytes pixels(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[size_t(y) * size_t(width) + size_t(x)] =
          uint8_t(((x / 250) + (y / 400) * 3) % 7 + (x > y ? 8 : 0));
  return pixels;
}

Bytes gif_of(int width, int height, const Bytes& pixels, const Bytes& palette,
             bool interlaced = false) {
  testsupport::GifFile file;
  file.screenWidth = width;
  file.screenHeight = height;
  file.globalPalette = palette;
  testsupport::GifImage image;
  image.width = width;
  image.height = height;
  image.pixels = pixels;
  image.minCodeSize = 8;
  image.interlaced = interlaced;
  file.images.push_back(std::move(image));
  return testsupport::encode_gif(file);
}

// An animation: `frames` frames of a dithered picture, each moved on by a
// few rows and columns from the one before.
Bytes animation(int width, int height, int frames) {
  Bytes palette;
  const Bytes picture = photograph(width, height, &palette);
  testsupport::GifFile file;
  file.screenWidth = width;
  file.screenHeight = height;
  file.globalPalette = palette;
  for (int f = 0; f < frames; ++f) {
    testsupport::GifImage image;
    image.width = width;
    image.height = height;
    image.minCodeSize = 8;
    image.pixels.resize(picture.size());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        image.pixels[size_t(y) * size_t(width) + size_t(x)] =
            picture[size_t((y + f * 3) % height) * size_t(width) + size_t((x + f * 5) % width)];
    image.extensionsBefore = testsupport::graphic_control_extension(4);
    file.images.push_back(std::move(image));
  }
  return testsupport::encode_gif(file);
}

// Runs a command; its output.
using bench::run;

double skimmo_ms(const std::string& path, const std::string& out_png, int runs) {
  return bench::decode_tool_ms(SKIMMO_DECODE_TOOL, path, out_png, runs);
}

Bytes read_file(const std::string& path) {
  Bytes bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

// Runs `body` `runs` times: the fastest and the median run in milliseconds.
struct MinMedian {
  double min = 0, median = 0;
};
// The median of some figures (the upper one of an even count).
double median_of(std::vector<double> figures) {
  std::sort(figures.begin(), figures.end());
  return figures.empty() ? 0.0 : figures[figures.size() / 2];
}
MinMedian min_median_ms(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return {times.front(), times[times.size() / 2]};
}

// giflib's whole decoding of a file, as its tools do: min and median ms.
MinMedian giflib_ms(const std::string& path, int runs) {
  return min_median_ms(runs, [&] {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
      std::fprintf(stderr, "giflib cannot read %s\n", path.c_str());
      std::exit(1);
    }
    DGifCloseFile(gif, &error);
  });
}

// skimmo-decode --bench on a file: the fastest and the median run it
// reports; ends the bench when it fails.
MinMedian skimmo_min_median_ms(const std::string& path, const std::string& out_png, int runs) {
  const std::string out = run("'" SKIMMO_DECODE_TOOL "' --bench " + std::to_string(runs) + " '" +
                              path + "' '" + out_png + "'");
  const size_t min_at = out.rfind("fastest "), median_at = out.rfind("median ");
  if (min_at == std::string::npos || median_at == std::string::npos ||
      out.find("status 0") == std::string::npos) {
    std::fprintf(stderr, "skimmo-decode failed on %s:\n%s\n", path.c_str(), out.c_str());
    std::exit(1);
  }
  return {std::atof(out.c_str() + min_at + 8), std::atof(out.c_str() + median_at + 7)};
}

// The rows the LZW decoder hands on, copied into one image as the image
// store in memory takes them.
struct ImageRows final : decode::lzw::RowSink {
  int32_t width = 0;
  Bytes image;
  size_t used = 0;
  void put_rows(const uint8_t* rows, int32_t count) override {
    const size_t bytes = size_t(count) * size_t(width);
    if (used + bytes <= image.size()) std::memcpy(image.data() + used, rows, bytes);
    used += bytes;
  }
};

// The LZW decoder alone on one image's data in memory, with a buffer of
// `buffer_rows` rows: min and median ms; ends the bench unless it gives
// `pixels` back.
MinMedian lzw_alone_ms(const Bytes& data, const Bytes& pixels, int32_t width, int32_t buffer_rows,
                       int runs) {
  auto tables = std::make_unique<decode::lzw::Tables>();
  Bytes out(size_t(decode::lzw::output_bytes(width, buffer_rows)));
  ImageRows sink;
  sink.width = width;
  sink.image.resize(pixels.size());
  bool right = true;
  const MinMedian times = min_median_ms(runs, [&] {
    sink.used = 0;
    decode::MemorySource source(data.data(), data.size());
    right = decode::lzw::decode(source, 8, width, *tables, out.data(), buffer_rows, sink) ==
                decode::ReadStatus::ok &&
            right;
  });
  if (!right || sink.image != pixels) {
    std::fprintf(stderr, "the LZW decoder gave other pixels back\n");
    std::exit(1);
  }
  return times;
}

// What `djpeg -colors 256` does to a file: the library's decoding with its
// own one-pass quantizing to 256 colours, the file read included.
void libjpeg_256_colours(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) std::exit(1);
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.quantize_colors = TRUE;
  cinfo.desired_number_of_colors = 256;
  jpeg_start_decompress(&cinfo);
  Bytes row(size_t(cinfo.output_width) * size_t(cinfo.output_components));
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
}

// What `dwebp` does to a file: libwebp's decoding to RGB, the file read included.
void libwebp_rgb(const std::string& path) {
  const Bytes bytes = read_file(path);
  int w = 0, h = 0;
  uint8_t* rgb = WebPDecodeRGB(bytes.data(), bytes.size(), &w, &h);
  if (!rgb) std::exit(1);
  WebPFree(rgb);
}

// The corpus's photographs against the libraries the peers are made of.
void corpus_photographs(const std::string& dir, int runs) {
  const std::string corpus = SKIMMO_CORPUS_DIR;
  const std::string wuffs = corpus + "/wuffs-testdata/test/data/";
  if (read_file(wuffs + "hibiscus.regular.jpeg").empty()) {
    std::printf("\nno corpus at %s: its photographs are left out\n", corpus.c_str());
    return;
  }
  // The PNG photograph as a lossy WebP, as a camera app or a web page has it.
  skimmo_test::Png png;
  if (skimmo_test::read_png(wuffs + "hibiscus.regular.png", &png)) {
    uint8_t* encoded = nullptr;
    size_t size =
        WebPEncodeRGB(png.rgb.data(), png.width, png.height, png.width * 3, 80.f, &encoded);
    write_file(dir + "/hibiscus.webp", Bytes(encoded, encoded + size));
    WebPFree(encoded);
  }
  struct Photo {
    std::string path;
    const char* label;
    const char* peer;
    std::function<void(const std::string&)> theirs;
  };
  auto giflib = [](const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) std::exit(1);
    DGifCloseFile(gif, &error);
  };
  const std::string jpegs = corpus + "/libjpeg-turbo-testimages/testimages/";
  const Photo photos[] = {
      {wuffs + "hibiscus.regular.jpeg", "JPEG hibiscus photo (x djpeg -colors 256)", "djpeg",
       libjpeg_256_colours},
      {jpegs + "testorig.jpg", "JPEG testorig photo (x djpeg -colors 256)", "djpeg",
       libjpeg_256_colours},
      {wuffs + "hibiscus.regular.gif", "GIF hibiscus photo (x giflib)", "giflib", giflib},
      {wuffs + "gifplayer-muybridge.gif", "GIF muybridge animation (x giflib)", "giflib", giflib},
      {dir + "/hibiscus.webp", "WebP hibiscus photo (x dwebp)", "dwebp", libwebp_rgb},
  };
  // Small pictures: many more runs for steady figures.
  const int photo_runs = runs * 20;
  std::printf("\nThe corpus's photographs, %d runs each, min and median ms\n", photo_runs);
  std::printf("%-40s %8s %18s %18s %8s\n", "image", "peer", "peer min/median", "skimmo min/median",
              "ratio");
  for (const Photo& photo : photos) {
    if (read_file(photo.path).empty()) continue;
    const MinMedian peer = min_median_ms(photo_runs, [&] { photo.theirs(photo.path); });
    const std::string out = run("'" SKIMMO_DECODE_TOOL "' --bench " + std::to_string(photo_runs) +
                                " '" + photo.path + "' '" + dir + "/out.png'");
    const size_t min_at = out.rfind("fastest "), median_at = out.rfind("median ");
    if (median_at == std::string::npos || out.find("status 0") == std::string::npos) {
      std::fprintf(stderr, "skimmo-decode failed on %s:\n%s\n", photo.path.c_str(), out.c_str());
      std::exit(1);
    }
    const double ours_median = std::atof(out.c_str() + median_at + 7);
    const double ours_min =
        min_at == std::string::npos ? ours_median : std::atof(out.c_str() + min_at + 8);
    const double ratio = peer.median / ours_median;
    std::printf("%-40s %8s %8.3f/%8.3f %8.3f/%8.3f %7.2fx\n", photo.label, photo.peer, peer.min,
                peer.median, ours_min, ours_median, ratio);
    bench::summary(photo.label, ratio, "x", "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  char dir_template[] = "/tmp/skimmo-bench-XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::string dir = dir_template;

  Bytes palette;
  Bytes photo = photograph(4000, 3000, &palette);
  write_file(dir + "/photo.gif", gif_of(4000, 3000, photo, palette));
  write_file(dir + "/flat.gif",
             gif_of(2000, 2000, flat(2000, 2000), testsupport::colour_palette(256)));
  write_file(dir + "/interlaced.gif", gif_of(4000, 3000, photo, palette, true));
  {
    Bytes big_palette;
    const Bytes big = photograph(8000, 8000, &big_palette);
    write_file(dir + "/big.gif", gif_of(8000, 8000, big, big_palette));
  }
  write_file(dir + "/animation.gif", animation(480, 360, 500));

  struct GifCase {
    const char* file;
    const char* label;
    const char* goal;
  };
  const GifCase gifs[] = {
      {"photo", "GIF 4000x3000 dithered photo (x giflib)", ">= 4.5x"},
      {"flat", "GIF 2000x2000 flat colour (x giflib)", ">= 14x"},
      {"interlaced", "GIF 4000x3000 interlaced (x giflib)", ">= 4.5x"},
      {"big", "GIF 8000x8000 (x giflib)", ">= 4.5x"},
      {"animation", "GIF 500 frames of 480x360 (x giflib)", ">= 4.5x"},
  };
  // Both decoders in turn, a few runs each, round after round: a machine
  // whose speed drifts (a shared host) slows both sides of a round alike,
  // so each round's ratio holds and their median is the figure.
  constexpr int kRounds = 5;
  const int per_round = std::max(1, (runs + kRounds - 1) / kRounds);
  std::printf(
      "GIF decoding, %d rounds of %d runs each, file reading included, min and median ms;\n",
      kRounds, per_round);
  std::printf(
      "the ratios are giflib's time over skimmo's: of the mins, and the median of the\n"
      "rounds' ratios of their medians\n");
  std::printf("%-40s %18s %18s %8s %8s\n", "image", "giflib min/median", "skimmo min/median", "min",
              "median");
  for (const GifCase& g : gifs) {
    std::string path = dir + "/" + g.file + ".gif";
    std::vector<double> theirs_medians, ours_medians, ratios;
    double theirs_min = 0, ours_min = 0;
    for (int round = 0; round < kRounds; ++round) {
      const MinMedian theirs = giflib_ms(path, per_round);
      const MinMedian ours = skimmo_min_median_ms(path, dir + "/out.png", per_round);
      theirs_min = round == 0 ? theirs.min : std::min(theirs_min, theirs.min);
      ours_min = round == 0 ? ours.min : std::min(ours_min, ours.min);
      theirs_medians.push_back(theirs.median);
      ours_medians.push_back(ours.median);
      ratios.push_back(theirs.median / ours.median);
    }
    const double ratio = median_of(ratios);
    std::printf("%-40s %8.3f/%9.3f %8.3f/%9.3f %7.2fx %7.2fx\n", g.label, theirs_min,
                median_of(theirs_medians), ours_min, median_of(ours_medians), theirs_min / ours_min,
                ratio);
    bench::summary(g.label, ratio, "x", g.goal);
  }

  // The LZW decoder alone, the same codes as the files hold.
  {
    struct LzwCase {
      const char* label;
      const Bytes* pixels;
      int32_t width;
    };
    const Bytes flat_pixels = flat(2000, 2000);
    const LzwCase cases[] = {
        {"4000x3000 dithered photo", &photo, 4000},
        {"2000x2000 flat colour", &flat_pixels, 2000},
    };
    const int lzw_runs = runs * 2;
    std::printf("\nThe LZW decoder alone, %d runs each, min and median ms\n", lzw_runs);
    std::printf("%-28s %20s %20s %10s\n", "image", "one row", "about 64 KB of rows", "Mpixel/s");
    for (const LzwCase& c : cases) {
      const Bytes data =
          testsupport::sub_blocks(testsupport::lzw_encode(c.pixels->data(), c.pixels->size(), 8));
      const int32_t rows = decode::lzw::rows_per_buffer(c.width);
      const MinMedian one = lzw_alone_ms(data, *c.pixels, c.width, 1, lzw_runs);
      const MinMedian many = lzw_alone_ms(data, *c.pixels, c.width, rows, lzw_runs);
      std::printf("%-28s %9.3f/%9.3f %9.3f/%9.3f %10.0f\n", c.label, one.min, one.median, many.min,
                  many.median, double(c.pixels->size()) / 1000.0 / many.median);
    }
  }

  // The grey rule against memcpy on the same bytes: a whole 24-bit image.
  const int w = 4000, h = 3000;
  Bytes raw(size_t(w) * size_t(h) * 3), copy(raw.size()), grey(size_t(w) * size_t(h));
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(photo[i / 3] * 37 + i);
  double copy_ms = median_ms(runs, [&] {
    std::memcpy(copy.data(), raw.data(), raw.size());
    asm volatile("" ::: "memory");
  });
  double grey_ms = median_ms(runs, [&] {
    for (int y = 0; y < h; ++y)
      decode::bmp_row_24bit(&raw[size_t(y) * size_t(w) * 3], &grey[size_t(y) * size_t(w)], w);
    asm volatile("" ::: "memory");
  });
  std::printf("\n24-bit BMP rows to grey, %d x %d (%zu bytes)\n", w, h, raw.size());
  std::printf("memcpy %.3f ms, grey rule %.3f ms: %.2f of memcpy's speed\n", copy_ms, grey_ms,
              copy_ms / grey_ms);
  testsupport::BmpImage bmp;
  bmp.bits = 24;
  bmp.width = w;
  bmp.height = h;
  bmp.pixels = raw;
  write_file(dir + "/photo.bmp", testsupport::encode_bmp(bmp));
  std::printf("skimmo-decode of the 24-bit BMP: %.3f ms\n",
              skimmo_ms(dir + "/photo.bmp", dir + "/out.png", runs));

  // Peak memory with the image in the swap file.
  std::printf("\nPeak memory, conventional memory capped at 1 MB (image in the swap file)\n");
  write_file(dir + "/huge.gif",
             gif_of(16000, 16000, flat(16000, 16000), testsupport::colour_palette(256)));
  for (const char* name : {"photo.gif", "huge.gif"}) {
    std::string out =
        run("SKIMMO_MACHINE=conv=1M,xms=0,ems=0 TEMP='" + dir + "' '" SKIMMO_DECODE_TOOL "' '" +
            dir + "/" + name + "' '" + dir + "/out.png'");
    bool swap = out.find("store swap file") != std::string::npos;
    size_t at = out.find("peak memory ");
    std::printf("%-10s %s, peak resident %s\n", name, swap ? "swap file" : "NOT in the swap file",
                at == std::string::npos
                    ? "unknown"
                    : out.substr(at + 12, out.find('\n', at) - at - 12).c_str());
  }
  corpus_photographs(dir, runs);
  if (std::getenv("SKIMMO_BENCH_KEEP"))
    std::printf("files kept in %s\n", dir.c_str());
  else
    run("rm -rf '" + dir + "'");
  return 0;
}
