// The end of a test's own tmux server and of its panes' programs.
#include "support/tmux_server.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <vector>

namespace skimmo_test {

void end_tmux_server(const std::function<std::string(const std::string& arguments)>& tmux) {
  // Each pane's program leads a process group of its own.
  std::vector<pid_t> groups;
  std::istringstream pids(tmux("list-panes -a -F '#{pane_pid}'"));
  for (long pid = 0; pids >> pid;)
    if (pid > 1) groups.push_back(static_cast<pid_t>(pid));
  tmux("kill-server");
  for (pid_t group : groups) {
    for (int waited = 0; waited < 5000; waited += 20) {
      if (kill(-group, 0) != 0 && errno == ESRCH) break;
      usleep(20'000);
    }
    kill(-group, SIGKILL);
  }
}

}  // namespace skimmo_test
