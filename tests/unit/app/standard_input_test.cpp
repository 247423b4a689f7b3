// The "-" operand's copy of standard input: what it holds, where it lies,
// when it stops, and that it is deleted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/app_internal.h"
#include "support/program_test.h"

namespace {

class StandardInputTest : public skimmo_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    const char* temp = std::getenv("TEMP");
    saved_temp_ = temp ? temp : "";
    had_temp_ = temp != nullptr;
    setenv("TEMP", swap_.path().c_str(), 1);
    saved_stdin_ = dup(STDIN_FILENO);
  }
  void TearDown() override {
    app::delete_standard_input_copy();
    dup2(saved_stdin_, STDIN_FILENO);
    close(saved_stdin_);
    if (had_temp_)
      setenv("TEMP", saved_temp_.c_str(), 1);
    else
      unsetenv("TEMP");
    ProgramTest::TearDown();
  }
  // Standard input becomes a pipe holding `bytes`; its writing end stays
  // open when `keep_open` (a writer that has gone quiet), else it closes.
  void feed(const std::string& bytes, bool keep_open) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);
    if (keep_open)
      writer_ = ends[1];
    else
      close(ends[1]);
  }
  int files_in_swap() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(swap_.path())) ++n;
    return n;
  }
  // What the readers get when they open the copy by its DOS path.
  static std::string read_copy(const std::string& dos_path) {
    std::ifstream in(platform::dos_to_host(dos_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  skimmo_test::TempDir swap_;
  std::string saved_temp_;
  bool had_temp_ = false;
  int saved_stdin_ = -1;
  int writer_ = -1;
};

TEST_F(StandardInputTest, TheCopyHoldsTheInputInTheSwapPlaceAndGoesAtTheEnd) {
  std::string picture(200'000, '\0');
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = char(i * 7 % 251);
  // More than a pipe holds at once: written from a child while it is read.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    size_t done = 0;
    while (done < picture.size()) {
      ssize_t n = write(ends[1], picture.data() + done, picture.size() - done);
      if (n <= 0) _exit(1);
      done += size_t(n);
    }
    _exit(0);
  }
  close(ends[1]);
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
  std::optional<std::string> copy = app::standard_input_copy(app::kStandardInputIdleMs);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(copy);
  // On the swap place's disk, with no name there: a kill leaves nothing.
  struct stat copy_info {
  }, swap_info{};
  ASSERT_EQ(stat(platform::dos_to_host(*copy).c_str(), &copy_info), 0) << *copy;
  ASSERT_EQ(stat(swap_.path().c_str(), &swap_info), 0);
  EXPECT_EQ(copy_info.st_dev, swap_info.st_dev);
  EXPECT_EQ(read_copy(*copy), picture);
  // A second "-" is the same copy; the end of the run closes it.
  EXPECT_EQ(app::standard_input_copy(app::kStandardInputIdleMs), copy);
  EXPECT_EQ(files_in_swap(), 0);
  app::delete_standard_input_copy();
  EXPECT_EQ(files_in_swap(), 0);
  EXPECT_TRUE(app::appState.standardInputCopy.empty());
}

TEST_F(StandardInputTest, ASilentWriterEndsTheCopyWithWhatCame) {
  feed("GIF89a", true);
  std::optional<std::string> copy = app::standard_input_copy(300);
  close(writer_);
  ASSERT_TRUE(copy);
  EXPECT_EQ(read_copy(*copy), "GIF89a");
  EXPECT_NE(err_text().find("skimmo: standard input: nothing more came for 0.3 seconds"),
            std::string::npos)
      << err_text();
}

TEST_F(StandardInputTest, NoSwapPlaceMeansNoCopyAndAMessage) {
  feed("x", false);
  setenv("TEMP", (swap_.path() + "/missing").c_str(), 1);
  EXPECT_FALSE(app::standard_input_copy(300));
  EXPECT_NE(err_text().find("skimmo: standard input: no file for its copy could be made"),
            std::string::npos)
      << err_text();
}

}  // namespace
