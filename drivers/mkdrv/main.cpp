// skimmo-mkdrv: writes a display driver file (SKIMMO.DRV) for a driver's
// shared object.
//
//   skimmo-mkdrv OUT.DRV --name TEXT --version MAJOR.MINOR --object FILE.so
//                [--entry ENTRY=FUNCTION]... [--row WIDTHxHEIGHT[=NAME]]...
//
// ENTRY is one of detect, setMode, setPalette, clearScreen, putPixel,
// drawRow, drawScaledRow, spare, init, shutdown. Rows are given from the
// smallest mode to the largest, at most six; rows not given are
// unavailable. A row without a name is named like the built-in rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mkdrv/drv_writer.h"

namespace {

int usage(const char* why) {
  std::fprintf(stderr,
               "skimmo-mkdrv: %s\n"
               "usage: skimmo-mkdrv OUT.DRV --name TEXT --version MAJOR.MINOR --object FILE.so\n"
               "                    [--entry ENTRY=FUNCTION]... [--row WIDTHxHEIGHT[=NAME]]...\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no output file");
  drvfile::DriverLayout layout;
  size_t rows = 0;
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) return usage(("no value after " + option).c_str());
    std::string value = argv[++i];
    if (option == "--name") {
      if (value.size() > 31) return usage("the name has more than 31 characters");
      layout.name = value;
    } else if (option == "--version") {
      int major = 0, minor = 0;
      if (std::sscanf(value.c_str(), "%d.%d", &major, &minor) != 2) return usage("bad version");
      layout.versionMajor = static_cast<int16_t>(major);
      layout.versionMinor = static_cast<int16_t>(minor);
    } else if (option == "--object") {
      if (value.empty() || value.find('/') != std::string::npos || value == "..")
        return usage("the shared object must be a plain file name");
      layout.sharedObject = value;
    } else if (option == "--entry") {
      size_t eq = value.find('=');
      int number = eq == std::string::npos ? -1 : drvfile::entry_number(value.substr(0, eq));
      if (number < 0 || eq + 1 >= value.size()) return usage(("bad entry " + value).c_str());
      layout.entries[number] = value.substr(eq + 1);
    } else if (option == "--row") {
      if (rows >= layout.rows.size()) return usage("more than six rows");
      size_t eq = value.find('=');
      int width = 0, height = 0;
      if (std::sscanf(value.c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
        return usage(("bad row " + value).c_str());
      std::string name =
          eq == std::string::npos ? drvfile::mode_name(width, height) : value.substr(eq + 1);
      if (name.size() > 17) return usage("a row name has more than 17 characters");
      layout.rows[rows++] = {1, width, height, name};
    } else {
      return usage(("unknown option " + option).c_str());
    }
  }
  if (layout.sharedObject.empty()) return usage("no --object");
  std::vector<uint8_t> bytes = drvfile::encode_driver_file(layout);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) return usage("cannot create the output file");
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "skimmo-mkdrv: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
