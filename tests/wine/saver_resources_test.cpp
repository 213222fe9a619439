// What kelpforge-tunnel.scr carries beyond the exe's resources (which
// executable_test.cpp checks on it too): the name Windows lists it by.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

TEST(ScreenSaverFile, IsListedByTheNameInString1) {
  HMODULE module = LoadLibraryExA(KELPFORGE_EXE, nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << "cannot map " << KELPFORGE_EXE;
  // What the Screen Saver Settings dialog reads for its list.
  wchar_t name[64] = {};
  const int length = LoadStringW(module, 1, name, 64);
  FreeLibrary(module);
  EXPECT_EQ(std::wstring(name, length), L"Kelpforge Tunnel");
}

}  // namespace
