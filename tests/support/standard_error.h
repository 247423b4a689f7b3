#pragma once
// What a piece of code writes to descriptor 2, captured in an unnamed file.

#include <functional>
#include <string>

namespace testsupport {

// What reaches descriptor 2 while `body` runs; "(no capture)" when no
// file could take it.
std::string standard_error_of(const std::function<void()>& body);

}  // namespace testsupport
