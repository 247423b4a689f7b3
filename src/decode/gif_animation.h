#pragma once
// Animated GIFs, inside the decoding subsystem: the look through a file's
// blocks that tells an animation from a still sequence, the compositor that
// builds each frame on the logical screen in the image store, and the
// player that the GIF reader hands an animation to.

#include <cstdint>

#include "decode/byte_source.h"
#include "decode/decode.h"
#include "decode/read_status.h"

namespace decode {

// What a look through a GIF's blocks finds, from the first block to the
// end of the blocks.
struct AnimationScan {
  bool looping = false;     // the looping extension comes before the first image
  int32_t loops = 0;        // its repetitions after the first pass (0: until a key)
  int32_t frames = 0;       // images in the file (counted only when looping)
  bool restores = false;    // a frame is disposed of by restoring what lay under it
  int32_t firstRight = 0;   // the first image's right and bottom edges on the
  int32_t firstBottom = 0;  // logical screen (its position plus its size)
  // An animation plays: it loops and has more than one frame. A single
  // frame is a still picture, whatever its extension says.
  bool plays() const { return looping && frames > 1; }
};
// Reads the blocks from the source's position (the first block after the
// colour table) to their end. It stops at the first image when no looping
// extension came before it, so a still file is read no further.
AnimationScan scan_gif_animation(ByteSource& source);

// One frame's place on the logical screen, and how it is drawn and then
// disposed of: disposal 2 clears its area to the background, 3 restores what
// was there before it; 0, 1 and the undefined 4 to 7 leave it in place.
struct FrameLayout {
  int32_t left = 0;  // position and size, as the image descriptor gives them
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int transparent = -1;  // the frame's index that is not drawn, or -1
  int disposal = 0;
};

// The logical screen of an animation, kept in the image store: rows 0 to
// height - 1 of `width` bytes, and, when frames restore (`restores`), as
// many rows again behind them that keep the area a restoring frame covers;
// without those rows a restoring frame is left in place. Frames are clipped
// to the screen.
class Compositor {
 public:
  Compositor(int32_t width, int32_t height, uint8_t background, bool restores)
      : width_(width), height_(height), background_(background), restores_(restores) {}
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;
  ~Compositor();
  // Takes the working row from the heap; false when it cannot be had.
  bool take_row();
  // The whole screen in the background colour.
  void clear();
  // A frame begins: it is drawn with `map` (copied) from its indices to
  // the palette in use (null: the indices themselves); a restoring frame
  // keeps the area it covers first.
  void begin(const FrameLayout& frame, const uint8_t* map);
  // Row `row` of the frame, `frame.width` indices; rows outside the frame
  // or the screen are dropped, transparent pixels leave the screen's.
  void put_row(int32_t row, const uint8_t* pixels);
  // The frame shown goes as its disposal says.
  void dispose();

 private:
  struct Area {
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // the frame's part of the screen, ends excluded
    bool empty() const { return x0 >= x1 || y0 >= y1; }
  };
  void fill(const Area& area);
  void copy_rows(const Area& area, int32_t from, int32_t to);

  int32_t width_, height_;
  uint8_t background_;
  bool restores_;
  uint8_t* row_ = nullptr;  // one row of the screen
  FrameLayout frame_;
  Area area_;
  uint8_t map_[256] = {};  // the frame's indices to the palette in use
  bool mapped_ = false;
  bool begun_ = false;
};

// Maps each of `count` entries of a frame's own colour table (8-bit red,
// green, blue) to the nearest of `in_use_count` entries of the palette in
// use: an entry that the palette has at its own index keeps it, others take
// the nearest colour (the first of equals). Entries from `count` on keep
// their index.
void map_to_palette(const uint8_t* local, int count, const uint8_t* in_use, int in_use_count,
                    uint8_t map[256]);

// Plays the animation whose blocks begin at `blocks_start` (the source is
// anywhere): the logical screen in the store, each frame composed as the
// sink asks for it, every pass read from the file again. `has_global`: the
// file has a global colour table. `tables` takes where the LZW decoder kept
// its string tables. The read's status: that of the first frame that
// failed, else 0.
ReadStatus play_gif_animation(ByteSource& source, int64_t blocks_start, const AnimationScan& scan,
                              bool has_global, int16_t showSeconds, LzwTablesPlace& tables);

}  // namespace decode
