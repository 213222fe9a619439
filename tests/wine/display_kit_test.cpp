// The Win32 display kit in this process, under wine on an X server: the window
// it opens and what it gives back when it closes.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include "display.h"

namespace {

constexpr char TITLE[] = "Kelpforge v0.01 - Tunnel demo(Tamrick)";

BOOL screen_saver_active() {
  BOOL active = FALSE;
  SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
  return active;
}

class DisplayKit : public ::testing::Test {
 protected:
  void TearDown() override { ptc_close(); }
};

TEST_F(DisplayKit, OpensABorderlessWindowOverTheScreenWithNoIconOrCursorOfItsClass) {
  ASSERT_EQ(ptc_open(TITLE, 320, 240), 1);
  HWND window = FindWindowA(nullptr, TITLE);
  ASSERT_NE(window, nullptr);
  RECT area{};
  GetWindowRect(window, &area);
  EXPECT_EQ(area.left, 0);
  EXPECT_EQ(area.top, 0);
  EXPECT_EQ(area.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(area.bottom, GetSystemMetrics(SM_CYSCREEN));
  const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU)) << std::hex << style;
  // The executable's icon group stands for the program; the class has none.
  EXPECT_EQ(GetClassLongPtrA(window, GCLP_HICON), 0);
  EXPECT_EQ(GetClassLongPtrA(window, GCLP_HICONSM), 0);
  EXPECT_EQ(GetClassLongPtrA(window, GCLP_HCURSOR), 0);
}

TEST_F(DisplayKit, HoldsTheScreenSaverOffUntilItClosesThenGivesTheSettingBack) {
  for (const BOOL before : {TRUE, FALSE}) {
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, before, nullptr, 0);
    ASSERT_EQ(screen_saver_active(), before);
    ASSERT_EQ(ptc_open(TITLE, 320, 240), 1);
    EXPECT_FALSE(screen_saver_active());
    ptc_close();
    EXPECT_EQ(screen_saver_active(), before) << "was " << before;
  }
}

TEST_F(DisplayKit, ClosingTwiceIsHarmlessAndLeavesNoWindow) {
  ASSERT_EQ(ptc_open(TITLE, 320, 240), 1);
  ptc_close();
  ptc_close();
  EXPECT_EQ(FindWindowA(nullptr, TITLE), nullptr);
  // And it can be opened again: nothing of the first window is left registered.
  EXPECT_EQ(ptc_open(TITLE, 320, 240), 1);
}

TEST_F(DisplayKit, RefusesAnEmptyFrame) {
  EXPECT_EQ(ptc_open(TITLE, 0, 240), 0);
  EXPECT_EQ(ptc_open(TITLE, 320, -1), 0);
  EXPECT_EQ(FindWindowA(nullptr, TITLE), nullptr);
}

}  // namespace
