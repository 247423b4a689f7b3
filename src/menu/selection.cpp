// What the marks of the file list lead to: the viewing of the selected
// files in turn, and the confirmation that deletes the marked ones.
#include "decode/decode.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "textui/textui.h"

namespace menu {

namespace {

constexpr uint8_t kScanY = 0x15;
constexpr uint8_t kScanN = 0x31;

FileEntry& entry(int index) {
  return files.file_list[static_cast<size_t>(index)];
}

void draw_buttons(bool yes) {
  const uint8_t high = textui::color(textui::HIGH_TEXT);
  const uint8_t plain = textui::color(textui::MAIN_TEXT);
  const uint8_t hot = textui::color(textui::HOT_TEXT);
  textui::print_at(31, 12, yes ? high : plain, " Yes ");
  textui::print_at(43, 12, yes ? plain : high, " No ");
  textui::put_cell(32, 12, hot, 'Y');
  textui::put_cell(44, 12, hot, 'N');
}

// Deletes the marked entries from `first` on, in list order, until a key
// is pressed.
void delete_marked(int first, int count) {
  for (int i = first; i < count; ++i) {
    if (!(entry(i).flags & flags::kDeleteMark)) continue;
    if (key_waiting()) {
      wait_key();
      return;
    }
    // A file that cannot go, or that is no longer the one marked, stays.
    const FileEntry& marked = entry(i);
    platform::dos_delete(marked.name,
                         marked.marked_as ? *marked.marked_as : platform::FileIdentity{});
  }
}

}  // namespace

decode::ReadStatus view_listed(int index, FileTypeFlags type, std::string_view name) {
  const int before = files.shown_entry;
  files.shown_entry = index;
  // A name of its own: the list the name came from may change meanwhile.
  const std::string held(name);
  decode::ReadStatus status = decode::view_file(type, held);
  files.shown_entry = before;
  return status;
}

void mark_shown_file(bool toggle) {
  int index = files.shown_entry;
  if (index < 0 || index >= static_cast<int>(files.file_list.size())) return;
  FileEntry& shown = entry(index);
  if (shown.flags & flags::kDirectory) return;
  set_delete_mark(shown, toggle ? !(shown.flags & flags::kDeleteMark) : true);
}

void set_delete_mark(FileEntry& marked, bool on) {
  if (!on) {
    marked.flags &= ~FileTypeFlags(flags::kDeleteMark);
    marked.marked_as.reset();
    return;
  }
  // A second mark keeps what the first one saw.
  if (!(marked.flags & flags::kDeleteMark))
    marked.marked_as =
        std::make_shared<const platform::FileIdentity>(platform::dos_listed_identity(marked.name));
  marked.flags |= flags::kDeleteMark;
}

bool view_selected(int count) {
  settings::Settings& settings = settings::settings;
  settings::set_random_mode(true);
  bool any = false;
  for (int i = 0; i < count; ++i) {
    if (!(entry(i).flags & flags::kSelected)) continue;
    any = true;
    // A deletion mark given while it is shown lands on it, not under the bar.
    FileEntry shown = entry(i);
    view_listed(i, shown.flags, shown.name);
    if (settings.autoDeselect) entry(i).flags &= ~FileTypeFlags(flags::kSelected);
    if (!settings.randomMode) return false;
    if (key_waiting()) {
      wait_key();
      settings::set_random_mode(false);
      return false;
    }
  }
  settings::set_random_mode(false);
  return !any;
}

void view_start_files() {
  startFiles.pending = false;
  // The entry of each file in the list, when the list is of its directory.
  const bool listed_here =
      !startFiles.bar_directory.empty() &&
      platform::dos_to_host(platform::dos_current_directory()) == startFiles.bar_directory;
  auto entry_of = [&](const std::string& name) {
    if (listed_here)
      for (int i = 0; i < files.file_count; ++i)
        if (entry(i).name == name) return i;
    return -1;
  };
  if (int bar = entry_of(startFiles.bar_name); bar >= 0) files.current_entry = bar;
  // Each file is shown as Enter shows it, the viewer waiting for its
  // returning key; random display has no part in it.
  const bool was_random = settings::settings.randomMode;
  settings::set_random_mode(false);
  for (const StartFiles::File& file : startFiles.files) {
    // A closed window ends the run: the files left are not shown.
    if (platform::close_requested()) break;
    view_listed(entry_of(file.name), file.type, file.name);
  }
  settings::set_random_mode(was_random);
}

bool confirm_delete(int count) {
  for (int i = 0; i < count; ++i) {
    if (!(entry(i).flags & flags::kDeleteMark)) continue;
    textui::draw_box(29, 10, 50, 13, " Confirm ");
    textui::print_at(30, 11, textui::color(textui::MAIN_TEXT), "Delete tagged files?");
    bool yes = false;
    for (;;) {
      draw_buttons(yes);
      set_context(ScreenContext::delete_confirm);
      show_mouse_cursor();
      clear_click();
      KeyCode key = wait_key();
      hide_mouse_cursor();
      auto scan = static_cast<uint8_t>(key >> 8);
      if (scan == kScanY) break;
      if (scan == kScanN || key == keys::kEsc) return true;
      if (key == keys::kTab || key == keys::kShiftTab || key == keys::kLeft ||
          key == keys::kRight) {
        yes = !yes;
      } else if (key == keys::kEnter || key == keys::kSpace) {
        if (!yes) return true;
        break;
      }
    }
    platform::test_stop_point("delete-confirmed");
    delete_marked(i, count);
    return true;
  }
  return false;
}

}  // namespace menu
