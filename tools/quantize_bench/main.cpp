// skimmo-quantize-bench [RUNS]: a true-colour PNG decoded and quantized to
// 256 colours by skimmo-decode (the program's reader, quantizer, pipeline
// and store), one pass and two, against `pngtopnm | pnmquant 256` on the
// same 24-megapixel file, as a ratio in one run; the corpus's photographs
// (when the corpus is there) in two passes against pngquant and
// ImageMagick's `-colors 256`, PSNR and time, and their PNG decoding
// against libpng's; then the peak memory of a 16000 x 16000 PNG read
// through the swap-file store. Times are min and median of the runs.
#include <png.h>
#if SKIMMO_BENCH_SPNG
#include <spng.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/decode_tool.h"
#include "common/summary.h"
#include "common/timing.h"

namespace {

// Writes a smooth true-colour picture as an RGB PNG, row by row, so that a
// picture of any size needs one row of memory.
bool write_png(const std::string& path, int width, int height, int level) {
  // Returns false when the file can't be opened or libpng reports an error. Rows go out as they
  // are made, so even the 16000 x 16000 picture needs a buffer of only 48000 bytes.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports a fatal error by jumping back to here instead of returning, so this branch does
  // the clean-up for every libpng call below it.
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
  // The seed is fixed, so each run of the bench makes the same pixels and figures from different
  // runs can be compared.
  uint32_t noise = 1;
  for (int y = 0; y < height; ++y) {
    const double v = double(y) / height;
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width;
      noise = noise * 1103515245u + 12345u;
      // The top three bits of the generator give 0 to 7, shifted to -4 to 3. The first pixel's
      // state is 1103527590, whose top bits are 2, so n is -2. One n serves all three channels,
      // which varies the brightness and hardly the hue.
      const int n = int(noise >> 29) - 4;
      // u and v run from 0 to just under 1, which keeps these three values between 10 and 250.
      // With the noise they stay within 6 to 253, so the clamp below only matters if the constants
      // change.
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
  // Output is buffered, so a full disk may show up only when fclose flushes it; its result
  // therefore decides whether the picture counts as written.
  return std::fclose(f) == 0;
}

// Runs a shell command; its standard output.
using bench::run;

// The min and median wall time of `runs` runs of `body`, in milliseconds.
struct Times {
  double min = 0, median = 0;
};
// The median is the element at size / 2 after sorting: the second of 3 times, and the slower of
// the middle two for an even count (index 2 of 4). No runs at all give zeros.
Times min_median(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times.empty() ? Times{} : Times{times.front(), times[times.size() / 2]};
}

// A PNG file read whole by libpng as 8-bit red, green, blue (palettes and
// grey expanded, alpha dropped, 16 bits scaled to 8 as the program's reader
// scales them); false when it cannot be read.
bool read_rgb(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;  // made before the jump point, which no destructor crosses
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  // Expanding turns palettes and low-depth grey into 8-bit samples and a transparency chunk into
  // an alpha channel, which the strip below then drops. Together the transformations leave three
  // bytes a pixel whatever the file holds, and psnr() relies on that.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  // The row size asked for below is that of the transformed rows only after this call, so all
  // transformations have to be set before it.
  png_read_update_info(png, info);
  *width = int(png_get_image_width(png, info));
  *height = int(png_get_image_height(png, info));
  const size_t stride = png_get_rowbytes(png, info);
  rgb->assign(stride * size_t(*height), 0);
  rows.resize(size_t(*height));
  // The row pointers point into rgb's storage, so it must have its full size before they are taken
  // and must not be resized until the image is read.
  for (int y = 0; y < *height; ++y) rows[size_t(y)] = rgb->data() + stride * size_t(y);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

// libpng's own decoding of a file at its fastest: rows as the file holds
// them, no transformation, no CRC checked.
void libpng_decode(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Declared before setjmp, like the row pointers in read_rgb, so that a jump back does not skip
  // its destructor.
  std::vector<uint8_t> row;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return;
  }
  png_init_io(png, f);
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_read_info(png, info);
  // Gives 7 for an interlaced file and 1 otherwise; png_read_row must then be called for every row
  // in each pass.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  row.resize(png_get_rowbytes(png, info));
  // Every row lands in the same buffer and is overwritten by the next, since only the time of
  // decoding is wanted.
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
}

#if SKIMMO_BENCH_SPNG
// libspng's decoding of a file, read whole first as libspng takes it: rows
// as the file holds them, no CRC checked.
void libspng_decode(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return;
  spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
  // libspng reads from this buffer while it decodes, so bytes must stay unchanged until the
  // context is freed.
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  size_t size = 0;
  if (spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) == 0) {
    std::vector<uint8_t> out(size);
    spng_decode_image(ctx, out.data(), size, SPNG_FMT_PNG, 0);
  }
  spng_ctx_free(ctx);
}
#endif

// PSNR in dB of two red, green, blue pictures of one size.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  const double mse = sum / double(a.size());
  // Identical pictures have no error and would divide by zero, so 99 dB stands for them. A mean
  // squared error of 1 gives about 48.1 dB, and higher is better.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The corpus's colour photographs, in two passes against pngquant and
// ImageMagick, then decoded against libpng.
void corpus_photographs(const std::string& dir, int runs) {
  const std::string corpus = SKIMMO_CORPUS_DIR;
  const std::string wuffs = corpus + "/wuffs-testdata/test/data/";
  const std::string jpegs = corpus + "/libjpeg-turbo-testimages/testimages/";
  const std::vector<std::string> photos = {
      wuffs + "hibiscus.regular.png", wuffs + "peacock.png",  wuffs + "hat.png",
      wuffs + "bricks-color.png",     jpegs + "monkey16.png", jpegs + "vgl_5674_0098.png"};
  // run() hands back only the output, so the shell echoes a word when the folder exists and that
  // word is looked for.
  if (run("test -d '" + wuffs + "' && echo yes").find("yes") == std::string::npos) {
    std::printf("\nno corpus at %s: its photographs are left out\n", corpus.c_str());
    return;
  }
  const bool pngquant = run("command -v pngquant").find("pngquant") != std::string::npos;
  const bool magick = run("command -v convert").find("convert") != std::string::npos;
  const std::string decode_tool = SKIMMO_DECODE_TOOL;
  std::printf(
      "\nThe corpus's photographs in two passes, %d runs each: PSNR against the source and the\n"
      "whole program's time (start, read, quantize, write), min / median ms\n",
      runs);
  std::printf("%-22s %-10s %8s %18s\n", "photograph", "by", "PSNR dB", "ms min / median");
  for (const std::string& path : photos) {
    std::vector<uint8_t> source;
    int width = 0, height = 0;
    if (!read_rgb(path, &source, &width, &height)) continue;
    const std::string name = path.substr(path.rfind('/') + 1);
    struct Peer {
      const char* by;
      std::string command;
      bool there;
    };
    const std::string out = dir + "/quantized.png";
    // The order is fixed: figures is indexed by it, and the summaries below take 0 as skimmo, 1 as
    // pngquant and 2 as ImageMagick. The PNG8: prefix makes ImageMagick write a palette PNG.
    const Peer peers[] = {
        {"skimmo", "'" + decode_tool + "' --two-pass '" + path + "' '" + out + "' >/dev/null",
         true},
        {"pngquant", "pngquant 256 --force --output '" + out + "' '" + path + "'", pngquant},
        {"magick", "convert '" + path + "' -colors 256 'PNG8:" + out + "'", magick}};
    // One row for each peer: PSNR, then median time. A peer that is not installed keeps zeros, so
    // the summaries check for it before they subtract or divide.
    double figures[3][2] = {};
    for (int i = 0; i < 3; ++i) {
      if (!peers[i].there) continue;
      // All peers write to the same file. Without this a peer that fails would be scored on the
      // picture the one before it left; now read_rgb fails and it gets 0 dB.
      run("rm -f '" + out + "'");
      // The time covers the shell and the whole program, for skimmo as for the others.
      const Times t = min_median(runs, [&] { run(peers[i].command + " 2>/dev/null"); });
      std::vector<uint8_t> shown;
      int w = 0, h = 0;
      const double db = read_rgb(out, &shown, &w, &h) ? psnr(shown, source) : 0;
      figures[i][0] = db;
      figures[i][1] = t.median;
      std::printf("%-22s %-10s %8.2f %8.1f / %7.1f\n", i == 0 ? name.c_str() : "", peers[i].by, db,
                  t.min, t.median);
    }
    // Cuts at the first dot, so "hibiscus.regular.png" becomes "hibiscus".
    const std::string what = "two-pass " + name.substr(0, name.find('.'));
    if (pngquant) {
      bench::summary((what + " PSNR - pngquant").c_str(), figures[0][0] - figures[1][0], "dB",
                     "at least -1.5");
      bench::summary((what + " time / pngquant").c_str(), figures[0][1] / figures[1][1], "x",
                     "at most 0.5");
    }
    if (magick)
      bench::summary((what + " PSNR - ImageMagick").c_str(), figures[0][0] - figures[2][0], "dB",
                     "at least 0");
  }

  std::printf(
      "\nPNG decoding of the corpus's photographs, %d runs each, min / median ms: libpng's and\n"
      "libspng's rows as stored against skimmo's read (libpng, and one-pass quantizing into\n"
      "the store); the ratio is skimmo's median over libpng's\n",
      runs * 5);
  std::printf("%-22s %18s %18s %10s %8s\n", "photograph", "libpng", "libspng", "skimmo", "ratio");
  for (const std::string& path : photos) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const Times theirs = min_median(runs * 5, [&] { libpng_decode(path); });
#if SKIMMO_BENCH_SPNG
    const Times spng = min_median(runs * 5, [&] { libspng_decode(path); });
#else
    // Without libspng its column prints as zeros, which keeps the table's layout the same.
    const Times spng{};
#endif
    // The tool times its own runs and prints the figure, while libpng and libspng are timed inside
    // this process.
    const std::string line = run("'" + decode_tool + "' --bench " + std::to_string(runs * 5) +
                                 " '" + path + "' '" + dir + "/out.png'");
    const size_t at = line.find("median ");
    // Without a median in the tool's output there is nothing to compare, so the photograph gets
    // neither a row nor a summary.
    if (at == std::string::npos) continue;
    // 7 is the length of "median "; atof reads the number there and stops at the first character
    // that is not part of it.
    const double ours = std::atof(line.c_str() + at + 7);
    std::printf("%-22s %8.3f / %7.3f %8.3f / %7.3f %10.3f %7.2fx\n", name.c_str(), theirs.min,
                theirs.median, spng.min, spng.median, ours, ours / theirs.median);
    bench::summary(("PNG decode " + name.substr(0, name.find('.')) + " / libpng").c_str(),
                   ours / theirs.median, "x", "at most 0.86 (1.2x Wuffs; libpng is 1.4x)");
  }
}

double skimmo_ms(const std::string& path, const std::string& out_png, int runs, bool two_pass) {
  return bench::decode_tool_ms(SKIMMO_DECODE_TOOL, path, out_png, runs,
                               two_pass ? "--two-pass" : "");
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, so there is always at least one time
  // to take a median of.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // mkdtemp writes the folder's final name over the X's, so this must be a writable array and not
  // a pointer to a literal.
  char dir_template[] = "/tmp/skimmo-qbench-XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::string dir = dir_template;
  const std::string photo = dir + "/photo.png";
  if (!write_png(photo, 6000, 4000, 6)) return 1;

  // The && lets pngtopnm's path be printed only once pnmquant has been found, so this one search
  // proves that both are there.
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
    // Here the ratio is the peer's time over skimmo's, so larger is better: 2000 ms against 500 ms
    // prints 4.00x. The decoding table further down divides the other way round.
    std::printf("%-36s %12.1f %11.2fx\n", "skimmo, one pass (cube, dithered)", one, theirs / one);
    std::printf("%-36s %12.1f %11.2fx\n", "skimmo, two passes (chosen palette)", two, theirs / two);
  } else {
    std::printf("netpbm is not installed: skimmo one pass %.1f ms, two passes %.1f ms\n", one, two);
  }

  corpus_photographs(dir, runs);

  std::printf(
      "\nPeak memory of a 16000 x 16000 PNG in the swap-file store (conv=1M, no XMS/EMS)\n");
  const std::string huge = dir + "/huge.png";
  // The pixels come to 768 MB uncompressed, far more than the 1 MB of conventional memory the runs
  // below are given.
  if (!write_png(huge, 16000, 16000, 1)) return 1;
  for (bool two_pass : {false, true}) {
    // The settings stand before the command, so they hold for this one process only; TEMP points
    // into the bench's own folder, which is removed at the end.
    const std::string out =
        run("SKIMMO_MACHINE=conv=1M,xms=0,ems=0 TEMP='" + dir + "' '" + SKIMMO_DECODE_TOOL + "'" +
            (two_pass ? " --two-pass" : "") + " --bench 0 '" + huge + "' '" + dir + "/out.png'");
    // The tool's own output tells which store it used, and the row says so when it was not the
    // swap file, as the peak would then mean something else.
    const bool swap = out.find("store swap file") != std::string::npos;
    // 12 is the length of "peak memory "; the figure printed runs from there to the end of that
    // line.
    const size_t at = out.find("peak memory ");
    std::printf("%-10s %s, peak resident %s\n", two_pass ? "two passes" : "one pass",
                swap ? "swap file" : "NOT in the swap file",
                at == std::string::npos
                    ? "unknown"
                    : out.substr(at + 12, out.find('\n', at) - at - 12).c_str());
  }
  // Being set is enough to keep the files, whatever the value.
  if (std::getenv("SKIMMO_BENCH_KEEP"))
    std::printf("files kept in %s\n", dir.c_str());
  else
    run("rm -rf '" + dir + "'");
  // Missed targets do not change the exit status; only a failure to make the folder or one of the
  // two generated pictures ends with 1.
  return 0;
}
