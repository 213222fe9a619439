/*
 * Checks how the display kit opens, reacts to events, shows frames and closes, judged by the exit
 * status of child processes. Apart from the case without a display, each test opens the kit on
 * SDL's dummy driver, queues made-up events and calls ptc_update, which has to act on them. Status
 * 0 is left to the kit's own ending; the tests' own codes tell a failed opening, an update that
 * wrongly returned and the expected results apart.
 */
#include "display.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Each case runs in a child process: ptc_update ends the process on Escape.
class DisplayKit : public ::testing::Test {
 protected:
  // In this style gtest starts the test program afresh for each child instead of going on from a
  // bare fork, so no SDL state or threads carry over.
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  static void open_on_dummy_driver() {
    // SDL reads this when its video part starts, so it must be set before ptc_open. The events are
    // pushed after opening, once SDL's queue is running.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!ptc_open("Kelpforge v0.01 - Tunnel demo(Tamrick)", 320, 240)) _exit(90);
  }
  static void push_key(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    // Only the key symbol is filled in; the scan code stays 0.
    event.key.keysym.sym = key;
    event.key.state = SDL_PRESSED;
    SDL_PushEvent(&event);
  }
  static void push(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
  }
  static void push_focus_gained() {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&event);
  }
  // Static storage makes this an all-black frame and keeps its 307200 bytes off the stack.
  static inline std::uint32_t frame[320 * 240];
};

// No display at all, or a DISPLAY naming no server: ptc_open fails, silently.
TEST_F(DisplayKit, FailsSilentlyWithoutAReachableDisplay) {
  for (const char* display : {static_cast<const char*>(nullptr), ":987"}) {
    EXPECT_EXIT(
        {
          if (display == nullptr) {
            // The environment is changed inside the child, so the other tests keep theirs.
            unsetenv("DISPLAY");
          } else {
            setenv("DISPLAY", display, 1);
          }
          unsetenv("WAYLAND_DISPLAY");
          unsetenv("SDL_VIDEODRIVER");
          _exit(ptc_open("title", 320, 240) == 0 ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "^$")
        << (display ? display : "no DISPLAY");
  }
}

TEST_F(DisplayKit, EscapeQueuedBeforeTheFirstUpdateEndsWithZero) {
  EXPECT_EXIT(
      {
        open_on_dummy_driver();
        push_key(SDLK_ESCAPE);
        ptc_update(frame);
        _exit(91);  // not reached: the update ends the process
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DisplayKit, CloseRequestEndsWithZero) {
  EXPECT_EXIT(
      {
        open_on_dummy_driver();
        push(SDL_QUIT);
        ptc_update(frame);
        _exit(91);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DisplayKit, OtherKeysDoNothing) {
  EXPECT_EXIT(
      {
        open_on_dummy_driver();
        push_key(SDLK_SPACE);
        push_key(SDLK_q);
        const std::int32_t first = ptc_update(frame);
        const std::int32_t second = ptc_update(frame);
        _exit(first == 1 && second == 1 ? 92 : 93);
      },
      ::testing::ExitedWithCode(92), "");
}

TEST_F(DisplayKit, ShowsFramesOnceFocusedAndClosesCleanly) {
  EXPECT_EXIT(
      {
        open_on_dummy_driver();
        push_focus_gained();
        const std::int32_t shown = ptc_update(frame);
        ptc_close();
        ptc_close();
        _exit(shown == 1 ? 94 : 95);
      },
      ::testing::ExitedWithCode(94), "");
}

TEST_F(DisplayKit, MakesItsFrameTextureAgainAfterARenderReset) {
  EXPECT_EXIT(
      {
        open_on_dummy_driver();
        push_focus_gained();
        push(SDL_RENDER_TARGETS_RESET);
        const std::int32_t after_targets = ptc_update(frame);
        push(SDL_RENDER_DEVICE_RESET);
        const std::int32_t after_device = ptc_update(frame);
        const std::int32_t next = ptc_update(frame);
        _exit(after_targets == 1 && after_device == 1 && next == 1 ? 96 : 97);
      },
      ::testing::ExitedWithCode(96), "");
}

}  // namespace
