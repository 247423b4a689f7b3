// The window host: the PC's screen in an SDL2 window, its keyboard and mouse,
// the wall clock, and a copy of the console streams.
#include "host/sdl/sdl_host.h"

#include <SDL.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/common/stream_text.h"
#include "host/headless/dump.h"
#include "host/sdl/psf_font.h"
#include "host/sdl/screen_render.h"
#include "host/sdl/sdl_keys.h"
#include "host/sdl/window_place.h"

namespace host::sdl {

namespace {

constexpr int kFullscreenWaitMs = 400;  // how long a window manager may take to go full screen
constexpr int kSteadyLooks = 3;         // looks, 20 ms apart, that find the window over the display
constexpr int kHoldRepeatMs = 400;      // a button held this long repeats as the PC's does
constexpr int kBellHz = 880;
constexpr int kBellMs = 120;
constexpr int kAudioRate = 22050;

int64_t wall_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

uint8_t button_bit(uint8_t sdl_button) {
  if (sdl_button == SDL_BUTTON_LEFT) return 1;
  if (sdl_button == SDL_BUTTON_RIGHT) return 2;
  return 0;  // the middle button is not read
}

class SdlHost final : public platform::Host {
 public:
  // `font16` is the text modes' font, read once when the window opened.
  SdlHost(SDL_Window* window, SDL_Renderer* renderer, Cp437Font font16, std::string dump_dir)
      : window_(window),
        renderer_(renderer),
        font16_(std::move(font16)),
        dump_dir_(std::move(dump_dir)) {
    if (!dump_dir_.empty()) mkdir(dump_dir_.c_str(), 0755);
  }
  ~SdlHost() override { close(); }

  void present(const platform::ScreenView& view) override;
  platform::PollResult poll_input(platform::InputTarget& target, bool looking_for_key,
                                  bool blocking) override;
  int64_t clock_ms() override { return wall_ms(); }
  void sleep_ms(int ms) override {
    if (ms > 0) SDL_Delay(static_cast<Uint32>(ms));
  }
  void yield_tick() override { SDL_Delay(1); }
  bool monitor_settles() const override { return false; }  // shows a new mode at once
  void bell() override;
  void set_title(std::string_view utf8) override {
    if (window_) SDL_SetWindowTitle(window_, std::string(utf8).c_str());
  }
  void input_wait_begins(const platform::ScreenView& view) override {
    dump(view);
    present(view);
  }
  void console_copy(platform::ConsoleStream stream, std::string_view text) override {
    std::FILE* f = stream == platform::ConsoleStream::out ? stdout : stderr;
    const std::string plain = stream_text(text);
    std::fwrite(plain.data(), 1, plain.size(), f);
    std::fflush(f);
  }
  void finish(const platform::ScreenView& view, int status) override;
  void start_fullscreen() { toggle_fullscreen(); }

 private:
  void close();
  void dump(const platform::ScreenView& view);
  const Cp437Font& font(int cell_height);
  void toggle_fullscreen();
  bool covers_display();
  void draw_picture(const ScalePlan& plan, int pw, int ph);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0, texture_h_ = 0;
  std::vector<Argb> pixels_;
  Cp437Font font16_, font8_;
  std::string dump_dir_;
  int dump_index_ = 0;
  bool finished_ = false;

  // What was shown last, to skip a frame that would show the same.
  uint32_t shown_serial_ = 0;
  bool shown_any_ = false;
  bool dirty_ = true;  // the window needs painting whatever the serial
  BlinkPhase shown_blink_;
  int shown_mouse_column_ = -1, shown_mouse_row_ = -1;
  // The picture's place in the window and the text grid, for the mouse.
  Placement picture_;
  platform::ScreenView grid_;
  // Mouse buttons held, and since when.
  uint8_t held_ = 0;
  int64_t held_since_ms_ = 0;
  int mouse_column_ = 0, mouse_row_ = 0;
  // The window before full screen, given back when it ends.
  int windowed_x_ = 0, windowed_y_ = 0, windowed_w_ = 0, windowed_h_ = 0;
  bool borderless_full_ = false;   // full screen as a desktop-sized borderless window
  SDL_Texture* scaled_ = nullptr;  // the picture at its whole-multiple size
  int scaled_w_ = 0, scaled_h_ = 0;
  SDL_AudioDeviceID audio_ = 0;
  KeyEvents keys_;
};

const Cp437Font& SdlHost::font(int cell_height) {
  Cp437Font& f = cell_height <= 8 ? font8_ : font16_;
  if (f.empty()) {
    std::string error;
    f = load_console_font(cell_height, &error);
    if (f.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  }
  return f;
}

void SdlHost::present(const platform::ScreenView& view) {
  if (!renderer_) return;
  const int64_t now = wall_ms();
  const BlinkPhase blink = blink_phase(now);
  bool changed = dirty_ || !shown_any_ || view.serial != shown_serial_;
  if (!view.graphics) {
    if (view.mouse_visible &&
        (view.mouse_column != shown_mouse_column_ || view.mouse_row != shown_mouse_row_))
      changed = true;
    if ((blink.text_on != shown_blink_.text_on || blink.cursor_on != shown_blink_.cursor_on) &&
        text_blinks(view))
      changed = true;
  }
  if (!changed) return;

  int pw = 0, ph = 0;
  picture_size(view, &pw, &ph);
  if (pw <= 0 || ph <= 0) return;
  if (view.graphics)
    render_graphics(view, pixels_);
  else
    render_text(view, font(view.cell_height), blink, pixels_);
  if (!texture_ || texture_w_ != pw || texture_h_ != ph) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph);
    texture_w_ = pw;
    texture_h_ = ph;
    if (!texture_) return;
  }
  SDL_UpdateTexture(texture_, nullptr, pixels_.data(), pw * static_cast<int>(sizeof(Argb)));
  int ww = 0, wh = 0;
  SDL_GetRendererOutputSize(renderer_, &ww, &wh);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  const int max_side = std::min(info.max_texture_width, info.max_texture_height);
  const ScalePlan plan = plan_scaling(ww, wh, view, max_side);
  picture_ = plan.place;
  // The border shows the overscan colour, as a VGA shows it around the picture.
  const Argb border = border_color(view);
  SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(border >> 16),
                         static_cast<Uint8>(border >> 8), static_cast<Uint8>(border), 255);
  SDL_RenderClear(renderer_);
  draw_picture(plan, pw, ph);
  SDL_RenderPresent(renderer_);

  grid_ = {};
  grid_.columns = view.columns;
  grid_.rows = view.rows;
  shown_serial_ = view.serial;
  shown_any_ = true;
  dirty_ = false;
  shown_blink_ = blink;
  shown_mouse_column_ = view.mouse_column;
  shown_mouse_row_ = view.mouse_row;
}

void SdlHost::draw_picture(const ScalePlan& plan, int pw, int ph) {
  const SDL_Rect dest{plan.place.x, plan.place.y, plan.place.w, plan.place.h};
  const int sw = pw * plan.multiple_x, sh = ph * plan.multiple_y;
  const bool exact = sw == dest.w && sh == dest.h;
  // The whole-multiple step, nearest-neighbour, into a texture of its own;
  // the window gets that texture through linear filtering.
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  bool multiple = (plan.multiple_x > 1 || plan.multiple_y > 1) && !exact &&
                  SDL_RenderTargetSupported(renderer_);
  if (multiple && (!scaled_ || scaled_w_ != sw || scaled_h_ != sh)) {
    if (scaled_) SDL_DestroyTexture(scaled_);
    scaled_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sw, sh);
    scaled_w_ = sw;
    scaled_h_ = sh;
    if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
  }
  if (multiple && scaled_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, scaled_, nullptr, &dest);
    return;
  }
  // No whole multiple to take (or no render targets): straight to the
  // window, exact sizes sharp and the rest filtered.
  SDL_SetTextureScaleMode(texture_, exact ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
}

platform::PollResult SdlHost::poll_input(platform::InputTarget& target, bool, bool) {
  if (!window_) return platform::PollResult::ok;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_QUIT:
        // Closing the window ends the run as the program's leaving key does.
        target.close_request();
        break;
      case SDL_MOUSEWHEEL: {
        const int turned = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
        // SDL counts away from the user as positive; the target, as down.
        if (turned != 0) target.wheel(-turned);
        break;
      }
      case SDL_WINDOWEVENT:
        // Shown, exposed, resized: paint again. (Closing the window comes
        // as SDL_QUIT.)
        dirty_ = true;
        break;
      case SDL_KEYDOWN:
      case SDL_TEXTINPUT:
        for (const KeyAction& action : keys_.take(ev)) {
          if (action.kind == KeyAction::Kind::word) target.key(action.word);
          if (action.kind == KeyAction::Kind::interrupt) target.interrupt();
          if (action.kind == KeyAction::Kind::fullscreen) toggle_fullscreen();
        }
        break;
      case SDL_MOUSEMOTION:
        cell_at(picture_, grid_, ev.motion.x, ev.motion.y, &mouse_column_, &mouse_row_);
        target.mouse_move(mouse_column_, mouse_row_);
        break;
      case SDL_MOUSEBUTTONDOWN: {
        uint8_t bit = button_bit(ev.button.button);
        if (!bit) break;
        cell_at(picture_, grid_, ev.button.x, ev.button.y, &mouse_column_, &mouse_row_);
        // A click is seen by the next poll of the mouse however short it was.
        target.click(bit, mouse_column_, mouse_row_);
        held_ |= bit;
        held_since_ms_ = wall_ms();
        break;
      }
      case SDL_MOUSEBUTTONUP: {
        uint8_t bit = button_bit(ev.button.button);
        held_ &= static_cast<uint8_t>(~bit);
        target.mouse_buttons(held_);
        break;
      }
      default:
        break;
    }
  }
  // A button held down repeats, as it does with a PC mouse driver.
  if (held_ && wall_ms() - held_since_ms_ >= kHoldRepeatMs) target.mouse_buttons(held_);
  return platform::PollResult::ok;
}

bool SdlHost::covers_display() {
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) != 0)
    return true;
  SDL_Rect real{};
  if (!server_window_rect(window_, &real)) {
    SDL_GetWindowPosition(window_, &real.x, &real.y);
    SDL_GetWindowSize(window_, &real.w, &real.h);
  }
  const int x = real.x, y = real.y, w = real.w, h = real.h;
  return x <= bounds.x && y <= bounds.y && x + w >= bounds.x + bounds.w &&
         y + h >= bounds.y + bounds.h;
}

void SdlHost::toggle_fullscreen() {
  dirty_ = true;
  const bool full =
      borderless_full_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  if (full) {
    if (borderless_full_)
      SDL_SetWindowBordered(window_, SDL_TRUE);
    else
      SDL_SetWindowFullscreen(window_, 0);
    borderless_full_ = false;
    // The window's size and place are set again: without a window manager
    // to answer, the window would otherwise keep the full-screen ones.
    if (windowed_w_ > 0 && windowed_h_ > 0) {
      SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
      SDL_SetWindowPosition(window_, windowed_x_, windowed_y_);
    }
    // A window the library took over counts as one of fixed size to it,
    // which it pins at the size given back; the user resizes it as ever.
    let_resize(window_);
    return;
  }
  SDL_GetWindowPosition(window_, &windowed_x_, &windowed_y_);
  SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
  if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
    // A window manager answers in its own time; without one the window may
    // stay where it was, partly off the screen.
    // The window must stay over the display for a few looks: a place held
    // only for a moment (SDL's own move, undone) is no full screen.
    const int64_t until = wall_ms() + kFullscreenWaitMs;
    int steady = 0;
    while (steady < kSteadyLooks && wall_ms() < until) {
      SDL_Delay(20);
      SDL_PumpEvents();
      steady = covers_display() ? steady + 1 : 0;
    }
    if (steady >= kSteadyLooks) return;
    SDL_SetWindowFullscreen(window_, 0);
  }
  // Refused: a borderless window the size of the desktop, so the picture is
  // never cropped.
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) != 0) return;
  SDL_SetWindowBordered(window_, SDL_FALSE);
  SDL_SetWindowPosition(window_, bounds.x, bounds.y);
  SDL_SetWindowSize(window_, bounds.w, bounds.h);
  SDL_RaiseWindow(window_);
  borderless_full_ = true;
}

void SdlHost::bell() {
  // A short square wave; a machine without sound stays silent.
  if (!audio_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!audio_) return;
    SDL_PauseAudioDevice(audio_, 0);
  }
  std::vector<int16_t> wave(static_cast<size_t>(kAudioRate * kBellMs / 1000));
  const int half = kAudioRate / kBellHz / 2;
  for (size_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<int16_t>((static_cast<int>(i) / half) % 2 ? 6000 : -6000);
  SDL_QueueAudio(audio_, wave.data(), static_cast<Uint32>(wave.size() * sizeof(int16_t)));
}

void SdlHost::dump(const platform::ScreenView& view) {
  if (dump_dir_.empty()) return;
  if (!write_dump(dump_dir_, ++dump_index_, view))
    std::fprintf(stderr, "cannot write screen dump %d in %s\n", dump_index_, dump_dir_.c_str());
}

void SdlHost::finish(const platform::ScreenView& view, int) {
  if (finished_) return;
  finished_ = true;
  dump(view);
  close();
  // The last text screen, as a return to the prompt would leave it.
  if (!view.graphics) {
    std::string text = plain_text(view);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

void SdlHost::close() {
  if (audio_) SDL_CloseAudioDevice(audio_);
  audio_ = 0;
  if (scaled_) SDL_DestroyTexture(scaled_);
  scaled_ = nullptr;
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (window_) {
    SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  window_ = nullptr;
}

// Drawing in software straight into the window's own pixels (shared memory
// with the X server): the picture is small and scaled once a frame, and
// an OpenGL renderer would first load the GL driver and make the window
// again, which takes longer than everything else before the first picture.
// Where the display has no window pixels of its own (Wayland), the library's
// accelerated renderer serves.
SDL_Renderer* make_renderer(SDL_Window* window) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE))
    return renderer;
  SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0)) return renderer;
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

// The host around a window SDL has: its renderer, the text font, text
// input. Null, the window closed and SDL ended, when one cannot be had.
std::unique_ptr<SdlHost> host_for(SDL_Window* window) {
  std::string error;
  Cp437Font font16 = load_console_font(16, &error);
  if (font16.empty()) std::fprintf(stderr, "%s\n", error.c_str());
  SDL_Renderer* renderer = font16.empty() ? nullptr : make_renderer(window);
  if (!renderer) {
    SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
  }
  SDL_StartTextInput();
  const char* dump = std::getenv("SKIMMO_DUMP");
  return std::make_unique<SdlHost>(window, renderer, std::move(font16), dump ? dump : "");
}

}  // namespace

std::unique_ptr<platform::Host> make_sdl_host() {
  // The program routes its signals itself (Ctrl-Break); SDL keeps out of it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
  const char* full = std::getenv("SKIMMO_FULLSCREEN");
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  SDL_DisplayMode desktop{};
  int width = 640, height = 480;
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0)
    default_window_size(desktop.w, desktop.h, &width, &height);
  SDL_Window* window = SDL_CreateWindow("SKIMMO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        width, height, flags);
  if (!window) {
    SDL_Quit();
    return nullptr;
  }
  auto host = host_for(window);
  if (!host) return nullptr;
  // Full screen from the start goes the way Alt-Enter does, falling back
  // to a borderless window where full screen is refused.
  if (full && std::strcmp(full, "1") == 0) host->start_fullscreen();
  return host;
}

std::unique_ptr<platform::Host> adopt_x11_window(unsigned long xwindow) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window is an X window: the library must talk X to take it.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
  SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(xwindow));
  if (!window) {
    SDL_Quit();
    return nullptr;
  }
  if (!listen_as_to_own(window)) {
    SDL_DestroyWindow(window);
    SDL_Quit();
    return nullptr;
  }
  return host_for(window);
}

}  // namespace host::sdl
