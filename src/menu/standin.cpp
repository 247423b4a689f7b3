// Stand-ins for the file menu until it lands: browsing returns at once.
#include "menu/menu.h"

namespace menu {

FileListState files;
LastTenList lastTen;

int browse_directories(const std::string&) { return 0; }
int count_files() { return 0; }
void fill_file_list(int) {}
int find_by_prefix(int, std::string_view) { return -1; }
int file_menu(int) { return -1; }
bool confirm_delete(int) { return false; }
bool view_selected(int) { return true; }
std::optional<int> drives_menu() { return std::nullopt; }
void last_ten_add(uint8_t, std::string_view) {}
void last_ten_drop_oldest() {}
void last_ten_window() {}
int random_display(int) { return -1; }
void random_seed(uint32_t) {}
int random_next() { return 0; }

}  // namespace menu
