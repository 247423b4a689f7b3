#pragma once
// The image being read and shown: its kind and its descriptor. The readers
// fill it; the store and the display below them read it.

#include <array>
#include <cstdint>
#include <string>

#include "image/formats.h"

namespace image {

// The descriptor of the image being read and shown.
struct ImageInfo {
  int16_t left = 0;          // screen column of the image's left edge (0: centre)
  int16_t top = 0;           // screen row of its top edge (0: centre)
  int16_t width = 0;         // pixels per row, also the stored row length
  int16_t height = 0;        // rows
  int16_t bits = 0;          // bits per pixel (GIF: local colour table size)
  int16_t colors = 0;        // entries in palette
  uint16_t flags = 0;        // GIF descriptor's packed byte, sign-extended
  int32_t bytesPerRow = 0;   // BMP: bytes of one row in the file, padding included
  uint8_t background = 0;    // background index of a GIF image with local colours
  std::string fileName;      // name of the file being read, as opened
  bool hasFileName = false;  // fileName is held
  uint8_t hasPalette = 0;    // palette holds the image's own colours
  ImageKind kind = ImageKind::none;
  std::array<uint8_t, 768> palette{};  // 8-bit red, green, blue per entry
  int16_t logicalWidth = 0;            // GIF logical screen (JPEG: the image size)
  int16_t logicalHeight = 0;
  int16_t globalBits = 0;                    // GIF global colour table size in bits
  int16_t globalColors = 0;                  // entries in globalPalette
  int16_t macHeader = 0;                     // GIF data found behind a 128-byte header
  uint8_t globalBackground = 0;              // background index of the logical screen
  std::array<uint8_t, 768> globalPalette{};  // the GIF global colour table
  int32_t totalBytes = 0;                    // decoded size: width * height (* 3 for 24 bits)
};
extern ImageInfo imageInfo;
// Where the image is drawn on the screen (the viewer centres it in a new mode).
void set_image_origin(int16_t left, int16_t top);

}  // namespace image
