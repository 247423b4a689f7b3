#pragma once
// The one table `make bench` ends with: each bench tool adds its figures
// as lines of the file named by SKIMMO_BENCH_SUMMARY (when it is set), and
// the Makefile prints them together.

#include <cstdio>
#include <cstdlib>

namespace bench {

// One line of the table: what was measured, its figure with its unit
// ("x" for a ratio), and the goal it is held against.
inline void summary(const char* what, double figure, const char* unit, const char* goal) {
  const char* path = std::getenv("SKIMMO_BENCH_SUMMARY");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%-44s %10.2f %-3s %s\n", what, figure, unit, goal);
    std::fclose(f);
  }
}

}  // namespace bench
