#pragma once
// Image decoding: the load pipeline every image goes through, the format
// readers, and the screens shown while decoding.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "decode/read_status.h"
#include "image/image.h"

namespace platform {
struct BootConfig;
struct File;
struct MachineProfile;
}  // namespace platform

namespace display {
class Frames;
}  // namespace display

namespace decode {

class ByteSource;
struct Quantizer;

// A GIF extension block as the reader found it.
struct ExtensionBlock {
  int label = -1;  // 0x01 plain text, 0xF9 control, 0xFE comment, 0xFF application; else unknown
  bool complete = true;   // its fixed part was read whole
  std::string_view text;  // plain text and comment blocks: the bytes of their sub-blocks
};

// What the readers report while they read. The readers only parse; what is
// shown around them (the extension screens, the decoding bar, the viewer,
// the read-status screen and their waits) is the sink's. The program's sink
// is ScreenSink; a tool, a fuzz target or a test passes its own.
class ReaderSink {
 public:
  virtual ~ReaderSink() = default;
  // An extension block was read (GIF).
  virtual void extension(const ExtensionBlock&) {}
  // imageInfo describes the next image and its store is made; its rows follow.
  virtual void image_start() {}
  // rows_put reached another step of the decoding bar, or the image's end.
  virtual void progress() {}
  // The image is decoded into the store (store::get_row reads it back into
  // `rows`, the pipeline's working rows of width * 10 bytes): show it with
  // `count` entries of `palette` (8-bit red, green, blue) for `showSeconds`
  // (0: until a key).
  virtual void show(int16_t count, const uint8_t* palette, int16_t showSeconds, uint8_t* rows) {
    (void)count, (void)palette, (void)showSeconds, (void)rows;
  }
  // Whether a GIF with the looping extension comes as an animation (to
  // show_animation) rather than image by image, as every GIF does here.
  virtual bool plays_animations() const { return false; }
  // An animated GIF is in the store: its first frame composed on the
  // logical screen (imageInfo's size), in `count` entries of `palette`, the
  // palette every frame is shown in. `frames` composes each next frame into
  // the store; `rows` are the working rows, as for show. The program's sink
  // plays them; this one hands the frames of one pass to show, each as an
  // image of its own. (The extension blocks of an animation are not
  // reported.)
  virtual void show_animation(int16_t count, const uint8_t* palette, int16_t showSeconds,
                              display::Frames& frames, uint8_t* rows);
  // The read of a file ended with `status`.
  virtual void read_status(ReadStatus status) { (void)status; }
};

// The program's sink: the extension screens when file information is asked
// for, the mode choice, the decoding bar, graphics mode with the image
// centred in its palette and the viewer, and the read-status screen.
class ScreenSink : public ReaderSink {
 public:
  void extension(const ExtensionBlock& block) override;
  void image_start() override;
  void progress() override;
  void show(int16_t count, const uint8_t* palette, int16_t showSeconds, uint8_t* rows) override;
  // Animations play unless file information is asked for: then each image
  // comes on its own, after the screens of its extension blocks.
  bool plays_animations() const override;
  void show_animation(int16_t count, const uint8_t* palette, int16_t showSeconds,
                      display::Frames& frames, uint8_t* rows) override;
  void read_status(ReadStatus status) override;
};

// The sink the readers report to; null puts the program's screens back.
void set_reader_sink(ReaderSink* sink);
ReaderSink& reader_sink();

// Where the GIF decoder kept its string tables: the fast tables in a locked
// XMS block or in conventional memory, or the plain 16 KB tables when
// neither could take the fast ones.
enum class LzwTablesPlace : uint8_t { none, xms, conventional, compact };

// How the image being read is turned upright on its way into the store.
struct OrientationState {
  uint8_t value = 1;        // its EXIF orientation: 1 as stored, 2-8 mirrored or turned
  int32_t storedWidth = 0;  // the picture's size as the file stores it
  int32_t storedHeight = 0;
  uint8_t* band = nullptr;  // a quarter turn's stored rows, or a mirrored row
  int32_t bandRows = 0;     // rows the band takes
  int32_t bandTop = 0;      // the stored row of its first
  int32_t held = 0;         // rows it holds
};

struct DecodeState {
  uint8_t repeatSkips = 0;          // files random display passed over for being recent
  int32_t progressState = 0;        // 0: draw the progress screen afresh; else last percent + 5
  void* nameBlock = nullptr;        // the heap copy of the file name that fileName mirrors
  uint8_t* rowBuffer = nullptr;     // width * 10 working bytes the viewer draws from, while shown
  ReaderSink* sink = nullptr;       // the readers' sink; null: the program's screens
  Quantizer* quantizer = nullptr;   // the true-colour image's quantizer while it is read
  OrientationState orientation;     // how the image is turned upright
  void* colourTransform = nullptr;  // the picture's colour profile to sRGB (lcms2), or none
  uint8_t* srgbRow = nullptr;       // one row converted through it
  int32_t srgbWidth = 0;            // pixels that row holds
};
extern DecodeState decodeState;

// Calls the pipeline makes to the file menu above it, installed at boot.
struct DecodeHooks {
  bool (*recently_shown)(std::string_view name) = nullptr;  // the name is on the Last Ten list
  void (*forget_oldest)() = nullptr;                        // the Last Ten list drops its oldest
  // The list takes a file.
  void (*record_shown)(uint32_t type_flags, std::string_view name) = nullptr;
};
extern DecodeHooks decodeHooks;

// Shows one file-list entry by its type flags: the reader of its type, or
// the one its content names when the type's reader would reject it (a
// misleading name, or type 0 for a name with no image extension).
ReadStatus view_file(uint32_t type_flags, std::string_view name);
// A file of `kind` through its reader (no_reader for a kind without one).
ReadStatus read_image(image::ImageKind kind, std::string_view name, int16_t showSeconds);
// Bytes of `kind` through its reader, as the file version reads them once
// the file is open; the image is not finished (finish_image).
ReadStatus read_image_source(image::ImageKind kind, ByteSource& source, int16_t showSeconds);
// The read-status screen for a file no reader takes: "Error opening file"
// when it cannot be opened, else "File is not of standard type".
ReadStatus report_unread(std::string_view name);
// Enough of a file's first bytes to tell its kind.
inline constexpr size_t kSignatureBytes = 136;
// The kind `head` (a file's first bytes) shows: `listed` when its bytes
// are that kind's, else the kind whose bytes they are; when they are no
// kind's, `listed` still, whose reader reports the file, except for none
// and JPEG (none: no reader takes the file).
image::ImageKind kind_by_content(std::string_view head, image::ImageKind listed);
// A kind whose first bytes are known (one of the readers' kinds).
bool kind_has_signature(image::ImageKind kind);
// The same for a file; none when it cannot be opened.
std::optional<image::ImageKind> kind_of_file(std::string_view name, image::ImageKind listed);
ReadStatus read_gif(std::string_view name, int16_t showSeconds);
ReadStatus read_bmp(std::string_view name, int16_t showSeconds);
ReadStatus read_jpeg(std::string_view name, int16_t showSeconds);
ReadStatus read_pcx(std::string_view name, int16_t showSeconds);
ReadStatus read_png(std::string_view name, int16_t showSeconds);
platform::File* open_image_file(std::string_view name, ReadStatus* status);
void finish_image(ReadStatus status);
// Frees the name copy and the row buffer if they are still held (the exit routine).
void free_image_buffers();

// Tells the sink that the decoding bar may move: the decoders call it, and
// put_row through the store's hook.
void report_progress();

// Progress and read-status screens.
void update_progress();
void show_decoding_info();
void show_read_status(ReadStatus status);
void random_pause(int ms);

// Resets this subsystem's state.
void reset();

// Resets the layers up to the decoders (Settings, input, the decoders, the
// display, the store, the text toolkit), then the virtual PC with `profile`
// and the DOS drives.
void reset_lower_layers(const platform::MachineProfile& profile);
// Starts the layers up to the decoders as app::boot does, without menu and
// app: reset on a fresh machine, drives mapped, host attached, and the
// hooks among these layers installed (those to menu and app left empty).
void boot_lower_layers(const platform::BootConfig& config);

}  // namespace decode
