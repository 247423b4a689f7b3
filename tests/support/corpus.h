#pragma once
// The public decoder test suites beside the repository (../shared/corpus).
// A user's clone has none, so the tests that read them skip without it.

#include <gtest/gtest.h>

namespace skimmo_test {

// Whether the corpus folder is there.
bool corpus_present();

}  // namespace skimmo_test

// Skips the running test when the corpus is absent.
#define SKIP_WITHOUT_CORPUS() \
  if (!skimmo_test::corpus_present()) GTEST_SKIP() << "no corpus at " SKIMMO_CORPUS_DIR
