// skimmo-samples DIR: writes a directory of sample pictures made here, a
// few of every type the file menu lists (GIF, BMP, JPG, PCX, PNG, WebP, TIFF, HEIC, AVIF,
// JPEG XL) and a
// subdirectory with more, so that `make run` has something to show.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// After <cstdio>: the library's header needs size_t and FILE declared.
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "support/bmp_writer.h"
#include "support/gif_writer.h"
#include "support/heif_writer.h"
#include "support/jxl_writer.h"
#include "support/pcx_writer.h"
#include "support/png_webp_writer.h"
#include "support/tiff_writer.h"

namespace {

using testsupport::Bytes;

// Succeeds only if the open, the full write and the close all do. A null handle short-circuits
// past fwrite and fclose to the message.
bool write_file(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fwrite may leave bytes in stdio's buffer, so a full disk can show up only when fclose flushes
  // them. The file is closed after a short write too.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "skimmo-samples: cannot write %s\n", path.c_str());
  return ok;
}

// A colour picture, red, green, blue per pixel: soft waves over a gradient.
std::vector<uint8_t> picture(int width, int height, float phase) {
  // Three bytes per pixel, rows from the top with no padding; to_cube, write_jpeg and write_bmps
  // rely on this layout. The size_t casts come before the products so that these are not computed
  // in int.
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float fx = float(x) / float(width), fy = float(y) / float(height);
      uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      // The sine lies in -1..1, so the value stays in 0..254 and fits a byte. Another phase shifts
      // the waves, which is how each caller gets a different picture.
      p[0] = uint8_t(127 + 127 * std::sin(phase + 6 * fx + 3 * fy));
      p[1] = uint8_t(127 + 127 * std::sin(phase * 2 + 5 * fy - 2 * fx));
      // Both factors are at most 1, so blue never passes 255. It fades downwards: in the last of
      // 480 rows 1 - fy is 1/480, which leaves 0.
      p[2] = uint8_t(255 * (1 - fy) * (0.5f + 0.5f * std::cos(8 * fx * fy + phase)));
    }
  return rgb;
}

// The 6 x 6 x 6 colour cube (and 40 greys after it) as a 256-entry palette.
Bytes cube_palette() {
  Bytes palette;
  // Red varies slowest and blue fastest, so colour (r, g, b) sits at entry r * 36 + g * 6 + b, the
  // index to_cube computes. Changing the loop order would give its pictures wrong colours. Levels
  // are 51 apart, 0 to 255.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        palette.insert(palette.end(), {uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
  // Fills entries 216 to 255 with greys from 0 (i = 0) to 255 (i = 39), three equal bytes each,
  // which makes 768 bytes in all.
  for (int i = 0; i < 40; ++i) palette.insert(palette.end(), 3, uint8_t(i * 255 / 39));
  return palette;
}

// Ordered dithering of an RGB picture to the colour cube.
Bytes to_cube(const std::vector<uint8_t>& rgb, int width, int height) {
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Bytes out(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      // Scales the matrix value to just under one colour step: 0 gives 0 and 15 gives 47. The
      // matrix repeats every four pixels both ways.
      int bias = kBayer[y & 3][x & 3] * 51 / 16;
      int q[3];
      // The bias decides which neighbouring level a pixel takes. A value of 100 becomes level 1
      // where the bias is 0 (100 / 51) and level 2 from the next bias, 3, upwards (103 / 51), so
      // 15 of 16 pixels get 102 and the area averages close to 100.
      for (int k = 0; k < 3; ++k) q[k] = std::min(5, (p[k] + bias) / 51);
      // The result is at most 215, so the greys of cube_palette are never used here; the bouncing
      // ball below takes one of them, 255, as its transparent index.
      out[size_t(y) * size_t(width) + size_t(x)] = uint8_t(q[0] * 36 + q[1] * 6 + q[2]);
    }
  return out;
}

// Fills in size and pixels only; placement, local palette, interlacing and extensions keep their
// defaults until the caller sets them. A temporary passed as pixels is moved in, while a named
// buffer is copied and can be used again.
testsupport::GifImage gif_image(int width, int height, Bytes pixels) {
  testsupport::GifImage image;
  image.width = width;
  image.height = height;
  image.pixels = std::move(pixels);
  return image;
}

// Each block builds its own GifFile, so no setting carries over to the next. `ok &=` still tries
// the remaining files after one has failed.
bool write_gifs(const std::string& dir) {
  bool ok = true;
  {
    testsupport::GifFile file;
    file.screenWidth = 640;
    file.screenHeight = 480;
    file.globalPalette = cube_palette();
    file.images.push_back(gif_image(640, 480, to_cube(picture(640, 480, 0.f), 640, 480)));
    file.images[0].extensionsBefore =
        testsupport::comment_extension("Waves, made by skimmo-samples");
    ok &= write_file(dir + "/waves.gif", testsupport::encode_gif(file));
  }
  {
    // Interlaced, 87a, with a grey global table.
    testsupport::GifFile file;
    // Extension blocks belong to 89a, so this image is given none.
    file.version89a = false;
    file.screenWidth = 320;
    file.screenHeight = 200;
    file.globalPalette = testsupport::grey_palette(256);
    Bytes pixels(320 * 200);
    // Squares of 20 pixels alternate between a ramp to the right (0 at x = 0, 255 at x = 319) and
    // one that darkens downwards (255 to 56). The values serve directly as indices into the 256
    // greys.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        pixels[size_t(y) * 320 + size_t(x)] =
            uint8_t(((x / 20 + y / 20) % 2) ? x * 255 / 319 : 255 - y);
    file.images.push_back(gif_image(320, 200, pixels));
    file.images[0].interlaced = true;
    ok &= write_file(dir + "/checkers.gif", testsupport::encode_gif(file));
  }
  {
    // Two images, the second small, placed, and with a local colour table.
    testsupport::GifFile file;
    file.screenWidth = 800;
    file.screenHeight = 600;
    file.globalPalette = cube_palette();
    file.images.push_back(gif_image(800, 600, to_cube(picture(800, 600, 1.5f), 800, 600)));
    Bytes small(200 * 100);
    // Columns give 0 to 15 and rows add 0, 4, 8 or 12, so the largest index is 15 + 12 = 27,
    // inside the 32-entry local table.
    for (size_t i = 0; i < small.size(); ++i)
      small[i] = uint8_t((i % 200) / 13 + (i / 200) / 25 * 4);
    testsupport::GifImage second = gif_image(200, 100, small);
    // Centres the 200 x 100 image on the 800 x 600 screen: (800 - 200) / 2 and (600 - 100) / 2.
    second.left = 300;
    second.top = 250;
    second.localPalette = testsupport::colour_palette(32);
    second.extensionsBefore = testsupport::graphic_control_extension(100);
    file.images.push_back(second);
    ok &= write_file(dir + "/two-images.gif", testsupport::encode_gif(file));
  }
  {
    // Behind a 128-byte header, as files ported from the Macintosh come.
    testsupport::GifFile file;
    file.screenWidth = 1024;
    file.screenHeight = 768;
    file.globalPalette = cube_palette();
    file.images.push_back(gif_image(1024, 768, to_cube(picture(1024, 768, 3.f), 1024, 768)));
    file.header128 = true;
    ok &= write_file(dir + "/macintosh.gif", testsupport::encode_gif(file));
  }
  {
    // An animation that loops until a key: a ball crossing the waves, each
    // position restoring what lay under the one before, its corners
    // transparent.
    testsupport::GifFile file;
    file.screenWidth = 320;
    file.screenHeight = 200;
    file.globalPalette = cube_palette();
    file.images.push_back(gif_image(320, 200, to_cube(picture(320, 200, 0.4f), 320, 200)));
    // This reference points into file.images, and the push_back in the loop below may move the
    // elements, so it must not be used after that loop starts.
    Bytes& first = file.images[0].extensionsBefore;
    first = testsupport::looping_extension(0);
    const Bytes control = testsupport::graphic_control_extension(20, -1, 1);
    // A graphic control extension applies to the image that follows it, so it goes last, after the
    // looping extension.
    first.insert(first.end(), control.begin(), control.end());
    constexpr int kBall = 40, kTransparent = 255;
    Bytes ball(kBall * kBall);
    for (int y = 0; y < kBall; ++y)
      for (int x = 0; x < kBall; ++x) {
        // Distances are doubled to stay in whole numbers, because the centre of 40 pixels falls
        // between 19 and 20. They run from -39 to 39, and the radius of 20 pixels becomes 40: the
        // corner gives 1521 + 1521 > 1600 and is outside.
        const int dx = 2 * x - kBall + 1, dy = 2 * y - kBall + 1;
        const bool inside = dx * dx + dy * dy <= kBall * kBall;
        // Colours inside run from 180, the cube's pure red (5 * 36), to 184, which has more blue.
        ball[size_t(y * kBall + x)] = uint8_t(inside ? 180 + (x + y) / 16 : kTransparent);
      }
    // The ball stays on the 320 x 200 screen: left ends at 10 + 13 * 20 = 270, plus 40 makes 310,
    // and top stays within 30 to 130.
    for (int step = 0; step < 14; ++step) {
      testsupport::GifImage frame = gif_image(kBall, kBall, ball);
      frame.left = 10 + step * 20;
      frame.top = 80 + int(50 * std::sin(step * 0.45));
      frame.extensionsBefore = testsupport::graphic_control_extension(8, kTransparent, 3);
      file.images.push_back(frame);
    }
    ok &= write_file(dir + "/bounce.gif", testsupport::encode_gif(file));
  }
  return ok;
}

bool write_bmps(const std::string& dir) {
  bool ok = true;
  const int w = 400, h = 300;
  std::vector<uint8_t> rgb = picture(w, h, 0.7f);
  // One BmpImage serves all four files in turn, so each step must replace whatever the previous
  // depth left in bits, pixels and palette.
  testsupport::BmpImage image;
  image.width = w;
  image.height = h;
  // 24 bits, shown in grey.
  image.bits = 24;
  image.pixels.resize(rgb.size());
  // BMP stores blue first, so red and blue change places.
  for (size_t i = 0; i < rgb.size(); i += 3) {
    image.pixels[i] = rgb[i + 2];
    image.pixels[i + 1] = rgb[i + 1];
    image.pixels[i + 2] = rgb[i];
  }
  ok &= write_file(dir + "/photo24.bmp", testsupport::encode_bmp(image));
  // 8 bits with the colour cube.
  image.bits = 8;
  // Shrinks pixels from three bytes to one index per pixel; the 4-bit and 1-bit loops below
  // overwrite this w * h buffer in place.
  image.pixels = to_cube(rgb, w, h);
  image.palette = cube_palette();
  ok &= write_file(dir + "/cube8.bmp", testsupport::encode_bmp(image));
  // 4 bits, sixteen colours in bands.
  image.bits = 4;
  image.palette = testsupport::colour_palette(16);
  // Bands are 25 wide and 75 high. The sum reaches 15 + 3 = 18, so the modulo wraps it to 2 and
  // keeps it within four bits.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.pixels[size_t(y) * w + size_t(x)] = uint8_t((x / 25 + y / 75) % 16);
  ok &= write_file(dir + "/bands4.bmp", testsupport::encode_bmp(image));
  // 1 bit: a circle.
  image.bits = 1;
  image.palette = {0, 0, 0, 255, 255, 255};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.pixels[size_t(y) * w + size_t(x)] =
          uint8_t(std::hypot(x - w / 2, y - h / 2) < 120 ? 1 : 0);
  ok &= write_file(dir + "/circle1.bmp", testsupport::encode_bmp(image));
  return ok;
}

// A JPEG picture; with an orientation other than 1, its EXIF block says the
// camera was held so (6: turned a quarter to the right to be upright).
bool write_jpeg(const std::string& path, int width, int height, float phase, bool grey,
                int orientation = 1) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it. The standard one ends the process on a fatal error, so no error is checked for
  // below.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, set just above, and they also set a quality, so
  // jpeg_set_quality must come after them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
  if (orientation != 1) {
    std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
    const std::vector<uint8_t> block = testsupport::exif_with_orientation(orientation);
    exif.insert(exif.end(), block.begin(), block.end());
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
  }
  std::vector<uint8_t> rgb = picture(width, height, phase);
  std::vector<uint8_t> row(size_t(width) * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* src = &rgb[size_t(cinfo.next_scanline) * size_t(width) * 3];
    if (grey) {
      // The weights add up to 100, so white stays 255. Only the first width bytes of row are
      // filled, and with one input component libjpeg reads no more.
      for (int x = 0; x < width; ++x)
        row[size_t(x)] =
            uint8_t((src[x * 3] * 30 + src[x * 3 + 1] * 59 + src[x * 3 + 2] * 11) / 100);
    } else {
      std::memcpy(row.data(), src, row.size());
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Writes out what libjpeg still buffers, so it needs the file open; fclose then tells whether
  // everything reached it.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}

// A 256-colour PCX picture (run-length rows and the palette at the end).
bool write_pcx(const std::string& path, int width, int height) {
  Bytes out(128, 0);
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version
  out[2] = 1;   // run-length encoding
  out[3] = 8;   // bits per pixel
  // Stores a 16-bit value low byte first: 319 (0x13F) becomes 0x3F, 0x01.
  auto put16 = [&](size_t at, int v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
  };
  // The header holds the last column and row, not the size; the first ones stay 0 from the fill.
  put16(8, width - 1);
  put16(10, height - 1);
  put16(12, 72);
  put16(14, 72);
  out[65] = 1;  // planes
  // PCX rows take an even number of bytes: a width of 401 would give 402, the extra byte written
  // as 0.
  int row_bytes = width + (width & 1);
  put16(66, row_bytes);
  put16(68, 1);
  Bytes indices = to_cube(picture(width, height, 2.f), width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < row_bytes;) {
      uint8_t v = x < width ? indices[size_t(y) * size_t(width) + size_t(x)] : 0;
      int run = 1;
      // A run stops at 63, the most that six bits can count, and at the end of the row.
      while (x + run < row_bytes && run < 63 &&
             (x + run < width ? indices[size_t(y) * size_t(width) + size_t(x + run)] : 0) == v)
        ++run;
      // A byte with both top bits set is read as a count, so a lone value from 0xC0 up needs a
      // count of 1 before it: 200 is written as 0xC1, 0xC8. Five pixels of 7 become 0xC5, 7, and a
      // lone 7 is written as it is.
      if (run > 1 || v >= 0xC0) out.push_back(uint8_t(0xC0 | run));
      out.push_back(v);
      x += run;
    }
  }
  // This byte announces the palette; readers look for it 769 bytes before the end, so nothing may
  // follow the 768 palette bytes.
  out.push_back(12);
  Bytes palette = cube_palette();
  out.insert(out.end(), palette.begin(), palette.end());
  return write_file(path, out);
}

// True-colour pictures in the formats that go through the quantizer.
bool write_true_colour(const std::string& dir) {
  const int w = 640, h = 480;
  const std::vector<uint8_t> rgb = picture(w, h, 1.1f);
  testsupport::PngImage png;
  png.width = w;
  png.height = h;
  png.samples.assign(rgb.begin(), rgb.end());
  testsupport::WebpImage webp;
  webp.width = w;
  webp.height = h;
  const std::vector<uint8_t> other = picture(w, h, 3.7f);
  // WebP gets four bytes per pixel here, so an opaque alpha is added after each red, green, blue
  // triple.
  for (size_t i = 0; i < other.size(); i += 3) {
    webp.rgba.insert(webp.rgba.end(), other.begin() + long(i), other.begin() + long(i) + 3);
    webp.rgba.push_back(255);
  }
  testsupport::PcxImage pcx;
  pcx.width = 401;  // odd, as real files may be
  pcx.height = 300;
  pcx.planes = 3;
  pcx.pixels = picture(401, 300, 5.3f);
  testsupport::TiffImage tiff;
  tiff.width = w;
  tiff.height = h;
  tiff.compression = 5;  // LZW, in tiles
  // 640 columns fill five tiles exactly, but 480 rows need four, the last only 96 rows full, so
  // partly used tiles occur too.
  tiff.tileWidth = tiff.tileLength = 128;
  const std::vector<uint8_t> third = picture(w, h, 2.3f);
  tiff.values.assign(third.begin(), third.end());
  // A phone's photo, and the same kind of picture as AVIF.
  testsupport::HeifImage heic;
  heic.width = w;
  heic.height = h;
  const std::vector<uint8_t> fourth = picture(w, h, 4.1f);
  heic.samples.assign(fourth.begin(), fourth.end());
  testsupport::JxlImage jxl;
  jxl.width = w;
  jxl.height = h;
  const std::vector<uint8_t> sixth = picture(w, h, 1.9f);
  jxl.samples.assign(sixth.begin(), sixth.end());
  // The copy brings over the size; the flag and the samples are then replaced.
  testsupport::HeifImage avif = heic;
  avif.avif = true;
  const std::vector<uint8_t> fifth = picture(w, h, 0.7f);
  avif.samples.assign(fifth.begin(), fifth.end());
  // Stops at the first failure, leaving the later formats unwritten, unlike write_gifs and
  // write_bmps.
  return write_file(dir + "/waves.png", testsupport::encode_png(png)) &&
         write_file(dir + "/waves.heic", testsupport::encode_heif(heic)) &&
         write_file(dir + "/waves.avif", testsupport::encode_heif(avif)) &&
         write_file(dir + "/waves.jxl", testsupport::encode_jxl(jxl)) &&
         write_file(dir + "/waves.tif", testsupport::encode_tiff(tiff)) &&
         write_file(dir + "/waves.webp", testsupport::encode_webp(webp)) &&
         write_file(dir + "/waves24.pcx", testsupport::encode_pcx(pcx));
}

bool make_dir(const std::string& path) {
  // An existing directory counts as success, so the program can be run again over its own output.
  // mkdir makes one level only: the parent of DIR must exist, and main makes DIR before its
  // subdirectory.
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "skimmo-samples: cannot make %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: skimmo-samples DIR\n");
    return 64;
  }
  const std::string dir = argv[1];
  const std::string more = dir + "/more";
  bool ok = make_dir(dir) && make_dir(more);
  // From here each step runs only while ok holds, so a failed group skips the ones after it.
  ok = ok && write_gifs(dir) && write_bmps(dir);
  ok = ok && write_jpeg(dir + "/waves.jpg", 800, 600, 0.3f, false) &&
       write_jpeg(dir + "/grey.jpg", 640, 480, 2.2f, true) &&
       write_jpeg(dir + "/sideways.jpg", 640, 480, 1.6f, false, 6);
  ok = ok && write_pcx(dir + "/cube.pcx", 320, 200) && write_true_colour(dir);
  // The subdirectory: more of each kind.
  {
    testsupport::GifFile file;
    file.screenWidth = 1280;
    file.screenHeight = 1024;
    file.globalPalette = cube_palette();
    file.images.push_back(gif_image(1280, 1024, to_cube(picture(1280, 1024, 4.2f), 1280, 1024)));
    ok = ok && write_file(more + "/large.gif", testsupport::encode_gif(file));
  }
  ok = ok && write_jpeg(more + "/dusk.jpg", 1024, 768, 5.f, false) &&
       write_pcx(more + "/small.pcx", 160, 100);
  if (!ok) return 1;
  std::printf("samples written to %s\n", dir.c_str());
  return 0;
}
