#pragma once
// Time: millisecond delays, the clock in whole seconds and its local-time text.

#include <cstdint>
#include <string>

namespace platform {

// Pauses for `ms` milliseconds; the screen stays live and Ctrl-Break is seen.
void delay_ms(int ms);
// The pause for a monitor to settle after a mode change: `ms` milliseconds
// where the host has a monitor that settles, none where it shows the new
// mode at once (Ctrl-Break is still seen; the next wait shows the mode).
void settle_delay_ms(int ms);
// Seconds since 1970 (the C run-time's time()).
int64_t time_seconds();
// Milliseconds since 1970.
int64_t clock_ms();
// The standard 24-character local-time text (ctime without its line break).
std::string local_time_text(int64_t seconds);

}  // namespace platform
