// Delays and the clock; every wait keeps the host serviced.
#include "platform/clock.h"

#include <algorithm>
#include <ctime>

#include "platform/platform.h"

namespace platform {

// Delays and clock readings all rest on the host's millisecond clock, and a delay services the
// host between short sleeps.
int64_t clock_ms() {
  return host().clock_ms();
}

void delay_ms(int ms) {
  check_break();
  int64_t end = host().clock_ms() + ms;
  for (;;) {
    service_host();
    int64_t left = end - host().clock_ms();
    if (left <= 0) break;
    // Sleeps are capped at 10 ms so servicing stays frequent: 25 ms left gives sleeps of about 10,
    // 10 and 5. A zero delay still services the host once.
    host().sleep_ms(static_cast<int>(std::min<int64_t>(left, 10)));
  }
  check_break();
}

void settle_delay_ms(int ms) {
  if (host().monitor_settles()) {
    delay_ms(ms);
    return;
  }
  check_break();
}

int64_t time_seconds() {
  service_host();
  host().yield_tick();
  check_break();
  return host().clock_ms() / 1000;
}

std::string local_time_text(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &tm);
  return text;
}

}  // namespace platform
