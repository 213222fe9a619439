/*
 * Opens the display before building the scene, so a failed open builds nothing; each later turn
 * draws one clock reading and shows it.
 */
#include "frame_loop.h"

#include "../platform/clock.h"
#include "../platform/display.h"
#include "../platform/fpenv.h"
#include "scene.h"

bool open_demo() {
  reset_floating_point_environment();
  return ptc_open("Kelpforge v0.01 - Tunnel demo(Tamrick)", SCREEN_WIDTH, SCREEN_HEIGHT) != 0;
}

bool start_demo(std::optional<std::uint32_t> seed) {
  if (!open_demo()) return false;
  build_scene(seed);
  return true;
}

void frame_turn() {
  ptc_update(draw_scene(clock_milliseconds()));
}
