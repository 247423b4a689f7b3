#pragma once
// The end of a test's own tmux server, and of what runs in its panes.

#include <functional>
#include <string>

namespace skimmo_test {

// Kills the server that `tmux` (a tmux command with these arguments,
// answering its output) reaches, and waits until the programs of its panes
// are gone (killed outright after 5 seconds), so that none outlives the
// test and writes into its folders once they are removed.
void end_tmux_server(const std::function<std::string(const std::string& arguments)>& tmux);

}  // namespace skimmo_test
