// The two menu help pages and the three usage pages of the command line.
#include "input/input.h"
#include "platform/console.h"
#include "platform/format.h"
#include "platform/process.h"
#include "settings/settings.h"
#include "textui/textui.h"
#include "textui/textui_internal.h"

namespace textui {

namespace {

// One line of a help page.
struct HelpLine {
  // Rows of both tables lie strictly between kHelpTop (1) and kHelpBottom (23), so the text never
  // lands on the box's edge lines. A row number that is left out simply stays without text.
  int16_t row;       // screen row
  const char* text;  // shown as it stands
};

// "\x18\x19\x1a\x1b" are the arrow glyphs of code page 437: up, down, right, left.
constexpr HelpLine kMenuKeysPage[] = {
    {2, "Valid Menu Keys:"},
    {3, "ESC                    End program"},
    {4, "F1                     Display this screen"},
    {5, "\x18\x19\x1a\x1b                   Move through file menu"},
    {6, "CTRL-Left              Move menu left by one screen"},
    {7, "Page Up                Move menu left by one screen"},
    {8, "CTRL-Right             Move menu right by one screen"},
    {9, "Page Down              Move menu right by one scrren"},
    {10, "Home                   Move to top of current column"},
    {11, "End                    Move to bottom of current column"},
    {12, "CTRL-PgUp              Move to first file in list"},
    {13, "CTRL-PgDn              Move to last file in list"},
    {14, "ALT-R                  Display images at random"},
    {15, "ALT-S                  Toggle automatic scaling of images"},
    {16, "ALT-M (Right Mouse)    Menu available video modes"},
    {17, "Space                  Select file for viewing"},
    {18, "Enter (Left Mouse)     View selected files"},
    {19, "DEL                    Mark file for deletion"},
    {20, "   Any other key starts a search for the file from the current position."},
    {21, "Selecting a directory with the Enter key will change into that directory"},
    {22, "and re-load files."},
};

// Row 16 is skipped to set the ESC line apart. Row 18 belongs to this page too, but
// draw_viewer_keys_page prints it itself because it contains the program name, so a new entry here
// must not use that row.
constexpr HelpLine kViewerKeysPage[] = {
    {2, "While viewing files:"},
    {3, "TAB  (Left Mouse)    Toggle through video modes"},
    {4, "\x18\x19\x1a\x1b                 Pan image"},
    {5, "Home                 Go to top left of image"},
    {6, "End                  Go to bottom right of image"},
    {7, "ALT-R                Display in red-scale"},
    {8, "ALT-G                Display in grey-scale"},
    {9, "ALT-B                Display in blue-scale"},
    {10, "ALT-N                Display in green-scale"},
    {11, "ALT-Y                Display in yellow-scale"},
    {12, "ALT-I                Ignore color palette (no effect until next image) "},
    {13, "ALT-O                Display in original colors"},
    {14, "ALT-S                Toggle image scaling"},
    {15, "ALT-A                About Screen"},
    {17, "ESC, right mouse button or any un-recognized key returns to file menu."},
};

// The help box and where its key hints sit on the bottom line.
constexpr int16_t kHelpLeft = 3, kHelpTop = 1, kHelpRight = 76, kHelpBottom = 23;
// One column right of the box's left edge. With the right edge at column 76, a line has columns 4
// to 75, which is 72 characters; the longest line of the menu page ("Selecting a directory...")
// fills exactly that, so longer text would run into the frame.
constexpr int16_t kHelpTextColumn = 4;
// Both hints are 8 characters long and take columns 67 to 74. That leaves columns 66 and 75 for
// brackets, just inside the right edge at 76; a longer hint needs a smaller column here.
constexpr int16_t kHintColumn = 67;

// The table is taken by reference to an array so that its length N is deduced. Entries can be
// added to a page without keeping a count anywhere, but a plain pointer will not do as an
// argument.
template <size_t N>
void print_lines(const HelpLine (&lines)[N]) {
  // The text is passed as an argument to "%s" and not as the format itself, so a percent sign in a
  // help line would be shown as it stands.
  for (const HelpLine& line : lines)
    print_at(kHelpTextColumn, line.row, color(HELP_TEXT), "%s", line.text);
}

void draw_menu_keys_page() {
  draw_box(kHelpLeft, kHelpTop, kHelpRight, kHelpBottom, " Help ");
  put_cell(kHintColumn - 1, kHelpBottom, color(WIN_TEXT), '[');
  print_at(kHintColumn, kHelpBottom, color(MAIN_TEXT), "ESC PGDN");
  // The closing bracket sits 8 columns on, the length of "ESC PGDN"; the offset has to change with
  // the hint's text.
  put_cell(kHintColumn + 8, kHelpBottom, color(WIN_TEXT), ']');
  print_lines(kMenuKeysPage);
}

void draw_viewer_keys_page() {
  draw_box(kHelpLeft, kHelpTop, kHelpRight, kHelpBottom, " Help ");
  print_at(kHintColumn, kHelpBottom, color(MAIN_TEXT), "ESC PGUP");
  print_lines(kViewerKeysPage);
  // Printed apart from the table because the name is filled in at run time. It goes on row 18,
  // directly below the table's last line on row 17.
  print_at(kHelpTextColumn, 18, color(HELP_TEXT),
           "Start program with:  %s -? for help with command line parameters.", kProgramName);
}

// Reads keys until ESC or `wanted`; the others are ignored.
input::KeyCode wait_for(input::KeyCode wanted) {
  for (;;) {
    input::KeyCode key = read_key_with_mouse();
    // The key itself is returned so that the caller can tell leaving (ESC) from turning the page.
    if (key == input::keys::kEsc || key == wanted) return key;
  }
}

// Page 1 of the usage text, written piece after piece.
constexpr const char* kUsagePage1[] = {
    "Valid options are:\n",
    "-h, -?, -*     Display this message    -r             Display images at random\n",
    "-p<path>       Load files at <path>    -\n",
    "-s             Scale to screen         -c<filename>   Name of command file\n",
    "-t             Change dir on random    -a             Auto deselect off\n",
    "-v             Display available modes\n",
    "-t             Change directories in random mode (great for CD's)\n",
    "-d<time>       Random delay in milliseconds, default is 7000 (7 seconds)\n",
    "-i             Display info, comments, applications and other blocks in file\n",
    "-k             Display command file until key press (only valid in command file)",
    "\nThe TAB key will toggle the current display mode.\n",
    "The different display mode options are:  G for grey, N for green, B for blue,\n",
    "Y for yellow, R for red and I to ignore the color palette.  While viewing an\n",
    "image, the mode option may be changed by hitting the ALT key with the letter\n",
    "mentioned above (eg ALT-R will turn on RED).  ALT-O returns to normal display.\n\n",
    "To display the files in the directory D:\\GRAPHICS at random you would use the\n",
};

constexpr const char* kUsagePage2Head[] = {
    "\nThe command file can contain arguments, as long as they are listed one per\n",
    "line. The remainder of the file consists of the file to view and the number of\n",
    "seconds to display it for.  All lines must be left justified (they cannot start\n",
    "with tabs or spaces).  Lines that begin with a pound sign are considered\n",
    "comments, blank lines are ignored, path names are not allowed, and the delay\n",
    "is assumed to start in the 15th column.\n\n    Here is a sample file:\n\n",
};

// The last piece stops in mid-sentence at "or the"; usage_page_text continues it with "value
// cannot be read in" and the delay in seconds. The two must be reworded together.
constexpr const char* kUsagePage2Sample[] = {
    "    -pd:\\graphics\n    -k\n    FILE001.GIF   10  #Display first file for 10 seconds\n",
    "    FILE002.GIF   15  #Display second file for 15 seconds\n",
    "\nIf the -k option was used, the program will continuously loop through all of\n",
    "the specified files until a key is pressed.  If no delay is specified, or the\n",
};

constexpr const char* kUsagePage2Tail[] = {
    "Config file:\n",
    "Help in menu.\n",
};

// Page 3: the distribution notice and where to reach the makers.
constexpr const char* kUsagePage3[] = {
    "\nSKIMMO is free software, distributed under the MIT licence.  You may use,\n",
    "copy, change and pass it on, free of charge, as long as the copyright notice\n",
    "and the licence text go with every copy.  It comes with no warranty of any\n",
    "kind; see the LICENSE file that comes with it.\n\n",
    "Questions, bug reports and suggestions are welcome:\n\n",
    "    The SKIMMO developers\n",
    "    through the issue tracker of the SKIMMO project\n",
};

// Declared apart from its definition to carry the attribute, which makes the compiler check the
// arguments from the second on against the format in the first.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::vformat(format, args);
  va_end(args);
  return text;
}

// Joins the pieces with nothing between them, so each line break has to be in the pieces. They are
// not treated as formats, and percent signs in them stay literal.
template <size_t N>
void append_pieces(std::string& text, const char* const (&pieces)[N]) {
  for (const char* piece : pieces) text += piece;
}

// True when the user leaves with ESC; any other key clears the screen.
bool page_break() {
  platform::stream_write(platform::std_out(), "\nPress any key for more, or ESC to quit");
  if (input::wait_key() == input::keys::kEsc) return true;
  // Reached only when the user goes on, so the next page starts on an empty screen; after ESC the
  // current page is left standing.
  platform::console_clear();
  return false;
}

}  // namespace

// Shows the mouse cursor only while waiting for a key. It is hidden again before the caller gets
// the key and draws.
uint16_t read_key_with_mouse() {
  input::show_mouse_cursor();
  input::KeyCode key = input::wait_key();
  input::hide_mouse_cursor();
  return key;
}

// Saves the screen once, then alternates between the two pages until ESC: PgDn leads from the
// first to the second, PgUp back again. Both pages are drawn over the same box area, so the single
// saved copy is enough to bring the caller's screen back however often the pages were turned.
void show_menu_help() {
  input::set_context(input::ScreenContext::help);
  save_screen();
  for (;;) {
    draw_menu_keys_page();
    if (wait_for(input::keys::kPgDn) == input::keys::kEsc) break;
    draw_viewer_keys_page();
    if (wait_for(input::keys::kPgUp) == input::keys::kEsc) break;
  }
  // Whatever window the caller had, the screen behind the pop-up is whole again.
  platform::console_window(1, 1, 80, 25);
  // Both ESC exits break out of the loop to here, so each save_screen gets exactly one restore.
  restore_screen();
}

// Builds one usage page as text without writing it, joining the fixed pieces with the lines that
// need run-time values. Pages count from 1; any other number gives an empty string.
std::string usage_page_text(int page) {
  std::string text;
  switch (page) {
    case 1:
      append_pieces(text, kUsagePage1);
      // Completes the sentence that the last piece of kUsagePage1 leaves open at "you would use
      // the".
      text += formatted("following line:\n\n%s -pd:\\graphics -r\n", kProgramName);
      break;
    case 2:
      append_pieces(text, kUsagePage2Head);
      text += formatted("    # Sample command file used for %s.EXE\n\n", kProgramName);
      append_pieces(text, kUsagePage2Sample);
      // The setting is in milliseconds and the division drops the remainder: 7000 is shown as 7
      // seconds, 2500 as 2.
      text += formatted("value cannot be read in, a default of %i seconds is used.\n\n",
                        settings::settings.randomDelayMs / 1000);
      append_pieces(text, kUsagePage2Tail);
      break;
    case 3:
      append_pieces(text, kUsagePage3);
      break;
  }
  return text;
}

// Writes the three pages in order with a pause after the first and the second. Answers 1 when the
// user leaves with ESC at either pause, and 0 once the last page has been written.
int show_usage() {
  platform::OutStream* out = platform::std_out();
  platform::stream_write(out, usage_page_text(1));
  if (page_break()) return 1;
  platform::stream_write(out, usage_page_text(2));
  if (page_break()) return 1;
  // The last page stays on the screen while the program ends.
  platform::stream_write(out, usage_page_text(3));
  return 0;
}

}  // namespace textui
