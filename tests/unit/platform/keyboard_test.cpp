// Long work's look for an interruption: a raised Ctrl-Break or signal, and
// a Ctrl-C typed meanwhile while break checking is on for every call.
#include <gtest/gtest.h>

#include "support/program_test.h"

namespace {

using skimmo_test::ProgramTest;

int breaks = 0;
void count_break() {
  ++breaks;
}

class InterruptPollTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    breaks = 0;
    platform::install_break_handler(count_break);
  }
  // The poll looks at the host's input again at once.
  static void poll_now() {
    platform::process_state.last_interrupt_poll_ms = 0;
    platform::poll_interrupt();
  }
};

TEST_F(InterruptPollTest, ARaisedBreakEndsTheWorkWhenCheckingEveryCall) {
  platform::set_break_checking(true);
  platform::poll_interrupt();
  EXPECT_EQ(breaks, 0);
  platform::raise_break();  // as a signal handler does
  platform::poll_interrupt();
  EXPECT_EQ(breaks, 1);
  platform::poll_interrupt();
  EXPECT_EQ(breaks, 1);  // taken once
}

TEST_F(InterruptPollTest, ATypedCtrlCIsTakenAsBreakAndOtherKeysStay) {
  platform::set_break_checking(true);
  platform::bios_stuff_key(0x1C0D);  // Enter
  platform::bios_stuff_key(0x2E03);  // Ctrl-C
  platform::bios_stuff_key(0x3920);  // Space
  poll_now();
  EXPECT_EQ(breaks, 1);
  ASSERT_EQ(platform::keyboard_state.count, 2);
  EXPECT_EQ(platform::bios_read_key(), 0x1C0D);
  EXPECT_EQ(platform::bios_read_key(), 0x3920);
}

TEST_F(InterruptPollTest, WithoutCheckingOnEveryCallNothingIsTaken) {
  platform::set_break_checking(false);
  platform::bios_stuff_key(0x2E03);
  platform::raise_break();
  poll_now();
  EXPECT_EQ(breaks, 0);
  EXPECT_EQ(platform::keyboard_state.count, 1);
}

}  // namespace
