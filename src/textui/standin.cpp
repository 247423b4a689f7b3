// Stand-ins for the text screens whose parts land later: default colours, no
// statistics file, empty About and Configuration views.
#include <cstdarg>
#include <cstdio>

#include "platform/console.h"
#include "textui/textui.h"

namespace textui {

void load_configuration(const std::string&) {}
void load_statistics() {}
void save_statistics() {}
void show_statistics() {}
void show_about() {}
void show_configuration() {}

}  // namespace textui

namespace textui {

ColorScheme colorScheme;
TextGeometry geometry;
Statistics statistics;

void count_keystroke() {
  ++statistics.session_keystrokes;
  ++statistics.keystrokes;
}
void count_image(uint32_t) {}
void reset() {
  colorScheme = {};
  geometry = {};
  statistics = {};
}

}  // namespace textui

// Toolkit stand-ins until the toolkit lands.
namespace textui {

void put_cell(int16_t column, int16_t row, uint8_t attribute, uint8_t character) {
  platform::console_put_cell(column, row, attribute, character);
}
void print_at(int16_t column, int16_t row, uint8_t attribute, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  for (int i = 0; text[i]; ++i) put_cell(static_cast<int16_t>(column + i), row, attribute, static_cast<uint8_t>(text[i]));
}
void draw_box(int16_t, int16_t, int16_t, int16_t, const char*) {}
void save_screen() {}
void restore_screen() {}
void repaint_saved_screen() {}
bool screen_saved() { return false; }
uint8_t entry_color(uint8_t) { return 0x0F; }
void show_menu_help() {}
int show_usage() { return 1; }

}  // namespace textui
