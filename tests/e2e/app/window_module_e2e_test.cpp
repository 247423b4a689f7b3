// The window host lives in a module of its own: the program does not link
// SDL (the terminal and headless hosts start without it), and the module
// beside it offers the window host's factory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/sdl_module.h"

namespace {

TEST(WindowModule, TheProgramStartsWithoutSdlAndTheModuleOffersTheWindowHost) {
  std::string libraries;
  if (std::FILE* pipe = popen("ldd '" SKIMMO_BINARY "' 2>&1", "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) libraries.append(buffer, n);
    pclose(pipe);
  }
  ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libSDL2"), std::string::npos) << libraries;

  const std::string module = std::string(SKIMMO_BUILD_DIR) + "/" + host::kSdlModuleName;
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_NE(dlsym(handle, host::kSdlFactoryName), nullptr);
  // Only the factory is offered: the module's own helpers stay inside it.
  EXPECT_EQ(dlsym(handle, "_ZN8platform16cp437_to_unicodeEh"), nullptr);
}

}  // namespace
