// The first picture in a window, measured as a person sees it: the screen of
// a virtual X display is read through shared memory every millisecond from
// the moment the viewer is started, until the picture's bottom band (a
// colour nothing else on the screen has) shows whole. What each viewer does
// before that (loading, connecting, decoding, mapping its window, drawing)
// is in the figure; nothing after it is.
#include "startup_bench/window_start.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace startup_bench {

namespace {

constexpr int kScreenWidth = 1280, kScreenHeight = 1024;
constexpr int kPictureWidth = 640, kPictureHeight = 480;
constexpr int kBandRows = 48;             // the marker band at the picture's foot
constexpr int kSampleStep = 4;            // screen pixels between samples, both ways
constexpr int kShowTimeoutMs = 10000;     // a picture that takes longer is a failure
constexpr int kClearTimeoutMs = 3000;     // for the window to go after its viewer
constexpr int kBandSamplesNeeded = 1200;  // 3/4 of the band's samples at its smallest

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (access((dirs.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A photograph's kind of content (smooth shading and fine grain, in reds
// and blues) over a band of pure green at the foot: the band shows only
// once the whole picture is drawn.
bool write_picture(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = kPictureWidth;
  cinfo.image_height = kPictureHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(kPictureWidth * 3);
  uint32_t grain = 12345;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      uint8_t* p = &row[static_cast<size_t>(x) * 3];
      if (y >= kPictureHeight - kBandRows) {
        p[0] = 0, p[1] = 255, p[2] = 0;
        continue;
      }
      grain = grain * 1103515245u + 12345u;
      const int noise = static_cast<int>((grain >> 16) % 24) - 12;
      const double shade = std::sin(x / 37.0) * std::cos(y / 23.0);
      p[0] = static_cast<uint8_t>(std::clamp(150 + static_cast<int>(90 * shade) + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(40 + static_cast<int>(30 * shade) + noise, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(130 - static_cast<int>(80 * shade) + noise, 0, 255));
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}

// The process's environment without the display variables, with `extra`.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    if (var.rfind("DISPLAY=", 0) == 0 || var.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        var.rfind("SKIMMO_", 0) == 0)
      continue;
    vars.push_back(var);
  }
  vars.insert(vars.end(), extra.begin(), extra.end());
  return vars;
}

// Starts `argv` (found on the path) with `env` and standard output and
// error sent nowhere; its process id, or -1.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args, vars;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A virtual X display with a black root and the screen read through
// shared memory.
class Screen {
 public:
  Screen() {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                     std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                     "-nolisten", "tcp", "-noreset", "-br"},
                    environment({}));
    close(fds[1]);
    std::string number;
    char c = 0;
    while (server_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (!display_ || !XShmQueryExtension(display_)) return;
    const int screen = DefaultScreen(display_);
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                             static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap,
                             nullptr, &shm_, kScreenWidth, kScreenHeight);
    if (!image_ || image_->bits_per_pixel != 32) return;
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * kScreenHeight,
                        IPC_CREAT | 0600);
    if (shm_.shmid < 0) return;
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    attached_ = image_->data != reinterpret_cast<char*>(-1) && XShmAttach(display_, &shm_);
    shmctl(shm_.shmid, IPC_RMID, nullptr);  // goes with the last detach
    XSync(display_, False);
  }
  ~Screen() {
    if (attached_) XShmDetach(display_, &shm_);
    if (image_) {
      if (image_->data && image_->data != reinterpret_cast<char*>(-1)) shmdt(image_->data);
      image_->data = nullptr;
      XDestroyImage(image_);
    }
    if (display_) XCloseDisplay(display_);
    end(server_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool ok() const { return attached_; }
  const std::string& name() const { return name_; }

  // How many samples of the screen show the band's green.
  int band_samples() {
    if (!XShmGetImage(display_, DefaultRootWindow(display_), image_, 0, 0, AllPlanes)) return 0;
    int found = 0;
    for (int y = 0; y < kScreenHeight; y += kSampleStep) {
      const auto* row = reinterpret_cast<const uint32_t*>(
          image_->data + static_cast<size_t>(y) * image_->bytes_per_line);
      for (int x = 0; x < kScreenWidth; x += kSampleStep) {
        const uint32_t p = row[x];
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (g >= 200 && r <= 80 && b <= 80) ++found;
      }
    }
    return found;
  }

 private:
  pid_t server_ = -1;
  std::string name_;
  Display* display_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool attached_ = false;
};

// One start of a viewer: the milliseconds until its picture shows whole, or
// a negative number when it never does.
double first_picture_ms(Screen& screen, const std::vector<std::string>& argv,
                        const std::vector<std::string>& env) {
  for (const Clock::time_point since = Clock::now();
       screen.band_samples() > 0 && ms_since(since) < kClearTimeoutMs;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const Clock::time_point started = Clock::now();
  const pid_t pid = start(argv, env);
  if (pid < 0) return -1;
  double shown = -1;
  while (ms_since(started) < kShowTimeoutMs) {
    if (screen.band_samples() >= kBandSamplesNeeded) {
      shown = ms_since(started);
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;  // ended without showing it
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  end(pid);
  return shown;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

bool measure_first_picture(int runs, const std::string& skimmo, WindowFigures* figures,
                           std::string* why) {
  for (const char* tool : {"Xvfb", "feh"})
    if (!on_path(tool)) {
      *why = std::string(tool) + " is not installed";
      return false;
    }
  char dir[] = "/dev/shm/skimmo-window-XXXXXX";
  char disk_dir[] = "/tmp/skimmo-window-XXXXXX";
  char* made = mkdtemp(dir);
  if (!made) made = mkdtemp(disk_dir);
  if (!made) {
    *why = "no temporary directory";
    return false;
  }
  const std::string home = made;
  const std::string picture = home + "/first.jpg";
  bool ok = write_picture(picture);
  if (std::FILE* cfg = std::fopen((home + "/SKIMMO.CFG").c_str(), "w")) {
    std::fputs("# colours\n", cfg);
    ok = std::fclose(cfg) == 0 && ok;
  }
  if (!ok) *why = "cannot write the picture in " + home;
  {
    Screen screen;
    if (ok && !screen.ok()) {
      *why = "cannot start Xvfb with shared memory";
      ok = false;
    }
    const std::string display = "DISPLAY=" + screen.name();
    const std::vector<std::string> ours = {skimmo, picture};
    const std::vector<std::string> ours_env =
        environment({display, "SKIMMO_HOST=sdl", "SKIMMO_HOME=" + home});
    const std::vector<std::string> theirs = {"feh", picture};
    const std::vector<std::string> theirs_env = environment({display});
    std::vector<double> skimmo_ms, feh_ms;
    // One start each first, to warm the caches; then in turn.
    for (int i = -1; ok && i < runs; ++i) {
      const double a = first_picture_ms(screen, ours, ours_env);
      const double b = first_picture_ms(screen, theirs, theirs_env);
      if (a < 0 || b < 0) {
        *why = std::string(a < 0 ? "SKIMMO" : "feh") + " did not show the picture";
        ok = false;
      }
      if (i >= 0) skimmo_ms.push_back(a), feh_ms.push_back(b);
    }
    if (ok) {
      figures->skimmo_ms = median(skimmo_ms);
      figures->feh_ms = median(feh_ms);
      figures->skimmo_min_ms = *std::min_element(skimmo_ms.begin(), skimmo_ms.end());
      figures->feh_min_ms = *std::min_element(feh_ms.begin(), feh_ms.end());
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return ok;
}

}  // namespace startup_bench
