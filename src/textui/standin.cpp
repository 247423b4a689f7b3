// Stand-ins for the text screens whose parts land later: empty About and Configuration views.
#include "textui/textui.h"

namespace textui {

void show_about_view() {}
void show_configuration_view() {}

}  // namespace textui
