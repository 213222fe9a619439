#include "video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame_placement.h"
#include "temporary_file.h"

namespace {

constexpr int ENCODER_THREADS = 16;
constexpr int LARGE_FRAME_THREADS = 4;
constexpr int LARGE_FRAME_SLICE_THREADS = 8;
constexpr int FRAME_WIDTH = 320;
constexpr int FRAME_HEIGHT = 240;

struct Encoding {
  const char* encoder;
  const char* muxer;
  const char* description;
};

Encoding encoding_of(VideoFormat format) {
  switch (format) {
    case VideoFormat::mkv:
      return {"ffv1", "matroska", "FFV1 (lossless)"};
    case VideoFormat::mp4:
      return {"libx264", "mp4", "H.264"};
    case VideoFormat::y4m:
      return {"wrapped_avframe", "yuv4mpegpipe", "YUV4MPEG2 4:4:4"};
    case VideoFormat::webm:
      break;
  }
  return {"libvpx-vp9", "webm", "VP9"};
}

std::string reason(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

int aligned(int bytes) {
  return (bytes + 63) & ~63;
}

// Y'CbCr from 8-bit R'G'B' with the BT.709 matrix, in limited range (Y' 16-235,
// Cb and Cr 16-240), as sums of one table entry per channel in 16.16 fixed point.
struct Bt709 {
  std::array<std::int32_t, 256> y[3], cb[3], cr[3];  // indexed [channel][level]

  Bt709() {
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double luma[3] = {kr, kg, kb};
    const double blue_difference[3] = {-kr / (2 * (1 - kb)), -kg / (2 * (1 - kb)), 0.5};
    const double red_difference[3] = {0.5, -kg / (2 * (1 - kr)), -kb / (2 * (1 - kr))};
    for (int channel = 0; channel < 3; ++channel) {
      for (int level = 0; level < 256; ++level) {
        const double scale = 65536.0 * level / 255;
        y[channel][level] = static_cast<std::int32_t>(std::lround(scale * 219 * luma[channel]));
        cb[channel][level] =
            static_cast<std::int32_t>(std::lround(scale * 224 * blue_difference[channel]));
        cr[channel][level] =
            static_cast<std::int32_t>(std::lround(scale * 224 * red_difference[channel]));
      }
    }
  }
};

const Bt709& bt709() {
  static const Bt709 tables;
  return tables;
}

// Writes the 320 x 240 `frame` of bytes scaled up by `factor` into a plane:
// each row once, byte by byte, then copied to the rows below it.
void replicate(std::uint8_t* plane, int linesize, const std::uint8_t* frame, int factor) {
  const auto width = static_cast<std::size_t>(FRAME_WIDTH * factor);
  for (int y = 0; y < FRAME_HEIGHT; ++y) {
    std::uint8_t* first = plane + static_cast<std::ptrdiff_t>(y) * factor * linesize;
    const std::uint8_t* source = frame + y * FRAME_WIDTH;
    std::uint8_t* out = first;
    for (int x = 0; x < FRAME_WIDTH; ++x, out += factor) std::memset(out, source[x], factor);
    for (int copy = 1; copy < factor; ++copy) std::memcpy(first + copy * linesize, first, width);
  }
}

}  // namespace

void FreeFrame::operator()(AVFrame* frame) const {
  av_frame_free(&frame);
}

struct VideoFile::State {
  std::string path;
  VideoFormat format{};
  int width = 0;
  int height = 0;
  FramePlacement placement{};
  TemporaryFile temporary;
  AVFormatContext* muxer = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* stream = nullptr;
  AVPacket* packet = nullptr;
  AVBufferPool* pool = nullptr;
  int plane_offset[3] = {};
  int linesize[3] = {};
  std::int64_t next_pts = 0;
  std::uint64_t written = 0;
  // The frame converted before it is scaled: 76,800 pixels, not millions.
  std::vector<std::uint8_t> luma;
  std::vector<std::uint8_t> blue_level, red_level;  // rounded, for an even factor
  std::vector<std::int32_t> blue, red;              // 16.16 fixed point, for an odd one
  std::vector<int> chroma_columns;                  // the frame columns of each chroma sample's two

  ~State() {
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    if (muxer != nullptr) avio_closep(&muxer->pb);
    avformat_free_context(muxer);
    av_buffer_pool_uninit(&pool);
  }

  bool yuv() const { return format != VideoFormat::mkv; }
  // 4:4:4, each chroma sample a pixel's own, rather than 4:2:0.
  bool full_chroma() const { return format == VideoFormat::y4m; }

  // Pool buffers start as a black screen. Only the frame's rectangle changes from
  // one frame to the next, so the border is never written again.
  static AVBufferRef* black_screen(void* opaque, std::size_t size) {
    const auto& state = *static_cast<const State*>(opaque);
    AVBufferRef* buffer = av_buffer_alloc(size);
    if (buffer == nullptr) return nullptr;
    if (!state.yuv()) {
      std::memset(buffer->data, 0, size);
    } else {
      std::memset(buffer->data, 16, static_cast<std::size_t>(state.plane_offset[1]));
      std::memset(buffer->data + state.plane_offset[1], 128, size - state.plane_offset[1]);
    }
    return buffer;
  }

  std::string failed(const std::string& what) const { return "cannot write " + path + ": " + what; }

  // Hands the encoder's packets to the file; each one is a frame written.
  std::string drain() {
    for (;;) {
      const int received = avcodec_receive_packet(encoder, packet);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return "";
      if (received < 0) return failed(reason(received));
      if (packet->duration == 0) packet->duration = 1;  // one frame in the encoder's time base
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int muxed = av_interleaved_write_frame(muxer, packet);
      if (muxed < 0) return failed(reason(muxed));
      ++written;
    }
  }
};

VideoFile::VideoFile() = default;
VideoFile::~VideoFile() {
  abandon();
}

std::string VideoFile::check_encoder(VideoFormat format) {
  const Encoding encoding = encoding_of(format);
  if (avcodec_find_encoder_by_name(encoding.encoder) == nullptr) {
    return std::string("the installed FFmpeg libraries have no ") + encoding.encoder +
           " encoder for " + encoding.description;
  }
  return "";
}

std::string VideoFile::open(const std::string& path, VideoFormat format, int width, int height,
                            FrameRate rate, std::optional<int> threads) {
  abandon();
  // What goes wrong is told by the caller, in one line naming the file.
  av_log_set_level(AV_LOG_QUIET);
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.path = path;
  s.format = format;
  s.width = width;
  s.height = height;
  s.placement = frame_placement(width, height, FRAME_WIDTH, FRAME_HEIGHT);
  if (s.yuv() && !s.full_chroma()) {
    // Even offsets keep every 2 x 2 chroma block inside one frame pixel, or
    // with an odd factor at least inside the frame or the border.
    s.placement.left &= ~1;
    s.placement.top &= ~1;
  }
  const Encoding encoding = encoding_of(format);
  const AVCodec* codec = avcodec_find_encoder_by_name(encoding.encoder);
  if (codec == nullptr) return check_encoder(format);

  if (std::string error = s.temporary.make(path); !error.empty()) {
    state_.reset();
    return "cannot write " + path + ": " + error;
  }
  auto give_up = [&](const std::string& error) {
    abandon();
    return error;
  };
  if (avformat_alloc_output_context2(&s.muxer, nullptr, encoding.muxer, nullptr) < 0) {
    return give_up(s.failed("no " + std::string(encoding.muxer) + " muxer"));
  }
  // No writing application, date or random segment UID in the header.
  s.muxer->flags |= AVFMT_FLAG_BITEXACT;
  // Named as a file, so that a ':' in it never reads as a protocol. The MP4
  // muxer opens it again by this name to move its index to the front. What is
  // written straight (a pipe, a device) is written as a stream, never sought.
  s.muxer->url = av_strdup(s.temporary.straight()
                               ? ("pipe:" + std::to_string(s.temporary.descriptor())).c_str()
                               : ("file:" + s.temporary.path()).c_str());
  s.stream = avformat_new_stream(s.muxer, nullptr);
  s.encoder = avcodec_alloc_context3(codec);
  s.packet = av_packet_alloc();
  if (s.muxer->url == nullptr || s.stream == nullptr || s.encoder == nullptr ||
      s.packet == nullptr) {
    return give_up(s.failed(reason(AVERROR(ENOMEM))));
  }

  AVCodecContext& c = *s.encoder;
  c.width = width;
  c.height = height;
  c.time_base = {rate.denominator, rate.numerator};
  c.framerate = {rate.numerator, rate.denominator};
  c.sample_aspect_ratio = {1, 1};
  // A key frame every few seconds, for seeking.
  c.gop_size = std::max(1, static_cast<int>(5LL * rate.numerator / rate.denominator));
  // A fixed number of threads, whatever the machine: x264's and libvpx's bytes
  // follow it (x264 writes it in its header too). Sixteen keep the speed x264
  // and libvpx have on every core of a 15-core machine, where eight kept only
  // 60 % of x264's (docs/performance.md), and cost a smaller machine only a
  // little memory. Above 4K each frame
  // an encoder holds is over 50 MB (x264's, with its half-pixel planes, near
  // 200 MB), so fewer frames are held: libvpx and FFV1 take fewer threads, and
  // x264's threads share out the slices of one frame rather than each taking a
  // frame of its own, which at 8K is also the faster.
  const bool large = static_cast<long>(width) * height > 3840L * 2160;
  const bool sliced = large && format == VideoFormat::mp4;
  c.thread_count = threads.value_or(sliced  ? LARGE_FRAME_SLICE_THREADS
                                    : large ? LARGE_FRAME_THREADS
                                            : ENCODER_THREADS);
  if (sliced) c.thread_type = FF_THREAD_SLICE;
  // The same bytes from the same frames: no library version or random number.
  c.flags |= AV_CODEC_FLAG_BITEXACT;
  AVDictionary* options = nullptr;
  if (s.yuv()) {
    c.pix_fmt = s.full_chroma() ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_BT709;
    c.colorspace = AVCOL_SPC_BT709;
    c.color_range = AVCOL_RANGE_MPEG;
  } else {
    // The frame's 0x00RRGGBB words are these bytes on a little-endian machine.
    c.pix_fmt = AV_PIX_FMT_BGR0;
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_IEC61966_2_1;
    c.colorspace = AVCOL_SPC_RGB;
    c.color_range = AVCOL_RANGE_JPEG;
  }
  switch (format) {
    case VideoFormat::mkv:
      // Version 3 codes slices in parallel, each with its own checksum.
      av_dict_set(&options, "level", "3", 0);
      av_dict_set(&options, "slices", "16", 0);
      av_dict_set(&options, "slicecrc", "1", 0);
      break;
    case VideoFormat::mp4:
      av_dict_set(&options, "profile", "high", 0);
      av_dict_set(&options, "preset", "veryfast", 0);
      // At least 40 dB against the exact frames: the fewer screen pixels a frame
      // pixel covers, the less of x264's loss is spread over its copies.
      av_dict_set(&options, "crf",
                  std::to_string(std::clamp(10 + 2 * s.placement.factor, 12, 17)).c_str(), 0);
      if (large) av_dict_set(&options, "rc-lookahead", "4", 0);
      break;
    case VideoFormat::webm:
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
      av_dict_set(&options, "row-mt", "1", 0);
      av_dict_set(&options, "tile-columns", "2", 0);
      av_dict_set(&options, "crf", "24", 0);
      av_dict_set(&options, "b", "0", 0);
      // The realtime deadline codes each frame as it comes, so the frames libvpx
      // would keep back (and zero, 56 MB each at 8K) change no byte.
      if (large) av_dict_set(&options, "lag-in-frames", "0", 0);
      break;
    case VideoFormat::y4m:
      break;  // the samples as they are
  }
  if (s.muxer->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int result = avcodec_open2(&c, codec, &options);
  av_dict_free(&options);
  if (result < 0) return give_up(s.failed(encoding.encoder + std::string(": ") + reason(result)));
  result = avcodec_parameters_from_context(s.stream->codecpar, &c);
  if (result < 0) return give_up(s.failed(reason(result)));
  // Matroska and WebM count in milliseconds; MP4 in ticks of the frame rate.
  // YUV4MPEG2 takes its frame rate from the time base.
  s.stream->time_base =
      format == VideoFormat::mp4 || s.full_chroma() ? c.time_base : AVRational{1, 1000};
  s.stream->avg_frame_rate = c.framerate;
  s.stream->r_frame_rate = c.framerate;

  result = avio_open(&s.muxer->pb, s.muxer->url, AVIO_FLAG_WRITE);
  if (result < 0) return give_up(s.failed(reason(result)));
  AVDictionary* muxer_options = nullptr;
  if (format == VideoFormat::mp4) {
    // A stream cannot have its index moved to the front: it goes out in
    // fragments, each with its own, after an index of no samples.
    av_dict_set(
        &muxer_options, "movflags",
        s.temporary.straight() ? "+frag_keyframe+empty_moov+default_base_moof" : "+faststart", 0);
  }
  result = avformat_write_header(s.muxer, &muxer_options);
  av_dict_free(&muxer_options);
  if (result < 0) return give_up(s.failed(reason(result)));

  // One buffer per frame, from a pool: the encoder may keep a reference to
  // each frame it is given, so a buffer is reused only once it lets go.
  int size = 0;
  if (s.yuv()) {
    const int shift = s.full_chroma() ? 0 : 1;
    s.linesize[0] = aligned(width);
    s.linesize[1] = s.linesize[2] = aligned(width >> shift);
    s.plane_offset[1] = s.linesize[0] * height;
    s.plane_offset[2] = s.plane_offset[1] + s.linesize[1] * (height >> shift);
    size = s.plane_offset[2] + s.linesize[2] * (height >> shift);
    s.luma.resize(FRAME_WIDTH * FRAME_HEIGHT);
    s.blue_level.resize(FRAME_WIDTH * FRAME_HEIGHT);
    s.red_level.resize(FRAME_WIDTH * FRAME_HEIGHT);
    s.blue.resize(FRAME_WIDTH * FRAME_HEIGHT);
    s.red.resize(FRAME_WIDTH * FRAME_HEIGHT);
    for (int x = 0; x < FRAME_WIDTH * s.placement.factor; ++x) {
      s.chroma_columns.push_back(x / s.placement.factor);
    }
  } else {
    s.linesize[0] = aligned(width * 4);
    size = s.linesize[0] * height;
  }
  s.pool = av_buffer_pool_init2(static_cast<std::size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE, &s,
                                State::black_screen, nullptr);
  if (s.pool == nullptr) return give_up(s.failed(reason(AVERROR(ENOMEM))));
  return "";
}

FramePointer VideoFile::prepare(const std::uint32_t* frame) {
  State& s = *state_;
  FramePointer out(av_frame_alloc());
  if (!out) return out;
  out->buf[0] = av_buffer_pool_get(s.pool);
  if (out->buf[0] == nullptr) return nullptr;
  out->format = s.encoder->pix_fmt;
  out->width = s.width;
  out->height = s.height;
  out->color_primaries = s.encoder->color_primaries;
  out->color_trc = s.encoder->color_trc;
  out->colorspace = s.encoder->colorspace;
  out->color_range = s.encoder->color_range;
  out->sample_aspect_ratio = {1, 1};
  const int planes = s.yuv() ? 3 : 1;
  for (int plane = 0; plane < planes; ++plane) {
    out->data[plane] = out->buf[0]->data + s.plane_offset[plane];
    out->linesize[plane] = s.linesize[plane];
  }
  const int factor = s.placement.factor;
  const int left = s.placement.left;
  const int top = s.placement.top;

  if (!s.yuv()) {
    // The frame's rectangle only: the border was painted black when the pool
    // made the buffer. Rows of bgr0 are whole 32-bit words.
    const int stride = s.linesize[0] / 4;
    auto* corner = reinterpret_cast<std::uint32_t*>(out->data[0]) +
                   static_cast<std::ptrdiff_t>(top) * stride + left;
    const int width = FRAME_WIDTH * factor;
    const int height = FRAME_HEIGHT * factor;
    paint_placed_frame(frame, FRAME_WIDTH, FRAME_HEIGHT, {0, 0, width, height}, corner, width,
                       height, stride);
    return out;
  }

  // Convert the 320 x 240 frame first, then replicate it into the planes.
  const Bt709& m = bt709();
  const bool even = factor % 2 == 0 || s.full_chroma();
  for (int i = 0; i < FRAME_WIDTH * FRAME_HEIGHT; ++i) {
    const unsigned r = frame[i] >> 16 & 255, g = frame[i] >> 8 & 255, b = frame[i] & 255;
    s.luma[i] = static_cast<std::uint8_t>(
        (m.y[0][r] + m.y[1][g] + m.y[2][b] + (16 << 16) + (1 << 15)) >> 16);
    const std::int32_t blue = m.cb[0][r] + m.cb[1][g] + m.cb[2][b] + (128 << 16);
    const std::int32_t red = m.cr[0][r] + m.cr[1][g] + m.cr[2][b] + (128 << 16);
    if (even) {
      s.blue_level[i] = static_cast<std::uint8_t>((blue + (1 << 15)) >> 16);
      s.red_level[i] = static_cast<std::uint8_t>((red + (1 << 15)) >> 16);
    } else {
      s.blue[i] = blue;
      s.red[i] = red;
    }
  }
  replicate(out->data[0] + left + static_cast<std::ptrdiff_t>(top) * s.linesize[0], s.linesize[0],
            s.luma.data(), factor);
  if (s.full_chroma()) {
    const std::ptrdiff_t start = left + static_cast<std::ptrdiff_t>(top) * s.linesize[1];
    replicate(out->data[1] + start, s.linesize[1], s.blue_level.data(), factor);
    replicate(out->data[2] + start, s.linesize[2], s.red_level.data(), factor);
    return out;
  }
  const std::ptrdiff_t chroma_start =
      left / 2 + static_cast<std::ptrdiff_t>(top / 2) * s.linesize[1];
  if (even) {
    // With an even factor each 2 x 2 chroma block is one frame pixel, whose own
    // value it takes: the frame at half the factor.
    replicate(out->data[1] + chroma_start, s.linesize[1], s.blue_level.data(), factor / 2);
    replicate(out->data[2] + chroma_start, s.linesize[2], s.red_level.data(), factor / 2);
    return out;
  }
  // With an odd one a block can span two frame pixels each way: the mean of its four.
  const int chroma_width = FRAME_WIDTH * factor / 2;
  const int chroma_height = FRAME_HEIGHT * factor / 2;
  for (int plane = 1; plane < 3; ++plane) {
    const std::int32_t* source = plane == 1 ? s.blue.data() : s.red.data();
    std::uint8_t* base = out->data[plane] + chroma_start;
    int previous_rows = -1;
    for (int cy = 0; cy < chroma_height; ++cy) {
      std::uint8_t* row = base + static_cast<std::ptrdiff_t>(cy) * s.linesize[plane];
      const int y0 = 2 * cy / factor, y1 = (2 * cy + 1) / factor;
      if (y0 * FRAME_HEIGHT + y1 == previous_rows) {
        std::memcpy(row, row - s.linesize[plane], static_cast<std::size_t>(chroma_width));
        continue;
      }
      previous_rows = y0 * FRAME_HEIGHT + y1;
      const std::int32_t* upper = source + y0 * FRAME_WIDTH;
      const std::int32_t* lower = source + y1 * FRAME_WIDTH;
      for (int cx = 0; cx < chroma_width; ++cx) {
        const int x0 = s.chroma_columns[2 * cx], x1 = s.chroma_columns[2 * cx + 1];
        const std::int32_t sum = upper[x0] + upper[x1] + lower[x0] + lower[x1];
        row[cx] = static_cast<std::uint8_t>((sum + (1 << 17)) >> 18);
      }
    }
  }
  return out;
}

std::string VideoFile::encode(const AVFrame& frame) {
  State& s = *state_;
  AVFrame* input = av_frame_clone(&frame);
  if (input == nullptr) return s.failed(reason(AVERROR(ENOMEM)));
  input->pts = s.next_pts++;
  const int sent = avcodec_send_frame(s.encoder, input);
  av_frame_free(&input);
  if (sent < 0) return s.failed(reason(sent));
  return s.drain();
}

std::string VideoFile::finish() {
  State& s = *state_;
  const int sent = avcodec_send_frame(s.encoder, nullptr);
  std::string error = sent < 0 ? s.failed(reason(sent)) : s.drain();
  if (error.empty()) {
    const int ended = av_write_trailer(s.muxer);
    if (ended < 0) error = s.failed(reason(ended));
  }
  if (error.empty()) {
    const int closed = avio_closep(&s.muxer->pb);
    if (closed < 0) error = s.failed(reason(closed));
  }
  if (error.empty()) {
    error = s.temporary.commit();
    if (!error.empty()) error = s.failed(error);
  }
  abandon();
  return error;
}

void VideoFile::abandon() {
  if (!state_) return;
  State& s = *state_;
  if (s.muxer != nullptr) avio_closep(&s.muxer->pb);
  s.temporary.discard();
  state_.reset();
}

std::uint64_t VideoFile::frames_written() const {
  return state_ ? state_->written : 0;
}

const std::string& VideoFile::path() const {
  static const std::string none;
  return state_ ? state_->path : none;
}
