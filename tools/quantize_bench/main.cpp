// skimmo-quantize-bench [RUNS]: a true-colour PNG decoded and quantized to
// 256 colours by skimmo-decode (the program's reader, quantizer, pipeline
// and store), one pass and two, against `pngtopnm | pnmquant 256` on the
// same 24-megapixel file, as a ratio in one run; then the peak memory of a
// 16000 x 16000 PNG read through the swap-file store.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/decode_tool.h"
#include "common/timing.h"

namespace {

// Writes a smooth true-colour picture as an RGB PNG, row by row, so that a
// picture of any size needs one row of memory.
bool write_png(const std::string& path, int width, int height, int level) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(width) * 3);
  uint32_t noise = 1;
  for (int y = 0; y < height; ++y) {
    const double v = double(y) / height;
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width;
      noise = noise * 1103515245u + 12345u;
      const int n = int(noise >> 29) - 4;
      const double c[3] = {40 + 180 * u + 30 * std::sin(v * 7), 60 + 120 * v + 50 * std::sin(u * 9),
                           200 - 150 * u * v + 40 * std::cos(u * 5 + v * 3)};
      for (int k = 0; k < 3; ++k) {
        const double value = c[k] + n;
        row[size_t(x) * 3 + size_t(k)] = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// Runs a shell command; its standard output.
using bench::run;

double skimmo_ms(const std::string& path, const std::string& out_png, int runs, bool two_pass) {
  return bench::decode_tool_ms(SKIMMO_DECODE_TOOL, path, out_png, runs,
                               two_pass ? "--two-pass" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  char dir_template[] = "/tmp/skimmo-qbench-XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::string dir = dir_template;
  const std::string photo = dir + "/photo.png";
  if (!write_png(photo, 6000, 4000, 6)) return 1;

  const bool netpbm =
      run("command -v pnmquant && command -v pngtopnm").find("pngtopnm") != std::string::npos;
  std::printf("PNG decode and 256-colour quantization, 6000 x 4000 (24 MP), median of %d runs\n",
              runs);
  const double one = skimmo_ms(photo, dir + "/out.png", runs, false);
  const double two = skimmo_ms(photo, dir + "/out.png", runs, true);
  if (netpbm) {
    const double theirs = bench::median_ms(
        runs, [&] { run("pngtopnm '" + photo + "' | pnmquant 256 > /dev/null 2>&1"); });
    std::printf("%-36s %12s %12s\n", "", "ms", "ratio");
    std::printf("%-36s %12.1f %12s\n", "pngtopnm | pnmquant 256", theirs, "1.00x");
    std::printf("%-36s %12.1f %11.2fx\n", "skimmo, one pass (cube, dithered)", one, theirs / one);
    std::printf("%-36s %12.1f %11.2fx\n", "skimmo, two passes (median cut)", two, theirs / two);
  } else {
    std::printf("netpbm is not installed: skimmo one pass %.1f ms, two passes %.1f ms\n", one, two);
  }

  std::printf(
      "\nPeak memory of a 16000 x 16000 PNG in the swap-file store (conv=1M, no XMS/EMS)\n");
  const std::string huge = dir + "/huge.png";
  if (!write_png(huge, 16000, 16000, 1)) return 1;
  for (bool two_pass : {false, true}) {
    const std::string out =
        run("SKIMMO_MACHINE=conv=1M,xms=0,ems=0 TEMP='" + dir + "' '" + SKIMMO_DECODE_TOOL + "'" +
            (two_pass ? " --two-pass" : "") + " --bench 0 '" + huge + "' '" + dir + "/out.png'");
    const bool swap = out.find("store swap file") != std::string::npos;
    const size_t at = out.find("peak memory ");
    std::printf("%-10s %s, peak resident %s\n", two_pass ? "two passes" : "one pass",
                swap ? "swap file" : "NOT in the swap file",
                at == std::string::npos
                    ? "unknown"
                    : out.substr(at + 12, out.find('\n', at) - at - 12).c_str());
  }
  if (std::getenv("SKIMMO_BENCH_KEEP"))
    std::printf("files kept in %s\n", dir.c_str());
  else
    run("rm -rf '" + dir + "'");
  return 0;
}
