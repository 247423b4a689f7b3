// Stand-ins for the text screens whose parts land later: default colours, no
// statistics file, empty About and Configuration views.
#include "textui/textui.h"

namespace textui {

void load_configuration(const std::string&) {}
void load_statistics() {}
void save_statistics() {}
void show_statistics() {}
void show_about() {}
void show_configuration() {}

}  // namespace textui
