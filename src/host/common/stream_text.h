#pragma once
// What the window and headless hosts copy of the console to the process's
// own standard output and error: plain lines for scripts and logs.

#include <string>
#include <string_view>

namespace host {

// Console text as the process's streams carry it: each line ends with "\n"
// alone (the console's "\n\r" and "\r\n" both become "\n"), and no control
// character but "\n" and tab is left (a carriage return, bell or escape of
// the console's own is dropped). Bytes from 20h on, UTF-8 included, pass.
std::string stream_text(std::string_view console_text);

}  // namespace host
