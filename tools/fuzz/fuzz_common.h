#pragma once
// What the fuzz targets share: a fresh program on the headless host for each
// input, in random-display mode so that no screen waits for a key, with the
// viewer side replaced by a hook that reads every stored row back.

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Resets the program for the next input (the machine is set up once).
void start_input();

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
