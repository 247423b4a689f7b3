#pragma once
// The first picture in a window: the time from starting a viewer with a
// 640 x 480 JPEG operand to the moment the whole picture shows on a virtual
// X display (Xvfb), for SKIMMO and for feh, side by side.

#include <string>

namespace startup_bench {

struct WindowFigures {
  double skimmo_ms = 0;  // median, SKIMMO
  double feh_ms = 0;     // median, feh
  double skimmo_min_ms = 0;
  double feh_min_ms = 0;
};

// Runs each viewer `runs` times, in turn; false with `why` set when the
// display, feh or a viewer cannot be started or the picture never shows.
bool measure_first_picture(int runs, const std::string& skimmo, WindowFigures* figures,
                           std::string* why);

}  // namespace startup_bench
