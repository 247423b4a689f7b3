// The display driver loader: SKIMMO.DRV beside the configuration file, the
// shared object it names beside it, and the driver's entries taken into
// DisplayOps and its rows into the ModeTable.
#include "display/driver.h"

#include <cstring>

#include "display/display.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace display {

// The one driver the loader holds. Its block must outlive a successful load, because the names in
// ModeTable point into it; drop_driver sets every field back to its default.
DriverState driverState;

namespace {

// Held after a failed load once the driver is dropped. A DRV file that is not there and hardware
// that was not detected return without it.
constexpr int kFailurePauseMs = 5000;
// Leaves the version line on the console for a while before enter_text_mode sets the text mode
// again.
constexpr int kLoadedPauseMs = 1500;
constexpr int kAccessRead = 4;

// A reference, so find_functions stores its results straight into driverState, and the reset in
// drop_driver empties the same pointers that the call functions use.
DriverFunctions& fn() {
  return driverState.functions;
}

// The DisplayOps slots of a loaded driver: each calls the driver's C entry.
int16_t call_detect(std::array<ModeEntry, 6>* table) {
  // hook_display_driver reads 0 as hardware found, so having nothing to ask does not stop a load.
  if (!fn().detect || !table) return 0;
  // The driver gets a copy in the C layout, never the ModeTable itself, so whatever it writes to a
  // size, a name or a bank factor is lost.
  std::array<skimmo_mode_row, 6> rows{};
  for (size_t i = 0; i < rows.size(); ++i) {
    const ModeEntry& m = (*table)[i];
    // The braces fill the C struct by position, so this order has to follow its declaration.
    rows[i] = {m.bankFactor, m.setModeAX, m.setModeBX, m.width, m.height, m.name};
  }
  // The registers are copied back whatever the result is; the caller judges the result afterwards.
  int16_t result = fn().detect(rows.data());
  // The mode-set registers are what the table holds after detect; the rest
  // is the file's.
  for (size_t i = 0; i < rows.size(); ++i) {
    (*table)[i].setModeAX = rows[i].set_mode_ax;
    (*table)[i].setModeBX = rows[i].set_mode_bx;
  }
  return result;
}
// No null check here or in the functions below: take_entries puts each of them in its slot only
// when the driver's function was found. For enter_graphics_mode, any result but 0 is a failure.
int16_t call_set_mode(int16_t row) {
  return fn().setMode(row);
}
// set_palette passes a work buffer of 6-bit triples and frees it after the call, so rgb6 is good
// only until the driver returns.
int16_t call_set_palette(int16_t first, int16_t count, const uint8_t* rgb6) {
  return fn().setPalette(first, count, rgb6);
}
// The address of this function, like those of the three drawing calls below, is also how
// drop_driver tells a driver's slot from one filled by the built-in display.
void call_clear_screen(int16_t color) {
  fn().clearScreen(color);
}
void call_put_pixel(int16_t x, int16_t y, int16_t color) {
  fn().putPixel(x, y, color);
}
void call_draw_row(int16_t x, int16_t y, int16_t count, const uint8_t* pixels) {
  fn().drawRow(x, y, count, pixels);
}
void call_draw_scaled_row(int16_t x, int16_t y, int16_t source, int16_t dest,
                          const uint8_t* pixels) {
  fn().drawScaledRow(x, y, source, dest, pixels);
}
int16_t call_init() {
  return fn().init();
}
int16_t call_shutdown() {
  return fn().shutdown();
}

// Whether the driver's own list of its entries gives `address` to `entry`.
bool declared_for(const skimmo_driver_entry* declared, DriverEntry entry, const void* address) {
  // The list ends at its first null function or, when it is full, at the maximum. A mismatch does
  // not end the search, so one entry number may be listed with several functions.
  for (int i = 0; i < SKIMMO_DRIVER_ENTRIES_MAX && declared[i].function; ++i)
    if (declared[i].number == static_cast<int>(entry) &&
        reinterpret_cast<const void*>(declared[i].function) == address)
      return true;
  return false;
}

// Resolves one entry. When the DRV file names no function, it returns true and leaves *out null,
// which later becomes an empty DisplayOps slot; false means that a named function cannot be used
// and ends the load.
template <typename F>
bool find_function(const DriverFile& file, const skimmo_driver_entry* declared, DriverEntry entry,
                   F* out) {
  std::string_view name = file.functions[static_cast<size_t>(entry)];
  if (name.empty()) return true;  // no entry
  // A string_view promises no NUL after its last character, so the copy supplies the one that
  // c_str() needs.
  std::string text(name);
  void* address = platform::plugin_function(driverState.plugin, text.c_str());
  // A name the driver does not offer for this entry would call a function
  // with the wrong arguments: not a driver the loader can use.
  if (!address || !declared_for(declared, entry, address)) return false;
  *out = reinterpret_cast<F>(address);
  return true;
}

// Needs driverState.plugin to be open. The search stops at the first entry that fails and leaves
// the pointers found before it in place; load_display_driver clears them through drop_driver.
bool find_functions(const DriverFile& file) {
  const auto* declared = static_cast<const skimmo_driver_entry*>(
      platform::plugin_function(driverState.plugin, SKIMMO_DRIVER_ENTRIES));
  // Without its list of entries a shared object is refused, even if it offers all the named
  // functions.
  if (!declared) return false;
  DriverFunctions& f = fn();
  // F is deduced from the field, so the field decides the type the address is cast to. The entry
  // number and the field on each line must match, and the compiler does not check that they do.
  return find_function(file, declared, DriverEntry::detect, &f.detect) &&
         find_function(file, declared, DriverEntry::setMode, &f.setMode) &&
         find_function(file, declared, DriverEntry::setPalette, &f.setPalette) &&
         find_function(file, declared, DriverEntry::clearScreen, &f.clearScreen) &&
         find_function(file, declared, DriverEntry::putPixel, &f.putPixel) &&
         find_function(file, declared, DriverEntry::drawRow, &f.drawRow) &&
         find_function(file, declared, DriverEntry::drawScaledRow, &f.drawScaledRow) &&
         find_function(file, declared, DriverEntry::spare, &f.spare) &&
         find_function(file, declared, DriverEntry::init, &f.init) &&
         find_function(file, declared, DriverEntry::shutdown, &f.shutdown);
}

// Writes nullptr for each missing function instead of skipping it, so no slot keeps a built-in
// function next to the driver's own. The spare function has no slot.
void take_entries() {
  const DriverFunctions& f = fn();
  DisplayOps& ops = displayOps;
  ops.detect = f.detect ? call_detect : nullptr;
  ops.setMode = f.setMode ? call_set_mode : nullptr;
  ops.setPalette = f.setPalette ? call_set_palette : nullptr;
  ops.clearScreen = f.clearScreen ? call_clear_screen : nullptr;
  ops.putPixel = f.putPixel ? call_put_pixel : nullptr;
  ops.drawRow = f.drawRow ? call_draw_row : nullptr;
  ops.drawScaledRow = f.drawScaledRow ? call_draw_scaled_row : nullptr;
  ops.init = f.init ? call_init : nullptr;
  ops.shutdown = f.shutdown ? call_shutdown : nullptr;
}

// The directory of a host file path.
std::string host_directory(const std::string& host_path) {
  size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return "";
  // "/drv/SKIMMO.DRV" gives "/drv". For "/SKIMMO.DRV" the slash is at 0 and substr would give an
  // empty text, so the root is returned by name.
  return slash == 0 ? "/" : host_path.substr(0, slash);
}

// Lets go of everything a driver held; the built-in display is in charge.
void drop_driver() {
  DisplayOps& ops = displayOps;
  // The bounds are taken now because the row names are compared with them before the block is
  // freed.
  const uint8_t* block = driverState.block;
  const uint8_t* block_end = block ? block + driverState.blockBytes : nullptr;
  // With neither a shared object nor a block, no load got far enough to touch the slots, and they
  // stay as they are.
  if (driverState.plugin || block) {
    ops.detect = nullptr;
    ops.setMode = nullptr;
    ops.setPalette = nullptr;
    ops.init = nullptr;
    ops.shutdown = nullptr;
    // The drawing slots may have been refilled by the built-in display since the load, so each is
    // cleared only while it still holds the driver's call.
    auto ours = [](auto slot, auto call) { return slot == call; };
    if (ours(ops.clearScreen, call_clear_screen)) ops.clearScreen = nullptr;
    if (ours(ops.putPixel, call_put_pixel)) ops.putPixel = nullptr;
    if (ours(ops.drawRow, call_draw_row)) ops.drawRow = nullptr;
    if (ours(ops.drawScaledRow, call_draw_scaled_row)) ops.drawScaledRow = nullptr;
  }
  // No row keeps a name inside the block.
  for (ModeEntry& row : ModeTable) {
    // Names set by vesa_probe are string literals outside the block and stay; the row names of a
    // DRV file begin at offset 155 of the block and are cleared.
    auto* name = reinterpret_cast<const uint8_t*>(row.name);
    if (block && name >= block && name < block_end) row.name = nullptr;
  }
  // Closed only after the slots are cleared, so that none of them leads into code that is gone.
  platform::plugin_close(driverState.plugin);
  platform::heap_free(driverState.block);
  // Clears the pointers just released, so a second call finds neither a shared object nor a block.
  driverState = {};
  displayState.driverLoaded = false;
}

}  // namespace

// Expects driverState.block to hold the bytes that `file` was parsed from. On failure it undoes
// nothing; the caller has to run drop_driver.
int16_t hook_display_driver(const DriverFile& file, const std::string& host_dir) {
  // Fix-up: the functions the entries name, in the shared object beside
  // the DRV file.
  driverState.plugin = platform::plugin_open(host_dir, file.sharedObject);
  if (!driverState.plugin) return kHookNotADriver;
  auto connect = reinterpret_cast<skimmo_driver_connect_fn>(
      platform::plugin_function(driverState.plugin, SKIMMO_DRIVER_CONNECT));
  // Both checks come before the first call into the driver, so connect runs only when every named
  // function was found.
  if (!connect || !find_functions(file)) return kHookNotADriver;
  // The driver has the platform's interface before detect, the first of its entries to be called.
  connect(platform::display_driver_host());
  take_entries();

  displayState.videoSegment = file.videoSegment;
  driverState.versionMajor = file.versionMajor;
  driverState.versionMinor = file.versionMinor;
  // The signature bytes are no longer needed and the name takes their place. It has at most 31
  // characters, so the zero fill leaves a NUL for the %s below.
  driverState.header = {};
  std::memcpy(driverState.header.data(), file.name.data(), file.name.size());
  // Version 2 and 5 comes out as " 2.05".
  platform::stream_printf(platform::std_out(), "%s Version:  %2i.%02i\n", driverState.header.data(),
                          driverState.versionMajor, driverState.versionMinor);

  // Runs before the file's rows are copied, so detect sees the sizes and names that the table held
  // until now.
  if (displayOps.detect && displayOps.detect(&ModeTable) != 0) {
    platform::stream_write(settings::error_stream(), "Hardware not detected.\n");
    return -1;
  }
  for (size_t i = 0; i < ModeTable.size(); ++i) {
    const DriverRow& row = file.rows[i];
    ModeEntry& entry = ModeTable[i];
    entry.bankFactor = row.bankFactor;
    entry.width = row.width;
    entry.height = row.height;
    // The table needs a C string, and the parser has checked that a NUL lies within the 18 bytes.
    // Row 2 is at 155 + 2 * 18 = 191.
    entry.name = reinterpret_cast<const char*>(driverState.block + row.nameOffset);
  }
  return 0;
}

// Returns 0 when the driver is loaded, -1 when its hardware was not detected, 1 when the file is
// absent or cannot be opened, 3 for a bad size or a failed read, and 4 for lack of memory or a
// file that is no driver.
int16_t load_display_driver() {
  std::string& path = settings::pathBuffer;
  // Changes the shared path in place: "SKIMMO.CFG" becomes "SKIMMO.DRV". The last three characters
  // are taken for the extension.
  path.replace(path.size() >= 3 ? path.size() - 3 : 0, 3, "DRV");
  if (!platform::dos_access(path, kAccessRead)) return 1;

  platform::OutStream* errors = settings::error_stream();
  int16_t result = 0;
  DriverFile file;
  platform::File* f = platform::file_open(path, platform::FileMode::read);
  if (!f) {
    platform::stream_printf(errors, "Error opening device driver:\n%s\n", path.c_str());
    result = 1;
  } else {
    // Stays -1 when the seek fails, which the size < 0 branch reports as a read error.
    int64_t size = -1;
    if (platform::file_seek(f, 0, SEEK_END)) size = platform::file_tell(f);
    platform::file_seek(f, 0, SEEK_SET);
    if (size > static_cast<int64_t>(kDriverMaxBytes)) {
      platform::stream_write(errors, "Driver size exceeds 64k.\n");
      result = 3;
    } else if (size < 0) {
      platform::stream_write(errors, "Error reading file.\n");
      result = 3;
    } else {
      driverState.header = {};
      // Leaves the file position at 9, just where the second read has to start.
      size_t header_got = platform::file_read(f, driverState.header.data(), kDriverHeaderBytes);
      const auto bytes = static_cast<size_t>(size);
      // An empty file still asks for one byte, so that a null result can only mean lack of memory;
      // blockBytes stays 0.
      driverState.block = static_cast<uint8_t*>(platform::heap_calloc(bytes ? bytes : 1, 1));
      driverState.blockBytes = bytes;
      if (!driverState.block) {
        platform::stream_write(errors, "Insufficient memory to load driver.\n");
        result = 4;
      } else {
        platform::console_clear();
        // A driver file that someone else could have written or replaced is
        // no driver of this user's: it is refused as one of unknown type.
        if (!platform::code_place_trusted(platform::own_path_to_host(path)) ||
            header_got < kDriverSignatureCompared ||
            std::memcmp(driverState.header.data(), kDriverSignature, kDriverSignatureCompared) !=
                0) {
          platform::stream_write(errors, "Un-recognized driver type.\n");
          result = 4;
        } else {
          platform::stream_write(platform::std_out(), "Loading SKMPX_DRV...\n\n");
          std::memcpy(driverState.block, driverState.header.data(), std::min(header_got, bytes));
          // The rest of the file goes to its own offsets; never more than
          // the block holds, should the file have grown.
          size_t got = bytes > kDriverHeaderBytes
                           ? platform::file_read(f, driverState.block + kDriverHeaderBytes,
                                                 bytes - kDriverHeaderBytes)
                           : 0;
          // The parser gets this count and not the block's size, so a zero tail that was never
          // read is not taken for file content.
          driverState.loadedBytes = std::min(header_got, bytes) + got;
          // A tolerance of 5 bytes beyond the 9 of the header.
          if (static_cast<int64_t>(got) < size - 14) {
            // For a file of 300 bytes the second read wants 291: 286 pass and 285 fail. The signed
            // cast matters below 14 bytes, where the limit is negative.
            platform::stream_write(errors, "Error reading file.\n");
            result = 3;
          } else if (parse_driver_file(driverState.block, driverState.loadedBytes, &file) !=
                     DriverFileError::none) {
            platform::stream_write(errors, "Un-recognized driver type.\n");
            result = 4;
          }
        }
      }
    }
    platform::file_close(f);
  }
  if (result == 0) {
    int16_t hooked = hook_display_driver(file, host_directory(platform::own_path_to_host(path)));
    if (hooked == kHookNotADriver) {
      platform::stream_write(errors, "Un-recognized driver type.\n");
      result = 4;
    } else if (hooked != 0) {
      // Returns at once, without the failure pause and without a second message.
      drop_driver();
      return -1;
    }
  }
  if (result != 0) {
    // Serves every error code, whether or not a block or a shared object was reached.
    drop_driver();
    platform::delay_ms(kFailurePauseMs);
    return result;
  }
  displayState.driverLoaded = true;
  platform::delay_ms(kLoadedPauseMs);
  displayState.currentMode = 0;
  // The result is ignored; a driver that fails here stays loaded.
  if (displayOps.init) displayOps.init();
  // Comes last, so the menu's text mode is set whatever init did to the screen.
  enter_text_mode();
  return 0;
}

void release_display_driver() {
  drop_driver();
}

}  // namespace display
