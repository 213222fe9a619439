#include "../display.h"

#include <SDL.h>
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../frame_placement.h"
#include "wayland_window.h"
#include "x11_window.h"

namespace {

struct Display {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame = nullptr;
  int width = 0;
  int height = 0;
  bool video_started = false;
  bool saver_disabled = false;
  bool active = false;      // false until the window is first focused
  bool frame_lost = false;  // the renderer dropped its textures
  // Scaling the frame itself into the window's surface, in place of a renderer.
  bool own_scaling = false;
  SDL_Surface* surface = nullptr;     // the one last painted, black around the frame
  bool margin_painted = false;        // false: the next frame paints the black too
  std::vector<std::uint32_t> scaled;  // for a surface of another layout than the frame's
};

Display display;

// The project's icon for the window (_NET_WM_ICON on X11), which task bars and
// window switchers show; on Wayland the compositor takes it from the desktop
// entry that the app_id ("kelpforge-tunnel", the program's name) names.
constexpr int ICON_SIZE = 48;
constexpr std::uint32_t ICON[ICON_SIZE * ICON_SIZE] = {
#include "window_icon.inc"
};

void set_window_icon() {
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(ICON), ICON_SIZE, ICON_SIZE, 32,
                                         ICON_SIZE * 4, SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;  // a window without its icon still shows the demo
  SDL_SetWindowIcon(display.window, icon);
  SDL_FreeSurface(icon);
}

bool is_invisible_driver(const char* name) {
  return name != nullptr && (std::strcmp(name, "offscreen") == 0 ||
                             std::strcmp(name, "dummy") == 0 || std::strcmp(name, "evdev") == 0);
}

// Whether the user set this hint (SDL_VIDEODRIVER, SDL_RENDER_DRIVER) in the
// environment; the kit sets neither before asking.
bool user_named(const char* hint) {
  const char* named = SDL_GetHint(hint);
  return named != nullptr && named[0] != '\0';
}

// Whether a driver may be tried when the user named none. A demo that cannot be
// seen has failed to open, so the invisible stand-ins are never picked; Wayland
// is tried only inside a Wayland session, since its client library complains on
// stderr when it finds no compositor.
bool worth_trying(const char* driver) {
  if (is_invisible_driver(driver)) return false;
  if (SDL_strcasecmp(driver, "wayland") == 0) return SDL_getenv("WAYLAND_DISPLAY") != nullptr;
  return true;
}

bool start_video() {
  if (user_named(SDL_HINT_VIDEODRIVER)) {
    display.video_started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    return display.video_started;
  }
  for (int i = 0; i < SDL_GetNumVideoDrivers() && !display.video_started; ++i) {
    const char* driver = SDL_GetVideoDriver(i);
    if (!worth_trying(driver)) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    display.video_started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  return display.video_started;
}

bool create_frame_texture() {
  if (display.frame != nullptr) SDL_DestroyTexture(display.frame);
  // 0x00RRGGBB words are SDL's RGB888 (XRGB8888): uploads need no conversion on
  // a 32-bit screen; the renderer converts for any other.
  display.frame = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_RGB888,
                                    SDL_TEXTUREACCESS_STREAMING, display.width, display.height);
  display.frame_lost = display.frame == nullptr;
  return !display.frame_lost;
}

[[noreturn]] void close_and_exit() {
  ptc_close();
  std::exit(0);
}

bool video_driver_is(const char* name) {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && SDL_strcmp(driver, name) == 0;
}

// SDL reports a broken Wayland connection (the compositor gone) as a quit
// request. A lost display is a failure, not a normal end: exit 1, as Xlib's
// handler of a lost X connection does. Nothing is closed, since every call
// would need the connection that is gone.
[[noreturn]] void quit_requested() {
  if (wayland_connection_lost(display.window)) std::_Exit(1);
  close_and_exit();
}

// A Wayland compositor maps a window only once a frame is attached to it, and
// gives it the keyboard (and so the activation) only once it is mapped. A black
// frame at open lets the window appear and be focused; until then the kit still
// shows nothing of the caller's. X11 windows are mapped without one.
void show_black_for_the_compositor() {
  SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
  SDL_RenderClear(display.renderer);
  SDL_RenderPresent(display.renderer);
}

void handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      quit_requested();
    case SDL_KEYDOWN:
      if (event.key.keysym.sym == SDLK_ESCAPE) close_and_exit();
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          close_and_exit();
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          display.active = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          display.margin_painted = false;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED:
          display.active = false;
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      display.frame_lost = true;
      break;
    default:
      break;
  }
}

SDL_Renderer* create_opengles2_renderer(SDL_Window* window) {
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info;
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && SDL_strcmp(info.name, "opengles2") == 0) {
      return SDL_CreateRenderer(window, i, 0);
    }
  }
  return nullptr;
}

// SDL's OpenGL renderer hands a 0x00RRGGBB texture to GL as BGRA, and Mesa's
// software rasteriser keeps GL textures as RGBA: every upload then swaps red and
// blue of each texel, one at a time, on this thread (100-150 us a frame). The
// OpenGL ES 2 renderer uploads the bytes as they are and swaps the two in its
// shader. So it comes first, unless the user names a renderer. The window is
// made for the renderer that takes it: a renderer that finds the window made
// for another kind of context makes it anew, and a Wayland window made anew
// that way comes back neither full screen nor borderless.
bool create_window_and_renderer(const char* title, const SDL_Rect& screen, Uint32 flags) {
  const auto make_window = [&](Uint32 more_flags) {
    return SDL_CreateWindow(title, screen.x, screen.y, screen.w, screen.h, flags | more_flags);
  };
  if (!user_named(SDL_HINT_RENDER_DRIVER)) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    display.window = make_window(SDL_WINDOW_OPENGL);
    if (display.window != nullptr) display.renderer = create_opengles2_renderer(display.window);
    if (display.renderer != nullptr) return true;
    // No OpenGL ES 2 here: SDL's own choice, on a window made for it.
    if (display.window != nullptr) SDL_DestroyWindow(display.window);
    SDL_GL_ResetAttributes();
  }
  // SDL's OpenGL renderer asks for the attributes just reset, so a window made
  // for OpenGL with them is not made anew; with no OpenGL at all, a plain one.
  display.window = make_window(SDL_WINDOW_OPENGL);
  if (display.window == nullptr) display.window = make_window(0);
  if (display.window == nullptr) return false;
  display.renderer = SDL_CreateRenderer(display.window, -1, 0);
  return display.renderer != nullptr;
}

// Whether the renderer scales the frame in software: SDL's software renderer,
// or OpenGL on Mesa's software rasterisers (a VM, a remote desktop, Xvfb), where
// scaling the frame up to the screen is nearly all of a frame's cost.
bool renders_in_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  if (SDL_strncmp(info.name, "opengl", 6) != 0) return false;
  // The renderer's context is current once it is made.
  using GetString = const unsigned char* (*)(unsigned);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned GL_RENDERER = 0x1f01;
  const char* name =
      get_string != nullptr ? reinterpret_cast<const char*>(get_string(GL_RENDERER)) : nullptr;
  return name != nullptr &&
         (SDL_strstr(name, "llvmpipe") != nullptr || SDL_strstr(name, "softpipe") != nullptr ||
          SDL_strstr(name, "Software Rasterizer") != nullptr);
}

// Where the renderer would scale in software, on X11, the kit scales the frame
// itself by the whole factor and sends only the frame's part of the window's
// surface, which SDL hands to the X server as a shared-memory image: the
// screen saver's way. KELPFORGE_SCALING=renderer keeps SDL's renderer
// anywhere; =kit asks for the kit's scaling on X11 even in front of a GPU. A
// renderer named in SDL_RENDER_DRIVER, or the display's pacing asked for with
// SDL_RENDER_VSYNC, keeps the renderer whatever is asked, since only a renderer
// has either.
bool scale_in_the_kit() {
  if (!video_driver_is("x11") || user_named(SDL_HINT_RENDER_DRIVER) ||
      SDL_GetHintBoolean(SDL_HINT_RENDER_VSYNC, SDL_FALSE)) {
    return false;
  }
  const char* asked = SDL_getenv("KELPFORGE_SCALING");
  if (asked != nullptr && SDL_strcmp(asked, "renderer") == 0) return false;
  if (asked != nullptr && SDL_strcmp(asked, "kit") == 0) return true;
  return renders_in_software(display.renderer);
}

// Gives the window's picture over from the renderer to its surface. SDL would
// otherwise back the surface with a renderer of its own, so it is told to use
// the platform's framebuffer. Where no surface can be had, a renderer again.
bool switch_to_own_scaling() {
  SDL_DestroyTexture(display.frame);
  display.frame = nullptr;
  SDL_DestroyRenderer(display.renderer);
  display.renderer = nullptr;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_GetWindowSurface(display.window) != nullptr) {
    display.own_scaling = true;
    return true;
  }
  display.renderer = SDL_CreateRenderer(display.window, -1, 0);
  return display.renderer != nullptr && create_frame_texture();
}

// The frame scaled into the window's surface: black around it, painted only
// when the surface is new or was uncovered, and then only the frame's part
// sent; a window smaller than the frame shows its middle, unscaled.
bool present_scaled(const std::uint32_t* pixels) {
  SDL_Surface* surface = SDL_GetWindowSurface(display.window);
  if (surface == nullptr) return false;
  if (surface != display.surface) {
    display.surface = surface;
    display.margin_painted = false;
  }
  const FramePlacement placement =
      frame_placement(surface->w, surface->h, display.width, display.height);
  // The part of the window the frame covers, and the frame's part shown there.
  const int left = std::max(0, placement.left);
  const int top = std::max(0, placement.top);
  const int width = std::min(surface->w, display.width * placement.factor);
  const int height = std::min(surface->h, display.height * placement.factor);
  const int skip_x = left - placement.left;
  const int skip_y = top - placement.top;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  if (!display.margin_painted) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  auto* target = static_cast<std::uint8_t*>(surface->pixels) + std::int64_t{top} * surface->pitch +
                 left * surface->format->BytesPerPixel;
  const bool same_layout = surface->format->format == SDL_PIXELFORMAT_RGB888;
  std::uint32_t* out = reinterpret_cast<std::uint32_t*>(target);
  int stride = surface->pitch / 4;
  if (!same_layout) {
    display.scaled.resize(static_cast<std::size_t>(width) * height);
    out = display.scaled.data();
    stride = width;
  }
  if (skip_x == 0 && skip_y == 0) {
    paint_placed_frame(pixels, display.width, display.height, {0, 0, width, height}, out, width,
                       height, stride);
  } else {
    for (int y = 0; y < height; ++y) {
      std::memcpy(out + std::int64_t{y} * stride,
                  pixels + std::int64_t{y + skip_y} * display.width + skip_x,
                  sizeof(std::uint32_t) * width);
    }
  }
  if (!same_layout) {
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, out, width * 4,
                      surface->format->format, target, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  const SDL_Rect sent{left, top, width, height};
  const int result = display.margin_painted ? SDL_UpdateWindowSurfaceRects(display.window, &sent, 1)
                                            : SDL_UpdateWindowSurface(display.window);
  display.margin_painted = result == 0;
  return result == 0;
}

SDL_Rect scaled_frame_area(int output_width, int output_height) {
  const FramePlacement placement =
      frame_placement(output_width, output_height, display.width, display.height);
  return {placement.left, placement.top, display.width * placement.factor,
          display.height * placement.factor};
}

}  // namespace

std::int32_t ptc_open(const char* title, std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  display.width = width;
  display.height = height;
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // Losing focus makes the demo inactive; it stays on screen to be clicked back.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Where the compositor draws no decorations (mutter), SDL's Wayland driver
  // would frame the window with libdecor, which sets the window's geometry on
  // every commit, also on those without a buffer: the one before the first
  // frame and the one after leaving full screen. mutter warns that it will end
  // a client doing so. A borderless full-screen window needs no decorations,
  // so SDL's plain xdg-shell path, which sway and kwin get already, is used.
  SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
  // What a desktop lists as keeping the screen awake (SDL's D-Bus Inhibit call)
  // in place of SDL's own "My SDL application" / "Playing a game".
  SDL_SetHint(SDL_HINT_APP_NAME, "Kelpforge Tunnel");
  SDL_SetHint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, "Showing the tunnel demo");
  if (!start_video()) return 0;
  // Fullscreen-desktop asks a window manager for the whole screen; with none
  // running the X server takes the window's own geometry, so that is the
  // screen's too. No mode switch either way.
  SDL_Rect screen{0, 0, width, height};
  SDL_GetDisplayBounds(0, &screen);
  // On X11 the window starts hidden and the kit maps it itself, once the renderer
  // (which may make the window anew) is ready: SDL's own show can wait for ever.
  const bool x11 = video_driver_is("x11");
  if (!create_window_and_renderer(
          title, screen,
          SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS | (x11 ? SDL_WINDOW_HIDDEN : 0)) ||
      !create_frame_texture() || (scale_in_the_kit() && !switch_to_own_scaling())) {
    ptc_close();
    return 0;
  }
  // Before the window is mapped, so that it never shows without it.
  set_window_icon();
  if (x11 && !map_x11_window(display.window)) {
    ptc_close();
    return 0;
  }
  SDL_ShowCursor(SDL_DISABLE);
  SDL_DisableScreenSaver();
  display.saver_disabled = true;
  if (video_driver_is("wayland")) show_black_for_the_compositor();
  return 1;
}

std::int32_t ptc_update(const void* pixels) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) handle(event);
  if (!display.active) {
    SDL_Delay(1);
    return 1;
  }
  if (display.own_scaling) {
    const bool shown = present_scaled(static_cast<const std::uint32_t*>(pixels));
    sched_yield();
    return shown ? 1 : 0;
  }
  if (display.frame_lost && !create_frame_texture()) return 0;

  // Straight from the caller's pixels: locking would add a copy of the frame
  // through SDL's staging buffer.
  if (SDL_UpdateTexture(display.frame, nullptr, pixels, display.width * 4) != 0) return 0;

  // Only the border, if any: clearing what the frame covers anyway costs a
  // fill of the whole screen every frame.
  int output_width = 0;
  int output_height = 0;
  SDL_GetRendererOutputSize(display.renderer, &output_width, &output_height);
  const SDL_Rect area = scaled_frame_area(output_width, output_height);
  const SDL_Rect border[] = {
      {0, 0, output_width, area.y},
      {0, area.y + area.h, output_width, output_height - area.y - area.h},
      {0, area.y, area.x, area.h},
      {area.x + area.w, area.y, output_width - area.x - area.w, area.h},
  };
  SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
  for (const SDL_Rect& strip : border) {
    if (strip.w > 0 && strip.h > 0) SDL_RenderFillRect(display.renderer, &strip);
  }
  SDL_RenderCopy(display.renderer, display.frame, nullptr, &area);
  SDL_RenderPresent(display.renderer);
  sched_yield();
  return 1;
}

void ptc_close() {
  if (display.frame != nullptr) SDL_DestroyTexture(display.frame);
  if (display.renderer != nullptr) SDL_DestroyRenderer(display.renderer);
  if (display.window != nullptr) SDL_DestroyWindow(display.window);
  if (display.saver_disabled) SDL_EnableScreenSaver();
  if (display.video_started) SDL_Quit();
  display = Display{};
}
