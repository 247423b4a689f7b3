// Fuzz target: the tty host's decoder of terminal input (keys, SGR mouse
// reports, answers of the terminal), fed as the host feeds it: everything
// that has come so far, event after event, and then once the terminal has
// been quiet.
#include <string>

#include "fuzz_common.h"
#include "host/tty/tty_keys.h"

namespace {

using host::tty::TermInput;

// Decodes all of `pending` that can be decoded now; what is left waits.
void drain(std::string& pending, bool quiet) {
  while (!pending.empty()) {
    TermInput in = host::tty::decode_terminal_input(pending, quiet);
    if (in.kind == TermInput::Kind::incomplete) {
      // Only more bytes can complete it; once the terminal is quiet every
      // byte must be taken, or the host would wait for ever.
      FUZZ_CHECK(!quiet);
      FUZZ_CHECK(in.length == 0);
      return;
    }
    FUZZ_CHECK(in.length >= 1 && in.length <= pending.size());
    if (in.kind == TermInput::Kind::mouse) {
      FUZZ_CHECK(in.button >= 0 && in.button <= 3);
      FUZZ_CHECK(in.column >= -1 && in.row >= -1);
    }
    pending.erase(0, in.length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte cuts the rest into reads of 1 to 16 bytes, as a terminal
  // delivers them.
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 16;
  std::string_view bytes = fuzz::text_of(data + 1, size - 1);
  std::string pending;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    pending.append(bytes.substr(at, piece));
    drain(pending, false);
  }
  drain(pending, true);
  FUZZ_CHECK(pending.empty());
  return 0;
}
