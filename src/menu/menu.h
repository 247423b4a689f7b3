#pragma once
// The file menu: the file list of a directory, the file menu (the main
// loop), the Last Ten list with random display, and the drives menu. Keys
// and mouse are the input layer's (input/input.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/read_status.h"
#include "image/formats.h"
#include "input/input.h"
#include "platform/dos_files.h"

namespace menu {

// The input layer's names that every screen of the menu uses.
using input::clear_click;
using input::hide_mouse_cursor;
using input::input;
using input::key_waiting;
using input::KeyCode;
using input::reset_input;
using input::ScreenContext;
using input::set_context;
using input::show_mouse_cursor;
using input::stuff_key;
using input::wait_key;
using input::wait_seconds;
namespace keys = input::keys;

// FileTypeFlags: an entry's image kind (image::ImageKind's bit, a host-sized
// word since kinds take bits beyond the byte), or the directory bit, and the
// marks beside them.
using FileTypeFlags = uint32_t;
namespace flags {
constexpr FileTypeFlags kind(image::ImageKind kind) {
  return static_cast<FileTypeFlags>(kind);
}
inline constexpr FileTypeFlags kGif = kind(image::ImageKind::gif);
inline constexpr FileTypeFlags kBmp = kind(image::ImageKind::bmp);
inline constexpr FileTypeFlags kPcx = kind(image::ImageKind::pcx);
inline constexpr FileTypeFlags kJpg = kind(image::ImageKind::jpeg);
inline constexpr FileTypeFlags kDirectory = image::kDirectoryFlag;
inline constexpr FileTypeFlags kSelected = image::kSelectedFlag;
inline constexpr FileTypeFlags kDeleteMark = image::kDeleteFlag;
}  // namespace flags

// One file-list entry: the host's whole name and its type flags. A listed
// name's bytes are kept in the list's `names` block (a test's may be a
// literal); copy one that must outlive the list.
struct FileEntry {
  std::string_view name;
  FileTypeFlags flags = 0;
  // The file its name held when it was marked for deletion: the deletion
  // takes that file only. Held apart, so that an entry stays small.
  std::shared_ptr<const platform::FileIdentity> marked_as;
};
// A folder of a million entries keeps within 64 bytes an entry beside its names.
static_assert(sizeof(FileEntry) <= 40);
struct FileListState {
  std::vector<FileEntry> file_list;
  int file_count = 0;
  int current_entry = 0;
  // The entry of the file on screen while one is viewed from the list; -1
  // when the file shown is not in it. A deletion mark goes there.
  int shown_entry = -1;
  // Every name of the list is ASCII, so its cells show the names as they
  // are and the prefix search may go by the list's order.
  bool plain_names = false;
  // The list is a directory's listing, in its names' case-blind byte order,
  // and `cell_order` holds every entry whose name is not ASCII.
  bool in_name_order = false;
  // The entries whose names are not ASCII, in the case-blind order of their
  // cells' bytes and in list order among equal ones: the prefix search's
  // order for names whose cells are not their bytes, made once at load.
  std::vector<uint32_t> cell_order;
  // The bytes of the listed names (the listing's block as it was read, and
  // any added since): blocks that never move, so every entry's name stays
  // valid while the list lives.
  std::vector<std::vector<char>> names;
  // The last scan of the directory, counted, until the list takes it.
  std::vector<FileEntry> scanned;
  std::vector<std::vector<char>> scanned_names;
  bool scanned_plain = false;  // every name of `scanned` is ASCII
};
extern FileListState files;
// Appends an entry to the list, its name kept in the list's own blocks.
void add_list_entry(std::string_view name, FileTypeFlags type);

// Views a file with view_file; while it is shown, it is list entry `index`
// (-1: a file the list does not hold).
decode::ReadStatus view_listed(int index, FileTypeFlags type, std::string_view name);
// The deletion mark of the file on screen: toggled (the viewer's Del) or set
// (Del in a timed pause). Nothing when the file shown is not in the list.
void mark_shown_file(bool toggle);
// Sets or clears an entry's deletion mark; a mark notes which file the
// name holds now.
void set_delete_mark(FileEntry& entry, bool marked);

// A host name as the characters of a 14-character list cell: code page 437
// glyphs ("?" where none exists or the bytes are not text); a longer name
// shows its first 4 characters, "~" and its last 9.
std::string list_cell_name(std::string_view host_name);

// The image type a file of this name is listed with (the type bit of its
// scan pass), 0 for a name no pass lists as an image.
FileTypeFlags image_type_of(std::string_view name);

// Files named on the command line: viewed in turn, as a selection is, when
// the file menu first starts, with the cursor bar put on the first of them.
struct StartFiles {
  struct File {
    FileTypeFlags type = 0;  // image type, 0 for a file no reader takes (not viewed)
    std::string
        name;  // as view_file takes it: a plain name in the start directory, else a host path
  };
  std::vector<File> files;
  std::string bar_directory;  // host directory of the first file
  std::string bar_name;       // the first file's name in it
  bool pending = false;       // not yet taken by the file menu
};
extern StartFiles startFiles;
void set_start_files(StartFiles start);
// Takes the start files on the file menu's first start: puts the bar on
// the first when the list is of its directory, then views them in turn as
// view_selected views a selection (each for the random delay, a key ends
// the run); the random-display flag is given back as it was unless a key
// ended the run.
void view_start_files();

int browse_directories(const std::string& start_path);
int count_files();
void fill_file_list(int count);
// The file list made `count` entries long and filled from the directory
// (code 4 when it cannot be held).
void load_file_list(int count);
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
