// VESA detection, the mode listing of option V, and the modes menu.
#include <cstring>

#include "display/display.h"
#include "input/input.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "textui/textui.h"

namespace display {

namespace {

// The fixed display names of the six rows.
constexpr std::array<const char*, 6> kModeNames = {
    "320 x 200 x 256  ", "640 x 400 x 256  ", "640 x 480 x 256  ",
    "800 x 600 x 256  ", "1024 x 768 x 256 ", "1280 x 1024 x 256",
};

// The VESA modes the program knows, with the table row each fills.
struct VesaMode {
  uint16_t number;  // VESA mode number
  int16_t width;    // the mode's size (the resolution fields are not read)
  int16_t height;
};
// Entry i fills table row i + 1, so the order must match kModeNames from its second name on. Row
// 0, 320 x 200, is not probed.
constexpr std::array<VesaMode, 5> kVesaModeList = {{
    {0x0100, 640, 400},
    {0x0101, 640, 480},
    {0x0103, 800, 600},
    {0x0105, 1024, 768},
    {0x0107, 1280, 1024},
}};

constexpr size_t kModeInfoBytes = 256;
constexpr size_t kControllerInfoBytes = 258;
constexpr uint16_t kVesaSetModeAX = 0x4F02;

uint16_t read16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// A zero-filled buffer of the heap, or the end of the run for lack of memory.
uint8_t* alloc_buffer(size_t bytes, uint8_t* other) {
  // `other` is a buffer the caller already holds, or null. It is released here because the caller
  // gets no chance to do so once the run ends.
  auto* block = static_cast<uint8_t*>(platform::heap_calloc(bytes, 1));
  if (!block) {
    platform::heap_free(other);
    settings::fatal_exit(settings::ExitCode::insufficient_memory);
  }
  return block;
}

// The six names take rows 11 to 16, just inside a frame from 10 to 17; another mode row would need
// a lower bottom edge.
constexpr int kMenuLeft = 29, kMenuTop = 10, kMenuRight = 49, kMenuBottom = 17;
constexpr int kNameColumn = 31, kFirstNameRow = 11;

void draw_menu_rows(int16_t selected) {
  for (int i = 0; i < static_cast<int>(ModeTable.size()); ++i) {
    const ModeEntry& row = ModeTable[static_cast<size_t>(i)];
    // drop_driver leaves rows without a name, and %s must not get a null pointer.
    const char* name = row.name ? row.name : "";
    auto r = static_cast<int16_t>(kFirstNameRow + i);
    textui::print_at(kNameColumn, r,
                     textui::color(i == selected ? textui::HIGH_TEXT : textui::MAIN_TEXT), "%s",
                     name);
    // Printed over the first text, so an unavailable row looks disabled even while it is selected.
    if (row.bankFactor == 0)
      textui::print_at(kNameColumn, r, textui::color(textui::DIS_TEXT), "%s", name);
  }
}

}  // namespace

// Updates the table in place and returns 0 in every case, so callers learn what was found from the
// bankFactor of the rows.
int vesa_probe(std::array<ModeEntry, 6>& table) {
  uint8_t* mode_info = alloc_buffer(kModeInfoBytes, nullptr);
  uint8_t* controller = alloc_buffer(kControllerInfoBytes, mode_info);
  // Set before the card is asked, so the menu has all six names even without VESA.
  for (size_t i = 0; i < table.size(); ++i) table[i].name = kModeNames[i];

  uint16_t ax = platform::vesa_controller_info(controller);
  // Either sign is enough. The buffer starts out zeroed, so the signature can only be there if the
  // call wrote it.
  const bool present = ax == platform::kVesaOk || std::memcmp(controller, "VESA", 4) == 0;
  if (present) {
    for (size_t i = 0; i < kVesaModeList.size(); ++i) {
      const VesaMode& mode = kVesaModeList[i];
      // The first mode that cannot be queried ends the probe; its row and the later ones keep what
      // they held.
      if (platform::vesa_mode_info(mode.number, mode_info) != platform::kVesaOk) break;
      const uint16_t attributes = read16(mode_info);
      const auto granularity = static_cast<int16_t>(read16(mode_info + 4));
      // The number of granularity steps in a 64 KB bank: 64 gives 1 and 4 gives 16, while 128
      // gives 0, which marks the row unavailable. The test for less than 1 prevents a division by
      // zero.
      const int factor = granularity < 1 ? 0 : 64 / granularity;
      ModeEntry& row = table[i + 1];
      // Bit 0 of the attributes says that the hardware supports the mode.
      if ((attributes & 1) && granularity >= 1) {
        row.setModeAX = kVesaSetModeAX;
        row.setModeBX = mode.number;
        row.width = mode.width;
        row.height = mode.height;
        row.bankFactor = static_cast<uint8_t>(factor & 0xFF);
      } else {
        row.bankFactor = 0;
      }
    }
  }
  platform::heap_free(controller);
  platform::heap_free(mode_info);
  return 0;
}

// Returns the chosen row and leaves currentMode alone; entering the mode is up to the caller.
int16_t modes_menu() {
  input::set_context(input::ScreenContext::modes_menu);
  // With a driver loaded, a probe would overwrite the rows taken from its DRV file.
  if (!displayState.driverLoaded) vesa_probe(ModeTable);
  textui::save_screen();
  textui::draw_box(kMenuLeft, kMenuTop, kMenuRight, kMenuBottom, " Modes ");
  int16_t s = displayState.currentMode;
  const auto rows = static_cast<int16_t>(ModeTable.size());
  for (;;) {
    draw_menu_rows(s);
    input::show_mouse_cursor();
    // Cleared before each wait, so a column that is not zero afterwards belongs to the key just
    // returned and not to an earlier click.
    input::clear_click();
    input::KeyCode key = input::wait_key();
    input::hide_mouse_cursor();
    if (key == input::keys::kEsc) {
      // Drops any moves made with the arrow keys.
      s = displayState.currentMode;
      break;
    }
    if (key == input::keys::kEnter || key == input::keys::kSpace) {
      // A left click on a name: its screen row less one, less the ten rows above the first name.
      if (input::input.click_column != 0) s = static_cast<int16_t>(input::input.click_row - 10);
      // The range is tested first because a click can give a row outside the table. An unavailable
      // row does not end the menu either.
      if (s >= 0 && s < rows && ModeTable[static_cast<size_t>(s)].bankFactor != 0) break;
    } else if (key == input::keys::kUp) {
      --s;
    } else if (key == input::keys::kDown) {
      ++s;
    } else {
      platform::console_write("\a");
    }
    // Down from row 5 gives 6 and wraps to 0; Up from row 0 gives -1 and wraps to 5. A click
    // beyond the list is brought back into range the same way.
    if (s >= rows) s = 0;
    if (s < 0) s = static_cast<int16_t>(rows - 1);
  }
  // Reached after Esc as well, so opening the menu turns auto fit off even when no mode is chosen.
  settings::set_auto_fit(false);
  textui::restore_screen();
  return s;
}

// Every path finishes in end_process, and the code after each early exit relies on that call not
// returning.
void list_modes() {
  platform::console_clear();
  platform::console_set_cursor(platform::CursorShape::underline);
  if (platform::bios_display_combination() != 0x1A) {
    platform::stream_write(settings::error_stream(), "No VGA card present.\n");
    platform::end_process(0);
  }
  // Fills the rows printed at the end. Its buffers are already released, so the controller data is
  // fetched again below.
  vesa_probe(ModeTable);
  uint8_t* controller = alloc_buffer(kControllerInfoBytes, nullptr);
  platform::OutStream* out = platform::std_out();
  if (platform::vesa_controller_info(controller) != platform::kVesaOk) {
    platform::stream_write(out, "No VESA card detected.\nSupported modes:\n");
    platform::stream_write(out, "0x13 0x00 320 x 200 x 256\n");
    platform::heap_free(controller);
    platform::end_process(0);
  }
  platform::stream_printf(out, "OEM:  %-40s\n", platform::vesa_oem_string(controller));
  // TotalMemory in 64 KB units, multiplied in 16 bits and shown signed.
  auto memory_kb = static_cast<int16_t>(static_cast<uint16_t>(read16(controller + 0x12) * 64));
  // 16 units of 64 KB are shown as 1024 kb.
  platform::stream_printf(out, "Video Memory:  %i kb\n", memory_kb);
  platform::stream_write(out, "Supported modes:\n");
  platform::stream_write(out, "0x0013  0x0000  320 x 200 x 256\n");
  // Row 0 is the fixed line just written, so the loop starts at 1.
  for (size_t i = 1; i < ModeTable.size(); ++i) {
    const ModeEntry& row = ModeTable[i];
    platform::stream_printf(out, "0x%04X  0x%04X  %s\n", row.setModeAX, row.setModeBX,
                            row.name ? row.name : "");
  }
  platform::heap_free(controller);
  platform::end_process(0);
}

}  // namespace display
