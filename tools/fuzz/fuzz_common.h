#pragma once
// What the fuzz targets share: a fresh program on the headless host for each
// input, with a reader sink of their own that shows no screen and reads
// every stored row back.

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Resets the program for the next input (the machine is set up once).
void start_input();

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
