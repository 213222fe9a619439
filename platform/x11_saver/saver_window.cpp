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
constexpr int OWN_WIDTH = 640;
constexpr int OWN_HEIGHT = 480;
constexpr const char* OWN_TITLE = "Kelpforge Tunnel";

// How a 0x00RRGGBB pixel becomes one of the window's visual.
struct PixelLayout {
  int red_shift;
  int green_shift;
  int blue_shift;
  std::uint32_t fill;  // bits no colour uses, set: a 32-bit visual's alpha, opaque
  bool native() const { return red_shift == 16 && green_shift == 8 && blue_shift == 0 && !fill; }
};

struct Picture {
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  bool shared = false;
  bool sent_whole = false;  // false: the next frame sends the black around it too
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
PixelLayout layout{16, 8, 0, 0};
std::vector<std::uint32_t> converted;  // the frame in the visual's layout, when not native
Picture picture;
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

// The shift of an 8-bit colour mask, or -1 when the mask is anything else.
int byte_shift(unsigned long mask) {
  if (mask == 0 || mask > 0xffffffffu) return -1;
  const int shift = std::countr_zero(mask);
  return (mask >> shift) == 0xffu ? shift : -1;
}

// The usual 24- and 32-bit TrueColor layouts: three 8-bit colour masks, 32 bits
// per pixel in the image. Returns an empty string when the visual is one of them.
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

  const int red = byte_shift(found.red_mask);
  const int green = byte_shift(found.green_mask);
  const int blue = byte_shift(found.blue_mask);
  const std::string kind = std::to_string(depth) + "-bit " +
                           (found.c_class == TrueColor ? "TrueColor" : "colour-mapped");
  if (found.c_class != TrueColor || (depth != 24 && depth != 32) || red < 0 || green < 0 ||
      blue < 0) {
    return "cannot draw in a " + kind +
           " window: only in 24- and 32-bit TrueColor with 8 bits a colour";
  }
  if (bits_per_pixel != 32) {
    return "cannot draw in a " + kind + " window of " + std::to_string(bits_per_pixel) +
           " bits a pixel: only of 32";
  }
  const auto colours =
      static_cast<std::uint32_t>(found.red_mask | found.green_mask | found.blue_mask);
  layout = {red, green, blue, depth == 32 ? ~colours : 0u};
  if (!layout.native()) converted.resize(FRAME_PIXELS);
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
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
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

// One picture the size of the window, made again when that size changes.
bool fit_picture() {
  if (picture.image != nullptr && picture.width == width && picture.height == height) return true;
  free_picture();
  if (width <= 0 || height <= 0) return false;
  if (!(shm_usable && make_shared_picture(width, height)) && !make_plain_picture(width, height)) {
    return false;
  }
  picture.width = width;
  picture.height = height;
  // Black, and opaque where the visual has alpha.
  const int stride = picture.image->bytes_per_line / 4;
  auto* pixels = reinterpret_cast<std::uint32_t*>(picture.image->data);
  for (int y = 0; y < height; ++y) {
    std::fill_n(pixels + std::int64_t{y} * stride, width, layout.fill);
  }
  return true;
}

void create_own_window() {
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, screen);
  attributes.event_mask = StructureNotifyMask | ExposureMask | KeyPressMask;
  window = XCreateWindow(display, RootWindow(display, screen), 0, 0, OWN_WIDTH, OWN_HEIGHT, 0,
                         CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                         &attributes);
  XStoreName(display, window, OWN_TITLE);
  XClassHint class_hint{const_cast<char*>("kelpforge-tunnel-saver"),
                        const_cast<char*>("Kelpforge-tunnel-saver")};
  XSetClassHint(display, window, &class_hint);
  delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &delete_atom, 1);
  XMapWindow(display, window);
}

void convert_frame(const std::uint32_t* frame) {
  for (int i = 0; i < FRAME_PIXELS; ++i) {
    const std::uint32_t p = frame[i];
    converted[i] = (p >> 16 & 0xffu) << layout.red_shift | (p >> 8 & 0xffu) << layout.green_shift |
                   (p & 0xffu) << layout.blue_shift | layout.fill;
  }
}

}  // namespace

std::string saver_window_open(SaverTarget target, unsigned long window_id) {
  const char* name = std::getenv("DISPLAY");
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return name != nullptr && *name != '\0' ? std::string("cannot open display '") + name + "'"
                                            : "cannot open display: DISPLAY is not set";
  }
  library_handler = XSetErrorHandler(on_x_error);
  int event_base = 0;
  int error_base = 0;
  shm_usable = XQueryExtension(display, "MIT-SHM", &shm_opcode, &event_base, &error_base) &&
               XShmQueryExtension(display);
  if (!shm_usable) shm_opcode = 0;

  own = target == SaverTarget::own_window;
  if (own) {
    create_own_window();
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
        if (event.xconfigure.window == window) {
          width = event.xconfigure.width;
          height = event.xconfigure.height;
        }
        break;
      case Expose:
        picture.sent_whole = false;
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
  if (gone || !fit_picture()) return;
  const std::uint32_t* source = frame;
  if (!layout.native()) {
    convert_frame(frame);
    source = converted.data();
  }
  // The black around the frame stays as the picture was made; only the frame's
  // part is painted and sent, unless the window has to be painted again whole.
  const FrameRect rect = fitted_frame_rect(width, height, FRAME_WIDTH, FRAME_HEIGHT);
  const int stride = picture.image->bytes_per_line / 4;
  std::uint32_t* origin = reinterpret_cast<std::uint32_t*>(picture.image->data) +
                          std::int64_t{rect.top} * stride + rect.left;
  paint_placed_frame(source, FRAME_WIDTH, FRAME_HEIGHT, {0, 0, rect.width, rect.height}, origin,
                     rect.width, rect.height, stride);
  const FrameRect sent = picture.sent_whole ? rect : FrameRect{0, 0, width, height};
  if (picture.shared) {
    XShmPutImage(display, window, gc, picture.image, sent.left, sent.top, sent.left, sent.top,
                 static_cast<unsigned>(sent.width), static_cast<unsigned>(sent.height), False);
  } else {
    XPutImage(display, window, gc, picture.image, sent.left, sent.top, sent.left, sent.top,
              static_cast<unsigned>(sent.width), static_cast<unsigned>(sent.height));
  }
  picture.sent_whole = true;
  // The server has read a shared picture only once it answers.
  XSync(display, False);
}

void saver_window_close() {
  if (display == nullptr) return;
  free_picture();
  if (gc != nullptr) XFreeGC(display, gc);
  gc = nullptr;
  if (own && window != 0 && !gone) XDestroyWindow(display, window);
  XCloseDisplay(display);
  display = nullptr;
  window = 0;
}
