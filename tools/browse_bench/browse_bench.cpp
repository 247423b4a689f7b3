// browse-bench [DIR]: times the file menu's load of a directory (the scan,
// the sort, the first page drawn) beside `ls -f DIR | sort`, the shell's way
// of listing a directory in order, each repeated and given as min and
// median, with the peak memory of both, and the type-ahead search for a key
// that matches nothing. Without DIR two directories of real-world names are
// made in TMPDIR (or /tmp) and removed: 200,000 entries of camera, phone
// and mixed-case names with 1,000 subfolders, and 1,000,000 entries.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "common/summary.h"
#include "host/headless/headless_host.h"
#include "host/headless/script.h"
#include "menu/menu.h"
#include "platform/platform.h"

namespace {

double now_ms() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double, std::milli>(clock::now().time_since_epoch()).count();
}

// The name of file `i` as cameras, phones, messengers and people name
// them: upper-case camera counters, phone time stamps, mixed-case names
// with spaces, and files no reader takes (videos, side files) among them.
std::string real_world_name(int i) {
  char name[96];
  const int day = 1 + i % 28, month = 1 + (i / 28) % 12, second = i % 60, minute = (i / 60) % 60;
  const int hour = (i / 3600) % 24;
  switch (i % 10) {
    case 0:
      std::snprintf(name, sizeof name, "IMG_%04d.JPG", i % 10000);
      if (i >= 10000) std::snprintf(name, sizeof name, "IMG_%04d (%d).JPG", i % 10000, i / 10000);
      break;
    case 1:
      std::snprintf(name, sizeof name, "DSC%05d.JPG", i / 10);
      break;
    case 2:
      std::snprintf(name, sizeof name, "IMG_2023%02d%02d_%02d%02d%02d_%d.jpg", month, day, hour,
                    minute, second, i);
      break;
    case 3:
      std::snprintf(name, sizeof name, "PXL_2024%02d%02d_%02d%02d%02d%03d_%d.jpg", month, day, hour,
                    minute, second, i % 1000, i);
      break;
    case 4:
      std::snprintf(name, sizeof name,
                    "Screenshot_2024-%02d-%02d-%02d-%02d-%02d-%d_com.android.png", month, day, hour,
                    minute, second, i);
      break;
    case 5:
      std::snprintf(name, sizeof name, "WhatsApp Image 2023-%02d-%02d at %02d.%02d.%02d (%d).jpeg",
                    month, day, hour, minute, second, i);
      break;
    case 6:
      std::snprintf(name, sizeof name, "VID_2023%02d%02d_%02d%02d%02d_%d.mp4", month, day, hour,
                    minute, second, i);
      break;
    case 7:
      std::snprintf(name, sizeof name, "Holiday Photos %d - Beach %d.Gif", 2000 + i % 24, i);
      break;
    case 8:
      std::snprintf(name, sizeof name, "scan_%06d.Bmp", i);
      break;
    default:
      std::snprintf(name, sizeof name, "P%07d.JPG.xmp", i);
      break;
  }
  return name;
}

std::string make_directory(int entries, int folders) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/browse-bench-XXXXXX";
  std::vector<char> base(pattern.begin(), pattern.end());
  base.push_back('\0');
  if (!mkdtemp(base.data())) return "";
  const std::string dir = base.data();
  for (int i = 0; i < folders; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/%s %04d", i % 2 ? "Trip" : "DCIM_Folder", i);
    mkdir((dir + name).c_str(), 0755);
  }
  for (int i = 0; i < entries - folders; ++i) {
    std::string path = dir + "/" + real_world_name(i);
    if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
  }
  return dir;
}

// The resident size's high-water mark of this process, in kB, and its
// reset (the kernel's clear_refs), so that one load's peak can be read.
long peak_resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}
long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct Load {
  double ms = 0;        // the load and the first page
  long peak_kb = 0;     // resident growth at its peak
  int count = 0;        // entries listed
  double search_ms[2];  // a non-matching type-ahead key: min and median
};

// One load as the browse loop makes it, and the menu's first page; ESC
// ends the menu at its first key. With `search`, a key that matches
// nothing is then looked for in the loaded list.
Load time_menu_load(const std::string& dir, bool search) {
  std::vector<host::ScriptEvent> events;
  host::ScriptError error;
  host::parse_script("Esc", &events, &error);
  host::HeadlessHost headless(std::move(events), 1'700'000'000'000, "", false);
  app::boot({{}, &headless, "", dir});
  Load load;
  reset_peak();
  const long before_kb = resident_kb();
  double start = now_ms();
  platform::dos_keep_listing(true);
  int n = menu::count_files();
  menu::load_file_list(n);
  platform::dos_keep_listing(false);
  menu::file_menu(n);
  load.ms = now_ms() - start;
  load.peak_kb = peak_resident_kb() - before_kb;
  load.count = n;
  if (search) {
    std::vector<double> times;
    int found = 0;
    for (int i = 0; i < 200; ++i) {
      double t = now_ms();
      found += menu::find_by_prefix(n, "~ZZQ") >= 0;
      times.push_back(now_ms() - t);
    }
    std::sort(times.begin(), times.end());
    load.search_ms[0] = found == 0 ? times.front() : -1;
    load.search_ms[1] = found == 0 ? times[times.size() / 2] : -1;
  }
  menu::files = {};
  platform::attach_host(nullptr);
  return load;
}

double time_ls_sort(const std::string& dir) {
  std::string command = "ls -f '" + dir + "' | sort > /dev/null";
  double start = now_ms();
  if (std::system(command.c_str()) != 0) return -1;
  return now_ms() - start;
}

struct MinMedian {
  double min, median;
};
MinMedian min_median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

// Times one directory `rounds` times, skimmo and `ls -f | sort` in turn.
void bench_directory(const std::string& dir, int rounds, const std::string& label) {
  std::vector<double> menu_ms, ls_ms;
  Load last;
  long peak_kb = 0;
  for (int round = 0; round < rounds; ++round) {
    last = time_menu_load(dir, round == rounds - 1);
    menu_ms.push_back(last.ms);
    peak_kb = std::max(peak_kb, last.peak_kb);
    ls_ms.push_back(time_ls_sort(dir));
  }
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);  // the largest of ls and sort so far
  const MinMedian menu = min_median(menu_ms), ls = min_median(ls_ms);
  std::printf("directory: %s (%d entries listed)\n", dir.c_str(), last.count);
  std::printf("  file menu load + first page: min %8.2f ms, median %8.2f ms (%d rounds)\n",
              menu.min, menu.median, rounds);
  std::printf("  ls -f | sort:                min %8.2f ms, median %8.2f ms\n", ls.min, ls.median);
  const double ratio = ls.median > 0 ? menu.median / ls.median : 0.0;
  std::printf("  ratio of medians: %.2f (of mins %.2f)\n", ratio,
              ls.min > 0 ? menu.min / ls.min : 0.0);
  std::printf("  peak memory: skimmo's load %.1f MB (%.0f bytes an entry), ls | sort %.1f MB\n",
              double(peak_kb) / 1024, double(peak_kb) * 1024 / std::max(1, last.count),
              double(children.ru_maxrss) / 1024);
  std::printf("  type-ahead, a key that matches nothing: min %.4f ms, median %.4f ms\n",
              last.search_ms[0], last.search_ms[1]);
  bench::summary((label + " (x ls -f | sort)").c_str(), ratio, "x", "<= 1.3x");
  bench::summary((label + " peak memory").c_str(), double(peak_kb) / 1024, "MB", "");
  bench::summary((label + " non-matching type-ahead").c_str(), last.search_ms[1], "ms", "< 1 ms");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    bench_directory(argv[1], 7, argv[1]);
    return 0;
  }
  struct Size {
    int entries, folders, rounds;
    const char* label;
  };
  const Size sizes[] = {{200'000, 1'000, 9, "folder of 200,000 names, 1,000 subfolders"},
                        {1'000'000, 1'000, 5, "folder of 1,000,000 names"}};
  for (const Size& size : sizes) {
    std::string dir = make_directory(size.entries, size.folders);
    if (dir.empty()) {
      std::fprintf(stderr, "browse-bench: cannot make the test directory\n");
      return 1;
    }
    bench_directory(dir, size.rounds, size.label);
    std::filesystem::remove_all(dir);
  }
  return 0;
}
