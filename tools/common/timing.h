#pragma once
// Timing for the bench tools: the median of repeated runs.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

// Runs `body` `runs` times; the median wall time of one run in milliseconds.
inline double median_ms(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times.empty() ? 0.0 : times[times.size() / 2];
}

}  // namespace bench
