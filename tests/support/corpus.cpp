// Whether the public decoder test suites are there.

#include "support/corpus.h"

#include <dirent.h>

namespace skimmo_test {

bool corpus_present() {
  DIR* d = opendir(SKIMMO_CORPUS_DIR);
  if (!d) return false;
  closedir(d);
  return true;
}

}  // namespace skimmo_test
