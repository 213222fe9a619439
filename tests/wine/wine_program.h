// Windows programs of the Windows build started under wine64 on a private X
// server, and the frames they can have shown: shared by the demo's and the
// screen saver's end-to-end tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "animation.h"
#include "harness.h"  // after GoogleTest: Xlib's None macro breaks it

// Where the programs are; inline, so that it is made before the names of
// programs each test file builds from it.
inline const std::string WINDOWS_BUILD = KELPFORGE_WINDOWS_BUILD;

// The prefix the tests run wine in: KELPFORGE_E2E_WINEPREFIX, or the build's own.
std::string wine_prefix();

// The clock wine's GetTickCount follows, in milliseconds.
std::uint64_t raw_clock_ms();

// Ends the prefix's wineserver and waits for it to go.
void end_wineserver();

// `program` started under wine64 with `arguments`, on `server` or, when it is
// null, with no display at all. Going away ends the program and the prefix's
// wineserver, so that the next run starts afresh: a wineserver that outlived a
// run can hold on to a display that is gone.
class WineProgram {
 public:
  WineProgram(const XServer* server, const std::string& program,
              const std::vector<std::string>& arguments = {});
  ~WineProgram();
  WineProgram(const WineProgram&) = delete;
  WineProgram& operator=(const WineProgram&) = delete;

  std::uint64_t launched_ms() const { return launched_ms_; }
  pid_t pid() const { return pid_; }

  // The exit status (a Windows exit code of -1 reads as 255), or -1 if the
  // program is still running when the time is up.
  int wait_for_exit(std::chrono::milliseconds limit = 15s);
  bool running();
  std::string output() const;  // standard output and error together

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string folder_;
  std::uint64_t launched_ms_ = 0;
};

// The largest whole factor that fits, centred.
struct Placement {
  int factor;
  int left;
  int top;
};
Placement placement_on(int width, int height);

// The 320 x 240 frame read back from a screenshot, one screen pixel per frame
// pixel (the top-left one of each block).
std::vector<std::uint32_t> frame_on_screen(const std::vector<std::uint32_t>& screen, int width,
                                           int height);

// Whether the frame's place on the screen shows anything but black.
bool shows_a_frame(const XServer& server);

struct Match {
  std::uint32_t seed;
  std::uint32_t clock_ms;
  FrameOffsets offsets;
};

// Every distinct frame (texture seed and offsets) that a reading in first..last
// gives and that equals `frame`. The seed is read at start-up, the frame's
// reading later, both within the interval.
std::vector<Match> frames_matching(const std::vector<std::uint32_t>& frame, std::uint64_t first,
                                   std::uint64_t last);
