#pragma once
// Runs skimmo-decode on a file and reads back what it wrote; PNG and corpus
// helpers for the decoding tests.

#include <cstdint>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/png_read.h"

namespace decode_e2e {

// An 8-bit PNG read back: palette indices with their palette (as written by
// skimmo-decode), or RGB for any other PNG.
using skimmo_test::Png;
using skimmo_test::read_png;

struct DecodedImage {
  int width = 0, height = 0, left = 0, top = 0, colours = 0;
  bool global = false;  // shown with the global colour table
  Png png;
};

struct DecodeRun {
  int exit_status = -1;
  int status = -100;  // the printed read status
  std::string out;    // everything printed
  std::vector<DecodedImage> images;
};

// skimmo-decode FILE DIR/out.png, with `env` ("A=b C=d") in front.
DecodeRun run_decode(const std::string& file, const std::string& out_dir,
                     const std::string& env = "");

std::string corpus(const std::string& relative);
using skimmo_test::corpus_present;
std::string read_file(const std::string& path);
std::vector<std::string> list_dir(const std::string& dir, const std::string& extension);

// The 24-bit rule: grey = r * 30 / 100 + g * 59 / 100 + b * 11 / 100.
inline uint8_t grey(uint8_t r, uint8_t g, uint8_t b) {
  return uint8_t(r * 30 / 100 + g * 59 / 100 + b * 11 / 100);
}

// Whether the picture shows, somewhere, the 64 bands of the 16-colour test
// palette (each colour four pixels wide, 48 rows high), as the DAC's 6 bits
// give them.
bool shows_colour_bands(const Png& png);

}  // namespace decode_e2e
