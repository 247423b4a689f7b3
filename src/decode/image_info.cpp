// The descriptor of the image being read and shown. It is decode's record;
// the store and the display below the decoders read it, so it is built
// beneath them.
#include "decode/decode.h"

namespace decode {

ImageInfo imageInfo;

void set_image_origin(int16_t left, int16_t top) {
  imageInfo.left = left;
  imageInfo.top = top;
}

}  // namespace decode
