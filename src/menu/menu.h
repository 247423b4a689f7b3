#pragma once
// The file menu: the file list of a directory, the file menu (the main
// loop), the Last Ten list with random display, and the drives menu. Keys
// and mouse are the input layer's (input/input.h), in the same namespace.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/input.h"

namespace menu {

// FileTypeFlags: a host-sized word, since PNG and WebP take bits beyond the byte.
using FileTypeFlags = uint32_t;
namespace flags {
inline constexpr uint8_t kGif = 0x01;
inline constexpr uint8_t kBmp = 0x02;
inline constexpr uint8_t kPcx = 0x04;
inline constexpr uint8_t kJpg = 0x08;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kSelected = 0x20;
inline constexpr uint8_t kDeleteMark = 0x40;
inline constexpr FileTypeFlags kPng = 0x80;
inline constexpr FileTypeFlags kWebp = 0x100;
}  // namespace flags

// One file-list entry: the host's whole name and its type flags.
struct FileEntry {
  std::string name;
  FileTypeFlags flags = 0;
};
struct FileListState {
  std::vector<FileEntry> file_list;
  int file_count = 0;
  int current_entry = 0;
};
extern FileListState files;

// A host name as the characters of a 14-character list cell: code page 437
// glyphs ("?" where none exists or the bytes are not text); a longer name
// shows its first 7 characters, "~" and its last 6.
std::string list_cell_name(std::string_view host_name);

// The delete mark of the current entry: set, or flipped when `toggle`
// (nothing before a file list is loaded).
void mark_current_entry(bool toggle);

int browse_directories(const std::string& start_path);
int count_files();
void fill_file_list(int count);
int find_by_prefix(int count, std::string_view text);
int file_menu(int count);
bool confirm_delete(int count);
bool view_selected(int count);
// The chosen drive (0 = A), or none for ESC.
std::optional<int> drives_menu();
// Makes `drive` current; a real change of drive empties the Last Ten list, as
// a change of directory does, since its names belong to the old directory.
void change_drive(int drive);

// The Last Ten list and random display.
struct LastTenList {
  std::string names[10];
  FileTypeFlags types[10] = {};
  int16_t count = 0;
};
extern LastTenList lastTen;
void last_ten_add(FileTypeFlags type, std::string_view name);
bool last_ten_holds(std::string_view name);
void last_ten_drop_oldest();
void last_ten_window();
int random_display(int count);
// The run-time library's generator: a 32-bit linear congruential state.
struct RandomState {
  uint32_t state = 1;  // the C library's state before the generator is first started
};
extern RandomState randomState;
void random_seed(uint32_t start);
int random_next();  // 0 to 32767

void reset();

}  // namespace menu
