// The Last Ten list of files shown from the current directory, its window,
// the run-time library's random generator, and random display.
#include "decode/decode.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "textui/textui.h"

namespace menu {

LastTenList lastTen;
RandomState randomState;

namespace {

constexpr int kCapacity = 10;
constexpr uint32_t kMultiplier = 22'695'477;

FileEntry& entry(int index) {
  return files.file_list[static_cast<size_t>(index)];
}

bool shows_an_image(FileTypeFlags type) {
  return image::kind_of_flags(type) != image::ImageKind::none;
}

// A directory random display may go into: a real one, never a link or a
// virtual file system (proc, sysfs and the like), whose trees never end.
bool wanders_into(const FileEntry& listed) {
  return listed.flags == flags::kDirectory && settings::settings.randomChangeDir &&
         platform::dos_directory_is_real(listed.name);
}

// Whether random display can find anything to do in the list: an image to
// show, or a directory to wander into.
bool has_something_to_pick(int count) {
  for (int i = 0; i < count; ++i) {
    if (shows_an_image(entry(i).flags)) return true;
    if (wanders_into(entry(i))) return true;
  }
  return false;
}

// The list entry of a file recalled by its name, or -1 when the current list
// holds no such file (it has been deleted, or the list is another's).
int listed_file(const std::string& name) {
  for (int i = 0; i < files.file_count && i < static_cast<int>(files.file_list.size()); ++i)
    if (entry(i).name == name && !(entry(i).flags & flags::kDirectory)) return i;
  return -1;
}

}  // namespace

void random_seed(uint32_t value) {
  randomState.state = value;
}

int random_next() {
  randomState.state = randomState.state * kMultiplier + 1;
  return static_cast<int>((randomState.state >> 16) & 0x7FFF);
}

void last_ten_add(FileTypeFlags type, std::string_view name) {
  if (type == flags::kDirectory) {
    lastTen = {};
    return;
  }
  if (lastTen.count == kCapacity) last_ten_drop_oldest();
  lastTen.names[lastTen.count] = std::string(name);
  lastTen.types[lastTen.count] = type;
  ++lastTen.count;
}

bool last_ten_holds(std::string_view name) {
  for (int16_t i = 0; i < lastTen.count && i < kCapacity; ++i)
    if (lastTen.names[i] == name) return true;
  return false;
}

void last_ten_drop_oldest() {
  if (lastTen.count == 0) return;
  for (int i = 1; i < kCapacity; ++i) {
    lastTen.names[i - 1] = std::move(lastTen.names[i]);
    lastTen.types[i - 1] = lastTen.types[i];
  }
  lastTen.names[kCapacity - 1].clear();
  lastTen.types[kCapacity - 1] = 0;
  --lastTen.count;
}

void last_ten_window() {
  textui::save_screen();
  int highlighted = 0;
  KeyCode key = 0;
  while (key != keys::kEsc) {
    set_context(ScreenContext::last_ten);
    textui::draw_box(30, 7, 47, 18, " Last Ten ");
    for (int i = 0; i < lastTen.count; ++i) {
      std::string cell = list_cell_name(lastTen.names[i]);
      if (i == highlighted)
        textui::print_at(31, static_cast<int16_t>(8 + i), textui::color(textui::HIGH_TEXT),
                         "  %-14s", cell.c_str());
      else
        textui::print_at(33, static_cast<int16_t>(8 + i), textui::entry_color(lastTen.types[i]),
                         "%-14s", cell.c_str());
    }
    show_mouse_cursor();
    clear_click();
    key = wait_key();
    hide_mouse_cursor();
    switch (key) {
      case keys::kUp:
        --highlighted;
        break;
      case keys::kDown:
        ++highlighted;
        break;
      case keys::kHome:
      case keys::kPgUp:
        highlighted = 0;
        break;
      case keys::kEnd:
      case keys::kPgDn:
        highlighted = lastTen.count - 1;
        break;
      case keys::kEnter:
      case keys::kSpace:
        if (input.click_recorded) highlighted = input.click_row - 7;
        if (highlighted >= 0 && highlighted < lastTen.count) {
          std::string name = lastTen.names[highlighted];
          view_listed(listed_file(name), lastTen.types[highlighted], name);
          textui::repaint_saved_screen();
        }
        break;
      default:
        break;
    }
    if (highlighted < 0) highlighted = lastTen.count - 1;
    if (highlighted >= lastTen.count) highlighted = 0;
    if (highlighted < 0) highlighted = 0;  // an empty list
  }
  textui::restore_screen();
}

int random_display(int count) {
  settings::Settings& settings = settings::settings;
  // A list with neither an image nor a directory to go to would keep the
  // picking going for ever without a look at the keyboard.
  if (count <= 0 || !has_something_to_pick(count)) {
    settings::set_random_mode(false);
    return -1;
  }
  while (settings.randomMode) {
    if (settings.randomChangeDir && random_next() % 10 < 2) {
      // Up one directory (normally "..") about one pick in five; a list
      // without a directory goes on with an ordinary pick.
      for (int i = 0; i < count; ++i)
        if (entry(i).flags == flags::kDirectory) {
          if (!wanders_into(entry(i))) break;
          files.current_entry = i;
          return i;
        }
    }
    files.current_entry = random_next() % count;
    FileEntry picked = entry(files.current_entry);
    if (picked.flags != flags::kDirectory) {
      view_listed(files.current_entry, picked.flags, picked.name);
    } else if (wanders_into(picked)) {
      return files.current_entry;
    }
    // Files that show nothing (repeats of the Last Ten, files that cannot
    // be read) come back at once: a key still ends the display.
    if (settings.randomMode && key_waiting()) {
      wait_key();
      settings::set_random_mode(false);
    }
  }
  return -1;
}

}  // namespace menu
