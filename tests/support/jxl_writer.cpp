// JPEG XL files through libjxl's encoder and decoder.
#include "support/jxl_writer.h"

#include <jxl/decode.h>
#include <jxl/encode.h>

#include "support/png_webp_writer.h"

namespace testsupport {

std::vector<uint8_t> encode_jxl(const JxlImage& image) {
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  // The settings belong to the encoder and go with it when it is destroyed.
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  if (image.lossless)
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  else
    JxlEncoderSetFrameDistance(settings, image.distance);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = uint32_t(image.width);
  info.ysize = uint32_t(image.height);
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  // Lossless coding has to keep the samples in their original colour space; the lossy mode lets
  // the encoder convert them to its own.
  info.uses_original_profile = image.lossless ? JXL_TRUE : JXL_FALSE;
  info.orientation = JxlOrientation(image.orientation);
  // Alpha counts as an extra channel, so the colour channels stay at 3. This must agree with the
  // four channels in the pixel format below, or the frame does not match the header.
  if (image.alpha) {
    info.alpha_bits = 8;
    info.num_extra_channels = 1;
  }
  std::vector<uint8_t> out;
  JxlColorEncoding colour;
  JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
  const JxlPixelFormat format{image.alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  // The order matters: header, then colour encoding, then the frame. The first failure skips the
  // rest and leaves `out` empty.
  if (JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
      JxlEncoderSetColorEncoding(encoder, &colour) == JXL_ENC_SUCCESS &&
      JxlEncoderAddImageFrame(settings, &format, image.samples.data(), image.samples.size()) ==
          JXL_ENC_SUCCESS) {
    // Tells the encoder that no more frames follow, which it must know to write the end of the
    // file.
    JxlEncoderCloseInput(encoder);
    out.resize(4096);
    uint8_t* next = out.data();
    size_t left = out.size();
    JxlEncoderStatus status;
    while ((status = JxlEncoderProcessOutput(encoder, &next, &left)) == JXL_ENC_NEED_MORE_OUTPUT) {
      // Resizing may move the buffer, so the write position is kept as an offset and `next`
      // rebuilt from it. With 4000 of 4096 bytes used, the buffer grows to 8192 and `left` becomes
      // 4192.
      const size_t used = size_t(next - out.data());
      out.resize(out.size() * 2);
      next = out.data() + used;
      left = out.size() - used;
    }
    // Cuts off the unused tail, or drops a partial file when the encoder failed.
    out.resize(status == JXL_ENC_SUCCESS ? size_t(next - out.data()) : 0);
  }
  JxlEncoderDestroy(encoder);
  return out;
}

std::vector<uint8_t> decode_jxl_rgb(const std::vector<uint8_t>& file, int* width, int* height) {
  JxlDecoder* decoder = JxlDecoderCreate(nullptr);
  JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(decoder, file.data(), file.size());
  JxlDecoderCloseInput(decoder);
  JxlBasicInfo info{};
  std::vector<uint8_t> pixels, rgb;
  bool alpha = false;
  // The decoder reports the header first, so `alpha` is known when it asks for a buffer, and then
  // the finished frame. Any other status, such as an error or a file that ends early, leaves the
  // loop with `rgb` empty.
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
    if (status == JXL_DEC_BASIC_INFO) {
      JxlDecoderGetBasicInfo(decoder, &info);
      alpha = info.alpha_bits > 0;
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      const JxlPixelFormat format{alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
      size_t size = 0;
      JxlDecoderImageOutBufferSize(decoder, &format, &size);
      pixels.resize(size);
      JxlDecoderSetImageOutBuffer(decoder, &format, pixels.data(), size);
    } else if (status == JXL_DEC_FULL_IMAGE) {
      const bool quarter = info.orientation >= JXL_ORIENT_TRANSPOSE;
      const int w = int(quarter ? info.ysize : info.xsize);
      const int h = int(quarter ? info.xsize : info.ysize);
      const size_t channels = alpha ? 4 : 3;
      // Alpha over black scales the colour, rounded to the nearest: 200 at an alpha of 128 becomes
      // 100.
      for (size_t i = 0; i + channels <= pixels.size(); i += channels)
        for (size_t c = 0; c < 3; ++c)
          rgb.push_back(alpha ? uint8_t((pixels[i + c] * pixels[i + 3] + 127) / 255)
                              : pixels[i + c]);
      // The sizes are written only for a decoded frame; on failure the caller's values stay as
      // they were.
      if (width) *width = w;
      if (height) *height = h;
      break;
    } else {
      break;
    }
  }
  JxlDecoderDestroy(decoder);
  return rgb;
}

std::vector<uint8_t> small_jxl() {
  JxlImage jxl;
  jxl.width = 64;
  jxl.height = 48;
  // Without alpha the encoder needs three bytes a pixel, 64 * 48 * 3 = 9216 here.
  jxl.samples = smooth_picture(64, 48);
  return encode_jxl(jxl);
}

}  // namespace testsupport
