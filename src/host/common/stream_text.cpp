// Console text made plain for the process's own streams.
#include "host/common/stream_text.h"

namespace host {

std::string stream_text(std::string_view console_text) {
  std::string out;
  out.reserve(console_text.size());
  for (char c : console_text) {
    const auto byte = static_cast<unsigned char>(c);
    // Dropping every carriage return turns both orders of a DOS line end
    // into "\n", also when the pair is split between two writes.
    if (byte < 0x20 && c != '\n' && c != '\t') continue;
    if (byte == 0x7F) continue;
    out += c;
  }
  return out;
}

}  // namespace host
