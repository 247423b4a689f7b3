// browse-bench [DIR]: times the file menu's load of a directory (both scan
// passes, the sort, the first page drawn) beside `ls -f DIR | sort`, the
// shell's way of listing a directory in order. Without DIR two directories
// are made in TMPDIR (or /tmp) and removed: 20,000 image files with 1,000
// subdirectories, and 200,000 image files with 10,000.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "common/summary.h"
#include "host/headless/headless_host.h"
#include "host/headless/script.h"
#include "menu/menu.h"
#include "platform/platform.h"

namespace {

constexpr int kRounds = 15;

double now_ms() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double, std::milli>(clock::now().time_since_epoch()).count();
}

std::string make_directory(int images, int directories) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/browse-bench-XXXXXX";
  std::vector<char> base(pattern.begin(), pattern.end());
  base.push_back('\0');
  if (!mkdtemp(base.data())) return "";
  const char* extensions[] = {".gif", ".BMP", ".jpg", ".pcx", ".jpeg"};
  for (int i = 0; i < images; ++i) {
    std::string name = std::string(base.data()) + "/image" + std::to_string(i) + extensions[i % 5];
    if (FILE* f = std::fopen(name.c_str(), "w")) std::fclose(f);
  }
  for (int i = 0; i < directories; ++i)
    mkdir((std::string(base.data()) + "/folder" + std::to_string(i)).c_str(), 0755);
  return base.data();
}

// One load as the browse loop makes it, and the menu's first page; ESC
// ends the menu at its first key.
double time_menu_load(const std::string& dir, int* count) {
  std::vector<host::ScriptEvent> events;
  host::ScriptError error;
  host::parse_script("Esc", &events, &error);
  host::HeadlessHost headless(std::move(events), 1'700'000'000'000, "", false);
  app::boot({{}, &headless, "", dir});
  double start = now_ms();
  platform::dos_keep_listing(true);
  int n = menu::count_files();
  menu::load_file_list(n);
  platform::dos_keep_listing(false);
  menu::file_menu(n);
  double spent = now_ms() - start;
  platform::attach_host(nullptr);
  *count = n;
  return spent;
}

double time_ls_sort(const std::string& dir) {
  std::string command = "ls -f '" + dir + "' | sort > /dev/null";
  double start = now_ms();
  if (std::system(command.c_str()) != 0) return -1;
  return now_ms() - start;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Times one directory; its ratio to `ls -f | sort`.
double bench_directory(const std::string& dir) {
  std::vector<double> menu_ms, ls_ms;
  int count = 0;
  for (int round = 0; round < kRounds; ++round) {
    menu_ms.push_back(time_menu_load(dir, &count));
    ls_ms.push_back(time_ls_sort(dir));
  }
  double menu = median(menu_ms), ls = median(ls_ms);
  std::printf("directory: %s (%d entries listed)\n", dir.c_str(), count);
  std::printf("file menu load + first page: %8.2f ms (median of %d)\n", menu, kRounds);
  std::printf("ls -f | sort:                %8.2f ms (median of %d)\n", ls, kRounds);
  double ratio = ls > 0 ? menu / ls : 0.0;
  std::printf("ratio: %.2f\n", ratio);
  return ratio;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    bench_directory(argv[1]);
    return 0;
  }
  struct Size {
    int images, directories;
    const char* label;
  };
  const Size sizes[] = {{20'000, 1'000, "directory of 21,000 entries (x ls -f | sort)"},
                        {200'000, 10'000, "directory of 210,000 entries (x ls -f | sort)"}};
  for (const Size& size : sizes) {
    std::string dir = make_directory(size.images, size.directories);
    if (dir.empty()) {
      std::fprintf(stderr, "browse-bench: cannot make the test directory\n");
      return 1;
    }
    double ratio = bench_directory(dir);
    bench::summary(size.label, ratio, "x", "<= 1.3x");
    std::filesystem::remove_all(dir);
  }
  return 0;
}
