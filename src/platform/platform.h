#pragma once
// The virtual PC: every service the program reaches below its own code.

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/ems.h"
#include "platform/file_memory.h"
#include "platform/heap.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/library.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/plugin.h"
#include "platform/process.h"
#include "platform/side_files.h"
#include "platform/standard_input.h"
#include "platform/text_case.h"
#include "platform/video.h"
#include "platform/xms.h"

namespace platform {

// The screen as a host should show it now.
ScreenView screen_view();
// Pumps host input and repaints; every wait of the platform calls it.
void service_host(bool looking_for_key = false, bool blocking = false);
// Services the host during long work that has no wait of its own (the
// decoding bar), at most about once a display refresh.
void service_host_now_and_then();
// Long work's look for an interruption, made for every row it makes: a
// signal or Ctrl-Break raised meanwhile ends the run through the break
// handler, and about once a display refresh the host's input is taken, so
// that a Ctrl-C typed meanwhile (which DOS takes as Ctrl-Break while
// checking on every call) or a terminal that went away is seen. Other keys
// stay in the buffer.
void poll_interrupt();
// The program begins to wait for input (a key wait or a timed pause that a
// key can end): the host may record the screen.
void input_wait_begins();
// The title of the screen, handed to the host ("SKIMMO" on a fresh PC).
void set_screen_title(std::string_view utf8);
const std::string& screen_title();
// Resets every service (a fresh PC) with this profile; tests call it.
void reset_all(const MachineProfile& profile = {});

// What the program is brought up on.
struct BootConfig {
  MachineProfile profile;  // the virtual PC: memory, video, drivers
  Host* host = nullptr;    // shows the machine and gives its input; not owned
  std::string drives;      // DOS drives on host folders, as SKIMMO_DRIVES has them
  std::string host_cwd;    // host folder current at start; empty: the process's own
};

}  // namespace platform
