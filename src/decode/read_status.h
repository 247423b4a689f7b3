#pragma once
// The result of every reader and decoder, the LZW unit's too.

#include <cstdint>

namespace decode {

// The result of every reader and decoder, a small signed number as ever:
// the values 0 to 10 name the read-status screen's messages.
enum class ReadStatus : int16_t {
  library_error = -1,  // read_jpeg: the JPEG library reported an error (the image, or an
                       // empty screen, was shown; no read-status screen follows)
  ok = 0,
  error_opening = 1,
  not_standard_type = 2,
  error_reading = 3,
  insufficient_memory = 4,
  lost_place = 5,
  unexpected_eof = 6,
  bad_lzw_code = 7,
  bad_first_code = 8,
  bad_symbol_size = 9,
  wrong_bits = 10,
  no_reader = 16,  // view_file: an entry that no reader takes
};
// The fixed message of a status ("" for one without a message).
const char* read_status_message(ReadStatus status);

}  // namespace decode
