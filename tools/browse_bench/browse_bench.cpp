// browse-bench [DIR]: times the file menu's load of a directory (the scan,
// the sort, the first page drawn) beside `ls -f DIR | sort`, the shell's way
// of listing a directory in order, each repeated and given as min and
// median, with the peak memory of both, and the type-ahead search for a key
// that matches nothing and for one that matches many names. Without DIR
// three directories are made in TMPDIR (or /tmp) and removed: 200,000
// entries of camera, phone and mixed-case names with 1,000 subfolders,
// 1,000,000 entries of those names, and 1,000,000 of every kind of name
// (accented, CJK, emoji, Latin-1 bytes that are not UTF-8, glyphs of
// control codes) among them.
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

// The names besides real-world ones of a folder that holds every kind.
constexpr const char* kOtherKinds[] = {
    "\xC3\x89t\xC3\xA9 \xC3\xA0 la plage %d.jpg",  // accented: "Été à la plage"
    "Gr\xC3\xB6\xC3\x9F"
    "e_%d.JPG",                                                 // "Größe"
    "\xE5\xB1\x8F\xE5\xB9\x95\xE6\x88\xAA\xE5\x9B\xBE_%d.png",  // CJK: no glyph
    "\xE5\x86\x99\xE7\x9C\x9F %d.jpg",                          // CJK, short
    "\xF0\x9F\x8E\x89 party %d.gif",                            // an emoji
    "caf\xE9 %d.jpg",                                           // Latin-1 bytes, not UTF-8
    "\xE2\x98\xBA smile %d.bmp",                                // a control code's glyph
};

// Name `i` of a folder that holds every kind of name: a real-world one
// for three in ten, the others from kOtherKinds in turn.
std::string any_kind_name(int i) {
  constexpr int kKinds = sizeof kOtherKinds / sizeof kOtherKinds[0];
  const int kind = i % (kKinds + 3);
  if (kind >= kKinds) return real_world_name(i);
  char name[96];
  std::snprintf(name, sizeof name, kOtherKinds[kind], i);
  return name;
}

std::string make_directory(int entries, int folders, std::string (*name_of)(int)) {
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
    std::string path = dir + "/" + name_of(i);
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
  double ms = 0;                   // the load and the first page
  long peak_kb = 0;                // resident growth at its peak
  int count = 0;                   // entries listed
  double search_ms[2] = {-1, -1};  // a type-ahead key that matches nothing: min and median
  double many_ms[2] = {-1, -1};    // one that matches many names: min and median
};

// The type-ahead search for `key` in the loaded list, repeated for about
// a second (at least 5 times, at most 200): min and median, or -1 when
// whether it finds an entry is not `expect_found`.
void time_search(std::string_view key, bool expect_found, double (&ms)[2]) {
  std::vector<double> times;
  bool as_expected = true;
  const int n = menu::files.file_count;
  for (double spent = 0; times.size() < 200 && (times.size() < 5 || spent < 1000);) {
    double t = now_ms();
    as_expected &= (menu::find_by_prefix(n, key) >= 0) == expect_found;
    times.push_back(now_ms() - t);
    spent += times.back();
  }
  std::sort(times.begin(), times.end());
  ms[0] = as_expected ? times.front() : -1;
  ms[1] = as_expected ? times[times.size() / 2] : -1;
}

// One load as the browse loop makes it, and the menu's first page; ESC
// ends the menu at its first key. With `search`, a key that matches
// nothing and "?" (the cells of names without glyphs, where there are
// any) are then looked for in the loaded list.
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
  if (n == 0) {
    // The browse loop never opens the menu on an empty list.
    std::fprintf(stderr, "browse-bench: %s lists no entries\n", dir.c_str());
    std::exit(1);
  }
  menu::load_file_list(n);
  platform::dos_keep_listing(false);
  menu::file_menu(n);
  load.ms = now_ms() - start;
  load.peak_kb = peak_resident_kb() - before_kb;
  load.count = n;
  if (search) {
    time_search("~ZZQ", false, load.search_ms);
    if (menu::find_by_prefix(n, "?") >= 0) time_search("?", true, load.many_ms);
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
  if (last.many_ms[1] >= 0)
    std::printf("  type-ahead, \"?\" (names without glyphs): min %.4f ms, median %.4f ms\n",
                last.many_ms[0], last.many_ms[1]);
  bench::summary((label + " (x ls -f | sort)").c_str(), ratio, "x", "<= 1.3x");
  bench::summary((label + " peak memory").c_str(), double(peak_kb) / 1024, "MB", "");
  bench::summary((label + " non-matching type-ahead").c_str(), last.search_ms[1], "ms", "< 1 ms");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2) {
    bench_directory(std::filesystem::absolute(argv[1]).string(), 7, argv[1]);
    return 0;
  }
  struct Size {
    int entries, folders, rounds;
    std::string (*name_of)(int);
    const char* label;
  };
  const Size sizes[] = {
      {200'000, 1'000, 9, real_world_name, "folder of 200,000 names, 1,000 subfolders"},
      {1'000'000, 1'000, 5, real_world_name, "folder of 1,000,000 names"},
      {1'000'000, 1'000, 5, any_kind_name, "folder of 1,000,000 names of every kind"}};
  for (const Size& size : sizes) {
    std::string dir = make_directory(size.entries, size.folders, size.name_of);
    if (dir.empty()) {
      std::fprintf(stderr, "browse-bench: cannot make the test directory\n");
      return 1;
    }
    bench_directory(dir, size.rounds, size.label);
    std::filesystem::remove_all(dir);
  }
  return 0;
}
