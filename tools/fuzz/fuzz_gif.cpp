// Fuzz target: a whole GIF file through the reader, pipeline and store.
#include "decode/byte_source.h"
#include "decode/decode.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start_decoder_input();
  fuzz::run([&] {
    decode::MemorySource source(data, size);
    decode::finish_image(decode::read_image_source(image::ImageKind::gif, source, 0));
  });
  return 0;
}
