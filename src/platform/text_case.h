#pragma once
// Case folding: DOS names, options, command-file lines and key names are
// case-blind in ASCII letters only. Every case folding and case-blind
// comparison of the program goes through these.

#include <string>
#include <string_view>

namespace platform {

constexpr char upper_case(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char lower_case(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// `text` with its letters upper-cased in place.
void upper_case_in_place(std::string& text);
std::string upper_cased(std::string_view text);
std::string lower_cased(std::string_view text);
// The same text but for the case of its letters.
constexpr bool equal_case_blind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper_case(a[i]) != upper_case(b[i])) return false;
  return true;
}

}  // namespace platform
