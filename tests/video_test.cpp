// The capture tool's videos, run as a user would run it, decoded back with
// FFmpeg's libraries and compared with the frames the demo shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "demo_frames.h"
#include "frame_placement.h"
#include "gif_file.h"
#include "png_file.h"
#include "texture.h"

namespace fs = std::filesystem;

namespace {

// FFmpeg 6.1 renamed the profiles AV_PROFILE_*, and FFmpeg 8 dropped the old
// names that FFmpeg 5.1 (Debian 12) alone has.
#ifdef AV_PROFILE_H264_HIGH
constexpr int H264_HIGH = AV_PROFILE_H264_HIGH;
#else
constexpr int H264_HIGH = FF_PROFILE_H264_HIGH;
#endif

struct Result {
  int status = -1;
  std::string errors;
  long peak_kb = 0;  // the most memory it held
};

std::vector<char*> argv_of(const std::vector<std::string>& arguments) {
  std::vector<char*> argv{const_cast<char*>(KELPFORGE_CAPTURE_BINARY)};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// A copy of the tool that another user can run: the build's folders may be
// closed to it (a checkout in a folder of mode 0700). Made once, removed at exit.
class ReachableCopy {
 public:
  ReachableCopy() {
    char folder[] = "/tmp/kelpforge-capture-program-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    program_ = folder_ / "kelpforge-capture";
    fs::copy_file(KELPFORGE_CAPTURE_BINARY, program_);
    chmod(folder_.c_str(), 0755);
    chmod(program_.c_str(), 0755);
  }
  ~ReachableCopy() {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  const fs::path& program() const { return program_; }

 private:
  fs::path folder_;
  fs::path program_;
};

const fs::path& reachable_program() {
  static const ReachableCopy copy;
  return copy.program();
}

int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Runs `start` (which execs the program whose path it is given) in a child in
// `folder`, with stderr captured (not a terminal). Run by root, `as_user` runs
// it as nobody, whom file permissions hold.
Result run_child(const fs::path& folder, bool as_user,
                 const std::function<void(const std::string&)>& start) {
  const fs::path errors = folder.parent_path() / (folder.filename().string() + ".stderr");
  const std::string program = as_user ? reachable_program().string() : KELPFORGE_CAPTURE_BINARY;
  const pid_t pid = fork();
  if (pid == 0) {
    if (as_user && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (std::freopen(errors.c_str(), "w", stderr) == nullptr) _exit(124);
    start(program);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  std::ifstream file(errors);
  std::stringstream text;
  text << file.rdbuf();
  fs::remove(errors);
  return {status_of(status), text.str(), usage.ru_maxrss};
}

// Runs the tool in `folder`; files it writes are limited to `file_limit`
// bytes, as on a disk that fills up.
Result capture(const std::vector<std::string>& arguments, const fs::path& folder,
               rlim_t file_limit = RLIM_INFINITY, bool as_user = false,
               const char* preload = nullptr) {
  return run_child(folder, as_user, [&](const std::string& program) {
    if (preload != nullptr) setenv("LD_PRELOAD", preload, 1);
    if (file_limit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
      const rlimit limit{file_limit, file_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(program.c_str(), argv_of(arguments).data());
  });
}

// The tool on a pseudo-terminal, as in a terminal window.
class OnTerminal {
 public:
  // `columns`: the terminal's width, or 0 for one that tells none.
  OnTerminal(const std::vector<std::string>& arguments, const fs::path& folder,
             unsigned short columns = 0) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    pid_ = forkpty(&master_, nullptr, nullptr, columns > 0 ? &size : nullptr);
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      unsetenv("COLUMNS");
      // As from a shell: every stop signal at its default, none held.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(number, SIG_DFL);
      execv(KELPFORGE_CAPTURE_BINARY, argv_of(arguments).data());
      _exit(127);
    }
    reader_ = std::thread([this] {
      char buffer[4096];
      for (ssize_t got; (got = read(master_, buffer, sizeof buffer)) > 0;) {
        output_.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  ~OnTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait();
    }
  }

  // Ctrl+C typed on the terminal: its line discipline sends SIGINT.
  void type_ctrl_c() { ASSERT_EQ(write(master_, "\x03", 1), 1); }
  void signal(int number) { kill(pid_, number); }

  // The exit status; the output is complete once it is known.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    reader_.join();  // the terminal hangs up once the program is gone
    close(master_);
    return status_of(status);
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::thread reader_;
  std::string output_;
};

// The frame the demo shows at `clock_ms`, from the reference renderer.
std::vector<std::uint32_t> demo_frame(std::uint32_t seed, std::uint32_t clock_ms) {
  DemoFrames demo(seed);
  const FrameBuffer& frame = demo.at(clock_ms, draw_tunnel_reference);
  return {frame, frame + SCREEN_PIXELS};
}

// The frame as the demo places it on a width x height screen, black around it.
std::vector<std::uint32_t> on_screen(const std::vector<std::uint32_t>& frame, int width, int height,
                                     bool even_offsets) {
  FramePlacement place = frame_placement(width, height, 320, 240);
  if (even_offsets) {
    place.left &= ~1;
    place.top &= ~1;
  }
  std::vector<std::uint32_t> screen(static_cast<std::size_t>(width) * height, 0);
  for (int y = 0; y < 240 * place.factor; ++y) {
    for (int x = 0; x < 320 * place.factor; ++x) {
      screen[static_cast<std::size_t>(place.top + y) * width + place.left + x] =
          frame[(y / place.factor) * 320 + x / place.factor];
    }
  }
  return screen;
}

// A decoded frame as 0x00RRGGBB words, and its time in milliseconds.
struct DecodedFrame {
  double ms;
  std::vector<std::uint32_t> pixels;
};

struct Decoded {
  AVCodecID codec = AV_CODEC_ID_NONE;
  int profile = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int width = 0, height = 0;
  AVColorPrimaries primaries{};
  AVColorTransferCharacteristic transfer{};
  AVColorSpace matrix{};
  AVColorRange range{};
  AVRational frame_rate{};
  double duration = 0;         // seconds, from the container
  double stream_duration = 0;  // seconds, in the stream's own time base
  std::vector<DecodedFrame> frames;
};

std::uint8_t clamp_byte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// R'G'B' of limited-range BT.709 Y'CbCr, each chroma sample standing for its
// 2 x 2 block.
std::vector<std::uint32_t> rgb_of_yuv420(const AVFrame& frame) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(frame.width) * frame.height);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const double luma = (frame.data[0][y * frame.linesize[0] + x] - 16) * 255.0 / 219;
      const double pb = (frame.data[1][y / 2 * frame.linesize[1] + x / 2] - 128) * 255.0 / 224;
      const double pr = (frame.data[2][y / 2 * frame.linesize[2] + x / 2] - 128) * 255.0 / 224;
      const double r = luma + 1.5748 * pr;
      const double b = luma + 1.8556 * pb;
      const double g = (luma - 0.2126 * r - 0.0722 * b) / 0.7152;
      pixels[static_cast<std::size_t>(y) * frame.width + x] =
          std::uint32_t{clamp_byte(r)} << 16 | std::uint32_t{clamp_byte(g)} << 8 | clamp_byte(b);
    }
  }
  return pixels;
}

// R'G'B' of limited-range BT.709 Y'CbCr 4:4:4 planes, frame after frame.
std::vector<std::vector<std::uint32_t>> rgb_of_yuv444(const std::string& bytes, int width,
                                                      int height) {
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  std::vector<std::vector<std::uint32_t>> frames;
  for (std::size_t at = 0; at + 3 * plane <= bytes.size(); at += 3 * plane) {
    auto sample = [&](int p, std::size_t i) {
      return static_cast<unsigned char>(bytes[at + p * plane + i]);
    };
    std::vector<std::uint32_t> pixels(plane);
    for (std::size_t i = 0; i < plane; ++i) {
      const double luma = (sample(0, i) - 16) * 255.0 / 219;
      const double pb = (sample(1, i) - 128) * 255.0 / 224;
      const double pr = (sample(2, i) - 128) * 255.0 / 224;
      const double r = luma + 1.5748 * pr;
      const double b = luma + 1.8556 * pb;
      const double g = (luma - 0.2126 * r - 0.0722 * b) / 0.7152;
      pixels[i] =
          std::uint32_t{clamp_byte(r)} << 16 | std::uint32_t{clamp_byte(g)} << 8 | clamp_byte(b);
    }
    frames.push_back(std::move(pixels));
  }
  return frames;
}

Decoded decode(const fs::path& file) {
  Decoded out;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, ("file:" + file.string()).c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << file;
    return out;
  }
  avformat_find_stream_info(input, nullptr);
  EXPECT_EQ(input->nb_streams, 1u);
  const AVStream* stream = input->streams[0];
  const AVCodecParameters& p = *stream->codecpar;
  out.codec = p.codec_id;
  out.profile = p.profile;
  out.format = static_cast<AVPixelFormat>(p.format);
  out.width = p.width;
  out.height = p.height;
  out.primaries = p.color_primaries;
  out.transfer = p.color_trc;
  out.matrix = p.color_space;
  out.range = p.color_range;
  out.frame_rate = stream->avg_frame_rate;
  out.duration = input->duration / double(AV_TIME_BASE);
  out.stream_duration = stream->duration * av_q2d(stream->time_base);
  const AVCodec* codec = avcodec_find_decoder(p.codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, &p);
  EXPECT_EQ(avcodec_open2(decoder, codec, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take_frames = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      DecodedFrame decoded;
      decoded.ms = frame->best_effort_timestamp * av_q2d(stream->time_base) * 1000;
      if (frame->format == AV_PIX_FMT_BGR0 || frame->format == AV_PIX_FMT_BGRA) {
        decoded.pixels.resize(static_cast<std::size_t>(frame->width) * frame->height);
        for (int y = 0; y < frame->height; ++y) {
          std::memcpy(&decoded.pixels[static_cast<std::size_t>(y) * frame->width],
                      frame->data[0] + y * frame->linesize[0],
                      static_cast<std::size_t>(frame->width) * 4);
        }
        for (std::uint32_t& pixel : decoded.pixels) pixel &= 0xffffff;
      } else {
        EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
        decoded.pixels = rgb_of_yuv420(*frame);
      }
      out.frames.push_back(std::move(decoded));
    }
  };
  while (av_read_frame(input, packet) >= 0) {
    avcodec_send_packet(decoder, packet);
    av_packet_unref(packet);
    take_frames();
  }
  avcodec_send_packet(decoder, nullptr);
  take_frames();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&input);
  return out;
}

// Peak signal-to-noise ratio over R, G and B, in dB.
double psnr(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  double squares = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const double d = double(a[i] >> shift & 255) - double(b[i] >> shift & 255);
      squares += d * d;
    }
  }
  const double mean = squares / (3.0 * a.size());
  return mean == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mean);
}

// The names of the MP4 file's top-level boxes, in order.
std::vector<std::string> top_level_boxes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> boxes;
  for (;;) {
    unsigned char header[16];
    if (!in.read(reinterpret_cast<char*>(header), 8)) break;
    std::uint64_t size =
        std::uint64_t{header[0]} << 24 | header[1] << 16 | header[2] << 8 | header[3];
    boxes.emplace_back(reinterpret_cast<char*>(header + 4), 4);
    std::uint64_t header_size = 8;
    if (size == 1) {
      in.read(reinterpret_cast<char*>(header + 8), 8);
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | header[i];
      header_size = 16;
    }
    if (size < header_size) break;
    in.seekg(static_cast<std::streamoff>(size - header_size), std::ios::cur);
  }
  return boxes;
}

class CaptureVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    folder_ =
        fs::temp_directory_path() / ("kelpforge-video-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    chmod(folder_.c_str(), 0700);
    fs::remove_all(folder_);
  }
  std::vector<std::string> files_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path folder_;
};

// The readings of frames k = 0 .. n-1 at `fps` from `at`, as the PNG sequence has them.
std::uint32_t reading(std::uint32_t at, double fps, int k) {
  return static_cast<std::uint32_t>(at +
                                    static_cast<std::uint64_t>(std::llround(k * 1000.0 / fps)));
}

// A test case's name: 1366x768_at_29_97.
std::string screen_name(int width, int height, std::string fps) {
  std::replace(fps.begin(), fps.end(), '.', '_');
  return std::to_string(width) + "x" + std::to_string(height) + "_at_" + fps;
}

struct Lossless {
  std::uint32_t at;
  std::optional<std::uint32_t> seed;
  int width, height;
  std::string fps;
  int frames;
  std::string seconds = "";  // given as --seconds instead of --frames
};
void PrintTo(const Lossless& c, std::ostream* out) {
  *out << "--at " << c.at << " " << screen_name(c.width, c.height, c.fps);
}

class CaptureVideoLossless : public CaptureVideo, public ::testing::WithParamInterface<Lossless> {};

TEST_P(CaptureVideoLossless, DecodesToTheDemosFramesPlacedOnTheScreen) {
  const Lossless& c = GetParam();
  std::vector<std::string> arguments{
      "--at",   std::to_string(c.at),
      "--fps",  c.fps,
      "--size", std::to_string(c.width) + "x" + std::to_string(c.height),
      "-o",     "flight.mkv"};
  if (c.seconds.empty()) {
    arguments.insert(arguments.end(), {"--frames", std::to_string(c.frames)});
  } else {
    arguments.insert(arguments.end(), {"--seconds", c.seconds});
  }
  if (c.seed) arguments.insert(arguments.end(), {"--seed", std::to_string(*c.seed)});
  const Result result = capture(arguments, folder_);
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "") << "no progress when stderr is not a terminal";
  EXPECT_EQ(files_in(folder_), std::vector<std::string>{"flight.mkv"});
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(folder_ / "flight.mkv").permissions()), 0666 & ~mask)
      << "the permissions of a new file, not a temporary's";

  const Decoded video = decode(folder_ / "flight.mkv");
  EXPECT_EQ(video.codec, AV_CODEC_ID_FFV1);
  EXPECT_EQ(video.format, AV_PIX_FMT_BGR0);
  EXPECT_EQ(video.width, c.width);
  EXPECT_EQ(video.height, c.height);
  ASSERT_EQ(video.frames.size(), static_cast<std::size_t>(c.frames));
  const double fps = std::stod(c.fps);
  const std::uint32_t seed = c.seed.value_or(texture_seed(c.at));
  for (int k = 0; k < c.frames; ++k) {
    // Matroska keeps milliseconds: each frame is stamped with its own reading.
    EXPECT_EQ(video.frames[k].ms, std::llround(k * 1000.0 / fps)) << k;
    const auto expected = on_screen(demo_frame(seed, reading(c.at, fps, k)), c.width, c.height,
                                    /*even_offsets=*/false);
    EXPECT_TRUE(video.frames[k].pixels == expected) << "frame " << k << " differs";
  }
  EXPECT_NEAR(video.duration, c.frames / fps, 0.0015);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureVideoLossless,
    ::testing::Values(
        // Exactly twice the frame, no border; a tenth of a second at 30 frames/s.
        Lossless{1500, std::nullopt, 640, 480, "30", 3, "0.1"},
        // Factor 3 with borders on both axes and an odd left offset (203),
        // across the clock's wrap, at a frame rate of a third.
        Lossless{4294967000u, 77, 1366, 768, "3", 4},
        // Factor 1 offset by one pixel each way, at NTSC's rate.
        Lossless{0, 4294967295u, 322, 242, "29.97", 3},
        // The default screen's size.
        Lossless{86400012, std::nullopt, 1920, 1080, "60", 2}),
    [](const auto& info) {
      return screen_name(info.param.width, info.param.height, info.param.fps);
    });

struct Played {
  std::string file;
  AVCodecID codec;
  int width, height;
  std::string fps;
  AVRational frame_rate;
  int frames;
  double quality_floor;  // dB, in RGB against the exact frames
};
void PrintTo(const Played& c, std::ostream* out) {
  *out << c.file << " " << screen_name(c.width, c.height, c.fps);
}

class CaptureVideoPlayed : public CaptureVideo, public ::testing::WithParamInterface<Played> {};

TEST_P(CaptureVideoPlayed, IsTaggedTimedAndCloseToTheExactFrames) {
  const Played& c = GetParam();
  fs::create_directories((folder_ / c.file).parent_path());
  const Result result =
      capture({"--at", "2500", "--frames", std::to_string(c.frames), "--fps", c.fps, "--size",
               std::to_string(c.width) + "x" + std::to_string(c.height), "-o", c.file},
              folder_);
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(files_in((folder_ / c.file).parent_path()),
            std::vector<std::string>{fs::path(c.file).filename()});
  const Decoded video = decode(folder_ / c.file);
  EXPECT_EQ(video.codec, c.codec);
  if (c.codec == AV_CODEC_ID_H264) {
    EXPECT_EQ(video.profile, H264_HIGH);
  }
  EXPECT_EQ(video.format, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(video.width, c.width);
  EXPECT_EQ(video.height, c.height);
  EXPECT_EQ(video.primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(video.transfer, AVCOL_TRC_BT709);
  EXPECT_EQ(video.matrix, AVCOL_SPC_BT709);
  EXPECT_EQ(video.range, AVCOL_RANGE_MPEG);
  EXPECT_EQ(av_cmp_q(video.frame_rate, c.frame_rate), 0)
      << video.frame_rate.num << "/" << video.frame_rate.den;
  const double fps = av_q2d(c.frame_rate);
  // MP4 counts in ticks of the frame rate; WebM in milliseconds.
  if (c.codec == AV_CODEC_ID_H264) {
    EXPECT_NEAR(video.stream_duration, c.frames / fps, 1e-9);
  } else {
    EXPECT_NEAR(video.duration, c.frames / fps, 0.0015);
  }
  if (c.codec == AV_CODEC_ID_H264) {
    const auto boxes = top_level_boxes(folder_ / c.file);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    EXPECT_LT(moov, std::find(boxes.begin(), boxes.end(), "mdat")) << "moov before mdat";
  }
  ASSERT_EQ(video.frames.size(), static_cast<std::size_t>(c.frames));
  for (int k = 0; k < c.frames; ++k) {
    EXPECT_NEAR(video.frames[k].ms, k * 1000 / fps, c.codec == AV_CODEC_ID_H264 ? 1e-6 : 0.5);
    const auto exact = on_screen(demo_frame(texture_seed(2500), reading(2500, fps, k)), c.width,
                                 c.height, /*even_offsets=*/true);
    EXPECT_GE(psnr(video.frames[k].pixels, exact), c.quality_floor) << "frame " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureVideoPlayed,
    ::testing::Values(
        Played{"flight.mp4", AV_CODEC_ID_H264, 640, 480, "30", {30, 1}, 8, 40},
        Played{"flight.mp4", AV_CODEC_ID_H264, 1920, 1080, "60", {60, 1}, 8, 40},
        // 29.97 kept as the fraction it is; the odd offsets (203, 27) go down to even;
        // a ':' in the folder's name is no protocol, also to the second pass that moves
        // the index.
        Played{"take:2/flight.mp4", AV_CODEC_ID_H264, 1366, 774, "29.97", {2997, 100}, 5, 40},
        Played{"flight.webm", AV_CODEC_ID_VP9, 640, 480, "30", {30, 1}, 8, 37},
        Played{"flight.webm", AV_CODEC_ID_VP9, 1366, 774, "29.97", {2997, 100}, 5, 37}),
    [](const auto& info) {
      const std::string& file = info.param.file;
      return file.substr(file.rfind('.') + 1) + "_" +
             screen_name(info.param.width, info.param.height, info.param.fps);
    });

// Each format with each fault: the one-line message names the file and the
// reason, and nothing is left behind.
struct Fault {
  std::string name;
  std::string output;  // relative to the test's folder
  rlim_t file_limit;   // bytes a file may have
  std::string reason;
};
void PrintTo(const Fault& c, std::ostream* out) {
  *out << c.name;
}

class CaptureVideoFault : public CaptureVideo,
                          public ::testing::WithParamInterface<std::tuple<std::string, Fault>> {};

TEST_P(CaptureVideoFault, GetsStatusOneAndLeavesNothing) {
  const auto& [extension, fault] = GetParam();
  const fs::path locked = folder_ / "locked";
  fs::create_directories(locked);
  chmod(locked.c_str(), 0555);
  const std::string output = fault.output + extension;
  const Result result = capture({"--at", "0", "--frames", "30", "--size", "640x480", "-o", output},
                                folder_, fault.file_limit, /*as_user=*/fault.name == "unwritable");
  EXPECT_EQ(result.status, 1) << result.errors;
  EXPECT_EQ(result.errors,
            "kelpforge-capture: cannot write " + output + ": " + fault.reason + "\n");
  EXPECT_EQ(files_in(folder_), std::vector<std::string>{"locked"});
  EXPECT_TRUE(files_in(locked).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureVideoFault,
    ::testing::Combine(
        ::testing::Values(".mkv", ".mp4", ".webm", ".gif"),
        ::testing::Values(Fault{"unwritable", "locked/flight", RLIM_INFINITY,
                                "Permission denied (the folder locked may not be written)"},
                          Fault{"missing", "missing/flight", RLIM_INFINITY,
                                "No such file or directory"},
                          // As a full disk: the first frames fit, a later write fails.
                          Fault{"full", "flight", 20000, "File too large"})),
    [](const auto& info) {
      return std::get<0>(info.param).substr(1) + "_" + std::get<1>(info.param).name;
    });

// The frames are handed on and let go: a long video takes no more memory than
// a short one.
TEST_F(CaptureVideo, HoldsNoMoreMemoryForALongerVideo) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
  for (const std::string file : {"flight.mkv", "flight.mp4", "flight.webm"}) {
    long peak_kb[2] = {};
    const int frames[2] = {60, 360};
    for (int run = 0; run < 2; ++run) {
      const Result result = capture(
          {"--at", "0", "--frames", std::to_string(frames[run]), "--size", "640x480", "-o", file},
          folder_);
      ASSERT_EQ(result.status, 0) << result.errors;
      peak_kb[run] = result.peak_kb;
    }
    // Both past the encoders' own pipelines; a 640 x 480 frame kept for each of the
    // 300 more would be some 180 MB.
    EXPECT_LT(peak_kb[1], peak_kb[0] + 40 * 1024) << file;
  }
}

// Libraries without the format's encoder: refused before anything is written.
TEST_F(CaptureVideo, NamesAnEncoderTheLibrariesLack) {
  const std::pair<std::string, std::string> formats[] = {
      {"flight.mkv", "ffv1"}, {"flight.mp4", "libx264"}, {"flight.webm", "libvpx-vp9"}};
  for (const auto& [file, encoder] : formats) {
    const Result result = capture({"--at", "0", "--frames", "2", "-o", file}, folder_,
                                  RLIM_INFINITY, false, KELPFORGE_NO_ENCODERS);
    EXPECT_EQ(result.status, 2) << result.errors;
    EXPECT_NE(result.errors.find("-o '" + file + "'"), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find(" " + encoder + " encoder"), std::string::npos) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
    EXPECT_TRUE(files_in(folder_).empty());
  }
}

// Stopping a capture half-way, on its terminal: each format by each signal a
// user or the system sends. The file being written goes, a file of the same
// name that stood before stays as it was, and the progress line is ended.
struct Stop {
  std::string name;
  int number;  // 0: Ctrl+C typed on the terminal
  int status;  // as a shell reports it
};
void PrintTo(const Stop& c, std::ostream* out) {
  *out << c.name;
}

class CaptureVideoStopped : public CaptureVideo,
                            public ::testing::WithParamInterface<std::tuple<std::string, Stop>> {};

TEST_P(CaptureVideoStopped, LeavesNothingButWhatStoodBefore) {
  const auto& [output, stop] = GetParam();
  const bool sequence = output.back() == '/';
  // What stood there before: the file itself, or for a sequence a frame it
  // does not reach.
  const fs::path before = sequence ? folder_ / output / "frame-999999.png" : folder_ / output;
  fs::create_directories(before.parent_path());
  std::ofstream(before) << "before";
  std::vector<std::string> arguments{"--at", "0", "--frames", "1000000", "-o", output};
  if (output != "flight.gif" && !sequence) arguments.insert(arguments.end(), {"--size", "640x480"});
  OnTerminal tool(arguments, folder_);
  // Under way: for a file, its temporary has frames in it; for a sequence, a
  // few frames are in place.
  const fs::path written = sequence ? folder_ / output : folder_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto under_way = [&] {
    int frames = 0;
    for (const auto& entry : fs::directory_iterator(written)) {
      const std::string name = entry.path().filename();
      std::error_code ignored;
      if (sequence ? name.rfind("frame-0", 0) == 0
                   : name.rfind(".kelpforge-", 0) == 0 &&
                         fs::file_size(entry.path(), ignored) > 200000 && !ignored) {
        ++frames;
      }
    }
    return frames >= (sequence ? 20 : 1);
  };
  while (!under_way()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << tool.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (stop.number == 0) {
    tool.type_ctrl_c();
  } else {
    tool.signal(stop.number);
  }
  EXPECT_EQ(tool.wait(), stop.status);
  ASSERT_FALSE(tool.output().empty()) << "a progress line";
  EXPECT_EQ(tool.output().back(), '\n') << "the progress line is ended: " << tool.output();
  std::ifstream kept(before);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "before");
  if (!sequence) {
    EXPECT_EQ(files_in(folder_), std::vector<std::string>{output}) << "no temporary";
    return;
  }
  // The frames already in place stay, each one whole, numbered from 0 with no gap.
  auto names = files_in(written);
  ASSERT_EQ(names.back(), "frame-999999.png");
  names.pop_back();
  ASSERT_GE(names.size(), 20u);
  for (std::size_t k = 0; k < names.size(); ++k) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "frame-%06zu.png", k);
    ASSERT_EQ(names[k], expected) << "a temporary or a gap";
    PngImage image;
    EXPECT_EQ(read_png(written / names[k], image), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureVideoStopped,
    ::testing::Combine(::testing::Values("flight.mkv", "flight.mp4", "flight.webm", "flight.gif",
                                         "frames/"),
                       ::testing::Values(Stop{"ctrl_c", 0, 130}, Stop{"sigterm", SIGTERM, 130},
                                         Stop{"sighup", SIGHUP, 129}, Stop{"sigquit", SIGQUIT, 131},
                                         Stop{"sigpipe", SIGPIPE, 141})),
    [](const auto& info) {
      std::string name = std::get<0>(info.param);
      std::replace(name.begin(), name.end(), '.', '_');
      name.erase(std::remove(name.begin(), name.end(), '/'), name.end());
      return name + "_" + std::get<1>(info.param).name;
    });

// The same command gives the same bytes, whatever the format: no date, no
// library version, no random number in any file.
TEST_F(CaptureVideo, WritesTheSameBytesEveryRun) {
  auto bytes_of = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const std::string output :
       {"flight.mkv", "flight.mp4", "flight.webm", "flight.gif", "frame.png", "frames/"}) {
    std::vector<std::string> arguments{"--at", "2500", "--size", "640x480", "-o", output};
    if (output != "frame.png") arguments.insert(arguments.end(), {"--frames", "6"});
    std::string runs[2];
    for (std::string& run : runs) {
      fs::remove_all(folder_);
      fs::create_directories(folder_);
      const Result result = capture(arguments, folder_);
      ASSERT_EQ(result.status, 0) << result.errors;
      const fs::path written = folder_ / output;
      if (output.back() != '/') {
        run = bytes_of(written);
        continue;
      }
      for (const auto& name : files_in(written))
        run += name + ":" + bytes_of(written / name) + "\n";
    }
    EXPECT_FALSE(runs[0].empty()) << output;
    EXPECT_TRUE(runs[0] == runs[1]) << output << " differs from one run to the next";
  }
}

// On a terminal, one line redrawn in place: frames written of all, the rate and
// the time left, ending on a new line at the last frame.
TEST_F(CaptureVideo, ShowsOneProgressLineOnATerminal) {
  // x264 holds frames back, FFV1 none; the PNG files are written one by one.
  for (const std::string output : {"flight.mp4", "flight.mkv", "frames/", "flight.gif"}) {
    std::vector<std::string> arguments{"--at", "0", "--frames", "40", "-o", output};
    if (output != "frames/") arguments.insert(arguments.end(), {"--size", "640x480"});
    OnTerminal tool(arguments, folder_);
    ASSERT_EQ(tool.wait(), 0) << tool.output();
    const std::string& text = tool.output();
    EXPECT_EQ(text.front(), '\r') << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("40/40 frames, "), std::string::npos) << text;
    EXPECT_NE(text.find(" frames/s, 0:00 left"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the terminal turns \\n into \\r\\n";
    // Frames written only grow.
    std::uint64_t last = 0;
    for (std::size_t at = text.find(']'); at != std::string::npos; at = text.find(']', at + 1)) {
      const std::uint64_t done = std::stoull(text.substr(at + 2));
      EXPECT_GE(done, last);
      last = done;
    }
    EXPECT_EQ(last, 40u);
  }
}

// The blocks of a GIF file, walked as a decoder walks them.
struct GifBlocks {
  int width = 0, height = 0;
  bool global_table = false;  // of 256 entries
  bool loops = false;         // NETSCAPE2.0, for ever
  std::vector<int> delays;    // hundredths of a second, one per image
  int local_tables = 0;       // images with a palette of their own
  bool complete = false;      // ends with the trailer
};

GifBlocks walk_gif(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string d(std::istreambuf_iterator<char>(in), {});
  GifBlocks gif;
  if (d.size() < 13 || d.compare(0, 6, "GIF89a") != 0) return gif;
  auto byte = [&](std::size_t at) { return at < d.size() ? static_cast<unsigned char>(d[at]) : 0; };
  auto word = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
  gif.width = word(6);
  gif.height = word(8);
  gif.global_table = byte(10) == 0xf7;
  std::size_t at = 13 + (byte(10) & 0x80 ? 3u << ((byte(10) & 7) + 1) : 0);
  auto skip_blocks = [&] {
    while (at < d.size() && byte(at) != 0) at += 1 + byte(at);
    ++at;
  };
  int delay = -1;
  while (at < d.size()) {
    const int kind = byte(at++);
    if (kind == 0x3b) {
      gif.complete = at == d.size();
      break;
    }
    if (kind == 0x21) {
      const int label = byte(at++);
      if (label == 0xf9) delay = word(at + 2);
      if (label == 0xff && d.compare(at + 1, 11, "NETSCAPE2.0") == 0) {
        gif.loops = word(at + 14) == 0;
      }
      skip_blocks();
    } else if (kind == 0x2c) {
      const int flags = byte(at + 8);
      if (flags & 0x80) {
        ++gif.local_tables;
        at += 3u << ((flags & 7) + 1);
      }
      at += 10;  // the descriptor and the code size
      skip_blocks();
      gif.delays.push_back(delay);
      delay = -1;
    } else {
      break;
    }
  }
  return gif;
}

struct Animated {
  int width, height;  // 0: the default
  std::string fps;
  int frames;
};
void PrintTo(const Animated& c, std::ostream* out) {
  *out << screen_name(c.width, c.height, c.fps);
}

class CaptureVideoGif : public CaptureVideo, public ::testing::WithParamInterface<Animated> {};

TEST_P(CaptureVideoGif, LoopsWithOnePaletteAndKeepsTheRate) {
  const Animated& c = GetParam();
  std::vector<std::string> arguments{"--at",  "2500", "--frames", std::to_string(c.frames),
                                     "--fps", c.fps,  "-o",       "flight.gif"};
  if (c.width != 0) {
    arguments.insert(arguments.end(),
                     {"--size", std::to_string(c.width) + "x" + std::to_string(c.height)});
  }
  const Result result = capture(arguments, folder_);
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  const int width = c.width != 0 ? c.width : 320, height = c.width != 0 ? c.height : 240;

  const GifBlocks gif = walk_gif(folder_ / "flight.gif");
  EXPECT_TRUE(gif.complete);
  EXPECT_EQ(gif.width, width);
  EXPECT_EQ(gif.height, height);
  EXPECT_TRUE(gif.global_table);
  EXPECT_EQ(gif.local_tables, 0) << "no palette but the one";
  EXPECT_TRUE(gif.loops);
  ASSERT_EQ(gif.delays.size(), static_cast<std::size_t>(c.frames));
  // Each frame starts at its time in hundredths, rounded down: the delays add
  // up to the rate exactly, and none is under 2.
  const double fps = std::stod(c.fps);
  int elapsed = 0;
  for (int k = 0; k < c.frames; ++k) {
    elapsed += gif.delays[k];
    EXPECT_EQ(elapsed, static_cast<int>(std::floor((k + 1) * 100 / fps + 1e-9))) << k;
    EXPECT_GE(gif.delays[k], 2) << k;
  }

  // An independent decoder sees the frames placed on the screen, close to exact.
  const Decoded video = decode(folder_ / "flight.gif");
  EXPECT_EQ(video.codec, AV_CODEC_ID_GIF);
  ASSERT_EQ(video.frames.size(), static_cast<std::size_t>(c.frames));
  for (int k = 0; k < c.frames; ++k) {
    const auto exact = on_screen(demo_frame(texture_seed(2500), reading(2500, fps, k)), width,
                                 height, /*even_offsets=*/false);
    EXPECT_GE(psnr(video.frames[k].pixels, exact), 40) << "frame " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureVideoGif,
                         ::testing::Values(
                             // The default screen, the frame itself, at 30: 3, 3, 4, ...
                             Animated{0, 0, "30", 7},
                             // Factor 3 with borders and an odd offset; at 50, all 2.
                             Animated{1366, 768, "50", 4},
                             // NTSC's rate, twice the frame.
                             Animated{640, 480, "29.97", 5}),
                         [](const auto& info) {
                           return screen_name(info.param.width, info.param.height, info.param.fps);
                         });

// Frames that do not change between two readings: one image, their delays added.
TEST_F(CaptureVideo, GifMergesAFrameEqualToTheOneBefore) {
  DemoFrames demo(texture_seed(2500));
  const GifPalette palette(demo.texture());
  const std::vector<std::uint32_t> a = demo_frame(texture_seed(2500), 2500);
  const std::vector<std::uint32_t> b = demo_frame(texture_seed(2500), 2533);
  GifFile gif;
  ASSERT_EQ(gif.open((folder_ / "still.gif").string(), 320, 240, {30, 1}, palette), "");
  for (const auto* frame : {&a, &a, &b}) {
    ASSERT_EQ(gif.append(gif.prepare(frame->data(), frame == &a && gif.frames_written() == 0)), "");
  }
  ASSERT_EQ(gif.finish(), "");
  EXPECT_EQ(walk_gif(folder_ / "still.gif").delays, (std::vector<int>{3 + 3, 4}));
}

// Runs `command` with bash in `folder`, the tool's path in $TOOL; the status
// is the command's own (in a pipeline, say so with `exit ${PIPESTATUS[0]}`).
// `cpus`: the processors it may run on, all when empty.
Result shell(const std::string& command, const fs::path& folder,
             const std::vector<int>& cpus = {}) {
  return run_child(folder, false, [&](const std::string& program) {
    if (!cpus.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int cpu : cpus) CPU_SET(cpu, &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(123);
    }
    setenv("TOOL", program.c_str(), 1);
    execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
  });
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Frames as FFmpeg's own program decodes them: 0x00RRGGBB words, frame after frame.
std::vector<std::vector<std::uint32_t>> raw_frames(const fs::path& raw, int width, int height) {
  const std::string bytes = bytes_of(raw);
  const std::size_t size = static_cast<std::size_t>(width) * height;
  std::vector<std::vector<std::uint32_t>> frames;
  for (std::size_t at = 0; at + size * 4 <= bytes.size(); at += size * 4) {
    frames.emplace_back(size);
    std::memcpy(frames.back().data(), bytes.data() + at, size * 4);
    for (std::uint32_t& pixel : frames.back()) pixel &= 0xffffff;
  }
  return frames;
}

// What stands at the output path is written through as ffmpeg writes through
// it: the link, the FIFO, the device node stay what they are; an existing
// file keeps its mode, owner and other names.
struct Through {
  std::string name;
  std::string output;
  bool needs_root;  // a device node made with mknod
};
void PrintTo(const Through& c, std::ostream* out) {
  *out << c.name << " " << c.output;
}

class CaptureThrough : public CaptureVideo,
                       public ::testing::WithParamInterface<std::tuple<std::string, Through>> {};

TEST_P(CaptureThrough, KeepsWhatStandsAtTheName) {
  const auto& [extension, c] = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "mknod needs root";
  const std::string output = c.output + extension;
  const fs::path at = folder_ / output;
  std::vector<std::string> arguments{"--at", "2500", "--size", "640x480"};
  if (extension != ".png") arguments.insert(arguments.end(), {"--frames", "3"});
  arguments.insert(arguments.end(), {"-o", output});
  // The same request into a plain new file, to compare bytes with.
  const Result plain = capture(
      [&] {
        auto a = arguments;
        a.back() = "plain" + extension;
        return a;
      }(),
      folder_);
  ASSERT_EQ(plain.status, 0) << plain.errors;
  const std::string expected = bytes_of(folder_ / ("plain" + extension));

  std::string read_back;
  std::thread reader;
  struct stat before = {};
  if (c.name == "symlink") {
    fs::create_directories(folder_ / "real");
    fs::create_symlink("real/target" + extension, at);
  } else if (c.name == "fifo") {
    ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
    reader = std::thread([&] { read_back = bytes_of(at); });
  } else if (c.name == "null" || c.name == "full") {
    ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0666, makedev(1, c.name == "null" ? 3 : 7)), 0);
    ASSERT_EQ(chmod(at.c_str(), 0666), 0);  // past the umask, as /dev has them
  } else {
    std::ofstream(at) << "before";
    ASSERT_EQ(chmod(at.c_str(), 0640), 0);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
    }
    if (c.name == "hard link") fs::create_hard_link(at, folder_ / "other-name");
  }
  stat(at.c_str(), &before);
  // A device node takes a user's writes with no folder of theirs to write in.
  const Result result =
      capture(arguments, folder_, RLIM_INFINITY, /*as_user=*/c.name == "null" || c.name == "full");
  if (reader.joinable()) reader.join();
  struct stat after = {};
  ASSERT_EQ(lstat(at.c_str(), &after), 0);
  if (c.name == "full") {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              "kelpforge-capture: cannot write " + output + ": No space left on device\n");
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    return;
  }
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  if (c.name == "symlink") {
    EXPECT_TRUE(S_ISLNK(after.st_mode));
    EXPECT_TRUE(bytes_of(folder_ / "real" / ("target" + extension)) == expected);
    EXPECT_EQ(files_in(folder_ / "real"), std::vector<std::string>{"target" + extension});
  } else if (c.name == "fifo") {
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    // A stream cannot be sought: an MP4 goes out in fragments, a Matroska file
    // without its index; the pictures are the same.
    if (extension == ".png" || extension == ".gif") {
      EXPECT_TRUE(read_back == expected);
    } else {
      std::ofstream(folder_ / "read", std::ios::binary) << read_back;
      const Decoded streamed = decode(folder_ / "read");
      const Decoded filed = decode(folder_ / ("plain" + extension));
      ASSERT_EQ(streamed.frames.size(), 3u);
      ASSERT_EQ(filed.frames.size(), 3u);
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(streamed.frames[k].pixels == filed.frames[k].pixels);
    }
  } else if (c.name == "null") {
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
  } else {
    EXPECT_TRUE(bytes_of(at) == expected);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (c.name == "hard link") {
      EXPECT_EQ(after.st_ino, before.st_ino) << "the same file under both names";
      EXPECT_TRUE(bytes_of(folder_ / "other-name") == expected);
    }
  }
  std::vector<std::string> left = files_in(folder_);
  for (const std::string& name : left) EXPECT_NE(name.rfind(".kelpforge-", 0), 0u) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureThrough,
    ::testing::Combine(
        ::testing::Values(".png", ".gif", ".mkv", ".mp4"),
        ::testing::Values(Through{"symlink", "link", false}, Through{"fifo", "fifo", false},
                          Through{"null", "null", true}, Through{"full", "full", true},
                          Through{"mode", "kept", false}, Through{"hard link", "linked", false})),
    [](const auto& info) {
      std::string name = std::get<1>(info.param).name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return std::get<0>(info.param).substr(1) + "_" + name;
    });

// A file the user may write in a folder they may not: written in place, where
// a rename could not go.
TEST_F(CaptureVideo, WritesAFileInAFolderTheUserMayNotWrite) {
  const fs::path locked = folder_ / "locked";
  fs::create_directories(locked);
  std::ofstream(locked / "frame.png") << "before";
  if (geteuid() == 0) {
    ASSERT_EQ(chown((locked / "frame.png").c_str(), 65534, 65534), 0);
    chmod(folder_.c_str(), 0755);
  }
  chmod((locked / "frame.png").c_str(), 0644);
  chmod(locked.c_str(), 0555);
  const Result result =
      capture({"--at", "1500", "-o", "locked/frame.png"}, folder_, RLIM_INFINITY, /*as_user=*/true);
  chmod(locked.c_str(), 0755);  // for TearDown, when not root
  ASSERT_EQ(result.status, 0) << result.errors;
  PngImage image;
  ASSERT_EQ(read_png(locked / "frame.png", image), "");
  EXPECT_TRUE(image.pixels == demo_frame(texture_seed(1500), 1500));
  EXPECT_EQ(files_in(locked), std::vector<std::string>{"frame.png"});
}

// /dev/stdout is a link of /proc's that names no path: what it stands for,
// a pipe or a file, is written.
TEST_F(CaptureVideo, WritesThroughDevStdout) {
  ASSERT_EQ(capture({"--at", "1500", "-o", "plain.png"}, folder_).status, 0);
  for (const std::string into : {"| cat > piped.png", "> piped.png"}) {
    const Result result =
        shell("\"$TOOL\" --at 1500 -o /dev/stdout " + into + "; exit ${PIPESTATUS[0]}", folder_);
    ASSERT_EQ(result.status, 0) << into << ": " << result.errors;
    EXPECT_TRUE(bytes_of(folder_ / "piped.png") == bytes_of(folder_ / "plain.png")) << into;
    EXPECT_EQ(files_in(folder_), (std::vector<std::string>{"piped.png", "plain.png"}));
  }
}

// -o -: each format to a real reader, FFmpeg's own program, which decodes the
// exact frames from PNG and Matroska and close ones from the rest.
struct Streamed {
  std::string format;
  int frames;
  std::string reader;  // ffmpeg's input options
  double quality_floor;
};
void PrintTo(const Streamed& c, std::ostream* out) {
  *out << c.format << " x" << c.frames;
}

class CaptureStreams : public CaptureVideo, public ::testing::WithParamInterface<Streamed> {};

TEST_P(CaptureStreams, ToAReaderOnStandardOutput) {
  const Streamed& c = GetParam();
  std::string command = "\"$TOOL\" --at 2500 --size 640x480 --format " + c.format + " -o -";
  if (c.frames > 1) command += " --frames " + std::to_string(c.frames);
  // H.264 and VP9 are taken as they are into a file and decoded here, with
  // the matrix they are tagged with; the rest into the frames' own bytes, each
  // frame once (FFmpeg 7 would otherwise repeat a GIF's frames to fill the
  // steps of its centisecond clock).
  const bool copied = c.format == "mp4" || c.format == "webm";
  const std::string into = copied ? "-c copy -f matroska frames.raw"
                           : c.format == "y4m"
                               ? "-c copy -f rawvideo frames.raw"
                               : "-fps_mode passthrough -f rawvideo -pix_fmt bgr0 frames.raw";
  command +=
      " | ffmpeg -nostdin -v error " + c.reader + " -i - " + into + "; exit ${PIPESTATUS[0]}";
  const Result result = shell(command, folder_);
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  std::vector<std::vector<std::uint32_t>> frames;
  if (copied) {
    for (DecodedFrame& frame : decode(folder_ / "frames.raw").frames)
      frames.push_back(std::move(frame.pixels));
  } else if (c.format == "y4m") {
    frames = rgb_of_yuv444(bytes_of(folder_ / "frames.raw"), 640, 480);
  } else {
    frames = raw_frames(folder_ / "frames.raw", 640, 480);
  }
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.frames));
  for (int k = 0; k < c.frames; ++k) {
    const auto exact = on_screen(demo_frame(texture_seed(2500), reading(2500, 30, k)), 640, 480,
                                 /*even_offsets=*/true);
    if (c.quality_floor == INFINITY) {
      EXPECT_TRUE(frames[k] == exact) << "frame " << k;
    } else {
      EXPECT_GE(psnr(frames[k], exact), c.quality_floor) << "frame " << k;
    }
  }
  EXPECT_EQ(files_in(folder_), std::vector<std::string>{"frames.raw"});
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureStreams,
                         ::testing::Values(Streamed{"png", 1, "", INFINITY},
                                           Streamed{"png", 4, "-f image2pipe", INFINITY},
                                           Streamed{"mkv", 4, "", INFINITY},
                                           Streamed{"mp4", 4, "", 40}, Streamed{"webm", 4, "", 37},
                                           Streamed{"gif", 4, "-f gif_pipe", 40},
                                           // 8-bit Y'CbCr, not exact, but close.
                                           Streamed{"y4m", 4, "-f yuv4mpegpipe", 45}),
                         [](const auto& info) {
                           return info.param.format + "_" + std::to_string(info.param.frames);
                         });

// A reader that goes away ends even an endless stream quietly, as SIGPIPE
// ends any program in a pipe; a terminal is no place for one.
TEST_F(CaptureVideo, StreamEndsQuietlyWhenItsReaderGoes) {
  for (const std::string format : {"mkv", "gif", "png"}) {
    std::string command = "\"$TOOL\" --at 0 --size 640x480 --format " + format + " -o -";
    if (format == "png") command += " --frames 1000";
    const Result result =
        shell(command + " | head -c 1000 >/dev/null; exit ${PIPESTATUS[0]}", folder_);
    EXPECT_EQ(result.status, 128 + SIGPIPE) << format << ": " << result.errors;
    EXPECT_EQ(result.errors, "") << format;
  }
  OnTerminal tool({"--at", "0", "--format", "png", "-o", "-"}, folder_);
  EXPECT_EQ(tool.wait(), 2);
  EXPECT_NE(tool.output().find("terminal"), std::string::npos) << tool.output();
  EXPECT_TRUE(files_in(folder_).empty());
}

// A video's bytes follow the request, not the machine: on one processor and
// on all of them, the same.
TEST_F(CaptureVideo, WritesTheSameBytesOnOneCoreAsOnAll) {
  std::vector<int> all;
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) all.push_back(cpu);
  }
  for (const std::string file : {"flight.mp4", "flight.webm", "flight.mkv"}) {
    std::string bytes[2];
    for (int run = 0; run < 2; ++run) {
      const Result result = shell("\"$TOOL\" --at 2500 --frames 20 --size 640x480 -o " + file,
                                  folder_, run == 0 ? std::vector<int>{all.front()} : all);
      ASSERT_EQ(result.status, 0) << result.errors;
      bytes[run] = bytes_of(folder_ / file);
    }
    EXPECT_FALSE(bytes[0].empty());
    EXPECT_TRUE(bytes[0] == bytes[1]) << file << " differs on " << all.size() << " processors";
  }
}

// A stop that comes once the output is whole and in place is a success.
TEST_F(CaptureVideo, ExitsZeroForAStopAfterTheOutputIsInPlace) {
  for (const std::string output : {"flight.mkv", "flight.gif", "frame.png", "frames/"}) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::vector<std::string> arguments{"--at", "0", "-o", output};
    if (output != "frame.png") arguments.insert(arguments.end(), {"--frames", "30"});
    const fs::path last =
        output == "frames/" ? folder_ / "frames" / "frame-00029.png" : folder_ / output;
    OnTerminal tool(arguments, folder_);
    while (!fs::exists(last)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tool.signal(SIGTERM);
    EXPECT_EQ(tool.wait(), 0) << output;
    EXPECT_TRUE(fs::file_size(last) > 0) << output;
  }
}

// The progress line fits the terminal, however narrow, and --quiet has none.
TEST_F(CaptureVideo, ProgressLineFitsTheTerminal) {
  for (const unsigned short columns : {40, 80, 200}) {
    OnTerminal tool({"--at", "0", "--frames", "60", "-o", "frames/"}, folder_, columns);
    ASSERT_EQ(tool.wait(), 0) << tool.output();
    std::string text = tool.output();
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    text.erase(text.size() - 2);
    std::size_t widest = 0;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line, '\r');) {
      const auto escape = line.find("\033[K");
      widest = std::max(widest, escape == std::string::npos ? line.size() : escape);
    }
    EXPECT_LT(widest, columns) << text;
    EXPECT_NE(text.find("60/60 frames"), std::string::npos) << text;
  }
  OnTerminal quiet({"--at", "0", "--frames", "5", "-q", "-o", "quiet/"}, folder_, 80);
  ASSERT_EQ(quiet.wait(), 0);
  EXPECT_EQ(quiet.output(), "");
}

// A folder of frames: another run's frames are never mixed in silently, and
// the temporaries of a killed run go, those a living run writes stay.
TEST_F(CaptureVideo, KeepsASequenceFolderToOneRun) {
  ASSERT_EQ(capture({"--at", "0", "--frames", "8", "-o", "d/"}, folder_).status, 0);
  const Result mixed = capture({"--at", "0", "--frames", "3", "-o", "d/"}, folder_);
  EXPECT_EQ(mixed.status, 2);
  EXPECT_NE(mixed.errors.find("holds 5 frame-*.png files"), std::string::npos) << mixed.errors;
  EXPECT_EQ(files_in(folder_ / "d").size(), 8u) << "nothing written";
  const Result kept = capture({"--at", "0", "--frames", "3", "-n", "-o", "d/"}, folder_);
  EXPECT_EQ(kept.status, 2);

  // One left by SIGKILL (no lock), and one a writer holds.
  std::ofstream(folder_ / "d" / ".kelpforge-Abc123") << "partial";
  const int held = open((folder_ / "d" / ".kelpforge-Xyz789").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const Result replaced =
      capture({"--at", "0", "--frames", "3", "--overwrite", "-o", "d/"}, folder_);
  close(held);
  ASSERT_EQ(replaced.status, 0) << replaced.errors;
  EXPECT_NE(replaced.errors.find("removed 1 hidden .kelpforge-XXXXXX file "), std::string::npos)
      << replaced.errors;
  EXPECT_EQ(std::count(replaced.errors.begin(), replaced.errors.end(), '\n'), 1);
  EXPECT_EQ(files_in(folder_ / "d"),
            (std::vector<std::string>{".kelpforge-Xyz789", "frame-00000.png", "frame-00001.png",
                                      "frame-00002.png"}));
}

// -n, --no-clobber: an output that exists is refused before anything is written.
TEST_F(CaptureVideo, NoClobberRefusesAnOutputThatExists) {
  for (const std::string output : {"frame.png", "flight.mkv", "flight.gif"}) {
    std::ofstream(folder_ / output) << "before";
    std::vector<std::string> arguments{"--at", "0", "-n", "-o", output};
    if (output != "frame.png") arguments.insert(arguments.end(), {"--frames", "2"});
    const Result result = capture(arguments, folder_);
    EXPECT_EQ(result.status, 2) << output;
    EXPECT_NE(result.errors.find("--no-clobber"), std::string::npos) << result.errors;
    EXPECT_EQ(bytes_of(folder_ / output), "before");
  }
}

}  // namespace
