// The real binary on the headless host: the delete confirmation answers only
// the user's own keys and clicks.
#include <gtest/gtest.h>

#include "support/runner.h"
#include "support/temp_dir.h"

namespace {

using skimmo_test::RunResult;

class ConfirmE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.gif", "b.gif"}) dir.write(name, "not really an image");
  }
  RunResult run(const std::string& input) {
    return skimmo_test::run_skimmo({.input = input, .cwd = dir.path()});
  }
  skimmo_test::TempDir dir;
};

TEST_F(ConfirmE2e, ClicksPickOnlyTheButtonTheyHit) {
  struct Case {
    const char* answer;  // after a.gif is marked and the menu ends
    bool deleted;
  };
  const Case cases[] = {
      // A right click does nothing: no modes menu, no Tab that turns the answer to Yes.
      {"rclick:40,12 Esc Enter", false},
      {"rclick:40,12 Enter", false},
      // A left click on a button answers with it; elsewhere it does nothing.
      {"click:33,12", true},
      {"click:31,12", true},
      {"click:44,12", false},
      {"click:40,12 click:40,11 'n'", false},
      {"click:40,12 'y'", true},
      // The keys still work as ever.
      {"Tab Enter", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    dir.write("a.gif", "not really an image");
    RunResult r = run(std::string("Down Del Esc ") + c.answer);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(!dir.exists("a.gif"), c.deleted);
    EXPECT_TRUE(dir.exists("b.gif"));
    for (const auto& d : r.dumps) EXPECT_FALSE(d.text.find(" Modes ") != std::string::npos);
  }
}

}  // namespace
