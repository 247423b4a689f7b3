// The PNG and WebP writers used by tests, the samples tool and the
// benchmarks, and the picture measures of the quantizer's tests.
#include "support/png_webp_writer.h"

#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace testsupport {

namespace {

// Builds PNG and WebP files in memory from plain sample arrays, and makes and compares red, green,
// blue pictures. encode_png gives libpng the two callbacks here so that its output lands in a
// vector instead of a file. encode_webp takes one path for a still picture and another for an
// animation; both copy libwebp's buffer into a vector and then release it. psnr blurs both
// pictures with the same kernel before it compares them, and expand turns indexed pixels into the
// layout that psnr takes.
void write_to_vector(png_structp png, png_bytep data, size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
void no_flush(png_structp) {}

// Samples per pixel for a PNG colour type. A palette pixel counts as one sample, its index; type 6
// and unknown values fall to four.
int channels_of(int color_type) {
  switch (color_type) {
    case 0:
    case 3:
      return 1;
    case 4:
      return 2;
    case 2:
      return 3;
    default:
      return 4;
  }
}

}  // namespace

std::vector<uint8_t> encode_png(const PngImage& image) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, write_to_vector, no_flush);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), image.bitDepth,
               image.colorType, image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  if (image.colorType == 3) {
    // The bound drops an incomplete last entry: 7 palette bytes give two colours, from i = 0 and i
    // = 3, since 6 + 2 is not below 7.
    for (size_t i = 0; i + 2 < image.palette.size(); i += 3)
      colours.push_back({image.palette[i], image.palette[i + 1], image.palette[i + 2]});
    png_set_PLTE(png, info, colours.data(), int(colours.size()));
    if (!image.alphas.empty())
      png_set_tRNS(png, info, image.alphas.data(), int(image.alphas.size()), nullptr);
  }
  // Zero is a real key (black turns transparent), so only a negative value means that there is
  // none.
  if (image.transparentGrey >= 0) {
    png_color_16 key{};
    key.gray = png_uint_16(image.transparentGrey);
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  if (!image.iccProfile.empty())
    png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, image.iccProfile.data(),
                 png_uint_32(image.iccProfile.size()));
  if (!image.exif.empty())
    png_set_eXIf_1(png, info, png_uint_32(image.exif.size()),
                   const_cast<png_bytep>(image.exif.data()));
  // Writes the chunks that come before the pixels, so palette, transparency, profile and EXIF must
  // all be set on `info` by now.
  png_write_info(png, info);
  const int channels = channels_of(image.colorType);
  const size_t samples_per_row = size_t(image.width) * size_t(channels);
  // Rounds up to whole bytes: 5 grey pixels of 2 bits need (10 + 7) / 8 = 2 bytes.
  const size_t row_bytes = (samples_per_row * size_t(image.bitDepth) + 7) / 8;
  // Zeroed because samples below 8 bits are ORed in. All rows are kept at once because an
  // interlaced write goes over the picture several times.
  std::vector<std::vector<uint8_t>> rows(size_t(image.height), std::vector<uint8_t>(row_bytes, 0));
  for (int y = 0; y < image.height; ++y) {
    std::vector<uint8_t>& row = rows[size_t(y)];
    for (size_t s = 0; s < samples_per_row; ++s) {
      const uint16_t v = image.samples[size_t(y) * samples_per_row + s];
      if (image.bitDepth == 16) {
        // PNG stores 16-bit samples with the high byte first.
        row[s * 2] = uint8_t(v >> 8);
        row[s * 2 + 1] = uint8_t(v);
      } else if (image.bitDepth == 8) {
        row[s] = uint8_t(v);
      } else {
        // The leftmost sample takes the highest bits. At depth 2, sample 5 starts at bit 10, so it
        // goes into byte 1, shifted left by 8 - 2 - 2 = 4. The value is not masked: one that needs
        // more than bitDepth bits would spill into its neighbours.
        const size_t bit = s * size_t(image.bitDepth);
        row[bit / 8] = uint8_t(row[bit / 8] | v << (8 - image.bitDepth - int(bit % 8)));
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> encode_webp(const WebpImage& image) {
  const int stride = image.width * 4;
  std::vector<uint8_t> out;
  if (image.frames <= 1) {
    uint8_t* data = nullptr;
    size_t size = image.lossless ? WebPEncodeLosslessRGBA(image.rgba.data(), image.width,
                                                          image.height, stride, &data)
                                 : WebPEncodeRGBA(image.rgba.data(), image.width, image.height,
                                                  stride, image.quality, &data);
    // libwebp allocated `data` and returned its size, 0 on failure, so a failed encode gives an
    // empty vector here.
    out.assign(data, data + size);
    WebPFree(data);
    if ((image.exif.empty() && image.iccProfile.empty()) || out.empty()) return out;
    // The EXIF chunk beside the picture, through the muxer.
    WebPData still{out.data(), out.size()};
    // The 1 makes the muxer keep its own copy of the still file.
    WebPMux* mux = WebPMuxCreate(&still, 1);
    WebPData exif{image.exif.data(), image.exif.size()};
    WebPData icc{image.iccProfile.data(), image.iccProfile.size()};
    WebPData assembled;
    // Initialised first so that WebPDataClear below is valid even when the chain of conditions
    // stops before the assembly.
    WebPDataInit(&assembled);
    std::vector<uint8_t> with_exif;
    // A chunk is set only when its bytes were given. If any step fails, with_exif stays empty, so
    // the caller gets no file rather than one that lacks a requested chunk.
    if (mux && (image.exif.empty() || WebPMuxSetChunk(mux, "EXIF", &exif, 1) == WEBP_MUX_OK) &&
        (image.iccProfile.empty() || WebPMuxSetChunk(mux, "ICCP", &icc, 1) == WEBP_MUX_OK) &&
        WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK)
      with_exif.assign(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return with_exif;
  }
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(image.width, image.height, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = image.lossless ? 1 : 0;
  config.quality = image.quality;
  // A working copy, because the loop inverts the pixels in place after each frame.
  std::vector<uint8_t> pixels = image.rgba;
  for (int f = 0; f < image.frames; ++f) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    // Must be set before the import, which then fills the ARGB buffer instead of converting to
    // YUV.
    picture.use_argb = 1;
    picture.width = image.width;
    picture.height = image.height;
    WebPPictureImportRGBA(&picture, pixels.data(), stride);
    // The timestamp is the frame's start in milliseconds, so each frame lasts 100 ms.
    WebPAnimEncoderAdd(encoder, &picture, f * 100, &config);
    WebPPictureFree(&picture);
    // Inverts the colours and leaves alpha alone. The frames thus alternate between the picture
    // and its negative: a 10 becomes 245 in the second frame and 10 again in the third.
    for (size_t i = 0; i < pixels.size(); ++i)
      if (i % 4 != 3) pixels[i] = uint8_t(255 - pixels[i]);
  }
  // The null picture ends the animation, and its timestamp sets the end of the last frame: three
  // frames start at 0, 100 and 200 and end at 300.
  WebPAnimEncoderAdd(encoder, nullptr, image.frames * 100, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  out.assign(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

std::vector<uint8_t> decode_webp_rgb(const std::vector<uint8_t>& file) {
  WebPDecoderConfig config;
  WebPInitDecoderConfig(&config);
  // With premultiplied output the colours are already scaled by alpha (200 at alpha 128 becomes
  // about 100), so dropping the alpha byte below is the same as laying the picture over black.
  config.output.colorspace = MODE_rgbA;
  if (WebPDecode(file.data(), file.size(), &config) != VP8_STATUS_OK) return {};
  const WebPRGBABuffer& b = config.output.u.RGBA;
  std::vector<uint8_t> rgb;
  // Rows lie b.stride bytes apart, which may be more than width * 4, so the offset is computed for
  // each pixel instead of running straight through the buffer.
  for (int y = 0; y < config.output.height; ++y)
    for (int x = 0; x < config.output.width; ++x)
      for (int k = 0; k < 3; ++k)
        rgb.push_back(b.rgba[size_t(y) * size_t(b.stride) + size_t(x) * 4 + size_t(k)]);
  WebPFreeDecBuffer(&config.output);
  return rgb;
}

std::vector<uint8_t> smooth_picture(int width, int height, uint32_t start_value) {
  // The generator is seeded from the argument alone, so a repeated call with the same size and
  // start value gives the same picture.
  std::mt19937 rng(start_value);
  std::normal_distribution<double> noise(0.0, 1.5);
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      // A round bump that is 1 at (0.6, 0.4) and fades with distance: half the width away it is
      // exp(-3), about 0.05.
      const double blob = std::exp(-((u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4)) * 12);
      const double c[3] = {
          40 + 180 * u + 30 * std::sin(v * 7),
          60 + 120 * v + 60 * blob,
          200 - 150 * u * v + 40 * std::cos(u * 5 + v * 3),
      };
      for (int k = 0; k < 3; ++k) {
        const double value = c[k] + noise(rng);
        // Clamped before the cast because the noise has no bound: red alone can reach 40 + 180 +
        // 30 = 250 without it, and a value above 255 would wrap to a dark one.
        rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(k)] =
            uint8_t(value < 0     ? 0
                    : value > 255 ? 255
                                  : std::lround(value));
      }
    }
  return rgb;
}

namespace {

// Gaussian blur in two passes, rows into `tmp` and then columns into `out`, which gives the same
// result as a square kernel at far less cost. The result stays in doubles so that no rounding
// enters the comparison.
std::vector<double> blur(const std::vector<uint8_t>& rgb, int width, int height, double sigma) {
  std::vector<double> in(rgb.begin(), rgb.end());
  if (sigma <= 0) return in;
  // Weights beyond three sigma are negligible; a sigma of 1.5 gives radius 5 and so 11 weights.
  const int radius = int(std::ceil(sigma * 3));
  std::vector<double> kernel;
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    kernel.push_back(std::exp(-i * i / (2 * sigma * sigma)));
    sum += kernel.back();
  }
  // Scaled to a sum of 1 so that a flat area keeps its value.
  for (double& k : kernel) k /= sum;
  std::vector<double> tmp(in.size()), out(in.size());
  auto at = [&](int x, int y, int c) {
    return (size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c);
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        double s = 0;
        // Clamping the position repeats the edge pixel outwards, so borders don't darken.
        for (int i = -radius; i <= radius; ++i)
          s += kernel[size_t(i + radius)] * in[at(std::clamp(x + i, 0, width - 1), y, c)];
        tmp[at(x, y, c)] = s;
      }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        double s = 0;
        for (int i = -radius; i <= radius; ++i)
          s += kernel[size_t(i + radius)] * tmp[at(x, std::clamp(y + i, 0, height - 1), c)];
        out[at(x, y, c)] = s;
      }
  return out;
}

}  // namespace

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height,
            double sigma) {
  // Pictures of different sizes, or empty ones, score 0, so a check for a minimum quality fails on
  // them.
  if (a.size() != b.size() || a.empty()) return 0;
  const std::vector<double> x = blur(a, width, height, sigma), y = blur(b, width, height, sigma);
  double error = 0;
  for (size_t i = 0; i < x.size(); ++i) error += (x[i] - y[i]) * (x[i] - y[i]);
  error /= double(x.size());
  // Equal pictures would divide by zero, so 99 stands for a perfect match. A mean squared error of
  // 1 gives about 48.1 dB.
  return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / error);
}

std::vector<uint8_t> expand(const std::vector<uint8_t>& indices,
                            const std::vector<uint8_t>& palette) {
  std::vector<uint8_t> rgb;
  rgb.reserve(indices.size() * 3);
  // An index past the palette's end becomes black: with 9 palette bytes, index 3 would start at
  // byte 9.
  for (uint8_t i : indices)
    for (int k = 0; k < 3; ++k)
      rgb.push_back(size_t(i) * 3 + size_t(k) < palette.size() ? palette[size_t(i) * 3 + size_t(k)]
                                                               : 0);
  return rgb;
}

}  // namespace testsupport
