// The installer as a user goes through it, in the test's own wine prefix and on
// its X server: the welcome page, the licence, the choice of users ("just for
// me" first), the folder page with the space the install will take, which is
// the size the list of installed programs shows, and the finish page offering to
// run the demo and to open Screen Saver Settings, neither ticked; then its
// uninstaller, run silently, takes everything away.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr char UNINSTALL_KEY[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KelpforgeTunnel";

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::string text_of(HWND window) {
  char text[4096]{};
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 2000, &copied);
  return text;
}

// The visible controls of the installer's window and their texts.
std::vector<std::pair<HWND, std::string>> controls_of(HWND window) {
  std::vector<std::pair<HWND, std::string>> found;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM list) {
        if (IsWindowVisible(child)) {
          reinterpret_cast<std::vector<std::pair<HWND, std::string>>*>(list)->emplace_back(
              child, text_of(child));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The control whose text holds `part`, once the page shows it; null if none
// appears within 60 s.
HWND control_saying(HWND window, const std::string& part) {
  HWND control = nullptr;
  wait_until(
      [&] {
        for (const auto& [child, text] : controls_of(window)) {
          if (text.find(part) != std::string::npos) control = child;
        }
        return control != nullptr;
      },
      60s);
  return control;
}

// Next, I Agree, Install and Finish are all the button of id 1.
void press_next(HWND window) {
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

std::uint64_t file_size(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  return file ? static_cast<std::uint64_t>(file.tellg()) : 0;
}

DWORD registered_size() {
  DWORD size = 0;
  DWORD length = sizeof size;
  if (RegGetValueA(HKEY_CURRENT_USER, UNINSTALL_KEY, "EstimatedSize", RRF_RT_REG_DWORD, nullptr,
                   &size, &length) != ERROR_SUCCESS) {
    return 0;
  }
  return size;
}

std::string registered_string(const char* name) {
  char value[1024]{};
  DWORD length = sizeof value;
  if (RegGetValueA(HKEY_CURRENT_USER, UNINSTALL_KEY, name, RRF_RT_REG_SZ, nullptr, value,
                   &length) != ERROR_SUCCESS) {
    return {};
  }
  return value;
}

TEST(InstallerPages, WelcomeLicenceUsersFolderWithItsSizeAndAFinishPageThatChoosesNothing) {
  ASSERT_EQ(registered_size(), 0u) << "installed before the test";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string command = std::string("\"") + KELPFORGE_INSTALLER + "\"";
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  const std::string title = "Kelpforge Tunnel " KELPFORGE_VERSION " Setup";
  HWND window = nullptr;
  ASSERT_TRUE(
      wait_until([&] { return (window = FindWindowA(nullptr, title.c_str())) != nullptr; }, 60s))
      << "no window titled " << title;

  EXPECT_NE(control_saying(window, "Welcome to"), nullptr) << "no welcome page";
  press_next(window);
  EXPECT_NE(control_saying(window, "MIT licence"), nullptr) << "no licence page";
  press_next(window);
  HWND just_me = control_saying(window, "Just for me");
  ASSERT_NE(just_me, nullptr) << "no page choosing the users";
  EXPECT_EQ(SendMessageA(just_me, BM_GETCHECK, 0, 0), BST_CHECKED)
      << "not for the user alone first";
  press_next(window);

  // "Space required: 459.0 KB": what the install writes, its uninstaller too.
  HWND space = control_saying(window, "Space required: ");
  ASSERT_NE(space, nullptr) << "no folder page";
  const std::string said = text_of(space);
  const double shown_kb = std::strtod(said.c_str() + said.find(": ") + 2, nullptr);
  const std::uint64_t bytes = file_size(KELPFORGE_EXE) + file_size(KELPFORGE_SCR) +
                              file_size(KELPFORGE_LICENSE) + file_size(KELPFORGE_ICO) +
                              file_size(KELPFORGE_UNINSTALLER);
  EXPECT_EQ(shown_kb, static_cast<double>((bytes + 1023) / 1024)) << said;
  press_next(window);

  HWND run = control_saying(window, "Run Kelpforge Tunnel");
  HWND settings = control_saying(window, "Open &Screen Saver Settings");
  ASSERT_NE(run, nullptr) << "no finish page offering to run the demo";
  ASSERT_NE(settings, nullptr) << "no finish page offering Screen Saver Settings";
  EXPECT_EQ(SendMessageA(run, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(settings, BM_GETCHECK, 0, 0), BST_UNCHECKED) << "chosen for the user";
  EXPECT_EQ(static_cast<double>(registered_size()), shown_kb)
      << "the size listed among installed programs is not the one the folder page showed";
  press_next(window);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  EXPECT_EQ(status, 0u);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  // Taken away again: the uninstaller returns at once, its copy works on.
  std::string uninstall = registered_string("QuietUninstallString");
  ASSERT_FALSE(uninstall.empty());
  PROCESS_INFORMATION remover{};
  ASSERT_TRUE(CreateProcessA(nullptr, uninstall.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &remover));
  WaitForSingleObject(remover.hProcess, 60000);
  CloseHandle(remover.hThread);
  CloseHandle(remover.hProcess);
  EXPECT_TRUE(wait_until([] { return registered_size() == 0; }, 60s)) << "still installed";
}

}  // namespace
