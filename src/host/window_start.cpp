// The window host's quick start: the quick window shows the screens until
// the window host is needed, then the window host serves in the same window.
#include "host/window_start.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "host/common/stream_text.h"

namespace host {

namespace {

// How long the quick window serves at most before the program's first
// wait for a key: a long first task (a big picture being decoded) gets the
// window host's keys, Ctrl-Break among them, within this much of the start.
constexpr int64_t kQuickServesMs = 100;

int64_t wall_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class QuickStartHost final : public platform::Host {
 public:
  QuickStartHost(std::unique_ptr<QuickWindow> window, WindowAdopter adopt)
      : window_(std::move(window)), adopt_(std::move(adopt)), opened_ms_(wall_ms()) {}
  ~QuickStartHost() override {
    // The window host lets go of the window first; the quick window's
    // connection, its creator, then destroys it.
    host_.reset();
    window_.reset();
  }

  void present(const platform::ScreenView& view) override {
    if (host_) {
      host_->present(view);
      return;
    }
    if (taken_) return;
    if (shown_any_ && view.serial == shown_serial_) return;
    window_->present(view);
    shown_any_ = true;
    shown_serial_ = view.serial;
  }

  platform::PollResult poll_input(platform::InputTarget& target, bool looking_for_key,
                                  bool blocking) override {
    // The close request comes to the window's creator whoever draws it.
    if (window_->pump()) target.close_request();
    if (!taken_ && wall_ms() - opened_ms_ >= kQuickServesMs) take_over();
    if (host_) return host_->poll_input(target, looking_for_key, blocking);
    // No window host could be had: the window shows, but no key can come.
    if (taken_ && blocking) return platform::PollResult::unattended;
    return platform::PollResult::ok;
  }

  int64_t clock_ms() override { return wall_ms(); }
  void sleep_ms(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  void yield_tick() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
  bool monitor_settles() const override { return false; }  // as the window host: a new mode at once

  void set_title(std::string_view utf8) override {
    if (host_)
      host_->set_title(utf8);
    else if (!taken_)
      window_->set_title(utf8);
  }
  void bell() override {
    take_over();
    if (host_) host_->bell();
  }
  void input_wait_begins(const platform::ScreenView& view) override {
    // The screen the wait is for shows at once; the window host is loaded
    // behind it and takes the keys.
    present(view);
    take_over();
    if (host_) host_->input_wait_begins(view);
  }
  void console_copy(platform::ConsoleStream stream, std::string_view text) override {
    if (host_) {
      host_->console_copy(stream, text);
      return;
    }
    std::FILE* f = stream == platform::ConsoleStream::out ? stdout : stderr;
    const std::string plain = stream_text(text);
    std::fwrite(plain.data(), 1, plain.size(), f);
    std::fflush(f);
  }
  void finish(const platform::ScreenView& view, int status) override {
    take_over();
    if (host_) host_->finish(view, status);
  }

 private:
  void take_over() {
    if (taken_) return;
    taken_ = true;
    const unsigned long xwindow = window_->hand_over();
    if (platform::Host* made = adopt_(xwindow)) {
      host_.reset(made);
      return;
    }
    std::fputs("skimmo: the window host cannot take the window: its keys cannot be read\n", stderr);
  }

  std::unique_ptr<QuickWindow> window_;
  WindowAdopter adopt_;
  std::unique_ptr<platform::Host> host_;  // the window host, once it has taken over
  int64_t opened_ms_;
  bool taken_ = false;  // the window host was asked to take the window (made or not)
  bool shown_any_ = false;
  uint32_t shown_serial_ = 0;
};

}  // namespace

std::unique_ptr<platform::Host> start_in_quick_window(std::unique_ptr<QuickWindow> window,
                                                      WindowAdopter adopt) {
  return std::make_unique<QuickStartHost>(std::move(window), std::move(adopt));
}

}  // namespace host
