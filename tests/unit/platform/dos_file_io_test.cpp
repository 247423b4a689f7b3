// Buffered files: binary and text reads, writes, seeks, create-unique files
// and the unlink of an open file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "support/temp_dir.h"

namespace {

using platform::File;
using platform::FileMode;
using skimmo_test::TempDir;

class DosFileIo : public ::testing::Test {
 protected:
  // The temporary directory is both the root of D and the working directory, so bare names in the
  // tests open files in it.
  void SetUp() override { platform::dos_init("D=" + tmp.path(), tmp.path()); }
  void TearDown() override { platform::dos_reset(); }
  TempDir tmp;
};

std::string pattern_bytes(size_t n) {
  std::string s(n, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes. Without it, data read 8192
  // bytes away from its place would look right.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

TEST_F(DosFileIo, BinaryReadsInEveryPieceSize) {
  std::string bytes = pattern_bytes(70'000);
  tmp.write("Data.BIN", bytes);
  // 70,000 is a multiple of none of these sizes but 1, so the last piece comes back short: with
  // 20000, three full reads are followed by one of 10,000. A read of 0 ends the loop.
  for (size_t piece : {size_t{1}, size_t{13}, size_t{4096}, size_t{8192}, size_t{20000}}) {
    File* f = platform::file_open("DATA.BIN", FileMode::read);
    ASSERT_NE(f, nullptr);
    std::string got;
    std::string chunk(piece, '\0');
    while (size_t n = platform::file_read(f, chunk.data(), piece)) got.append(chunk, 0, n);
    EXPECT_EQ(got, bytes) << piece;
    EXPECT_EQ(platform::file_tell(f), 70'000);
    // The end of the file gives -1 but is not an error, so file_error stays false.
    EXPECT_EQ(platform::file_getc(f), -1);
    EXPECT_FALSE(platform::file_error(f));
    platform::file_close(f);
  }
}

TEST_F(DosFileIo, SeekTellAndGetc) {
  std::string bytes = pattern_bytes(20'000);
  tmp.write("d.bin", bytes);
  File* f = platform::file_open("d.bin", FileMode::read, 100);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(platform::file_getc(f), static_cast<uint8_t>(bytes[0]));
  ASSERT_TRUE(platform::file_seek(f, 12'345, SEEK_SET));
  EXPECT_EQ(platform::file_getc(f), static_cast<uint8_t>(bytes[12'345]));
  // The getc left the position at 12,346, so two back is 12,344. The step must count from what the
  // caller has taken, not from how far the buffer has read ahead.
  ASSERT_TRUE(platform::file_seek(f, -2, SEEK_CUR));
  EXPECT_EQ(platform::file_tell(f), 12'344);
  EXPECT_EQ(platform::file_getc(f), static_cast<uint8_t>(bytes[12'344]));
  ASSERT_TRUE(platform::file_seek(f, -1, SEEK_END));
  EXPECT_EQ(platform::file_getc(f), static_cast<uint8_t>(bytes.back()));
  EXPECT_EQ(platform::file_getc(f), -1);
  EXPECT_FALSE(platform::file_seek(f, -1, SEEK_SET));
  platform::file_close(f);
}

TEST_F(DosFileIo, TextLinesAsFgets) {
  // The text is split after \x1A because the hex escape would otherwise swallow the "a" of
  // "after".
  tmp.write("cmd.txt",
            "one\r\ntwo\nlong line here\r\n\x1A"
            "after ctrl-z\n");
  File* f = platform::file_open("CMD.TXT", FileMode::read_text);
  ASSERT_NE(f, nullptr);
  char line[8];
  std::vector<std::string> lines;
  while (platform::file_gets(f, line, sizeof line)) lines.emplace_back(line);
  // Text mode drops the carriage returns and ends at the 1A byte. The buffer of 8 takes 7
  // characters and a zero, so the long line comes in two pieces of 7 and its line feed alone.
  EXPECT_EQ(lines, (std::vector<std::string>{"one\n", "two\n", "long li", "ne here", "\n"}));
  platform::file_close(f);
  // The same file read as binary keeps every byte.
  f = platform::file_open("cmd.txt", FileMode::read);
  char all[64] = {};
  EXPECT_EQ(platform::file_read(f, all, sizeof all), 39u);
  platform::file_close(f);
}

TEST_F(DosFileIo, WriteReadWriteAndTruncate) {
  std::string bytes = pattern_bytes(30'000);
  File* f = platform::file_open("NEW.DAT", FileMode::write);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(platform::file_write(f, bytes.data(), bytes.size()), bytes.size());
  EXPECT_EQ(platform::file_tell(f), 30'000);
  platform::file_close(f);
  EXPECT_TRUE(tmp.exists("NEW.DAT"));  // created as typed
  EXPECT_EQ(tmp.read("NEW.DAT"), bytes);

  // The small letters find the existing NEW.DAT, and read_write keeps its contents.
  f = platform::file_open("new.dat", FileMode::read_write);
  ASSERT_NE(f, nullptr);
  char four[4];
  platform::file_read(f, four, 4);
  // The read may have filled the buffer far beyond offset 4, so the write must first go back to
  // the caller's position; no seek by the caller is needed in between.
  platform::file_write(f, "WXYZ", 4);  // at offset 4, after a read
  ASSERT_TRUE(platform::file_seek(f, 0, SEEK_SET));
  char eight[8];
  EXPECT_EQ(platform::file_read(f, eight, 8), 8u);
  EXPECT_EQ(std::string(eight + 4, 4), "WXYZ");
  platform::file_close(f);
  // Overwriting inside the file neither cuts nor lengthens it.
  EXPECT_EQ(tmp.read("NEW.DAT").size(), 30'000u);

  f = platform::file_open("NEW.DAT", FileMode::write);
  platform::file_close(f);
  EXPECT_EQ(tmp.read("NEW.DAT"), "");
  // Reading is refused a write.
  f = platform::file_open("NEW.DAT", FileMode::read);
  // The refused write reports 0 bytes and also sets the error state.
  EXPECT_EQ(platform::file_write(f, "x", 1), 0u);
  EXPECT_TRUE(platform::file_error(f));
  platform::file_close(f);
}

// Small writes gather in the buffer and large ones go straight to the file;
// either way the file holds what was written, where it was written.
TEST_F(DosFileIo, WritesInEveryPieceSizeAndAfterASeek) {
  const std::string bytes = pattern_bytes(100'000);
  for (size_t piece : {size_t{1}, size_t{13}, size_t{8192}, size_t{20000}, size_t{100'000}}) {
    File* f = platform::file_open("PIECES.DAT", FileMode::write);
    ASSERT_NE(f, nullptr);
    // A few bytes first, so that a large piece meets a buffer in use.
    size_t at = 0;
    // The first round writes at most 5 bytes and later rounds a full piece, cut to what is left:
    // for 100,000 that makes 5 and then 99,995.
    for (size_t first = std::min<size_t>(5, piece); at < bytes.size(); first = piece) {
      const size_t n = std::min(first, bytes.size() - at);
      ASSERT_EQ(platform::file_write(f, bytes.data() + at, n), n) << piece;
      at += n;
    }
    // The position counts bytes that may still be waiting in the buffer.
    EXPECT_EQ(platform::file_tell(f), 100'000) << piece;
    // A large overwrite in the middle, then a small one behind it.
    const std::string big(30'000, 'B');
    // Bytes still in the buffer belong at the end of the file; the seek must not carry them along
    // to offset 1000.
    ASSERT_TRUE(platform::file_seek(f, 1000, SEEK_SET));
    EXPECT_EQ(platform::file_write(f, big.data(), big.size()), big.size());
    EXPECT_EQ(platform::file_tell(f), 31'000);
    // This follows the large write without a seek, so it must land at 31,000, right behind the
    // last B.
    EXPECT_EQ(platform::file_write(f, "ab", 2), 2u);
    EXPECT_FALSE(platform::file_error(f));
    platform::file_close(f);
    std::string want = bytes;
    want.replace(1000, big.size(), big);
    want.replace(31'000, 2, "ab");
    EXPECT_EQ(tmp.read("PIECES.DAT"), want) << piece;
  }
}

TEST_F(DosFileIo, OpenRefusals) {
  tmp.mkdir("dir");
  // Nothing writes to this pipe, so an ordinary open for reading would wait on it without end.
  ASSERT_EQ(mkfifo(tmp.file("pipe").c_str(), 0600), 0);
  EXPECT_EQ(platform::file_open("missing.gif", FileMode::read), nullptr);
  EXPECT_EQ(platform::file_open("dir", FileMode::read), nullptr);
  EXPECT_EQ(platform::file_open("pipe", FileMode::read), nullptr);  // never stalls
  // Writing may create a file but not the directory it should stand in.
  EXPECT_EQ(platform::file_open("nodir\\x.dat", FileMode::write), nullptr);
  EXPECT_EQ(platform::file_open("Q:\\x", FileMode::read), nullptr);
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // directory_iterator gives names in no fixed order, so they are sorted for comparison.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(DosFileIo, AnUnnamedFileIsUsableAndNeverSeen) {
  tmp.mkdir("swap");
  File* a = platform::file_create_unnamed(tmp.file("swap"));
  // Two are open in one directory at once, and each must keep its own contents: the write to b may
  // not show up when a is read back.
  File* b = platform::file_create_unnamed(tmp.file("swap"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(names_in(tmp.file("swap")).empty());
  const std::string bytes = pattern_bytes(20'000);
  EXPECT_EQ(platform::file_write(a, bytes.data(), bytes.size()), bytes.size());
  EXPECT_EQ(platform::file_write(b, "other", 5), 5u);
  ASSERT_TRUE(platform::file_seek(a, 0, SEEK_SET));
  std::string back(bytes.size(), '\0');
  EXPECT_EQ(platform::file_read(a, back.data(), back.size()), bytes.size());
  EXPECT_EQ(back, bytes);
  platform::file_close(a);
  platform::file_close(b);
  EXPECT_TRUE(names_in(tmp.file("swap")).empty());
  EXPECT_EQ(platform::file_create_unnamed(tmp.file("missing")), nullptr);
  EXPECT_EQ(platform::file_create_unnamed(""), nullptr);
}

TEST_F(DosFileIo, AWholeReplacementLeavesOnlyTheNewFile) {
  tmp.write("rec/REC.DAT", "old");
  const std::string target = tmp.file("rec/REC.DAT");
  // The staging name is a bare name beside the target. 9 is the length of the text, so its closing
  // zero is not written.
  EXPECT_TRUE(platform::file_replace_whole(target, "REC.DAT.new", "brand new", 9, nullptr));
  EXPECT_EQ(tmp.read("rec/REC.DAT"), "brand new");
  // Neither the old contents nor the staging name may remain after the replacement.
  EXPECT_EQ(names_in(tmp.file("rec")), std::vector<std::string>{"REC.DAT"});
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A first record where there was none.
  EXPECT_TRUE(
      platform::file_replace_whole(tmp.file("rec/FIRST.DAT"), "FIRST.DAT.new", "1", 1, nullptr));
  EXPECT_EQ(tmp.read("rec/FIRST.DAT"), "1");
  // A staging name that a killed run left is no obstacle, and start-up
  // clears it; a directory of that name stays.
  tmp.write("rec/REC.DAT.new", "stale");
  EXPECT_TRUE(platform::file_replace_whole(target, "REC.DAT.new", "again", 5, nullptr));
  EXPECT_EQ(tmp.read("rec/REC.DAT"), "again");
  EXPECT_FALSE(tmp.exists("rec/REC.DAT.new"));
  tmp.write("rec/REC.DAT.new", "stale");
  platform::remove_staging_file(target, "REC.DAT.new");
  EXPECT_FALSE(tmp.exists("rec/REC.DAT.new"));
  // The directory is empty, so a removal that also accepts empty directories would take it and
  // fail the check.
  tmp.mkdir("rec/REC.DAT.new");
  platform::remove_staging_file(target, "REC.DAT.new");
  EXPECT_TRUE(tmp.exists("rec/REC.DAT.new"));
  // A place that takes no file: nothing changes.
  EXPECT_FALSE(
      platform::file_replace_whole(tmp.file("gone/REC.DAT"), "REC.DAT.new", "x", 1, nullptr));
  // A staging name with a path in it would lie outside the target's directory; it is refused and
  // the target keeps its contents.
  EXPECT_FALSE(platform::file_replace_whole(target, "../REC.DAT.new", "x", 1, nullptr));
  EXPECT_EQ(tmp.read("rec/REC.DAT"), "again");
}

}  // namespace
