#include "wayland_window.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

bool wayland_connection_lost(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) ||
      info.subsystem != SDL_SYSWM_WAYLAND) {
    return false;
  }
  // The connection keeps its fatal error once broken. The Wayland driver has
  // the client library loaded already, so nothing is loaded here and the
  // program does not depend on the library itself.
  void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  using GetError = int (*)(wl_display*);
  const auto get_error = reinterpret_cast<GetError>(dlsym(library, "wl_display_get_error"));
  const bool lost = get_error != nullptr && get_error(info.info.wl.display) != 0;
  dlclose(library);
  return lost;
}
