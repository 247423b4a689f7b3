#pragma once
// The bench tools' runs of shell commands and of skimmo-decode's own timer.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// Runs `command` through the shell; what it wrote to standard output.
inline std::string run(const std::string& command) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// The median milliseconds `skimmo-decode --bench runs [options]` reports for
// decoding `path` (written to `out_png`); ends the bench when it fails.
inline double decode_tool_ms(const char* tool, const std::string& path, const std::string& out_png,
                             int runs, const std::string& options = "") {
  const std::string out =
      run(std::string("'") + tool + "' --bench " + std::to_string(runs) +
          (options.empty() ? "" : " " + options) + " '" + path + "' '" + out_png + "'");
  size_t at = out.rfind("median ");
  if (at == std::string::npos || out.find("status 0") == std::string::npos) {
    std::fprintf(stderr, "skimmo-decode failed on %s:\n%s\n", path.c_str(), out.c_str());
    std::exit(1);
  }
  return std::atof(out.c_str() + at + 7);
}

}  // namespace bench
