// Stand-ins for the text screens whose parts land later: default colours, no
// statistics file, empty About and Configuration views.
#include "textui/textui.h"

namespace textui {

Statistics statistics;

void load_configuration(const std::string&) {}
void load_statistics() {}
void save_statistics() {}
void show_statistics() {}
void show_about_view() {}
void show_configuration_view() {}

void count_keystroke() {
  ++statistics.session_keystrokes;
  ++statistics.keystrokes;
}
void count_image(uint32_t) {}

}  // namespace textui
