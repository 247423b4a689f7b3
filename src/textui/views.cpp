// The About and Configuration views: two read-only pop-ups over the file
// menu that any key closes.
#include <algorithm>
#include <cstdio>
#include <string>

#include "input/input.h"
#include "platform/cp437.h"
#include "platform/heap.h"
#include "platform/process.h"
#include "platform/side_files.h"
#include "store/store.h"
#include "textui/textui.h"
#include "textui/textui_internal.h"

namespace textui {

namespace {

// The About view's notices, by row below the box's top.
struct NoticeLine {
  int16_t row;       // rows below the top of the box
  const char* text;  // shown as it stands
};
constexpr NoticeLine kAboutNotices[] = {
    {2, kMakerNotice},
    {9, "Free software under the MIT licence."},
    {11, "You may use, copy, change and pass it on"},
    {12, "free of charge, as long as the licence text"},
    {13, "goes with every copy.  No warranty."},
    {15, "Questions, bug reports and suggestions:"},
    {16, "The SKIMMO developers, through the"},
    {17, "issue tracker of the SKIMMO project."},
};

// The name the program was started under, without directory or extension,
// cut to the room the Configuration view gives it.
std::string started_name() {
  std::string name = platform::process_state.executable;
  if (size_t sep = name.find_last_of("\\/"); sep != std::string::npos) name.erase(0, sep + 1);
  if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  constexpr size_t kRoom = 10;  // up to the "Originally:" column less one blank
  if (name.size() > kRoom) name.resize(kRoom);
  return name;
}

// The Configuration view's lines of the side files: where each is read or
// written, a path too long for the box shown by its end.
struct SideFileLine {
  int16_t row;        // rows below the top of the box
  const char* label;  // shown before the path
  platform::SideFile file;
};
// Rows of the list colours of the formats beyond the first four, two a row;
// the side files' lines follow them after a blank row.
constexpr int kFormatRows = static_cast<int>(image::kFormatCount - 4 + 1) / 2;
constexpr int kSideFilesRow = 8 + kFormatRows;
constexpr SideFileLine kSideFileLines[] = {
    {kSideFilesRow, "Colours:     ", platform::SideFile::configuration},
    {kSideFilesRow + 1, "Statistics:  ", platform::SideFile::statistics},
    {kSideFilesRow + 2, "Driver:      ", platform::SideFile::driver},
};
constexpr size_t kPathRoom = 58 - 13;  // the box's inside less the label

std::string shown_path(platform::SideFile file) {
  std::string path = platform::host_text_to_cp437(platform::side_file_host_path(file));
  if (path.size() > kPathRoom) path = "..." + path.substr(path.size() - (kPathRoom - 3));
  return path;
}

// The views close on any key. They wait in the help screen's context, so a
// left click does nothing and a right click closes them like a key; the file
// menu's context would open the modes menu on a right click, over the view.
void wait_any_key() {
  input::set_context(input::ScreenContext::help);
  read_key_with_mouse();
}

}  // namespace

void show_about_view() {
  const int16_t left = static_cast<int16_t>(geometry.screen_columns / 2 - 24);
  const int16_t top = static_cast<int16_t>(geometry.screen_last_row / 2 - 9);
  const int16_t column = static_cast<int16_t>(left + 1);
  const uint8_t text = color(ABOUT_TEXT);
  auto row = [top](int offset) { return static_cast<int16_t>(top + offset); };

  save_screen();
  draw_box(left, top, static_cast<int16_t>(left + 48), row(18), "About View");
  print_at(column, row(1), text, "%s.EXE  Version %i.%02i", kProgramName, kVersionMajor,
           kVersionMinor);
  print_at(column, row(4), text, "Memory Available:  %lu",
           static_cast<unsigned long>(platform::heap_free_bytes()));
  print_at(column, row(5), text, "XMS Available:  %lu kb",
           static_cast<unsigned long>(static_cast<uint32_t>(store::xms_available_kb())));
  print_at(column, row(6), text, "EMS Available:  %lu kb",
           static_cast<unsigned long>(static_cast<uint32_t>(store::ems_available_kb())));
  print_at(column, row(7), text, "Virtual Memory Available:  %lu kb",
           static_cast<unsigned long>(static_cast<uint32_t>(store::swap_available_kb())));
  for (const NoticeLine& line : kAboutNotices)
    print_at(column, row(line.row), text, "%s", line.text);
  wait_any_key();
  restore_screen();
}

void show_configuration_view() {
  const int16_t left = static_cast<int16_t>(geometry.screen_columns / 2 - 30);
  const int16_t top = static_cast<int16_t>(geometry.screen_last_row / 2 - 7);
  const int16_t column = static_cast<int16_t>(left + 1);
  const uint8_t text = color(ABOUT_TEXT);
  auto row = [top](int offset) { return static_cast<int16_t>(top + offset); };

  save_screen();
  draw_box(left, top, static_cast<int16_t>(left + 59), row(kSideFilesRow + 5), " Configuration");
  print_at(column, row(1), text, "Program name:    %8s", started_name().c_str());
  print_at(static_cast<int16_t>(left + 28), row(1), text, "Originally:  %s  Version %i.%02i",
           kProgramName, kVersionMajor, kVersionMinor);
  print_at(column, row(2), text, "Initial video mode:    %2i  Current video mode:    %2i",
           static_cast<int>(static_cast<int8_t>(geometry.initial_video_mode)),
           static_cast<int>(geometry.text_mode));
  print_at(column, row(3), text, "Current video width:   %2i  Current video height:  %2i",
           static_cast<int>(geometry.startup_columns), static_cast<int>(geometry.startup_rows));
  print_at(column, row(5), text, "Available memory:        %lu kb",
           static_cast<unsigned long>(platform::heap_free_bytes() / 1024));
  // The list colours of the formats read beyond the first four, two a row.
  for (size_t first = 4; first < image::kFormatCount; first += 2) {
    std::string line;
    for (size_t i = first; i < std::min(first + 2, image::kFormatCount); ++i) {
      char cell[40];
      std::snprintf(cell, sizeof cell, "%s%-21s0x%02X", line.empty() ? "" : "  ",
                    (std::string(image::kImageFormats[i].colourKey) + ":").c_str(),
                    color(list_role(i)));
      line += cell;
    }
    print_at(column, row(7 + static_cast<int>(first - 4) / 2), text, "%s", line.c_str());
  }
  for (const SideFileLine& line : kSideFileLines)
    print_at(column, row(line.row), text, "%s%s", line.label, shown_path(line.file).c_str());
  wait_any_key();
  restore_screen();
}

}  // namespace textui
