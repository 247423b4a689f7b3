#pragma once
// Files of a few bytes that claim the largest picture a reader takes
// (32767 x 32767): each reader must bound what it holds for them by the
// machine's memory, put the rest in the store's backing places or end with
// "Insufficient Memory", and stay stoppable while it works.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct HostileFile {
  std::string name;            // file name with the reader's extension
  std::vector<uint8_t> bytes;  // the whole file (the sparse file: its first bytes)
  uint64_t sparse_size = 0;    // when not 0, the file is made this long with a hole
};

inline constexpr int kHostileSide = 32767;

// A GIF of one image with a two-code LZW stream (30 bytes).
HostileFile hostile_gif();
// An 8-bit BMP with a 256-entry colour table and a few pixel bytes (about 1 KB).
HostileFile hostile_bmp();
// A 16-colour PCX of four 1-bit planes with a few runs of data (192 bytes).
HostileFile hostile_pcx();
// An interlaced 8-bit RGBA PNG whose one IDAT holds a few rows' worth (68 bytes).
HostileFile hostile_png();
// A progressive colour JPEG of a small picture, its frame header saying 32767 x 32767.
HostileFile hostile_progressive_jpeg();
// A baseline grey JPEG, likewise (about 2 KB).
HostileFile hostile_grey_jpeg();
// An animated WebP whose canvas is 32767 x 32767 with one 1 x 1 frame (about 140 bytes).
HostileFile hostile_animated_webp();
// A 1 x 1 WebP followed by a hole up to 8 GB.
HostileFile hostile_sparse_webp();

// The eight of them, in the order above.
std::vector<HostileFile> hostile_files();

// Writes `file` into `dir` (the hole with ftruncate); false on failure.
bool write_hostile_file(const HostileFile& file, const std::string& dir);

}  // namespace testsupport
