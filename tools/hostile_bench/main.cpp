// skimmo-hostile-bench [--keep DIR]
//
// Writes the files of a few bytes that claim 32767 x 32767 (a GIF, a BMP, a
// PCX, an interlaced RGBA PNG, a progressive and a grey JPEG, an animated
// WebP, and a WebP with an 8 GB hole behind it) and runs each through the
// decode tool and through the viewer on the headless host (the file as an
// operand, Esc to leave it and the menu), each under `/usr/bin/time -f %M`
// with the default machine profile and a 120 s limit. Prints each run's
// peak resident memory, its time and its exit status, and ends with status
// 1 when any run took over 120 s or peaked at 300 MB or more. The files are
// made in a temporary folder that is removed afterwards, unless --keep
// names a folder to write them to instead.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/decode_tool.h"
#include "support/hostile_files.h"

namespace {

constexpr double kLimitSeconds = 120;
constexpr long kLimitKb = 300L * 1024;

struct Measure {
  long peak_kb = -1;
  double seconds = 0;
  int status = -1;
};

// Runs `command` under GNU time and a kill after the time limit; the peak
// is the last line time writes to `time_file`.
Measure measure(const std::string& command, const std::string& time_file) {
  Measure m;
  const auto start = std::chrono::steady_clock::now();
  const std::string full = "/usr/bin/time -o '" + time_file + "' -f '%M %x' timeout -s KILL " +
                           std::to_string(int(kLimitSeconds) + 5) + " " + command +
                           " >/dev/null 2>&1";
  std::system(full.c_str());
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::FILE* f = std::fopen(time_file.c_str(), "r");
  if (!f) return m;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    long kb = 0;
    int status = 0;
    // "Command exited with non-zero status N" precedes the figures.
    if (std::sscanf(line, "%ld %d", &kb, &status) == 2) {
      m.peak_kb = kb;
      m.status = status;
    }
  }
  std::fclose(f);
  return m;
}

bool report(const char* how, const std::string& name, const Measure& m) {
  const bool ok = m.peak_kb >= 0 && m.peak_kb < kLimitKb && m.seconds < kLimitSeconds;
  std::printf("%-26s %-7s peak %7.1f MB  %6.1f s  status %3d%s\n", name.c_str(), how,
              double(m.peak_kb) / 1024, m.seconds, m.status, ok ? "" : "  OVER");
  std::fflush(stdout);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  bool keep = false;
  if (argc == 3 && std::strcmp(argv[1], "--keep") == 0) {
    dir = argv[2];
    keep = true;
    std::filesystem::create_directories(dir);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: skimmo-hostile-bench [--keep DIR]\n");
    return 64;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/skimmo-hostile-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = pattern;
  }
  const std::string home = dir + "/home", temp = dir + "/temp";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(temp);
  bool all_ok = true;
  for (const testsupport::HostileFile& file : testsupport::hostile_files()) {
    if (!testsupport::write_hostile_file(file, dir)) {
      std::fprintf(stderr, "cannot write %s in %s\n", file.name.c_str(), dir.c_str());
      return 1;
    }
    const std::string path = "'" + dir + "/" + file.name + "'";
    const std::string env = "env -u SKIMMO_MACHINE TEMP='" + temp + "' ";
    // The tool writes what it decoded as a PNG, removed again at once.
    all_ok &= report("decode", file.name,
                     measure(env + "'" SKIMMO_DECODE_TOOL "' " + path + " '" + dir + "/out.png'",
                             dir + "/time.txt"));
    std::filesystem::remove(dir + "/out.png");
    all_ok &= report("viewer", file.name,
                     measure(env + "SKIMMO_HOST=headless SKIMMO_HOME='" + home +
                                 "' SKIMMO_INPUT='Esc Esc Esc Esc' '" SKIMMO_BINARY "' " + path,
                             dir + "/time.txt"));
    if (!keep) std::filesystem::remove(dir + "/" + file.name);
  }
  std::filesystem::remove(dir + "/time.txt");
  std::filesystem::remove_all(home);
  std::filesystem::remove_all(temp);
  if (!keep) std::filesystem::remove_all(dir);
  return all_ok ? 0 : 1;
}
