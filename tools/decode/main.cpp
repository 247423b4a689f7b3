// skimmo-decode FILE OUT.png [--bench N] [--two-pass]
//
// Reads FILE with the program's own reader, load pipeline and image store,
// on the virtual PC with the headless host, and writes what the viewer
// would receive: every stored row, with the palette set_palette would get,
// as an 8-bit indexed PNG (OUT.png for the first image of a file, OUT-2.png,
// OUT-3.png ... for the others). The tool passes the readers a sink of its
// own, which writes the images and shows no screen, so that nothing waits
// for a key. Prints the read status with its message, each
// image's size and palette, the decode time and the peak memory (the
// program's own standard-error lines, such as the JPEG library's messages,
// go to standard error); with
// --bench N the file is read N times more and the last two lines are
// "fastest X.XXX ms" and "median X.XXX ms".
// --two-pass quantizes true colour in two passes, as
// Alt-Q does in the file menu.
//
// The exit status is the read status (20 for a reader's -1, 16 for a file
// that no reader takes), or 64 for a usage or output error.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "decode/decode.h"
#include "display/display.h"
#include "host/headless/headless_host.h"
#include "image/formats.h"
#include "platform/platform.h"
#include "store/store.h"

namespace {

// Where the image's rows live, as the tool reports it.
const char* store_kind_name(store::StoreKind kind) {
  switch (kind) {
    case store::StoreKind::memory:
      return "memory";
    case store::StoreKind::xms:
      return "XMS";
    case store::StoreKind::ems:
      return "EMS";
    case store::StoreKind::swap_file:
      return "swap file";
    default:
      return "none";
  }
}

constexpr int kUsageError = 64;

struct Output {
  std::string base;   // OUT without ".png"
  bool write = true;  // false while benchmarking
  int images = 0;
  bool failed = false;
  double png_ms = 0;  // time spent writing PNGs, not counted as decoding
};

std::string image_path(const Output& out, int index) {
  return index == 1 ? out.base + ".png" : out.base + "-" + std::to_string(index) + ".png";
}

// Writes the stored image row by row (get_row into the pipeline's working
// rows), so that an image of any size passes through in one row of memory.
bool write_png(const std::string& path, const uint8_t* palette, int count, uint8_t* rows) {
  const image::ImageInfo& info = image::imageInfo;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop pinfo = png ? png_create_info_struct(png) : nullptr;
  if (!png || !pinfo || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &pinfo);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  const png_uint_32 width = png_uint_32(std::max<int>(info.width, 1));
  const png_uint_32 height = png_uint_32(std::max<int>(info.height, 1));
  png_set_IHDR(png, pinfo, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // All 256 entries, so that every index has one; those past the count are black.
  png_color colours[256] = {};
  for (int i = 0; i < std::min(count, 256); ++i)
    colours[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
  png_set_PLTE(png, pinfo, colours, 256);
  png_set_compression_level(png, 1);
  png_write_info(png, pinfo);
  std::vector<uint8_t> blank(width, 0);
  for (png_uint_32 y = 0; y < height; ++y) {
    const uint8_t* row = blank.data();
    if (info.width > 0 && int(y) < info.height) {
      store::get_row(int16_t(y), rows);
      row = rows;
    }
    png_write_row(png, row);
  }
  png_write_end(png, pinfo);
  png_destroy_write_struct(&png, &pinfo);
  return std::fclose(f) == 0;
}

std::string lower_extension(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return platform::lower_cased(path.substr(dot + 1));
}

// The reader for the file: by its extension as the file list does (or one
// of the format's other extensions), else by its first bytes as the format
// table tells them, else the table's first reader, which says what it finds.
decode::ReadStatus read_file(const std::string& path) {
  const std::string ext = platform::upper_cased(lower_extension(path));
  for (const image::ImageFormat& format : image::kImageFormats)
    if (!ext.empty() && image::has_extension(format, ext))
      return decode::read_image(format.kind, path, 0);
  char head[decode::kSignatureBytes] = {};
  size_t n = 0;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  for (const image::ImageFormat& format : image::kImageFormats)
    if (format.matches(std::string_view(head, n))) return decode::read_image(format.kind, path, 0);
  return decode::read_image(image::kImageFormats[0].kind, path, 0);
}

// The high-water resident size of this process (VmHWM), in MB.
double peak_resident_mb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
  std::fclose(f);
  return kb / 1024.0;
}

// The tool's reader sink: each image shown becomes a PNG.
class PngSink final : public decode::ReaderSink {
 public:
  explicit PngSink(Output& out) : out_(out) {}
  void show(int16_t count, const uint8_t* palette, int16_t, uint8_t* rows) override {
    const image::ImageInfo& info = image::imageInfo;
    ++out_.images;
    if (!out_.write) return;
    std::printf("image %d: %d x %d at %d,%d, %d colours%s, store %s\n", out_.images, info.width,
                info.height, info.left, info.top, count, info.hasPalette ? "" : " (global)",
                store_kind_name(store::storeState.storeKind));
    auto start = std::chrono::steady_clock::now();
    if (!write_png(image_path(out_, out_.images), palette, count, rows)) out_.failed = true;
    out_.png_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  Output& out_;
};

double run_once(const std::string& path, decode::ReadStatus* status) {
  auto start = std::chrono::steady_clock::now();
  *status = read_file(path);
  auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int bench = 0;
  bool two_pass = false;
  for (size_t i = 0; i < args.size();) {
    if (args[i] == "--two-pass") {
      two_pass = true;
      args.erase(args.begin() + long(i));
    } else if (args[i] == "--bench" && i + 1 < args.size()) {
      bench = std::atoi(args[i + 1].c_str());
      args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
    } else {
      ++i;
    }
  }
  if (args.size() != 2 || bench < 0) {
    std::fprintf(stderr, "usage: skimmo-decode FILE OUT.png [--bench N] [--two-pass]\n");
    return kUsageError;
  }
  std::string file = args[0];
  Output out;
  out.base = args[1];
  if (out.base.size() > 4 && out.base.compare(out.base.size() - 4, 4, ".png") == 0)
    out.base.resize(out.base.size() - 4);

  std::string profile_error;
  platform::MachineProfile profile =
      platform::parse_machine_profile(platform::env("SKIMMO_MACHINE"), &profile_error);
  if (!profile_error.empty()) {
    std::fprintf(stderr, "SKIMMO_MACHINE: %s\n", profile_error.c_str());
    return kUsageError;
  }
  host::HeadlessHost host({}, int64_t{1'700'000'000} * 1000, "", true);
  app::boot({profile, &host, platform::env("SKIMMO_DRIVES"), ""});
  display::video_startup();
  store::store_init();
  settings::set_two_pass_quantize(two_pass);
  // As the viewer: SKIMMO_ORIENTATION=0 leaves pictures as stored.
  if (platform::env("SKIMMO_ORIENTATION") == "0") settings::set_turn_upright(false);
  PngSink sink(out);
  decode::set_reader_sink(&sink);

  decode::ReadStatus status = decode::ReadStatus::ok;
  double first_ms = run_once(file, &status) - out.png_ms;
  std::printf("status %d %s\n", static_cast<int>(status),
              status == decode::ReadStatus::library_error ? "JPEG library error"
                                                          : decode::read_status_message(status));
  std::printf("decode %.3f ms\n", first_ms);
  if (bench > 0) {
    out.write = false;
    std::vector<double> times;
    for (int i = 0; i < bench; ++i) {
      decode::ReadStatus again = decode::ReadStatus::ok;
      times.push_back(run_once(file, &again));
    }
    std::sort(times.begin(), times.end());
    double median = times.size() % 2 ? times[times.size() / 2]
                                     : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    std::printf("peak memory %.1f MB\n", peak_resident_mb());
    std::printf("fastest %.3f ms\n", times.front());
    std::printf("median %.3f ms\n", median);
  } else {
    std::printf("peak memory %.1f MB\n", peak_resident_mb());
  }
  std::fflush(stdout);
  platform::attach_host(nullptr);
  if (out.failed) {
    std::fprintf(stderr, "skimmo-decode: cannot write %s\n", image_path(out, out.images).c_str());
    return kUsageError;
  }
  return status == decode::ReadStatus::library_error ? 20 : static_cast<int>(status);
}
