// skimmo-decode runs and PNG reading for the decoding tests.
#include "decode_run.h"

#include <dirent.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/gif_writer.h"

namespace decode_e2e {

// Builds one shell command and parses what it prints. `env` goes in unquoted, so it can hold
// assignments or a wrapper such as "timeout 120", and the caller quotes its values; the two paths
// sit in single quotes and must contain none. If the pipe cannot be opened, the default statuses
// -1 and -100 come back.
DecodeRun run_decode(const std::string& file, const std::string& out_dir, const std::string& env) {
  DecodeRun run;
  std::string command =
      env + " '" SKIMMO_BUILD_DIR "/skimmo-decode' '" + file + "' '" + out_dir + "/out.png' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  int raw = pclose(pipe);
  // A run ended by a signal reports 128 plus the signal number, as shells do: signal 11 gives 139.
  run.exit_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    DecodedImage image;
    int index = 0;
    char global[16] = {};
    // Six conversions are enough: the seventh, the text after "colours", fails when a comma or the
    // line's end follows directly.
    if (std::sscanf(line.c_str(), "image %d: %d x %d at %d,%d, %d colours%15[^,]", &index,
                    &image.width, &image.height, &image.left, &image.top, &image.colours,
                    global) >= 6) {
      image.global = std::strstr(global, "global") != nullptr;
      // Image 1 is out.png, image 2 is out-2.png.
      std::string path =
          out_dir + (index == 1 ? "/out.png" : "/out-" + std::to_string(index) + ".png");
      read_png(path, &image.png);
      run.images.push_back(std::move(image));
    }
    std::sscanf(line.c_str(), "status %d", &run.status);
  }
  return run;
}

std::string corpus(const std::string& relative) {
  return std::string(SKIMMO_CORPUS_DIR) + "/" + relative;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> list_dir(const std::string& dir, const std::string& extension) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // The name must be longer than the extension, so a file called just ".jpg" is not listed for
      // ".jpg".
      if (name.size() > extension.size() &&
          name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
        names.push_back(name);
    }
    closedir(d);
  }
  // readdir promises no order; sorting keeps runs repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool shows_colour_bands(const Png& png) {
  std::vector<uint8_t> expected;
  const std::vector<uint8_t> palette = testsupport::colour_palette(16);
  for (int i = 0; i < 64; ++i)
    for (int k = 0; k < 3; ++k) {
      // Six bits survive the DAC: 100 becomes 25, widened to 101.
      int v = palette[size_t(i / 4) * 3 + size_t(k)] >> 2;
      expected.push_back(uint8_t(v << 2 | v >> 4));
    }
  // The bounds leave room for 64 x 48, so a smaller picture gives false without its pixels being
  // read.
  for (int y = 0; y + 48 <= png.height; ++y)
    for (int x = 0; x + 64 <= png.width; ++x)
      if (std::equal(expected.begin(), expected.end(),
                     &png.rgb[(size_t(y) * size_t(png.width) + size_t(x)) * 3]))
        return true;
  return false;
}

}  // namespace decode_e2e
