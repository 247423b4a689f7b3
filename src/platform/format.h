#pragma once
// printf-style formatting into a string, for the console and the streams.

#include <cstdarg>
#include <string>

namespace platform {

std::string vformat(const char* format, va_list args);

}  // namespace platform
