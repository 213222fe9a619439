#include "saver_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../frame_placement.h"

namespace {

constexpr int FRAME_WIDTH = 320;
constexpr int FRAME_HEIGHT = 240;
constexpr int FRAME_PIXELS = FRAME_WIDTH * FRAME_HEIGHT;
constexpr const char* OWN_TITLE = "Kelpforge Tunnel";

// How a 0x00RRGGBB pixel becomes one of the window's visual: each 8-bit
// colour looked up in its table, which holds it in the visual's bits at their
// place, and the results or-ed together.
struct PixelLayout {
  std::uint32_t red[256];
  std::uint32_t green[256];
  std::uint32_t blue[256];
  std::uint32_t white;
  std::uint32_t fill;  // bits no colour uses, set: a 32-bit visual's alpha, opaque
  int bytes_per_pixel;
  bool native;  // 0x00RRGGBB as it is
};

// Built with KELPFORGE_SAVER_WINDOW_SIZED_PICTURE, the picture is the window's
// size and the frame's part of it is sent each frame: the former way, kept only
// for the benchmark to measure against. Otherwise the picture is the placed
// frame's size and is sent whole, which takes the server's fast path for whole
// rows (a part of a wider image is copied through a scratch pixmap instead),
// and the black around the frame is filled by the server itself.
#ifdef KELPFORGE_SAVER_WINDOW_SIZED_PICTURE
constexpr bool WINDOW_SIZED_PICTURE = true;
#else
constexpr bool WINDOW_SIZED_PICTURE = false;
#endif

struct Picture {
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  bool shared = false;
  int width = 0;
  int height = 0;
};

// What a --fps text looks like where it was last drawn.
struct RateText {
  XFontStruct* font = nullptr;
  std::string text;  // empty until the first rate is known
  int left = 0;      // its box on the window, background included
  int top = 0;
  int width = 0;
  int height = 0;
};

Display* display = nullptr;
Window window = 0;
bool own = false;
bool gone = false;
Visual* visual = nullptr;
int depth = 0;
GC gc = nullptr;
Atom delete_atom = 0;
int width = 0;
int height = 0;
PixelLayout layout{};
std::vector<std::uint32_t> converted;     // the frame in the visual's layout, when not native
std::vector<std::uint16_t> converted_16;  // the same in 16 bits a pixel
Picture picture;
bool margin_drawn = false;  // false: the next frame draws the black around it too
RateText rate;
bool shm_usable = false;
int shm_opcode = 0;
bool shm_refused = false;  // set by the error handler while an attach is tried
XErrorHandler library_handler = nullptr;

// A window we were given can be destroyed at any moment; the server then
// answers a request about it with BadWindow or BadDrawable, which means the
// window has gone, not that we erred. Everything else is reported by the
// library's own handler, which prints it and ends the process with status 1.
int on_x_error(Display* connection, XErrorEvent* error) {
  if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
      error->resourceid == window && window != 0) {
    gone = true;
    return 0;
  }
  if (shm_opcode != 0 && error->request_code == shm_opcode) {
    shm_refused = true;
    return 0;
  }
  return library_handler(connection, error);
}

// One colour's table for a contiguous mask of 1 to 16 bits: an 8-bit value
// widened to 16 bits by repeating it (0xab to 0xabab), then cut to the mask's
// width, as X itself turns a colour into a TrueColor pixel. So 8 bits stay as
// they are, fewer keep the top bits, 10 repeat the top two below (0xff to 0x3ff:
// white stays white). Returns false for any other mask.
bool fill_table(unsigned long mask, std::uint32_t* table) {
  if (mask == 0 || mask > 0xffffffffu) return false;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  if ((mask >> shift) != (1ul << bits) - 1 || bits > 16) return false;
  for (std::uint32_t value = 0; value < 256; ++value) {
    table[value] = (value * 0x101u >> (16 - bits)) << shift;
  }
  return true;
}

// Any TrueColor visual whose colours each take a run of bits, in 16 or 32 bits
// per pixel: 15 and 16 bits (a VNC session's), 24 and 32 (alpha), 30 (10 bits a
// colour). Returns an empty string when the visual is one of them.
std::string learn_layout() {
  XVisualInfo wanted{};
  wanted.visualid = XVisualIDFromVisual(visual);
  int count = 0;
  XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
  if (info == nullptr || count == 0) return "cannot read the window's visual";
  const XVisualInfo found = info[0];
  XFree(info);

  int bits_per_pixel = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits_per_pixel = formats[i].bits_per_pixel;
  }
  XFree(formats);

  // "an 8-bit", "an 18-bit", "a 16-bit".
  const std::string digits = std::to_string(depth);
  const bool vowel = digits[0] == '8' || digits == "11" || digits == "18";
  const std::string kind = std::string(vowel ? "an " : "a ") + digits + "-bit " +
                           (found.c_class == TrueColor ? "TrueColor" : "colour-mapped");
  if (found.c_class != TrueColor || !fill_table(found.red_mask, layout.red) ||
      !fill_table(found.green_mask, layout.green) || !fill_table(found.blue_mask, layout.blue)) {
    return "cannot draw in " + kind + " window: only in TrueColor";
  }
  if (bits_per_pixel != 16 && bits_per_pixel != 32) {
    return "cannot draw in " + kind + " window of " + std::to_string(bits_per_pixel) +
           " bits a pixel: only of 16 or 32";
  }
  const auto colours =
      static_cast<std::uint32_t>(found.red_mask | found.green_mask | found.blue_mask);
  layout.white = colours;
  layout.fill = depth == 32 ? ~colours : 0u;
  layout.bytes_per_pixel = bits_per_pixel / 8;
  layout.native = bits_per_pixel == 32 && found.red_mask == 0xff0000u &&
                  found.green_mask == 0xff00u && found.blue_mask == 0xffu && layout.fill == 0;
  if (layout.bytes_per_pixel == 2) {
    converted_16.resize(FRAME_PIXELS);
  } else if (!layout.native) {
    converted.resize(FRAME_PIXELS);
  }
  return {};
}

void free_picture() {
  if (picture.image == nullptr) return;
  if (picture.shared) {
    XShmDetach(display, &picture.segment);
    XSync(display, False);
    shmdt(picture.segment.shmaddr);
    picture.image->data = nullptr;
  }
  XDestroyImage(picture.image);  // frees the data of an unshared image too
  picture = {};
}

// A shared image: the server reads the pixels from our memory, no copy through
// the socket. The segment is marked for removal as soon as the server has it,
// so it disappears when both sides let go, however this process ends.
bool make_shared_picture(int w, int h) {
  XImage* image =
      XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                      &picture.segment, static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (image == nullptr) return false;
  const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * h;
  picture.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (picture.segment.shmid < 0) {
    XDestroyImage(image);
    return false;
  }
  void* memory = shmat(picture.segment.shmid, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    shmctl(picture.segment.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    return false;
  }
  picture.segment.shmaddr = image->data = static_cast<char*>(memory);
  picture.segment.readOnly = False;
  shm_refused = false;
  XShmAttach(display, &picture.segment);
  XSync(display, False);
  shmctl(picture.segment.shmid, IPC_RMID, nullptr);
  if (shm_refused) {
    // A server on another machine cannot reach our memory: plain images from now on.
    shmdt(memory);
    image->data = nullptr;
    XDestroyImage(image);
    shm_usable = false;
    return false;
  }
  picture.image = image;
  picture.shared = true;
  return true;
}

bool make_plain_picture(int w, int h) {
  XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(w), static_cast<unsigned>(h),
                               layout.bytes_per_pixel * 8, 0);
  if (image == nullptr) return false;
  image->data =
      static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * h));
  if (image->data == nullptr) {
    XDestroyImage(image);
    return false;
  }
  // The pixels are written in this machine's order; the library swaps them for a
  // server of the other order.
  image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  picture.image = image;
  return true;
}

// One picture of that size, made again when the size changes.
bool fit_picture(int w, int h) {
  if (picture.image != nullptr && picture.width == w && picture.height == h) return true;
  free_picture();
  margin_drawn = false;
  if (w <= 0 || h <= 0) return false;
  if (!(shm_usable && make_shared_picture(w, h)) && !make_plain_picture(w, h)) return false;
  picture.width = w;
  picture.height = h;
  // Black, and opaque where the visual has alpha (which 16 bits never have).
  if (layout.bytes_per_pixel == 2) {
    std::memset(picture.image->data, 0,
                static_cast<std::size_t>(picture.image->bytes_per_line) * h);
    return true;
  }
  const int stride = picture.image->bytes_per_line / 4;
  auto* pixels = reinterpret_cast<std::uint32_t*>(picture.image->data);
  for (int y = 0; y < h; ++y) std::fill_n(pixels + std::int64_t{y} * stride, w, layout.fill);
  return true;
}

// The black around the frame, filled by the server: the parts of the window
// above, below, left and right of `rect`.
void fill_margin(const FrameRect& rect) {
  XRectangle strips[4];
  int count = 0;
  const auto add = [&](int x, int y, int w, int h) {
    if (w > 0 && h > 0) {
      strips[count++] = {static_cast<short>(x), static_cast<short>(y),
                         static_cast<unsigned short>(w), static_cast<unsigned short>(h)};
    }
  };
  add(0, 0, width, rect.top);
  add(0, rect.top + rect.height, width, height - rect.top - rect.height);
  add(0, rect.top, rect.left, rect.height);
  add(rect.left + rect.width, rect.top, width - rect.left - rect.width, rect.height);
  XSetForeground(display, gc, layout.fill);
  if (count > 0) XFillRectangles(display, window, gc, strips, count);
}

void put_picture(int x, int y, int left, int top, int w, int h) {
  if (picture.shared) {
    XShmPutImage(display, window, gc, picture.image, x, y, left, top, static_cast<unsigned>(w),
                 static_cast<unsigned>(h), False);
  } else {
    XPutImage(display, window, gc, picture.image, x, y, left, top, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
  }
}

bool overlaps(const FrameRect& a, int left, int top, int w, int h) {
  return a.left < left + w && left < a.left + a.width && a.top < top + h && top < a.top + a.height;
}

// The rate in the window's bottom-left corner, white on black in the server's
// "fixed" font, as XScreenSaver's own savers show theirs.
void draw_rate() {
  if (rate.font == nullptr || rate.text.empty()) return;
  const int length = static_cast<int>(rate.text.size());
  const int ascent = rate.font->ascent;
  const int descent = rate.font->descent;
  rate.width = XTextWidth(rate.font, rate.text.c_str(), length) + 4;
  rate.height = ascent + descent + 2;
  rate.left = 4;
  rate.top = height - 4 - rate.height;
  XSetForeground(display, gc, layout.fill);
  XFillRectangle(display, window, gc, rate.left, rate.top, static_cast<unsigned>(rate.width),
                 static_cast<unsigned>(rate.height));
  // White, and opaque where the visual has alpha.
  XSetForeground(display, gc, layout.white | layout.fill);
  XDrawString(display, window, gc, rate.left + 2, rate.top + 1 + ascent, rate.text.c_str(), length);
}

void create_own_window(const SaverGeometry& geometry) {
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, screen);
  attributes.event_mask = StructureNotifyMask | ExposureMask | KeyPressMask;
  // "-X" puts the window's right edge X pixels from the screen's, as X's
  // -geometry has it; so for "-Y" and the bottom.
  const int x = geometry.from_right ? DisplayWidth(display, screen) - geometry.width - geometry.x
                                    : geometry.x;
  const int y = geometry.from_bottom ? DisplayHeight(display, screen) - geometry.height - geometry.y
                                     : geometry.y;
  window = XCreateWindow(display, RootWindow(display, screen), x, y,
                         static_cast<unsigned>(geometry.width),
                         static_cast<unsigned>(geometry.height), 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  // Asked for by the user, so a window manager keeps the size and the place.
  XSizeHints hints{};
  hints.flags = USSize | (geometry.placed ? USPosition : 0);
  hints.x = x;
  hints.y = y;
  hints.width = geometry.width;
  hints.height = geometry.height;
  XSetWMNormalHints(display, window, &hints);
  XStoreName(display, window, OWN_TITLE);
  XClassHint class_hint{const_cast<char*>("kelpforge-tunnel-saver"),
                        const_cast<char*>("Kelpforge-tunnel-saver")};
  XSetClassHint(display, window, &class_hint);
  delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &delete_atom, 1);
  XMapWindow(display, window);
}

template <typename Pixel>
void convert_frame(const std::uint32_t* frame, Pixel* out) {
  for (int i = 0; i < FRAME_PIXELS; ++i) {
    const std::uint32_t p = frame[i];
    out[i] = static_cast<Pixel>(layout.red[p >> 16 & 0xffu] | layout.green[p >> 8 & 0xffu] |
                                layout.blue[p & 0xffu] | layout.fill);
  }
}

}  // namespace

std::string saver_window_open(SaverTarget target, unsigned long window_id,
                              const SaverGeometry& geometry, const SaverConnection& connection) {
  const char* name =
      connection.display.empty() ? std::getenv("DISPLAY") : connection.display.c_str();
  display = XOpenDisplay(connection.display.empty() ? nullptr : name);
  if (display == nullptr) {
    return name != nullptr && *name != '\0' ? std::string("cannot open display '") + name + "'"
                                            : "cannot open display: DISPLAY is not set";
  }
  if (connection.synchronous) XSynchronize(display, True);
  library_handler = XSetErrorHandler(on_x_error);
  int event_base = 0;
  int error_base = 0;
  shm_usable = connection.shared_memory &&
               XQueryExtension(display, "MIT-SHM", &shm_opcode, &event_base, &error_base) &&
               XShmQueryExtension(display);
  if (!shm_usable) shm_opcode = 0;

  own = target == SaverTarget::own_window;
  if (own) {
    create_own_window(geometry);
  } else {
    window = target == SaverTarget::root_window ? DefaultRootWindow(display) : window_id;
    // Only our own connection's interest in the window: nothing is written onto it.
    XSelectInput(display, window, StructureNotifyMask | ExposureMask);
  }
  XWindowAttributes attributes{};
  const Status found = XGetWindowAttributes(display, window, &attributes);
  XSync(display, False);
  if (!found || gone) {
    char line[64];
    std::snprintf(line, sizeof line, "no window 0x%lx on this display", window_id);
    window = 0;
    saver_window_close();
    return line;
  }
  if (attributes.c_class == InputOnly) {
    char line[80];
    std::snprintf(line, sizeof line, "window 0x%lx takes input only: nothing can be drawn in it",
                  window);
    saver_window_close();
    return line;
  }
  visual = attributes.visual;
  depth = attributes.depth;
  width = attributes.width;
  height = attributes.height;
  if (std::string why = learn_layout(); !why.empty()) {
    saver_window_close();
    return why;
  }
  gc = XCreateGC(display, window, 0, nullptr);
  XSync(display, False);
  return {};
}

int saver_window_connection() {
  return ConnectionNumber(display);
}

bool saver_window_poll() {
  while (!gone && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    switch (event.type) {
      case ConfigureNotify:
        if (event.xconfigure.window == window &&
            (event.xconfigure.width != width || event.xconfigure.height != height)) {
          width = event.xconfigure.width;
          height = event.xconfigure.height;
          margin_drawn = false;  // the frame moves, even where it keeps its size
        }
        break;
      case Expose:
        margin_drawn = false;
        break;
      case DestroyNotify:
        gone |= event.xdestroywindow.window == window;
        break;
      case ClientMessage:
        gone |= own && static_cast<Atom>(event.xclient.data.l[0]) == delete_atom;
        break;
      case KeyPress:
        gone |= own && XLookupKeysym(&event.xkey, 0) == XK_Escape;
        break;
      default:
        break;
    }
  }
  return !gone;
}

void saver_window_present(const std::uint32_t* frame) {
  if (gone || width <= 0 || height <= 0) return;
  // Only the frame's pixels are painted and sent each frame; the black around
  // it is drawn once per window size and again when the window is uncovered.
  const FrameRect rect = fitted_frame_rect(width, height, FRAME_WIDTH, FRAME_HEIGHT);
  if (WINDOW_SIZED_PICTURE ? !fit_picture(width, height) : !fit_picture(rect.width, rect.height)) {
    return;
  }
  const int stride = picture.image->bytes_per_line / layout.bytes_per_pixel;
  const std::int64_t corner =
      WINDOW_SIZED_PICTURE ? std::int64_t{rect.top} * stride + rect.left : 0;
  const FrameRect whole{0, 0, rect.width, rect.height};
  if (layout.bytes_per_pixel == 2) {
    convert_frame(frame, converted_16.data());
    paint_placed_frame(converted_16.data(), FRAME_WIDTH, FRAME_HEIGHT, whole,
                       reinterpret_cast<std::uint16_t*>(picture.image->data) + corner, rect.width,
                       rect.height, stride);
  } else {
    const std::uint32_t* source = frame;
    if (!layout.native) {
      convert_frame(frame, converted.data());
      source = converted.data();
    }
    paint_placed_frame(source, FRAME_WIDTH, FRAME_HEIGHT, whole,
                       reinterpret_cast<std::uint32_t*>(picture.image->data) + corner, rect.width,
                       rect.height, stride);
  }
  const bool redraw_margin = !margin_drawn;
  if (WINDOW_SIZED_PICTURE) {
    const FrameRect sent = margin_drawn ? rect : FrameRect{0, 0, width, height};
    put_picture(sent.left, sent.top, sent.left, sent.top, sent.width, sent.height);
  } else {
    if (redraw_margin) fill_margin(rect);
    put_picture(0, 0, rect.left, rect.top, rect.width, rect.height);
  }
  margin_drawn = true;
  // The frame covers the rate where there is no margin for it.
  if (redraw_margin || overlaps(rect, rate.left, rate.top, rate.width, rate.height)) draw_rate();
  // The server has read a shared picture only once it answers.
  XSync(display, False);
}

void saver_window_show_rate(double frames_per_second) {
  if (gone || display == nullptr) return;
  if (rate.font == nullptr) {
    rate.font = XLoadQueryFont(display, "fixed");
    if (rate.font == nullptr) return;  // a server without it shows no rate
    XSetFont(display, gc, rate.font->fid);
  }
  char text[32];
  std::snprintf(text, sizeof text, "FPS: %.1f", frames_per_second);
  rate.text = text;
  draw_rate();
}

void saver_window_close() {
  if (display == nullptr) return;
  free_picture();
  if (rate.font != nullptr) XFreeFont(display, rate.font);
  rate = {};
  margin_drawn = false;
  if (gc != nullptr) XFreeGC(display, gc);
  gc = nullptr;
  if (own && window != 0 && !gone) XDestroyWindow(display, window);
  XCloseDisplay(display);
  display = nullptr;
  window = 0;
}
