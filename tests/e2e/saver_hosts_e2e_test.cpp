// The real kelpforge-tunnel-saver started by the real XScreenSaver 6 and the real
// xsecurelock, each in a private X server. Their clocks run: the picture on
// screen is matched against every reading since the host was started.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "harness.h"
#include "saver_harness.h"

namespace {

namespace fs = std::filesystem;

// XScreenSaver refuses to run as root; as root the tests run it as this user,
// which the SaverTestUser fixture creates.
constexpr const char* TEST_USER = "kelpforge-test";

constexpr int WIDTH = 1000;
constexpr int HEIGHT = 700;

// A folder of the test's own, removed when the test ends.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    char path[] = "/tmp/kelpforge-saver-XXXXXX";
    if (mkdtemp(path) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = path;
  }
  ~TemporaryFolder() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& text, fs::perms permissions) {
  std::ofstream(path) << text;
  fs::permissions(path, permissions);
}

// Starts `argv` with `environment` added, its output into `log`; as `user`
// (with that user's groups) when one is given.
pid_t start(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& environment,
            const std::string& log, const passwd* user = nullptr) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (user != nullptr && (initgroups(user->pw_name, user->pw_gid) != 0 ||
                            setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)) {
      _exit(126);
    }
    // After the change of user, which clears it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    unsetenv("LD_PRELOAD");
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
    std::vector<char*> args;
    for (const auto& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Waits for a child to end; its exit status, -1 on a time-out, -2 on a signal.
int wait_for_child(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  pid_t ended = 0;
  wait_until([&] { return (ended = waitpid(pid, &status, WNOHANG)) != 0; }, limit);
  if (ended != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Takes screenshots until one shows the saver's exact frame of a reading since
// `from_ms`; that reading, or nothing after `limit`.
std::optional<std::uint32_t> wait_for_saver_frame(const XServer& server, std::uint32_t from_ms,
                                                  std::chrono::milliseconds limit = 10s) {
  std::optional<std::uint32_t> reading;
  wait_until(
      [&] {
        const auto screen = server.screenshot();
        reading = find_shown_reading(screen, WIDTH, HEIGHT, from_ms, boot_clock_ms());
        return reading.has_value();
      },
      limit);
  return reading;
}

TEST(SaverUnderXScreenSaver, ShowsTheExactFrameNicedAndEndsOnDeactivate) {
  const passwd* user = nullptr;
  if (geteuid() == 0) {
    user = getpwnam(TEST_USER);
    ASSERT_NE(user, nullptr) << "no user " << TEST_USER << ": the SaverTestUser fixture makes it";
  }
  XServer server(WIDTH, HEIGHT);
  TemporaryFolder home;
  // The user's own copy of the saver: the build's folders may be closed to it.
  const std::string program = home.path() + "/kelpforge-tunnel-saver";
  fs::copy_file(KELPFORGE_SAVER_BINARY, program);
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  write_file(home.path() + "/.xscreensaver",
             "timeout: 1:00:00\n"
             "lock: False\n"
             "fade: False\n"
             "unfade: False\n"
             "splash: False\n"
             "dpmsEnabled: False\n"
             "nice: 10\n"
             "mode: one\n"
             "selected: 0\n"
             // As the guide names it: by the name XScreenSaver lists it under.
             "programs: \"Kelpforge Tunnel\" " +
                 program + " --root\n",
             fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  if (user != nullptr) {
    for (const auto& path : {home.path(), program, home.path() + "/.xscreensaver"}) {
      ASSERT_EQ(chown(path.c_str(), user->pw_uid, user->pw_gid), 0);
    }
  }
  const std::string log = home.path() + "/xscreensaver.log";
  const std::vector<std::pair<std::string, std::string>> environment{
      {"DISPLAY", server.name()},
      {"HOME", home.path()},
      {"USER", user != nullptr ? user->pw_name : ""},
      {"LOGNAME", user != nullptr ? user->pw_name : ""}};
  const pid_t xscreensaver = start({"xscreensaver", "--no-splash"}, environment, log, user);
  struct Stopper {
    pid_t pid;
    ~Stopper() { kill_process_tree(pid); }
  } stopper{xscreensaver};

  // Asked to start before it listens, it says no: ask until it takes it.
  std::uint32_t from_ms = 0;
  const auto command = [&](const char* what) {
    const pid_t pid = start({"xscreensaver-command", "-display", server.name(), what}, {},
                            home.path() + "/command.log");
    return wait_for_child(pid, 10s);
  };
  ASSERT_TRUE(wait_until([&] {
    from_ms = boot_clock_ms();
    return command("--activate") == 0;
  })) << read_file(log);
  pid_t saver = -1;
  ASSERT_TRUE(wait_until([&] { return (saver = find_descendant(xscreensaver, program)) > 0; }))
      << read_file(log);

  const auto reading = wait_for_saver_frame(server, from_ms);
  EXPECT_TRUE(reading.has_value())
      << "no frame of a reading since " << from_ms << " on screen; " << read_file(log);
  // "nice: 10" is the level XScreenSaver sets its savers to, not a step down
  // from its own: run niced already (as the tests may be), they stay at ours.
  EXPECT_EQ(nice_of(saver), std::max(10, getpriority(PRIO_PROCESS, 0)));

  ASSERT_EQ(command("--deactivate"), 0);
  // XScreenSaver itself now and then takes seconds to stop its saver.
  EXPECT_TRUE(wait_until([&] { return !process_alive(saver); }, 20s)) << read_file(log);
  EXPECT_EQ(shared_segments_of(saver).existing, 0);
}

TEST(SaverUnderXsecurelock, ShowsTheExactFrameAndEndsWithTheLockOnAKey) {
  XServer server(WIDTH, HEIGHT);
  TemporaryFolder folder;
  const std::string authentication = folder.path() + "/auth_always_yes";
  write_file(authentication, "#!/bin/sh\nexit 0\n", fs::perms::owner_all);
  const std::string log = folder.path() + "/xsecurelock.log";
  const std::uint32_t from_ms = boot_clock_ms();
  const pid_t lock = start({"xsecurelock"},
                           {{"DISPLAY", server.name()},
                            {"XSECURELOCK_SAVER", KELPFORGE_SAVER_BINARY},
                            {"XSECURELOCK_AUTH", authentication},
                            {"XSECURELOCK_NO_COMPOSITE", "1"},
                            {"XSECURELOCK_BLANK_TIMEOUT", "-1"}},
                           log);
  struct Stopper {
    pid_t pid;
    ~Stopper() { kill_process_tree(pid); }
  } stopper{lock};

  pid_t saver = -1;
  ASSERT_TRUE(wait_until([&] {
    return (saver = find_descendant(lock, KELPFORGE_SAVER_BINARY)) > 0;
  })) << read_file(log);
  const auto reading = wait_for_saver_frame(server, from_ms);
  EXPECT_TRUE(reading.has_value())
      << "no frame of a reading since " << from_ms << " on screen; " << read_file(log);

  server.press_key("space");
  const int status = wait_for_child(lock, 10s);
  EXPECT_EQ(status, 0) << read_file(log);
  if (status != -1) stopper.pid = -1;  // reaped
  EXPECT_TRUE(wait_until([&] { return !process_alive(saver); }, 5s));
  EXPECT_EQ(shared_segments_of(saver).existing, 0);
}

}  // namespace
