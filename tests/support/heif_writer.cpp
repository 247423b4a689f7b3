// HEIF files through libheif's encoding and writing interface.
#include "support/heif_writer.h"

#include <libheif/heif.h>

#include <cstring>

#include "support/png_webp_writer.h"

// The HEVC encoder keeps blocks of its own until the process ends, and the
// AV1 decoder loses one of a damaged picture's blocks that libheif gives it;
// under LeakSanitizer they are the libraries' own, not ours.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook by its fixed name and ignores leaks whose stack matches one of
  // these lines.
  return "leak:libx265.so\nleak:libdav1d.so\n";
}

namespace testsupport {

namespace {

// libheif's output callback: user is the vector handed to heif_context_write. Appending keeps the
// file whole even if the data comes in several calls.
heif_error write_out(heif_context*, const void* data, size_t size, void* user) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

}  // namespace

// Fills a libheif picture, encodes it into a context and writes that context to memory. A failed
// creation, encoder lookup, encoding or write gives an empty vector. The context and the picture
// are released at the end whether or not encoding worked.
std::vector<uint8_t> encode_heif(const HeifImage& image) {
  const int channels = image.alpha ? 4 : 3;
  const bool deep = image.bits > 8;
  // Above 8 bits each sample takes two bytes in the plane, which is why the copy below has two
  // forms.
  const heif_chroma chroma =
      deep ? (image.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (image.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* picture = nullptr;
  if (heif_image_create(image.width, image.height, heif_colorspace_RGB, chroma, &picture).code !=
      heif_error_Ok)
    return {};
  heif_image_add_plane(picture, heif_channel_interleaved, image.width, image.height, image.bits);
  int stride = 0;
  // The stride may be larger than the row's own bytes, so rows are addressed through it, while the
  // source samples are packed without gaps.
  uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
  for (int y = 0; y < image.height; ++y)
    for (int i = 0; i < image.width * channels; ++i) {
      const uint16_t v = image.samples[size_t(y) * size_t(image.width * channels) + size_t(i)];
      if (deep)
        std::memcpy(plane + size_t(y) * size_t(stride) + size_t(i) * 2, &v, 2);
      else
        plane[size_t(y) * size_t(stride) + size_t(i)] = uint8_t(v);
    }
  // Attached before encoding, so that the encoder finds the profile on the picture.
  if (!image.iccProfile.empty())
    heif_image_set_raw_color_profile(picture, "prof", image.iccProfile.data(),
                                     image.iccProfile.size());
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  std::vector<uint8_t> out;
  if (heif_context_get_encoder_for_format(
          context, image.avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder)
          .code == heif_error_Ok) {
    heif_encoder_set_lossy_quality(encoder, image.quality);
    // 4:2:0, as cameras write (and as AV1's encoder takes deep colour).
    heif_encoder_set_parameter_string(encoder, "chroma", "420");
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = heif_orientation(image.orientation);
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(context, picture, encoder, options, &handle).code ==
        heif_error_Ok) {
      // EXIF data is tied to the encoded image's handle, so it can only be added after encoding,
      // and must be added before the context is written.
      if (!image.exif.empty())
        heif_context_add_exif_metadata(context, handle, image.exif.data(), int(image.exif.size()));
      heif_writer writer{1, write_out};
      // Drops whatever the callback had already collected, so that a failure never returns part of
      // a file.
      if (heif_context_write(context, &writer, &out).code != heif_error_Ok) out.clear();
      heif_image_handle_release(handle);
    }
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
  }
  heif_context_free(context);
  heif_image_release(picture);
  return out;
}

// Reads the primary image and flattens it to three bytes a pixel. Width and height may be null and
// are set only when the decode succeeds.
std::vector<uint8_t> decode_heif_rgb(const std::vector<uint8_t>& file, int* width, int* height) {
  heif_context* context = heif_context_alloc();
  std::vector<uint8_t> rgb;
  heif_image_handle* handle = nullptr;
  // The context refers to the caller's bytes and does not copy them, so the file must stay
  // unchanged until the context is freed below.
  if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code ==
          heif_error_Ok &&
      heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    heif_decoding_options* options = heif_decoding_options_alloc();
    // Brings 10-bit and 12-bit pictures down to 8 bits, so the loop below can read one byte per
    // channel.
    options->convert_hdr_to_8bit = 1;
    heif_image* image = nullptr;
    if (heif_decode_image(handle, &image, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          options)
            .code == heif_error_Ok) {
      int stride = 0;
      const uint8_t* p = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
      const int w = heif_image_get_width(image, heif_channel_interleaved);
      const int h = heif_image_get_height(image, heif_channel_interleaved);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* px = p + size_t(y) * size_t(stride) + size_t(x) * (alpha ? 4 : 3);
          // Blends over black with rounding: 200 at alpha 128 gives (25600 + 127) / 255 = 100, and
          // alpha 255 leaves the value as it is.
          for (int c = 0; c < 3; ++c)
            rgb.push_back(alpha ? uint8_t((px[c] * px[3] + 127) / 255) : px[c]);
        }
      if (width) *width = w;
      if (height) *height = h;
      heif_image_release(image);
    }
    heif_decoding_options_free(options);
    heif_image_handle_release(handle);
  }
  heif_context_free(context);
  return rgb;
}

std::vector<uint8_t> small_heif(bool avif) {
  const std::vector<uint8_t> rgb = smooth_picture(64, 48);
  HeifImage heif;
  heif.width = 64;
  heif.height = 48;
  heif.avif = avif;
  // Widens each byte to a 16-bit sample; the default 8-bit depth and missing alpha match the three
  // channels of the picture.
  heif.samples.assign(rgb.begin(), rgb.end());
  return encode_heif(heif);
}

}  // namespace testsupport
