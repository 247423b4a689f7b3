// System libraries loaded by their SONAME when first needed: found, or
// refused with the loader's reason, and told once when they cannot serve.
#include "platform/library.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <optional>
#include <string>

#include "support/standard_error.h"

// Declared only so that a table can name a function no library has; it is
// never called, and nothing defines it.
extern "C" int skimmo_no_such_function(int);

namespace {

using testsupport::standard_error_of;

constexpr const char* kNoSuchLibrary = "libskimmo-no-such-library.so.0";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Library, OpensBySonameAndFindsItsFunctions) {
  std::string why;
  std::optional<platform::Library> library = platform::library_open(SKIMMO_LIBHEIF_SONAME, &why);
  ASSERT_TRUE(library) << why;
  decltype(&heif_get_version) get_version = nullptr;
  ASSERT_TRUE(platform::library_function(*library, "heif_get_version", &get_version, &why)) << why;
  // The very library the tests link with, not a second copy.
  EXPECT_STREQ(get_version(), heif_get_version());
  EXPECT_EQ(reinterpret_cast<void*>(get_version), reinterpret_cast<void*>(&heif_get_version));

  decltype(&skimmo_no_such_function) missing = nullptr;
  EXPECT_FALSE(platform::library_function(*library, "skimmo_no_such_function", &missing, &why));
  EXPECT_EQ(missing, nullptr);
  EXPECT_TRUE(contains(why, "skimmo_no_such_function")) << why;
  platform::library_close(*library);
  EXPECT_EQ(library->handle, nullptr);
}

TEST(Library, RefusesWhatCannotBeLoadedWithTheLoadersReason) {
  struct Case {
    const char* soname;
    const char* why;  // part of the reason given
  } cases[] = {
      {kNoSuchLibrary, kNoSuchLibrary},
      // A path is no SONAME: the loader is never asked to look there.
      {"/usr/lib/libheif.so.1", "not a library name"},
      {"./libheif.so.1", "not a library name"},
      {"", "not a library name"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(platform::library_open(c.soname, &why)) << c.soname;
    EXPECT_TRUE(contains(why, c.why)) << c.soname << ": " << why;
  }
  std::string why;
  // A library that is not open has no symbols.
  platform::Library closed;
  EXPECT_EQ(platform::library_symbol(closed, "heif_get_version", &why), nullptr);
  EXPECT_FALSE(why.empty());
  platform::library_close(closed);
}

#define FOUND_FUNCTIONS(F) F(heif_get_version) F(heif_get_version_number)
struct FoundFunctions {
  SKIMMO_LIBRARY_TABLE(FOUND_FUNCTIONS)
};
#undef FOUND_FUNCTIONS
#define PARTLY_FOUND_FUNCTIONS(F) F(heif_get_version) F(skimmo_no_such_function)
struct PartlyFoundFunctions {
  SKIMMO_LIBRARY_TABLE(PARTLY_FOUND_FUNCTIONS)
};
#undef PARTLY_FOUND_FUNCTIONS

TEST(LazyLibrary, LoadsAtTheFirstCallAndKeepsTheTable) {
  platform::LazyLibrary<FoundFunctions> library(SKIMMO_LIBHEIF_SONAME);
  const FoundFunctions* first = nullptr;
  const FoundFunctions* second = nullptr;
  const std::string told = standard_error_of([&] {
    first = library.functions();
    second = library.functions();
  });
  EXPECT_EQ(told, "");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->heif_get_version_number(), heif_get_version_number());
  EXPECT_STREQ(first->heif_get_version(), heif_get_version());
}

TEST(LazyLibrary, AMissingLibraryOrFunctionGivesNoTableAndIsToldOnce) {
  platform::LazyLibrary<FoundFunctions> absent(kNoSuchLibrary);
  std::string told = standard_error_of([&] {
    EXPECT_EQ(absent.functions(), nullptr);
    EXPECT_EQ(absent.functions(), nullptr);
  });
  const std::string line = std::string("skimmo: ") + kNoSuchLibrary + " not loaded: ";
  EXPECT_EQ(told.rfind(line, 0), 0u) << told;
  EXPECT_TRUE(contains(told, "cannot open shared object file")) << told;
  EXPECT_EQ(told.find(line, 1), std::string::npos) << "told once: " << told;
  EXPECT_EQ(told.back(), '\n');

  // The library is there, one of the functions is not: no half table.
  platform::LazyLibrary<PartlyFoundFunctions> partly(SKIMMO_LIBHEIF_SONAME);
  told = standard_error_of([&] {
    EXPECT_EQ(partly.functions(), nullptr);
    EXPECT_EQ(partly.functions(), nullptr);
  });
  const std::string partly_line = std::string("skimmo: ") + SKIMMO_LIBHEIF_SONAME + " not loaded: ";
  EXPECT_EQ(told.rfind(partly_line, 0), 0u) << told;
  EXPECT_TRUE(contains(told, "undefined symbol: skimmo_no_such_function")) << told;
  EXPECT_EQ(told.find(partly_line, 1), std::string::npos) << "told once: " << told;
}

}  // namespace
