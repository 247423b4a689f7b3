// libheif and libjxl are not linked with the program: their readers load
// them the first time a file of theirs is read. A run that reads neither
// kind never maps them; a library that cannot be loaded makes its files
// ones of no standard type, told once on standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/heif_writer.h"
#include "support/jpeg_codec.h"
#include "support/jxl_writer.h"
#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::RunOptions;
using skimmo_test::RunResult;
using skimmo_test::TempDir;
using testsupport::Bytes;

// The codecs and helpers the two libraries pull in, by the start of their
// file names.
const char* const kTheirDependencies[] = {"libde265.so", "libx265.so", "libaom.so",
                                          "libdav1d.so", "libhwy.so",  "libbrotli"};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string output_of(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

// The libraries the dynamic loader reports mapping (LD_DEBUG=files): those
// the program needs at its start and those loaded while it runs.
std::set<std::string> libraries_mapped(const std::string& loader_report) {
  std::set<std::string> names;
  std::istringstream lines(loader_report);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("file=");
    if (at == std::string::npos) continue;
    const size_t end = line.find_first_of(" [", at);
    names.insert(line.substr(at + 5, end - at - 5));
  }
  return names;
}

bool maps_a_dependency(const std::set<std::string>& names) {
  for (const std::string& name : names)
    for (const char* dependency : kTheirDependencies)
      if (name.rfind(dependency, 0) == 0) return true;
  return false;
}

Bytes small_jpeg() {
  return testsupport::encode_jpeg(testsupport::test_picture(64, 48, 3));
}

// The program shows `files` (written into a fresh folder) in turn, with
// `env` set, then leaves from the file menu.
RunResult show(const std::vector<std::pair<std::string, Bytes>>& files,
               const std::map<std::string, std::string>& env) {
  TempDir dir;
  RunOptions o;
  for (const auto& [name, bytes] : files) {
    dir.write(name, std::string(bytes.begin(), bytes.end()));
    o.args.push_back(dir.file(name));
  }
  o.cwd = dir.path();
  o.env = env;
  o.input = "Esc Esc Esc Esc Esc Esc";
  return skimmo_test::run_skimmo(o);
}

TEST(LazyLibraries, TheProgramNeedsNeitherLibraryNorWhatTheyPullIn) {
  const std::string needed = output_of("readelf -d '" SKIMMO_BINARY "'");
  ASSERT_TRUE(contains(needed, "(NEEDED)")) << needed;
  EXPECT_FALSE(contains(needed, "[" SKIMMO_LIBHEIF_SONAME "]")) << needed;
  EXPECT_FALSE(contains(needed, "[" SKIMMO_LIBJXL_SONAME "]")) << needed;
  // Nor through the libraries it does need.
  const std::string closure = output_of("ldd '" SKIMMO_BINARY "'");
  ASSERT_TRUE(contains(closure, "libc.so")) << closure;
  EXPECT_FALSE(contains(closure, SKIMMO_LIBHEIF_SONAME)) << closure;
  EXPECT_FALSE(contains(closure, SKIMMO_LIBJXL_SONAME)) << closure;
  for (const char* dependency : kTheirDependencies)
    EXPECT_FALSE(contains(closure, dependency)) << closure;
}

TEST(LazyLibraries, EachIsMappedOnlyByARunThatReadsItsFiles) {
  const std::map<std::string, std::string> report = {{"LD_DEBUG", "files"}};
  struct Case {
    const char* name;
    Bytes file;
    bool heif;  // libheif is mapped
    bool jxl;   // libjxl is mapped
  } cases[] = {
      {"photo.jpg", small_jpeg(), false, false},
      {"photo.heic", testsupport::small_heif(false), true, false},
      {"photo.avif", testsupport::small_heif(true), true, false},
      {"photo.jxl", testsupport::small_jxl(), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    const RunResult r = show({{c.name, c.file}}, report);
    EXPECT_EQ(r.status, 0);
    bool shown = false;
    for (const skimmo_test::Dump& d : r.dumps) shown |= d.graphics;
    EXPECT_TRUE(shown) << "the picture is shown";
    const std::set<std::string> mapped = libraries_mapped(r.err);
    ASSERT_TRUE(mapped.count("libc.so.6")) << r.err.substr(0, 2000);
    EXPECT_EQ(mapped.count(SKIMMO_LIBHEIF_SONAME), size_t(c.heif));
    EXPECT_EQ(mapped.count(SKIMMO_LIBJXL_SONAME), size_t(c.jxl));
    EXPECT_EQ(maps_a_dependency(mapped), c.heif || c.jxl);
  }
}

TEST(LazyLibraries, ALibraryThatCannotServeIsToldOnceAndItsFilesAreNotOfStandardType) {
  // Found first where LD_LIBRARY_PATH points: a shared object without the
  // library's functions (one of the tests' display drivers) as libheif,
  // and a file that is no shared object at all as libjxl.
  TempDir libraries;
  std::ifstream driver(std::string(SKIMMO_TEST_DRIVERS_DIR) + "/probe.so", std::ios::binary);
  libraries.write(SKIMMO_LIBHEIF_SONAME, std::string(std::istreambuf_iterator<char>(driver), {}));
  libraries.write(SKIMMO_LIBJXL_SONAME, "not a library\n");
  const RunResult r = show({{"a.heic", testsupport::small_heif(false)},
                            {"b.avif", testsupport::small_heif(true)},
                            {"c.jxl", testsupport::small_jxl()},
                            {"d.jxl", testsupport::small_jxl()},
                            {"e.jpg", small_jpeg()}},
                           {{"LD_LIBRARY_PATH", libraries.path()}});
  EXPECT_EQ(r.status, 0) << r.err;
  int not_standard = 0, shown = 0;
  for (const skimmo_test::Dump& d : r.dumps) {
    not_standard += !d.graphics && contains(d.text, "File is not of standard type");
    shown += d.graphics;
  }
  EXPECT_EQ(not_standard, 4);
  EXPECT_EQ(shown, 1) << "the JPEG is shown";
  const std::string heif_line = "skimmo: " SKIMMO_LIBHEIF_SONAME " not loaded: ";
  const std::string jxl_line = "skimmo: " SKIMMO_LIBJXL_SONAME " not loaded: ";
  const size_t heif_at = r.err.find(heif_line);
  const size_t jxl_at = r.err.find(jxl_line);
  ASSERT_NE(heif_at, std::string::npos) << r.err;
  ASSERT_NE(jxl_at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(heif_line, heif_at + 1), std::string::npos) << "told once: " << r.err;
  EXPECT_EQ(r.err.find(jxl_line, jxl_at + 1), std::string::npos) << "told once: " << r.err;
  EXPECT_TRUE(contains(r.err.substr(heif_at, r.err.find('\n', heif_at) - heif_at),
                       "undefined symbol: heif_"))
      << r.err;
  EXPECT_TRUE(contains(r.err, libraries.file(SKIMMO_LIBJXL_SONAME))) << r.err;
}

}  // namespace
