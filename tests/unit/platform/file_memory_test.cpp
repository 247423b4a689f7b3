// Memory in an unnamed file: zero-filled, nameless on disk, contents kept
// when its pages are given back, and every mapping gone with a fresh machine.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/program_test.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::ProgramTest;

class FileMemoryTest : public ProgramTest {
 protected:
  std::string dos_dir() const { return platform::host_to_dos(dir_.path()); }
  int entries() const {
    DIR* d = opendir(dir_.path().c_str());
    int n = 0;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
  }
  // The process's resident pages of mapped files, in KB.
  static long resident_file_kb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    while (f && std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "RssFile: %ld", &kb) == 1) break;
    if (f) std::fclose(f);
    return kb;
  }
  skimmo_test::TempDir dir_;
};

TEST_F(FileMemoryTest, ZeroFilledAndNamelessOnDisk) {
  platform::FileMemory m;
  ASSERT_TRUE(platform::file_memory_map(dos_dir(), 3 << 20, &m));
  ASSERT_NE(m.bytes, nullptr);
  EXPECT_EQ(m.size, size_t(3) << 20);
  EXPECT_EQ(m.bytes[0], 0);
  EXPECT_EQ(m.bytes[m.size - 1], 0);
  EXPECT_EQ(entries(), 0);
  m.bytes[12345] = 7;
  platform::file_memory_unmap(&m);
  EXPECT_EQ(m.bytes, nullptr);
  EXPECT_TRUE(platform::file_memory_state.held.empty());
  EXPECT_EQ(entries(), 0);
}

TEST_F(FileMemoryTest, PagesGivenBackLeaveTheProcessAndKeepTheirContents) {
  constexpr size_t kBytes = 16 << 20;
  platform::FileMemory m;
  ASSERT_TRUE(platform::file_memory_map(dos_dir(), kBytes, &m));
  for (size_t i = 0; i < kBytes; ++i) m.bytes[i] = uint8_t(i * 7 + i / 4096);
  const long before = resident_file_kb();
  // Given back in odd pieces, as rows of a picture are.
  for (size_t at = 0; at < kBytes; at += 100003) platform::file_memory_drop(m, at, 100003);
  const long after = resident_file_kb();
  EXPECT_GT(before - after, 12 * 1024) << before << " KB before, " << after << " KB after";
  size_t wrong = 0;
  for (size_t i = 0; i < kBytes; ++i) wrong += m.bytes[i] != uint8_t(i * 7 + i / 4096);
  EXPECT_EQ(wrong, 0u);
  // Past the end and of nothing: no effect.
  platform::file_memory_drop(m, kBytes, 10);
  platform::file_memory_drop(platform::FileMemory{}, 0, 10);
  platform::file_memory_unmap(&m);
}

TEST_F(FileMemoryTest, ADirectoryThatCannotHoldItIsRefused) {
  platform::FileMemory m;
  EXPECT_FALSE(platform::file_memory_map(dos_dir() + "\\missing", 4096, &m));
  EXPECT_FALSE(platform::file_memory_map(dos_dir(), 0, &m));
  // More than any disk holds: the blocks cannot be reserved.
  EXPECT_FALSE(platform::file_memory_map(dos_dir(), size_t(1) << 50, &m));
  EXPECT_EQ(m.bytes, nullptr);
  EXPECT_TRUE(platform::file_memory_state.held.empty());
}

TEST_F(FileMemoryTest, AFreshMachineGivesBackEveryMapping) {
  platform::FileMemory a, b;
  ASSERT_TRUE(platform::file_memory_map(dos_dir(), 8192, &a));
  ASSERT_TRUE(platform::file_memory_map(dos_dir(), 8192, &b));
  EXPECT_EQ(platform::file_memory_state.held.size(), 2u);
  machine({});
  EXPECT_TRUE(platform::file_memory_state.held.empty());
}

}  // namespace
