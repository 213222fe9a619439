#include "frame_loop.h"

// Never returns on its own: the display ends the process, with status 0, when
// Escape is pressed or the window is closed.
int main() {
  if (!start_demo()) return -1;
  for (;;) frame_turn();  // ends inside ptc_update, which exits on Escape or a close
}
