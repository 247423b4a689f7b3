// The fuzz targets' program set-up: the one reset, the run, the work folder.
#include "fuzz_common.h"

#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "app/app.h"
#include "decode/decode.h"
#include "display/display.h"
#include "host/headless/headless_host.h"
#include "host/headless/script.h"
#include "platform/platform.h"
#include "store/store.h"
#include "support/bmp_writer.h"
#include "support/gif_writer.h"

namespace fuzz {

namespace {

// Thrown by the run's ending of the process.
struct Ended {
  int status;
};

// In place of every screen of the decoder targets: each image shown is read
// back from the store.
class ReadingSink final : public decode::ReaderSink {
 public:
  void show(int16_t, const uint8_t*, int16_t, uint8_t* rows) override {
    for (int16_t row = 0; row < image::imageInfo.height; ++row) store::get_row(row, rows);
  }
  // Animations are composed frame by frame, one pass of them.
  bool plays_animations() const override { return true; }
};
ReadingSink reading_sink;

constexpr int64_t kClockStartMs = int64_t{1'700'000'000} * 1000;

// The headless host with a user who, once enough virtual time has passed,
// presses ESC once, and after as long again gives up waiting for the program
// (the run ends as a used-up script ends it).
class UserHost final : public platform::Host {
 public:
  UserHost(std::vector<host::ScriptEvent> events, int64_t gives_up_ms, int prompts)
      : inner_(std::move(events), kClockStartMs, "", tracing()),
        gives_up_ms_(gives_up_ms),
        prompts_left_(prompts) {}

  void present(const platform::ScreenView& view) override { inner_.present(view); }
  platform::PollResult poll_input(platform::InputTarget& target, bool looking_for_key,
                                  bool blocking) override {
    if (gives_up_ms_ > 0) {
      int64_t elapsed = inner_.clock_ms() - kClockStartMs;
      if (elapsed >= 2 * gives_up_ms_) return platform::PollResult::exhausted;
      if (elapsed >= gives_up_ms_ && !pressed_) {
        pressed_ = true;
        target.key(0x011B);
        return platform::PollResult::ok;
      }
    }
    if (blocking && looking_for_key && inner_.events_left() == 0 && prompts_left_ > 0) {
      --prompts_left_;
      target.key(0x3920);  // Space
      return platform::PollResult::ok;
    }
    return inner_.poll_input(target, looking_for_key, blocking);
  }
  int64_t clock_ms() override { return inner_.clock_ms(); }
  void sleep_ms(int ms) override { inner_.sleep_ms(ms); }
  void console_copy(platform::ConsoleStream stream, std::string_view text) override {
    inner_.console_copy(stream, text);
  }
  void finish(const platform::ScreenView& view, int status) override {
    inner_.finish(view, status);
  }

 private:
  host::HeadlessHost inner_;
  int64_t gives_up_ms_;
  int prompts_left_;
  bool pressed_ = false;
};

// The host of the input in progress (one at a time).
std::unique_ptr<platform::Host> current_host;

// The fault signals' handlers as the process started with them (the
// sanitizers' own); the program's exit routine replaces them, and every run
// puts them back.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct SavedHandlers {
  bool saved = false;
  struct sigaction actions[std::size(kFaultSignals)] = {};
  stack_t stack = {};
};
SavedHandlers saved_handlers;

void save_fault_handlers() {
  if (saved_handlers.saved) return;
  saved_handlers.saved = true;
  for (size_t i = 0; i < std::size(kFaultSignals); ++i)
    sigaction(kFaultSignals[i], nullptr, &saved_handlers.actions[i]);
  sigaltstack(nullptr, &saved_handlers.stack);
}

void restore_fault_handlers() {
  for (size_t i = 0; i < std::size(kFaultSignals); ++i)
    sigaction(kFaultSignals[i], &saved_handlers.actions[i], nullptr);
  if (!(saved_handlers.stack.ss_flags & SS_DISABLE)) sigaltstack(&saved_handlers.stack, nullptr);
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

void remove_tree(const std::string& path) {
  nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string make_work_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/skimmo-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("skimmo fuzz: cannot make the work folder");
    std::abort();
  }
  std::atexit([] { remove_tree(work_dir()); });
  return pattern;
}

void make_parents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
}

std::string_view as_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<uint8_t> small_gif(int width, int height) {
  testsupport::GifFile file;
  file.screenWidth = width;
  file.screenHeight = height;
  for (int i = 0; i < 16; ++i)
    file.globalPalette.insert(file.globalPalette.end(),
                              {uint8_t(i * 16), uint8_t(255 - i * 16), 128});
  testsupport::GifImage image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.pixels.push_back(static_cast<uint8_t>((x + y) % 16));
  file.images.push_back(image);
  return testsupport::encode_gif(file);
}

std::vector<uint8_t> small_bmp(int width, int height) {
  testsupport::BmpImage image;
  image.width = width;
  image.height = height;
  for (int i = 0; i < 256; ++i)
    image.palette.insert(image.palette.end(), {uint8_t(i), 0, uint8_t(255 - i)});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.pixels.push_back(static_cast<uint8_t>(x * y));
  return testsupport::encode_bmp(image);
}

}  // namespace

// The program's console output and the end of each run are written to the
// process's streams too.
bool tracing() {
  return std::getenv("SKIMMO_FUZZ_TRACE") != nullptr;
}

platform::MachineProfile Start::default_profile() {
  platform::MachineProfile profile;
  profile.conv_cap = 64 << 20;  // no input may take more than this of the heap
  profile.xms_bytes = 0;        // nor spill into XMS or EMS
  profile.ems_bytes = 0;
  return profile;
}

const std::string& work_dir() {
  // Never destroyed: the exit handler that removes the folder runs after
  // the static objects' destructors.
  static const std::string& dir = *new std::string(make_work_dir());
  return dir;
}

void clear_work_dir() {
  remove_tree(work_dir());
  mkdir(work_dir().c_str(), 0700);
}

void write_file(const std::string& name, std::string_view bytes) {
  std::string path = work_dir() + "/" + name;
  make_parents(path);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::abort();
  }
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void write_picture_tree() {
  clear_work_dir();
  write_file("SMALL.GIF", as_text(small_gif(40, 30)));
  write_file("wide.gif", as_text(small_gif(700, 20)));
  write_file("Colours.bmp", as_text(small_bmp(33, 17)));
  write_file("broken.jpg", "\xFF\xD8\xFF\xE0 not really a JPEG");
  write_file("Pictures/INNER.GIF", as_text(small_gif(16, 16)));
  write_file("Pictures/inner.bmp", as_text(small_bmp(8, 8)));
  write_file("Pictures/notes.txt", "a file the menu does not list\n");
  write_file("SHOW.TXT", "SMALL.GIF      2\nColours.bmp\n-PPictures\nINNER.GIF      1\n");
}

void start_input(const Start& start) {
  std::vector<host::ScriptEvent> events;
  host::ScriptError error;
  if (!host::parse_script(start.script, &events, &error)) fail("the target's own script is bad");
  save_fault_handlers();
  platform::attach_host(nullptr);
  current_host =
      std::make_unique<UserHost>(std::move(events), start.user_gives_up_ms, start.prompts_answered);
  app::boot({start.profile, current_host.get(),
             start.drives.empty() ? "C=" + work_dir() : start.drives,
             start.host_cwd.empty() ? work_dir() : start.host_cwd});
  platform::process_state.exit_hook = [](int status) { throw Ended{status}; };
}

void start_program() {
  display::video_startup();
  store::store_init();
  app::install_handlers();
}

void start_decoder_input() {
  start_input();
  store::store_init();
  decode::set_reader_sink(&reading_sink);
}

namespace {

int run_body(const std::function<void()>& body) {
  try {
    body();
  } catch (const Ended& ended) {
    return ended.status;
  }
  return -1;
}

int finish_run(int status) {
  if (tracing())
    std::fprintf(stderr, "\n[run ended: status %d, virtual %lld ms]\n", status,
                 static_cast<long long>(platform::host().clock_ms() - kClockStartMs));
  restore_fault_handlers();
  if (status == static_cast<int>(settings::ExitCode::processor_fault))
    fail("a processor fault, caught by the program");
  // What the process would have given back at its end and the next boot
  // would lose: the log file and every file still open. (The next boot's
  // reset gives back the heap and the store.)
  settings::close_error_stream();
  platform::dos_close_all_files();
  return status;
}

}  // namespace

int run(const std::function<void()>& body) {
  // A processor fault runs the program's exit routine in the fault handler,
  // which ends the run with code 2: finish_run takes that as a failure.
  return finish_run(run_body(body));
}

void fail(const char* what) {
  std::fprintf(stderr, "skimmo fuzz: invariant failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz
