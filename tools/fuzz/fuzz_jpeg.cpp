// Fuzz target: a whole JPEG file through the reader, the JPEG library,
// the pipeline and the store, and the read's end. Inputs of odd length are
// quantized in two passes.
#include "app/app.h"
#include "decode/byte_source.h"
#include "decode/decode.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start_decoder_input();
  settings::set_two_pass_quantize(size % 2 == 1);
  fuzz::run([&] {
    decode::MemorySource source(data, size);
    decode::finish_image(decode::read_image_source(image::ImageKind::jpeg, source, 0));
  });
  return 0;
}
