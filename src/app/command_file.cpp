// Command-file slide shows: one image a line with its display time, option
// lines, comments.
#include <cctype>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/app_internal.h"
#include "decode/decode.h"
#include "menu/menu.h"
#include "platform/platform.h"

namespace app {

namespace {

constexpr int kLineBuffer = 80;  // a line is read up to 79 characters
constexpr int kDefaultSeconds = 5;

std::string without_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

// The display time: columns 16 on, read as atoi reads; 5 when missing or
// not positive.
int16_t display_seconds(const std::string& line) {
  if (line.size() < 16) return kDefaultSeconds;
  long seconds = std::strtol(line.c_str() + 15, nullptr, 10);
  return seconds > 0 && seconds <= 32767 ? static_cast<int16_t>(seconds) : int16_t{kDefaultSeconds};
}

// The file name: columns 1 to 14, ended early by a blank or the line end.
std::string image_name(const std::string& line) {
  std::string name = line.substr(0, 14);
  size_t end = name.find_first_of(" \r\n");
  return end == std::string::npos ? name : name.substr(0, end);
}

void run_command_file(const std::string& name) {
  platform::File* file = platform::file_open(name, platform::FileMode::read_text);
  if (!file) {
    platform::stream_write(error_stream(), "Error opening command file:  ");
    platform::stream_write_name(error_stream(), name);
    platform::stream_write(error_stream(), "\nPress any key to exit.");
    input::wait_key();
    fatal_exit(ExitCode::command_file);
  }
  bool loop = false;
  bool loaded = false;
  char buffer[kLineBuffer];
  do {
    platform::file_seek(file, 0, SEEK_SET);
    bool stop = false;
    bool image_line = false;
    while (!stop && platform::file_gets(file, buffer, kLineBuffer)) {
      std::string line = buffer;
      platform::upper_case_in_place(line);
      char first = line.empty() ? '\n' : line[0];
      if (first == '\n' || first == '\r' || first == ' ' || first == '#') {
        // A blank line or a comment.
      } else if (first == '-') {
        char option = line.size() > 1 ? line[1] : '\0';
        switch (option) {
          case 'K':
            loop = true;
            break;
          case 'M':
            settings.colorMode = line.size() > 2 ? line[2] : 0;
            break;
          case 'P': {
            // Upper-cased as the whole line; the lookup is case-blind, so it
            // finds the directory whatever its spelling on the host.
            std::string path = without_line_end(line.substr(2));
            bool ok = true;
            if (path.find(':') != std::string::npos)
              ok = platform::dos_set_current_drive(platform::upper_case(path[0]) - 'A');
            if (!ok || platform::dos_change_directory(path) != platform::DosError::none) {
              platform::stream_write(error_stream(), "Error changing to directory:  ");
              platform::stream_write_name(error_stream(), path);
              platform::stream_write(error_stream(), "\nPress any key.");
              input::wait_key();
            }
            break;
          }
          case 'S':
            settings.autoFit = false;
            break;
          // clang-format off
          case 'A': case 'C': case 'D': case 'I': case 'L': case 'O': case 'R': case 'T':
            break;
          case 'H': case '?': case '*':
            platform::file_close(file);
            fatal_exit(ExitCode::usage);
          // clang-format on
          default:
            // The line is data; its own line end is written as one.
            platform::stream_write(error_stream(), "Un-known argument:\n");
            platform::stream_write_name(error_stream(), without_line_end(line));
            platform::stream_write(error_stream(), line.substr(without_line_end(line).size()));
            platform::stream_write(error_stream(), "\n");
            platform::delay_ms(250);
        }
      } else {
        image_line = true;
        int16_t seconds = display_seconds(line);
        // The upper-cased name is the one the show's screens and messages
        // write; the case-blind lookup finds the file of any case.
        std::string image = image_name(line);
        if (!platform::dos_access(image, 0)) {
          platform::stream_write(error_stream(), "Error accessing file:  ");
          platform::stream_write_name(error_stream(), image);
          platform::stream_write(error_stream(), "\n");
          platform::delay_ms(250);
        } else {
          if (!loaded) {
            load_driver_and_statistics();
            loaded = true;
          }
          decode::read_gif(image, seconds);
        }
      }
      if (input::key_waiting()) {
        loop = false;
        stop = true;
      }
    }
    // A loop with no image line would read the file again and again without
    // a pause: it waits for the key that ends it through the platform's
    // waits instead, using no processor meanwhile.
    if (loop && !stop && !image_line) {
      input::wait_key();
      loop = false;
    }
  } while (loop);
  if (input::key_waiting()) input::wait_key();
  platform::file_close(file);
  fatal_exit(ExitCode::ok);
}

}  // namespace app
