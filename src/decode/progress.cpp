// The screens of decoding, the program's reader sink: the extension screens
// of a GIF file when file information is asked for, the progress screen
// with its bar in 5 percent steps, the information lines both screens
// share, the viewer side of a decoded image, the read-status screen after a
// failed read (or after every read when file information is asked for), and
// the pause of random display.
#include <string>

#include "decode/decode.h"
#include "decode/decode_internal.h"
#include "display/display.h"
#include "input/input.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "store/store.h"
#include "textui/textui.h"

namespace decode {

namespace {

// Draws the text screens seen around a decode and passes finished images to the viewer.
// begin_progress resets the shared row counter and progress state, update_progress turns the
// counter into a bar, and end_progress pushes the counter past the last row. show_decoding_info
// writes the lines that the progress and read-status screens both open with. The ScreenSink
// methods are thin entries into these functions, reading imageInfo, the settings and the current
// display mode. Showing an image enters graphics mode, centres it and sets its palette before the
// viewer runs.
constexpr uint8_t kFullBlock = 219;
constexpr int kBarLeft = 21;  // the box's interior, columns 21 to 59, rows 13 to 15
constexpr int kBarCells = 39;
constexpr size_t kSwapPathCut = 38;  // characters of a swap path the decoding screen leaves out

// Gives an empty string for a mode outside the table or an entry without a name, so that the %s
// that prints it gets a valid string.
const char* mode_name() {
  int16_t mode = display::displayState.currentMode;
  if (mode < 0 || size_t(mode) >= display::ModeTable.size()) return "";
  const char* name = display::ModeTable[size_t(mode)].name;
  return name ? name : "";
}

}  // namespace

void begin_progress(int32_t rows) {
  store::rows_put = 0;
  // Five percent of the rows, rounded down: 480 rows give 24, and fewer than 20 give 0. A negative
  // count is taken as 0 before the cast to unsigned.
  store::progress_step = uint16_t((rows > 0 ? rows : 0) * 5 / 100);
  // Zero makes the next update_progress clear the screen and draw it anew.
  decodeState.progressState = 0;
}

void start_progress() {
  begin_progress(imageInfo.height);
}

void end_progress() {
  // One more than the height satisfies the completion test in update_progress, whatever count the
  // rows had reached.
  store::rows_put = uint16_t(imageInfo.height + 1);
  report_progress();
}

// Clears the console itself and leaves the cursor below the separator. show_read_status takes its
// first row from that cursor, so lines can be added or left out here without a change there.
void show_decoding_info() {
  const ImageInfo& info = imageInfo;
  platform::console_clear();
  platform::console_set_attribute(textui::color(textui::NORMAL_TEXT));
  switch (store::storeState.storeKind) {
    case store::StoreKind::ems:
      platform::console_printf("De-compressing image to EMS\n\r");
      break;
    case store::StoreKind::xms:
      platform::console_printf("De-compressing image to XMS\n\r");
      break;
    case store::StoreKind::swap_file: {
      // A long path shows from its 39th character on, so that the line keeps
      // to its row and the screen's later lines keep theirs.
      std::string path = platform::name_to_cp437(store::storeState.swapPath);
      // The conversion comes first, so that the cut counts one byte per character shown. A path of
      // 50 characters loses 38 and shows its last 12.
      if (path.size() >= kSwapPathCut) path.erase(0, kSwapPathCut);
      platform::console_printf("De-compressing image to temporary file:  ");
      // Written apart from console_printf, so that a percent sign in the path is not read as a
      // format.
      platform::console_write_glyphs(path);
      platform::console_printf("\n\r");
      break;
    }
    case store::StoreKind::memory:
      platform::console_printf("De-compressing image...\n\r");
      break;
    case store::StoreKind::none:
      break;
  }
  if (info.hasFileName) {
    platform::console_printf("Image:               ");
    platform::console_write_name(info.fileName);
    platform::console_printf("\n\r");
  }
  platform::console_printf("Dimensions:          %i x %i\n\r", info.width, info.height);
  platform::console_printf("Screen Dimensions:   %s\n\r", mode_name());
  platform::console_printf("Total Bytes:         %ld\n\r", long(info.totalBytes));
  platform::console_printf("=========================================\n\n\r");
}

// progressState has two uses: 0 means that the screen is still to be drawn, and any other value is
// left over from a call during the same image. The percentage itself is worked out afresh from
// rows_put each time. With 240 of 480 rows it is 50, which fills 20 cells, and 55 is left behind.
void update_progress() {
  const ImageInfo& info = imageInfo;
  int32_t& state = decodeState.progressState;
  if (state == 0) {
    platform::console_clear();
    // While quantizing, a shorter heading replaces the decoding information; the box and its
    // labels are the same for both.
    if (input::input.screenContext == input::ScreenContext::quantizing) {
      platform::console_set_attribute(textui::color(textui::MAIN_TEXT));
      platform::console_printf("Image:  ");
      platform::console_write_name(info.fileName);
      platform::console_printf("\n\rQuantizing and dithering image to 256 colors...");
    } else {
      show_decoding_info();
    }
    textui::draw_box(20, 12, 60, 16, nullptr);
    textui::print_at(20, 11, textui::color(textui::DIS_TEXT), "0%%");
    textui::print_at(57, 11, textui::color(textui::DIS_TEXT), "100%%");
    textui::print_at(32, 11, textui::color(textui::BRIGHT_TEXT), "Percent Complete");
  }
  // An image without rows is complete at once.
  state = info.height > 0 ? int32_t(store::rows_put) * 100 / info.height : 100;
  int cells = int(uint16_t(state)) * 40 / 100;
  // 100 percent comes to 40 cells, one more than the interior, and a one-row image ended with
  // rows_put at 2 comes to 80. Without the cap the bar would overwrite the box's right edge.
  if (cells > kBarCells) cells = kBarCells;
  // The bar is repainted from its left end and no cell is erased, so a shrinking bar relies on the
  // screen being cleared first.
  for (int i = 0; i < cells; ++i)
    for (int16_t row = 13; row <= 15; ++row)
      textui::put_cell(int16_t(kBarLeft + i), row, textui::color(textui::BRIGHT_TEXT), kFullBlock);
  // Keeps the state from being 0 between calls. At 0 percent it becomes 5; otherwise the next call
  // would clear and redraw the whole screen. The 5 does not add up, as the next call overwrites
  // the state.
  state += 5;
  const bool complete = int32_t(store::rows_put) >= info.height;
  // The next call after completion starts with a fresh screen, as for a new image.
  if (complete) state = 0;
  // No wait runs while an image decodes: the host repaints here, about once a
  // display refresh and at the end, so the bar is seen as it fills.
  if (complete)
    platform::service_host();
  else
    platform::service_host_now_and_then();
}

void show_read_status(ReadStatus status) {
  const ImageInfo& info = imageInfo;
  const settings::Settings& settings = settings::settings;
  // A good read passes silently in random mode or without file information; a failed one is shown
  // under any settings.
  if (status == ReadStatus::ok && (settings.randomMode || !settings.showFileInfo)) return;
  if (status != ReadStatus::ok) {
    textui::count_read_error();
  }
  show_decoding_info();
  const uint8_t normal = textui::color(textui::NORMAL_TEXT);
  // Must follow show_decoding_info directly, since the row comes from where its output ended.
  int16_t h = int16_t(platform::console_where_y() + 1);
  textui::print_at(status != ReadStatus::ok ? 1 : 0, h, normal, "Image Read Status:");
  textui::print_at(21, h, status != ReadStatus::ok ? textui::color(textui::WIN_TEXT) : normal, "%s",
                   read_status_message(status));
  h = int16_t(h + 2);
  if (status == ReadStatus::ok) {
    textui::print_at(0, h, normal, "Image information:");
    h = int16_t(h + 2);
    textui::print_at(0, h++, normal, "Width:              %i", info.width);
    textui::print_at(0, h++, normal, "Height:             %i", info.height);
    // Bit 0x80 marks an image with its own colour table, so the local values are shown; without it
    // the global ones apply.
    if (info.flags & 0x80) {
      textui::print_at(0, h++, normal, "Flags:              0x%04X (local colors)", info.flags);
      textui::print_at(0, h++, normal, "Bits:               %i", info.bits);
      textui::print_at(0, h++, normal, "Colors:             %i", info.colors);
      textui::print_at(0, h++, normal, "Background Color:   %i", int(int8_t(info.background)));
    } else {
      textui::print_at(0, h++, normal, "Flags:              0x%04X", info.flags);
      textui::print_at(0, h++, normal, "Bits:               %i", info.globalBits);
      textui::print_at(0, h++, normal, "Colors:             %i", info.globalColors);
      textui::print_at(0, h++, normal, "Background Color:   %i",
                       int(int8_t(info.globalBackground)));
    }
    ++h;
  }
  if (info.macHeader == 1) textui::print_at(0, h, normal, "File ported to DOS from MacIntosh");
  textui::print_at(44, 11, normal, "Memory available:  %lu bytes.",
                   static_cast<unsigned long>(platform::heap_free_bytes()));
  textui::print_at(44, 12, normal, "XMS available:     %ld kbytes",
                   long(store::xms_available_kb()));
  textui::print_at(44, 13, normal, "EMS available:     %ld kbytes",
                   long(store::ems_available_kb()));
  textui::print_at(44, 14, normal, "VMS available:     %ld kbytes",
                   long(store::swap_available_kb()));
  if (settings.randomMode) {
    // Random mode gets this far only after a failed read, as good reads returned above. The error
    // stays for half the usual delay: 1500 ms when the setting is 3000.
    random_pause(settings.randomDelayMs / 2);
  } else {
    textui::print_at(44, 16, normal, "Press any key to continue");
    // The high attribute bit makes text-mode characters blink. Column 69 follows directly on the
    // 25 characters that start at column 44.
    textui::print_at(69, 16, uint8_t(normal | 0x80), "...");
    input::wait_key();
  }
}

void ScreenSink::extension(const ExtensionBlock& block) {
  if (settings::settings.randomMode || !settings::settings.showFileInfo) return;
  const uint8_t normal = textui::color(textui::NORMAL_TEXT);
  platform::console_clear();
  platform::console_set_attribute(normal);
  // Leaves the bright attribute set when it returns. The block's text goes through console_write,
  // so that percent signs in it are not read as formats.
  auto print_text = [&](const char* heading) {
    platform::console_printf("%s", heading);
    platform::console_set_attribute(textui::color(textui::BRIGHT_TEXT));
    for (size_t i = 0; i < block.text.size(); ++i) platform::console_write(block.text.substr(i, 1));
  };
  switch (block.label) {
    case 0x01:
      if (block.complete)
        print_text("Image contains a plain text block:\n\r");
      else
        platform::console_printf("Error reading plain text block\n\r");
      break;
    case 0xF9:
      platform::console_printf(block.complete ? "Image contains a control block.  Skipping.\n\r"
                                              : "Error reading control block\n\r");
      break;
    case 0xFE:
      // The complete flag is not consulted here: whatever text the block holds is printed.
      print_text("Image contains a comment block:\n\r");
      break;
    case 0xFF:
      platform::console_printf(block.complete
                                   ? "Image contains an application block.  Skipping.\n\r"
                                   : "Error reading application block\n\r");
      break;
    default:
      platform::console_printf("Image contains a unrecognized extenstion block.  Skipping.\n\r");
      break;
  }
  platform::console_printf("Press any key to continue");
  platform::console_set_attribute(uint8_t(normal | 0x80));
  platform::console_printf("...");
  // Takes the blink bit off again, so that later console output does not inherit it.
  platform::console_set_attribute(normal);
  input::wait_key();
}

bool ScreenSink::plays_animations() const {
  return !settings::settings.showFileInfo;
}

void ScreenSink::image_start() {
  // Has to come before show or show_animation, which centre the image by the mode current at that
  // time. Without either setting the mode stays as it is.
  if (settings::settings.randomMode || settings::settings.autoFit) display::choose_mode_for_image();
}

void ScreenSink::progress() {
  update_progress();
}

namespace {

// Graphics mode, the image centred on the screen, and its palette.
void enter_image_screen(int16_t count, const uint8_t* palette) {
  ImageInfo& info = imageInfo;
  display::enter_graphics_mode();
  int16_t mode = display::displayState.currentMode;
  if (mode >= 0 && size_t(mode) < display::ModeTable.size()) {
    const display::ModeEntry& row = display::ModeTable[size_t(mode)];
    // A nonzero offset is kept, and an image as wide as the screen or wider stays at 0. A
    // 320-pixel image on a 640-pixel screen gets left = 160. The result is stored in the shared
    // imageInfo.
    if (info.left == 0 && row.width > info.width) info.left = int16_t((row.width - info.width) / 2);
    if (info.top == 0 && row.height > info.height)
      info.top = int16_t((row.height - info.height) / 2);
  }
  display::set_palette(0, count, palette);
}

}  // namespace

// The image on its screen, and the viewer.
void ScreenSink::show(int16_t count, const uint8_t* palette, int16_t showSeconds, uint8_t* rows) {
  enter_image_screen(count, palette);
  display::view_image(showSeconds, rows);
}

// The animation on its screen, played by the viewer.
void ScreenSink::show_animation(int16_t count, const uint8_t* palette, int16_t showSeconds,
                                display::Frames& frames, uint8_t* rows) {
  enter_image_screen(count, palette);
  display::view_frames(frames, showSeconds, rows);
}

void ScreenSink::read_status(ReadStatus status) {
  show_read_status(status);
}

// Does nothing outside random mode. A key already waiting is taken and ends random mode without a
// delay; the check is made once, before the delay starts.
void random_pause(int ms) {
  if (!settings::settings.randomMode) return;
  if (input::key_waiting()) {
    input::wait_key();
    settings::set_random_mode(false);
    return;
  }
  platform::delay_ms(ms);
}

}  // namespace decode
