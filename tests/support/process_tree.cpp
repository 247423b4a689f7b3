// The processes beneath another, read from /proc.
#include "support/process_tree.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace skimmo_test {

namespace {

// Each living process's parent.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  DIR* proc = opendir("/proc");
  if (!proc) return out;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // Only names that are numbers throughout are processes; entries such as "self" or "meminfo"
    // are passed over.
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    // A process may end between the listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    // Reading on from the last parenthesis, "12 (a) b) S 7" gives state S and parent 7.
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2)
      out[pid_t(pid)] = pid_t(ppid);
  }
  closedir(proc);
  return out;
}

}  // namespace

std::vector<pid_t> descendants_of(pid_t root) {
  const std::map<pid_t, pid_t> parent = parents();
  std::vector<pid_t> out;
  for (const auto& [pid, ppid] : parent) {
    // Climbs from the parent, so `root` itself is not listed. With root 50, process 70 under 60
    // under 50 goes 60, 50 and is taken. The climb stops before process 1, so a root of 1 finds
    // nothing.
    for (pid_t up = ppid; up > 1;) {
      if (up == root) {
        out.push_back(pid);
        break;
      }
      auto it = parent.find(up);
      if (it == parent.end()) break;
      up = it->second;
    }
  }
  return out;
}

void wait_until_gone(const std::vector<pid_t>& pids, int timeout_ms) {
  for (pid_t pid : pids) {
    // The time limit counts for each pid anew: three that stay, at 5000 ms, take about 15 seconds.
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      // Signal 0 sends nothing and only checks that the process exists.
      if (kill(pid, 0) != 0 && errno == ESRCH) break;
      // A zombie of another parent counts as gone.
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      if (std::getline(stat, line) && line.find(") Z") != std::string::npos) break;
      usleep(20'000);
    }
    kill(pid, SIGKILL);
  }
}

}  // namespace skimmo_test
