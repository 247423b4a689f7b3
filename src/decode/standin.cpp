// Stand-in for the JPEG reader until it lands: a JPEG file cannot be opened.
#include "decode/decode.h"
#include "decode/decode_internal.h"

namespace decode {

int16_t read_jpeg(std::string_view, int16_t) {
  finish_image(kErrorOpening);
  return kErrorOpening;
}
int16_t jpeg_decode_rows() {
  return kNotStandardType;
}

}  // namespace decode
