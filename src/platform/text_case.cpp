// Case folding of ASCII letters.
#include "platform/text_case.h"

namespace platform {

// Folds ASCII letters byte by byte, whatever the locale, so UTF-8 sequences and the length stay
// unchanged.
void upper_case_in_place(std::string& text) {
  for (char& c : text) c = upper_case(c);
}

std::string upper_cased(std::string_view text) {
  // A view is read-only, so the folding works on an owned copy.
  std::string out(text);
  upper_case_in_place(out);
  return out;
}

std::string lower_cased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_case(c);
  return out;
}

}  // namespace platform
