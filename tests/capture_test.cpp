// The capture tool, run as a user would run it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "demo_frames.h"
#include "png_file.h"
#include "texture.h"

namespace fs = std::filesystem;

namespace {

// What one run of the tool left behind. A status of -1 means it did not exit by itself, for
// instance because a signal ended it.
struct Result {
  int status = -1;
  std::string errors;
};

// Runs the tool with these arguments in `folder`, stderr captured.
Result capture(const std::vector<std::string>& arguments, const fs::path& folder) {
  // The file sits in the test's own folder, where files_in would count it, so it is removed again
  // before this function returns.
  const fs::path errors = folder / ".stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    // The folder is changed in the child alone, so relative -o paths land in `folder` while the
    // test process stays where it was. The codes 124, 126 and 127 differ from the 0, 1 and 2 the
    // tests expect, so a failed set-up cannot pass for an answer of the tool. _exit skips the exit
    // handlers and buffered output inherited from the test process.
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (std::freopen(errors.c_str(), "w", stderr) == nullptr) _exit(124);
    // execv wants an array of plain char pointers ending in a null one. The pointers lead into
    // `arguments`, which must stay unchanged until execv has replaced the process.
    std::vector<char*> argv{const_cast<char*>(KELPFORGE_CAPTURE_BINARY)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(KELPFORGE_CAPTURE_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  // The child must have ended before its stderr is read, or the text could be cut short.
  waitpid(pid, &status, 0);
  std::ifstream file(errors);
  std::stringstream text;
  text << file.rdbuf();
  fs::remove(errors);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// The frame the demo shows at `clock_ms` with a texture from `seed`, from the
// reference renderer.
std::vector<std::uint32_t> demo_frame(std::uint32_t seed, std::uint32_t clock_ms) {
  DemoFrames demo(seed);
  const FrameBuffer& frame = demo.at(clock_ms, draw_tunnel_reference);
  // The pixels are copied out because `demo` ends with this function.
  return {frame, frame + SCREEN_PIXELS};
}

// Uses EXPECT, as gtest's ASSERT macros return without a value and so do not compile in a function
// that returns one. After a failed read the caller goes on and compares whatever pixels there are.
std::vector<std::uint32_t> pixels_of(const fs::path& file) {
  PngImage image;
  const std::string error = read_png(file, image);
  EXPECT_EQ(error, "");
  EXPECT_EQ(image.width, 320);
  EXPECT_EQ(image.height, 240);
  return image.pixels;
}

// Gives each test an empty folder of its own. The process id in the folder's name keeps test
// processes running at the same time apart.
class CaptureTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name holds a '/', which would nest the folder in one
    // that TearDown leaves behind.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    folder_ =
        fs::temp_directory_path() / ("kelpforge-capture-" + std::to_string(getpid()) + "-" + name);
    // Process ids come round again, so a folder left by a run that crashed may bear the same name;
    // its files would upset the counts.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    chmod(folder_.c_str(), 0700);
    fs::remove_all(folder_);
  }
  // Counts direct entries only, with subfolders and dot files among them. A folder that does not
  // exist makes the iterator throw, which fails the test.
  std::size_t files_in(const fs::path& folder) const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
  }
  fs::path folder_;
};

TEST_F(CaptureTool, WritesTheDemosFrameAtEachReading) {
  // Every round writes the same file name, so from the second reading on the tool also has to
  // replace the picture before it. Without --seed, the texture's seed is expected to follow from
  // the reading.
  for (std::uint32_t at : {0u, 1500u, 9425u, 86400012u, 4294967295u}) {
    const Result result = capture({"--at", std::to_string(at), "-o", "frame.png"}, folder_);
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(pixels_of(folder_ / "frame.png"), demo_frame(texture_seed(at), at)) << at;
  }
}

TEST_F(CaptureTool, TakesTheSeedItIsGiven) {
  const Result result = capture({"--at", "1500", "--seed", "77", "-o", "seeded.png"}, folder_);
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(pixels_of(folder_ / "seeded.png"), demo_frame(77, 1500));
}

// The folder frames/ does not exist beforehand, so the tool has to make it.
TEST_F(CaptureTool, WritesANumberedSequenceAtTheFrameRate) {
  const Result result =
      capture({"--at", "4294967000", "--frames", "4", "--fps", "3", "-o", "frames/"}, folder_);
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "") << "no progress bar when stderr is not a terminal";
  ASSERT_EQ(files_in(folder_ / "frames"), 4u);
  // 1000 / 3 ms apart, to the nearest millisecond; all but the first wrap past 2^32.
  const std::uint32_t readings[] = {4294967000u, 37u, 371u, 704u};
  // Each reading is rounded from the start, not added up from rounded steps: the offsets are 333,
  // 667 and 1000 ms, where three steps of 333 would end at 999 and give 703 instead of 704. The
  // first wraps as 4294967000 + 333 - 4294967296 = 37. The seed stays that of the first reading
  // throughout, so the texture does not change within a sequence.
  for (int k = 0; k < 4; ++k) {
    const fs::path file = folder_ / "frames" / ("frame-0000" + std::to_string(k) + ".png");
    EXPECT_EQ(pixels_of(file), demo_frame(texture_seed(4294967000u), readings[k])) << k;
  }
}

struct BadArguments {
  std::vector<std::string> arguments;
  std::string named;  // what the one-line message must mention
};

// CaptureTool is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CaptureToolRefuses : public CaptureTool,
                           public ::testing::WithParamInterface<BadArguments> {};

TEST_P(CaptureToolRefuses, WithStatusTwoAOneLineReasonAndNoFile) {
  const Result result = capture(GetParam().arguments, folder_);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.errors.find(GetParam().named), std::string::npos) << result.errors;
  // Exactly one line end, so a usage text printed after the reason would fail here.
  EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
  // An output folder such as d/ counts as an entry too, so the arguments must be refused before
  // anything is created.
  EXPECT_EQ(files_in(folder_), 0u);
}

// Each case names the option at fault, or the limit or name its message must give. 4294967296 is
// 2^32, one past the largest reading. Odd sizes are refused for videos only: CaptureToolPlaces
// writes a 321x241 PNG. A GIF stores each delay in hundredths of a second in 16 bits: 60 frames/s
// would need 1.67 of them, while 50 needs exactly 2, and 0.001 frames/s would need 100000, above
// 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureToolRefuses,
    ::testing::Values(
        BadArguments{{"--at", "soon", "-o", "a.png"}, "--at"},
        BadArguments{{"--at", "-5", "-o", "a.png"}, "--at"},
        BadArguments{{"--at", "4294967296", "-o", "a.png"}, "4294967296"},
        BadArguments{{"--at", "99999999999999999999999", "-o", "a.png"}, "--at"},
        BadArguments{{"--at", "1500"}, "-o"}, BadArguments{{"-o", "a.png"}, "--at"},
        BadArguments{{"--at", "1500", "--seed", "x", "-o", "a.png"}, "--seed"},
        BadArguments{{"--at", "0", "--frames", "0", "-o", "d/"}, "--frames"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", "0", "-o", "d/"}, "--fps"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", "nan", "-o", "d/"}, "--fps"},
        BadArguments{{"--at", "0", "--bogus", "-o", "a.png"}, "--bogus"},
        BadArguments{{"--at", "0", "-o", "a.png", "extra"}, "extra"},
        // Videos: the size, the length, and what the file name asks for.
        BadArguments{{"--at", "0", "--frames", "2", "--size", "641x480", "-o", "a.mkv"}, "--size"},
        BadArguments{{"--at", "0", "--frames", "2", "--size", "640x481", "-o", "a.mp4"}, "--size"},
        BadArguments{{"--at", "0", "--frames", "2", "--size", "318x240", "-o", "a.mkv"}, "--size"},
        BadArguments{{"--at", "0", "--frames", "2", "--size", "7682x480", "-o", "a.mkv"}, "--size"},
        BadArguments{{"--at", "0", "--frames", "2", "--size", "1920", "-o", "a.webm"}, "--size"},
        BadArguments{{"--at", "0", "--frames", "2", "--size", "x1080", "-o", "a.webm"}, "--size"},
        BadArguments{{"--at", "0", "--frames", "2", "--size", "319x480", "-o", "d/"}, "--size"},
        BadArguments{{"--at", "0", "--size", "640x239", "-o", "a.png"}, "--size"},
        BadArguments{{"--at", "0", "--seconds", "2", "-o", "d/"}, "--seconds"},
        // A GIF: its length, and a rate its hundredths can keep.
        BadArguments{{"--at", "0", "-o", "a.gif"}, "--frames"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", "60", "-o", "a.gif"}, "50 frames/s"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", "0.001", "-o", "a.GIF"}, "0.01"},
        BadArguments{{"--at", "0", "--seconds", "0.001", "-o", "a.mkv"}, "--seconds"},
        BadArguments{{"--at", "0", "--seconds", "-1", "-o", "a.mkv"}, "--seconds"},
        BadArguments{{"--at", "0", "--frames", "2", "--seconds", "2", "-o", "a.mkv"}, "--seconds"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", "1001", "-o", "a.mp4"}, "--fps"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", "0", "-o", "a.webm"}, "--fps"},
        BadArguments{{"--at", "0", "-o", "a.mkv"}, "--frames"},
        BadArguments{{"--at", "0", "--frames", "2", "-o", "a.avi"}, ".avi"},
        BadArguments{{"--at", "0", "-o", "frame.jpg"}, ".jpg"},
        // Every number in the same decimal form: no hexadecimal, space, sign or exponent.
        BadArguments{{"--at", "0x10", "-o", "a.png"}, "--at"},
        BadArguments{{"--at", " 10", "-o", "a.png"}, "--at"},
        BadArguments{{"--at", "+10", "-o", "a.png"}, "--at"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", "0x1e", "-o", "d/"}, "--fps"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", " 30", "-o", "d/"}, "--fps"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", "30 ", "-o", "d/"}, "--fps"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", "+30", "-o", "d/"}, "--fps"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", "30.", "-o", "d/"}, "--fps"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", "1e-300", "-o", "a.mkv"}, "--fps"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", "0.0000001", "-o", "a.mkv"}, "--fps"},
        BadArguments{{"--at", "0", "--seconds", "1e1", "-o", "a.mkv"}, "--seconds"},
        BadArguments{{"--at", "0", "--frames", "2", "--fps", "0.000005", "-o", "a.mp4"},
                     "0.00001 frames/s"},
        BadArguments{{"--at", "0", "--frames", " 2", "-o", "d/"}, "--frames"},
        // A sequence goes into a folder; a stream needs its format named.
        BadArguments{{"--at", "0", "--frames", "2", "-o", "a.png"}, "a/"},
        BadArguments{{"--at", "0", "-o", "-"}, "--format"},
        BadArguments{{"--at", "0", "--format", "jpg", "-o", "a.png"}, "--format"},
        BadArguments{{"--at", "0", "--frames", "2", "-n", "--overwrite", "-o", "d/"},
                     "--overwrite"}));

// The frame placed as the demo places it on a screen: the largest whole factor
// that fits, centred, black around it.
struct Placed {
  int width, height;
  // True asks for two frames in a folder, false for a single file.
  bool sequence;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Placed;
// without it, a failing case would be printed as raw bytes.
void PrintTo(const Placed& c, std::ostream* out) {
  *out << c.width << "x" << c.height << (c.sequence ? " sequence" : "");
}

class CaptureToolPlaces : public CaptureTool, public ::testing::WithParamInterface<Placed> {};

TEST_P(CaptureToolPlaces, TheFrameOnAScreenOfTheSize) {
  const Placed& c = GetParam();
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  std::vector<std::string> arguments{"--at", "1500", "--size", size, "-o", "frame.png"};
  if (c.sequence) arguments = {"--at", "1500", "--size", size, "--frames", "2", "-o", "frames/"};
  const Result result = capture(arguments, folder_);
  ASSERT_EQ(result.status, 0) << result.errors;
  // For 1366x768 the factor is min(4, 3) = 3, so the picture is 960x720 with 203 black columns on
  // its left and 24 rows above. For 1023x767 the spare 63 columns and 47 rows halve to 31 and 23,
  // which leaves the odd one on the right and at the bottom.
  const int factor = std::min(c.width / 320, c.height / 240);
  const int left = (c.width - 320 * factor) / 2, top = (c.height - 240 * factor) / 2;
  for (int k = 0; k < (c.sequence ? 2 : 1); ++k) {
    const fs::path file = c.sequence
                              ? folder_ / "frames" / ("frame-0000" + std::to_string(k) + ".png")
                              : folder_ / "frame.png";
    PngImage image;
    ASSERT_EQ(read_png(file, image), "");
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    // No --fps is passed, so this also pins the default rate: the second frame belongs to reading
    // 1533, with the texture still seeded from 1500.
    const auto frame = demo_frame(texture_seed(1500), 1500 + 33 * k);
    // Wrong pixels are counted and reported once; a check for each could print two million
    // failures at 1920x1080.
    std::size_t wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const int fx = x - left, fy = y - top;
        // Must be settled before dividing: integer division rounds towards zero, so a border pixel
        // at fx = -1 with factor 3 would give column 0 and pass for part of the frame.
        const bool inside = fx >= 0 && fy >= 0 && fx < 320 * factor && fy < 240 * factor;
        const std::uint32_t expected = inside ? frame[(fy / factor) * 320 + fx / factor] : 0;
        wrong += image.pixels[static_cast<std::size_t>(y) * c.width + x] != expected;
      }
    }
    EXPECT_EQ(wrong, 0u) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureToolPlaces,
                         ::testing::Values(Placed{640, 480, false},    // twice, no border
                                           Placed{1366, 768, false},   // 3, odd left offset
                                           Placed{1920, 1080, false},  // 4, the wallpaper
                                           Placed{321, 241, false},    // 1, odd sizes
                                           Placed{1023, 767, true},    // 3, odd both ways
                                           Placed{800, 600, true}),    // 2, border all round
                         [](const auto& info) {
                           // gtest allows only letters, digits and underscores in these names and
                           // wants no two alike, so the same size may appear twice only if
                           // `sequence` differs.
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height) +
                                  (info.param.sequence ? "_sequence" : "");
                         });

TEST_F(CaptureTool, ReportsAnUnwritablePathAndLeavesNoPartialFile) {
  const fs::path locked = folder_ / "locked";
  fs::create_directories(locked);
  // Readable but not writable. The folder stays empty, so TearDown can still remove it: that takes
  // write permission on its parent, not on the folder itself.
  chmod(locked.c_str(), 0500);
  // Root may write whatever the mode says, so the test then aims at a folder that does not exist,
  // which the tool must report and not create.
  const bool root_ignores_permissions = access(locked.c_str(), W_OK) == 0;
  const fs::path target =
      root_ignores_permissions ? folder_ / "missing" / "frame.png" : locked / "frame.png";
  const Result result = capture({"--at", "1500", "-o", target.string()}, folder_);
  // Status 1 is for a failure while writing; wrong arguments give 2.
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("cannot write"), std::string::npos) << result.errors;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(files_in(locked), 0u);
}

TEST_F(CaptureTool, ReplacesAnExistingFileOnlyWhenTheNewOneIsComplete) {
  // The temporary stream closes at the end of this statement, so the old content is in the file
  // before the tool starts.
  std::ofstream(folder_ / "frame.png") << "old";
  const Result result = capture({"--at", "1500", "-o", "frame.png"}, folder_);
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(pixels_of(folder_ / "frame.png"), demo_frame(texture_seed(1500), 1500));
  EXPECT_EQ(files_in(folder_), 1u) << "no temporary file left behind";
}

TEST_F(CaptureTool, TellsItsVersion) {
  const fs::path out = folder_ / "version";
  // Goes through the shell to redirect stdout, which capture() does not collect.
  const std::string command =
      std::string(KELPFORGE_CAPTURE_BINARY) + " --version > " + out.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "kelpforge-capture 0.1.0");
}

TEST_F(CaptureTool, DescribesItselfWithHelp) {
  const Result result = capture({"--help"}, folder_);
  EXPECT_EQ(result.status, 0);
  // Asking for help counts as success but must not start a capture.
  EXPECT_EQ(files_in(folder_), 0u);
}

}  // namespace
