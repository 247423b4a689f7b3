// Stand-ins for the decoding subsystem until its readers land: a file that
// is chosen shows nothing and the menu carries on.
#include "decode/decode.h"

namespace decode {

ImageInfo imageInfo;

const char* read_status_message(int status) {
  static constexpr const char* kMessages[] = {
      "Read Ok", "Error opening file", "File is not of standard type", "Error reading file",
      "Insufficient Memory", "Lost place between blocks", "Unexpected end of file",
      "Bad LZW code", "Bad first code", "Bad symbol size", "Wrong number of bits"};
  return status >= 0 && status <= 10 ? kMessages[status] : "";
}

int16_t view_file(uint8_t, std::string_view) { return 16; }
int16_t read_gif(std::string_view, int16_t) { return kErrorOpening; }
int16_t read_bmp(std::string_view, int16_t) { return kErrorOpening; }
int16_t read_jpeg(std::string_view, int16_t) { return kErrorOpening; }
platform::File* open_image_file(std::string_view, int16_t* status) {
  *status = kErrorOpening;
  return nullptr;
}
int16_t decode_and_show(platform::File*, int16_t) { return kErrorReading; }
void finish_image(int16_t) {}
void update_progress() {}
void show_decoding_info() {}
void show_read_status(int16_t) {}
void random_pause(int) {}
void reset() { imageInfo = {}; }

}  // namespace decode
