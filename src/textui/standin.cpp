// Stand-ins for the text screens whose parts land later: default colours and
// empty About and Configuration views.
#include "textui/textui.h"

namespace textui {

void load_configuration(const std::string&) {}
void show_about_view() {}
void show_configuration_view() {}

}  // namespace textui
