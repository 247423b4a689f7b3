// The descriptor of the image being read and shown.
#include "image/image.h"

namespace image {

ImageInfo imageInfo;

void set_image_origin(int16_t left, int16_t top) {
  imageInfo.left = left;
  imageInfo.top = top;
}

}  // namespace image
