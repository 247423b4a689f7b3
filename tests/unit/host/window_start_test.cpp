// The window host's quick start: the quick window shows the screens until
// the window host is needed, the window host then serves in the same
// window, and the close request reaches the run whoever draws.
#include "host/window_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/standard_error.h"

namespace {

// An arbitrary id that the fake hand_over() returns. Finding it in adopted_ shows that the id
// given up is the one the adopting callback received.
constexpr unsigned long kWindow = 0x2A00007;

// What the quick window was asked, and a close request to give.
struct QuickLog {
  std::vector<uint32_t> presented;  // serials drawn
  std::vector<std::string> titles;
  int handed_over = 0;
  // Set by a test and cleared by the fake's pump(), so each setting stands for one close request.
  bool close_pending = false;
  bool destroyed = false;
};

class FakeQuickWindow final : public host::QuickWindow {
 public:
  explicit FakeQuickWindow(QuickLog& log) : log_(log) {}
  ~FakeQuickWindow() override { log_.destroyed = true; }
  void present(const platform::ScreenView& view) override { log_.presented.push_back(view.serial); }
  // Reports the request and clears it in one step, so later polls don't count the same close
  // again.
  bool pump() override { return std::exchange(log_.close_pending, false); }
  void set_title(std::string_view utf8) override { log_.titles.emplace_back(utf8); }
  unsigned long hand_over() override {
    ++log_.handed_over;
    return kWindow;
  }

 private:
  // Belongs to the fixture and outlives this window, whose destructor still writes to it.
  QuickLog& log_;
};

// What the window host was asked once it took over.
struct HostLog {
  std::vector<std::string> calls;
  // Stays false both when the window host is never destroyed and when the quick window goes first,
  // so only the right order passes.
  bool quick_window_alive_at_destruction = false;
};

class FakeWindowHost final : public platform::Host {
 public:
  FakeWindowHost(HostLog& log, const QuickLog& quick) : log_(log), quick_(quick) {}
  ~FakeWindowHost() override { log_.quick_window_alive_at_destruction = !quick_.destroyed; }
  void present(const platform::ScreenView& v) override {
    log_.calls.push_back("present " + std::to_string(v.serial));
  }
  platform::PollResult poll_input(platform::InputTarget& target, bool, bool) override {
    log_.calls.push_back("poll");
    // Every poll that reaches this fake delivers one key, so the number of keys in the target is
    // the number of polls passed on to it.
    target.key(0x011B);
    return platform::PollResult::ok;
  }
  int64_t clock_ms() override { return 0; }
  void sleep_ms(int) override {}
  void bell() override { log_.calls.push_back("bell"); }
  void set_title(std::string_view t) override { log_.calls.push_back("title " + std::string(t)); }
  void input_wait_begins(const platform::ScreenView& v) override {
    log_.calls.push_back("wait " + std::to_string(v.serial));
  }
  void console_copy(platform::ConsoleStream, std::string_view t) override {
    log_.calls.push_back("console " + std::string(t));
  }
  void finish(const platform::ScreenView&, int status) override {
    log_.calls.push_back("finish " + std::to_string(status));
  }

 private:
  HostLog& log_;
  const QuickLog& quick_;
};

struct Target final : platform::InputTarget {
  std::vector<uint16_t> keys;
  int closes = 0;
  void key(uint16_t w) override { keys.push_back(w); }
  void mouse_move(int, int) override {}
  void mouse_buttons(uint8_t) override {}
  void click(uint8_t, int, int) override {}
  void interrupt() override {}
  void close_request() override { ++closes; }
};

platform::ScreenView view(uint32_t serial) {
  platform::ScreenView v;
  v.serial = serial;
  return v;
}

class QuickStart : public ::testing::Test {
 protected:
  // A quick start whose window host is made (or, with `can_adopt` false,
  // cannot be); `adopted` counts the calls and the window they named.
  std::unique_ptr<platform::Host> start(bool can_adopt = true) {
    // The callback captures the fixture and both fakes keep references to its logs, so the
    // returned host must be destroyed before the fixture, as a local of the test body is.
    return host::start_in_quick_window(std::make_unique<FakeQuickWindow>(quick_),
                                       [this, can_adopt](unsigned long xwindow) -> platform::Host* {
                                         // Recorded before the outcome is chosen, so a refused
                                         // take-over is counted too.
                                         adopted_.push_back(xwindow);
                                         return can_adopt ? new FakeWindowHost(host_, quick_)
                                                          : nullptr;
                                       });
  }
  QuickLog quick_;
  HostLog host_;
  std::vector<unsigned long> adopted_;
};

TEST_F(QuickStart, TheQuickWindowShowsTheScreensUntilTheFirstWaitForAKey) {
  auto h = start();
  Target target;
  h->set_title("SKIMMO - a.gif (2 \xC3\x97 2)");
  h->present(view(1));
  h->present(view(1));  // the same screen is not drawn again
  h->present(view(2));
  EXPECT_EQ(h->poll_input(target, false, false), platform::PollResult::ok);
  // The fake window host would have sent a key, so an empty list shows that this poll was answered
  // without it.
  EXPECT_TRUE(target.keys.empty());
  EXPECT_EQ(quick_.presented, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(quick_.titles, (std::vector<std::string>{"SKIMMO - a.gif (2 \xC3\x97 2)"}));
  EXPECT_TRUE(adopted_.empty()) << "the window host is not loaded before it is needed";

  // The wait's screen shows at once in the quick window; the window host
  // then takes the same window and the wait is its.
  h->input_wait_begins(view(3));
  EXPECT_EQ(quick_.presented, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(quick_.handed_over, 1);
  EXPECT_EQ(adopted_, (std::vector<unsigned long>{kWindow}));
  // Screens 1 and 2 and the earlier title are not replayed to the window host. Screen 3 reaches it
  // as the wait itself, with no separate present.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"wait 3"}));

  h->present(view(4));
  h->set_title("SKIMMO");
  h->bell();
  EXPECT_EQ(h->poll_input(target, true, true), platform::PollResult::ok);
  EXPECT_EQ(target.keys, (std::vector<uint16_t>{0x011B}));
  EXPECT_EQ(quick_.presented.size(), 3u) << "the quick window draws no more";
  EXPECT_EQ(host_.calls,
            (std::vector<std::string>{"wait 3", "present 4", "title SKIMMO", "bell", "poll"}));
  h->input_wait_begins(view(5));
  EXPECT_EQ(adopted_.size(), 1u) << "the window is taken once";

  // The window host lets go of the window before the quick window's
  // connection destroys it.
  h.reset();
  EXPECT_TRUE(host_.quick_window_alive_at_destruction);
  EXPECT_TRUE(quick_.destroyed);
}

TEST_F(QuickStart, TheCloseRequestReachesTheRunBeforeAndAfterTheTakeOver) {
  auto h = start();
  Target target;
  quick_.close_pending = true;
  h->poll_input(target, false, false);
  EXPECT_EQ(target.closes, 1);
  h->input_wait_begins(view(1));
  // The first request was used up by pump(), so it is set again. The fake window host never calls
  // close_request(), so a second count can only come through the quick window, which must still be
  // pumped after the hand-over.
  quick_.close_pending = true;
  h->poll_input(target, true, true);
  EXPECT_EQ(target.closes, 2) << "the request comes to the window's creator";
}

TEST_F(QuickStart, ALongFirstTaskGetsTheWindowHostsKeysWithinMoments) {
  auto h = start();
  Target target;
  h->poll_input(target, false, false);
  EXPECT_TRUE(adopted_.empty());
  // Real time has to pass here. No wait, bell or finish asks for the window host, so elapsed time
  // alone must make the next poll take over. The delay has to stay below 150 ms for this test, yet
  // be long enough that the poll right after the start doesn't reach it.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  h->poll_input(target, false, false);
  EXPECT_EQ(adopted_.size(), 1u);
  // The poll that triggers the take-over is also passed on, so its key arrives at once instead of
  // one poll later.
  EXPECT_EQ(target.keys, (std::vector<uint16_t>{0x011B}));
}

TEST_F(QuickStart, TheBellAndTheEndAreTheWindowHosts) {
  {
    auto h = start();
    h->bell();
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"bell"}));
  }
  // The inner scope has already destroyed the first host, whose destructors write to these logs.
  // Clearing them sooner would leave destroyed set for the second run.
  host_.calls.clear();
  adopted_.clear();
  quick_ = {};
  auto h = start();
  h->present(view(1));
  // No wait came before, so finish() itself brings in the window host. The screen drawn earlier is
  // not presented to it again.
  h->finish(view(1), 3);
  EXPECT_EQ(adopted_.size(), 1u);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"finish 3"}));
}

TEST_F(QuickStart, ConsoleTextGoesToTheProcessStreamsBeforeTheTakeOver) {
  auto h = start();
  const std::string err = testsupport::standard_error_of(
      [&] { h->console_copy(platform::ConsoleStream::err, "Error opening file.\n\r"); });
  // The carriage return is dropped on the way to the process stream, while the newline stays.
  EXPECT_EQ(err, "Error opening file.\n");
  h->input_wait_begins(view(1));
  h->console_copy(platform::ConsoleStream::err, "x");
  // The wait is logged first, so the console text is the last call, not the only one.
  EXPECT_EQ(host_.calls.back(), "console x");
}

TEST_F(QuickStart, AWindowHostThatCannotTakeTheWindowEndsAWaitInsteadOfHanging) {
  auto h = start(false);
  Target target;
  std::string err = testsupport::standard_error_of([&] { h->input_wait_begins(view(1)); });
  EXPECT_NE(err.find("skimmo: the window host cannot take the window"), std::string::npos) << err;
  EXPECT_EQ(h->poll_input(target, false, false), platform::PollResult::ok);
  // With both flags set the poll answers unattended, where the same poll with both clear still
  // answers ok. That result is what lets a waiting caller stop.
  EXPECT_EQ(h->poll_input(target, true, true), platform::PollResult::unattended);
  h->present(view(2));
  // Serial 1 was drawn by the wait before the hand-over. Serial 2 appears nowhere, since the quick
  // window has given up its window and no host took it.
  EXPECT_EQ(quick_.presented, (std::vector<uint32_t>{1})) << "the window was handed over";
  err = testsupport::standard_error_of([&] { h->finish(view(2), 0); });
  EXPECT_EQ(err, "") << "said once";
}

}  // namespace
