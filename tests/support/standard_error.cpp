// What a piece of code writes to descriptor 2.
#include "support/standard_error.h"

#include <unistd.h>

#include <cstdio>

namespace testsupport {

std::string standard_error_of(const std::function<void()>& body) {
  std::fflush(stderr);
  std::FILE* capture = std::tmpfile();  // unnamed: nothing is left behind
  if (!capture) return "(no capture)";
  const int saved = dup(2);
  dup2(fileno(capture), 2);
  body();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  std::rewind(capture);
  for (int c; (c = std::fgetc(capture)) != EOF;) text += char(c);
  std::fclose(capture);
  return text;
}

}  // namespace testsupport
