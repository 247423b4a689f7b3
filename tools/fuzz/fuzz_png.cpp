// Fuzz target: a whole PNG file through the reader, the pipeline and the
// store. Inputs of odd length are quantized in two passes.
#include "app/app.h"
#include "decode/byte_source.h"
#include "decode/decode.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start_decoder_input();
  settings::set_two_pass_quantize(size % 2 == 1);
  fuzz::run([&] {
    decode::MemorySource source(data, size);
    decode::finish_image(decode::read_image_source(image::ImageKind::png, source, 0));
  });
  return 0;
}
