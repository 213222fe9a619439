/*
 * Turns 320 x 240 frames into a looping GIF. The palette constructor groups the texture's colours
 * into at most 255 runs plus black, and must have run before a file is opened with it. Each frame
 * then goes through prepare, which scales it, maps its colours to palette entries and codes them
 * without touching the file's state, so several threads may do it together. append takes the
 * results in frame order and stays one image behind, because a delay is known only when the
 * picture changes. finish writes that last image and the trailer and commits the temporary; an
 * error or abandon discards it.
 */
#include "gif_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include "ordered_work.h"

namespace {

constexpr int FRAME_WIDTH = 320;
constexpr int FRAME_HEIGHT = 240;

int red(std::uint32_t colour) {
  return static_cast<int>(colour >> 16 & 255);
}
int green(std::uint32_t colour) {
  return static_cast<int>(colour >> 8 & 255);
}
int blue(std::uint32_t colour) {
  return static_cast<int>(colour & 255);
}

// The shift keeps the product's top 11 bits, 0 to 2047, so a table of more than 2,048 slots would
// not be filled evenly; `slots` must be a power of two for the mask. Colours 1 and 2 land far
// apart, in slots 1265 and 483.
int slot_of(std::uint32_t colour, int slots) {
  // Fibonacci hashing: the ramp's colours differ in their low bits.
  return static_cast<int>((colour * 2654435761u) >> 21) & (slots - 1);
}

// Low byte first, as GIF stores its numbers: 320 becomes 0x40, 0x01. Bits above the sixteenth are
// dropped, so callers keep values within 65535.
void put16(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 255));
  out.push_back(static_cast<std::uint8_t>(value >> 8 & 255));
}

// GIF's LZW with 8-bit symbols: codes of 9 to 12 bits, least significant bit
// first, and a clear code once the 4,096 codes are taken (as giflib does, at
// 4,095, so that no decoder ever reads a 13th bit).
class LzwCoder {
 public:
  // Extends the current run while the table knows it, otherwise writes the run's code and enters
  // the longer run under the next number. The symbols 5, 5, 5 give CLEAR, 5, 258, END: the pair 5,
  // 5 became 258 after the first 5 was written, and the rest matched it.
  std::vector<std::uint8_t> code(const std::vector<std::uint8_t>& symbols) {
    // The previous call moved this vector out, so it is cleared to a known state before reuse.
    bytes_.clear();
    bits_ = 0;
    filled_ = 0;
    reset();
    put(CLEAR);
    // Empty input is coded as one symbol 0, since a prefix is written after the loop in any case.
    int prefix = symbols.empty() ? 0 : symbols[0];
    for (std::size_t i = 1; i < symbols.size(); ++i) {
      const std::uint8_t symbol = symbols[i];
      // Prefix and symbol together identify a run. The key is stored plus 1, as prefix 0 with
      // symbol 0 would otherwise look like an empty slot.
      const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | symbol;
      int slot = static_cast<int>((key * 2654435761u) >> 18) & (TABLE - 1);
      while (keys_[slot] != 0 && keys_[slot] != key + 1) slot = (slot + 1) & (TABLE - 1);
      if (keys_[slot] != 0) {
        prefix = codes_[slot];
        continue;
      }
      put(prefix);
      // 4094 is the highest code given out. CLEAR must go before the reset: the decoder still
      // reads it at the old width, and returns to 9 bits only afterwards.
      if (next_ >= LAST) {
        put(CLEAR);
        reset();
      } else {
        keys_[slot] = key + 1;
        codes_[slot] = static_cast<std::uint16_t>(next_++);
      }
      prefix = symbol;
    }
    put(prefix);
    put(END);
    // The last code may end inside a byte; the bits left over are sent with zeros above them.
    if (filled_ > 0) bytes_.push_back(static_cast<std::uint8_t>(bits_));
    return std::move(bytes_);
  }

 private:
  static constexpr int CLEAR = 256;
  static constexpr int END = 257;
  static constexpr int LAST = 4095;
  static constexpr int TABLE = 16384;  // a power of two, four times the codes

  // codes_ can keep its old values, because an entry is read only where its key is set.
  void reset() {
    std::fill(std::begin(keys_), std::end(keys_), 0u);
    next_ = END + 1;
    width_ = 9;
  }

  // Fewer than 8 bits wait between calls, so a 12-bit code always fits in bits_. Widening comes
  // after the write and before code() adds its entry: once 511 has been given out, next_ is 512,
  // the next code still takes 9 bits and the one following takes 10.
  void put(int code) {
    bits_ |= static_cast<std::uint32_t>(code) << filled_;
    filled_ += width_;
    while (filled_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(bits_));
      bits_ >>= 8;
      filled_ -= 8;
    }
    // The decoder widens its codes once its table reaches the width's limit,
    // one entry behind ours.
    if (next_ >= (1 << width_) && width_ < 12) ++width_;
  }

  std::uint32_t keys_[TABLE] = {};  // prefix << 8 | symbol, plus 1; 0 is empty
  std::uint16_t codes_[TABLE] = {};
  int next_ = END + 1;
  int width_ = 9;
  std::uint32_t bits_ = 0;
  int filled_ = 0;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

GifPalette::GifPalette(const Texture& texture) {
  std::map<std::uint32_t, double> weights;
  for (const auto& column : texture) {
    for (std::uint32_t texel : column) weights[texel & 0xffffff] += 1;
  }
  weights.erase(0);  // black has an entry of its own, for the border
  std::vector<std::pair<std::uint32_t, double>> ramp(weights.begin(), weights.end());
  // Brightness first, then the channels, so that no two different colours tie and the order is
  // always the same.
  auto along = [](std::uint32_t c) {
    return std::tuple{red(c) + green(c) + blue(c), blue(c), green(c), red(c)};
  };
  std::sort(ramp.begin(), ramp.end(),
            [&](const auto& a, const auto& b) { return along(a.first) < along(b.first); });

  // Contiguous runs along the ramp, the fewest squared error in all: sums from
  // the start give each run's error at once.
  const int n = static_cast<int>(ramp.size());
  // Entry 0 is black's, which leaves 255. A texture with nothing but black gives no runs, and the
  // loops below do nothing.
  const int entries = std::min(n, 255);
  std::vector<double> w(n + 1), s[3], q(n + 1);
  for (auto& sums : s) sums.assign(n + 1, 0);
  for (int i = 0; i < n; ++i) {
    const std::uint32_t c = ramp[i].first;
    const double weight = ramp[i].second;
    const double channel[3] = {double(red(c)), double(green(c)), double(blue(c))};
    w[i + 1] = w[i] + weight;
    q[i + 1] = q[i];
    for (int ch = 0; ch < 3; ++ch) {
      s[ch][i + 1] = s[ch][i] + weight * channel[ch];
      q[i + 1] += weight * channel[ch] * channel[ch];
    }
  }
  // The weighted squares less the squared sum over the weight. Levels 10 and 14, one texel each,
  // give 296 - 24 * 24 / 2 = 8, which is 2 squared twice. The run must not be empty, or the weight
  // divided by is 0.
  auto error = [&](int from, int to) {  // colours from .. to-1 as one entry
    const double weight = w[to] - w[from];
    double e = q[to] - q[from];
    for (auto& sums : s) e -= (sums[to] - sums[from]) * (sums[to] - sums[from]) / weight;
    return e;
  };
  // best[g][j]: the least error of the first j colours in g runs; start[g][j]
  // where the last of those runs begins.
  constexpr double NONE = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> best(entries + 1, std::vector<double>(n + 1, NONE));
  std::vector<std::vector<int>> start(entries + 1, std::vector<int>(n + 1, 0));
  best[0][0] = 0;
  for (int g = 1; g <= entries; ++g) {
    // Each run takes at least one colour, so j leaves enough for the runs to come: with 300
    // colours and 255 entries the first run ends at 46 at the latest. With 255 colours or fewer, j
    // can only be g, and every colour keeps an entry to itself.
    for (int j = g; j <= n - (entries - g); ++j) {
      for (int i = g - 1; i < j; ++i) {
        if (best[g - 1][i] == NONE) continue;
        const double e = best[g - 1][i] + error(i, j);
        if (e < best[g][j]) {
          best[g][j] = e;
          start[g][j] = i;
        }
      }
    }
  }
  colours_.push_back(0);
  std::vector<std::pair<int, int>> runs;
  // Walks back from the last run; j must take its new value from start[g] before g goes down.
  for (int g = entries, j = n; g > 0; j = start[g][j], --g) runs.emplace_back(start[g][j], j);
  std::reverse(runs.begin(), runs.end());
  for (const auto& [from, to] : runs) {
    const double weight = w[to] - w[from];
    std::uint32_t entry = 0;
    for (int ch = 0; ch < 3; ++ch) {
      // The entry is the run's mean, weighted by texels, which is the colour with the least
      // squared error for it.
      const auto level = static_cast<std::uint32_t>(
          std::clamp(std::lround((s[ch][to] - s[ch][from]) / weight), 0L, 255L));
      entry |= level << (16 - 8 * ch);
    }
    const auto index = static_cast<std::uint8_t>(colours_.size());
    colours_.push_back(entry);
    for (int i = from; i < to; ++i) {
      int slot = slot_of(ramp[i].first, SLOTS);
      while (slots_[slot].key != 0) slot = (slot + 1) & (SLOTS - 1);
      slots_[slot] = {ramp[i].first + 1, index};
    }
  }
  // Black is entered by hand as index 0, having been left out of the ramp. Probing ends at an
  // empty slot, here and in index_of, so the colours must never fill the table.
  int slot = slot_of(0, SLOTS);
  while (slots_[slot].key != 0) slot = (slot + 1) & (SLOTS - 1);
  slots_[slot] = {1, 0};
}

std::uint8_t GifPalette::index_of(std::uint32_t colour) const {
  colour &= 0xffffff;
  for (int slot = slot_of(colour, SLOTS); slots_[slot].key != 0; slot = (slot + 1) & (SLOTS - 1)) {
    if (slots_[slot].key == colour + 1) return slots_[slot].index;
  }
  // Reached only by a colour not in the table. colours_ holds at least black, and on equal
  // distances the lower index wins.
  int nearest = 0;
  long least = std::numeric_limits<long>::max();
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    const long dr = red(colour) - red(colours_[i]), dg = green(colour) - green(colours_[i]),
               db = blue(colour) - blue(colours_[i]);
    const long d = dr * dr + dg * dg + db * db;
    if (d < least) {
      least = d;
      nearest = static_cast<int>(i);
    }
  }
  return static_cast<std::uint8_t>(nearest);
}

// At 30 frames a second the delays run 3, 3, 4, since the frames start at 0, 3, 6 and 10
// hundredths; thirty of them make exactly 100. Rounding each delay alone would give 90.
int GifFile::delay_of(std::uint64_t k, FrameRate rate) {
  const auto hundredths = [&](std::uint64_t frames) {
    return frames * 100 * static_cast<std::uint64_t>(rate.denominator) /
           static_cast<std::uint64_t>(rate.numerator);
  };
  return static_cast<int>(hundredths(k + 1) - hundredths(k));
}

std::string GifFile::open(const std::string& path, int width, int height, FrameRate rate,
                          const GifPalette& palette) {
  // Drops a file still in progress, with its held image, before the members are set for the new
  // one.
  abandon();
  path_ = path;
  palette_ = &palette;
  width_ = width;
  height_ = height;
  rate_ = rate;
  placement_ = frame_placement(width, height, FRAME_WIDTH, FRAME_HEIGHT);
  frames_ = 0;
  holding_ = false;
  if (std::string error = temporary_.make(path); !error.empty())
    return "cannot write " + path + ": " + error;
  std::vector<std::uint8_t> header{'G', 'I', 'F', '8', '9', 'a'};
  put16(header, width);
  put16(header, height);
  // A global table of 256 entries (2 to the 7 + 1), 8 bits a channel; black behind.
  header.insert(header.end(), {0xf7, palette.index_of(0), 0});
  // The header promises 256 entries, so a shorter palette is filled up with black.
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t c =
        i < static_cast<int>(palette.colours().size()) ? palette.colours()[i] : 0;
    header.insert(header.end(),
                  {static_cast<std::uint8_t>(red(c)), static_cast<std::uint8_t>(green(c)),
                   static_cast<std::uint8_t>(blue(c))});
  }
  // Loops for ever: the NETSCAPE2.0 extension with a count of 0.
  const char netscape[] = "NETSCAPE2.0";
  header.insert(header.end(), {0x21, 0xff, 11});
  header.insert(header.end(), netscape, netscape + 11);
  header.insert(header.end(), {3, 1, 0, 0, 0});
  if (std::string error = write(header); !error.empty()) {
    abandon();
    return error;
  }
  return "";
}

// The first image is the whole screen with its border; later ones are painted at 0, 0 in a picture
// of just the frame's rectangle, and the descriptor puts them at their place on the screen.
GifImage GifFile::prepare(const std::uint32_t* frame, bool first) const {
  const int factor = placement_.factor;
  const FrameRect rect = first ? FrameRect{placement_.left, placement_.top, FRAME_WIDTH * factor,
                                           FRAME_HEIGHT * factor}
                               : FrameRect{0, 0, FRAME_WIDTH * factor, FRAME_HEIGHT * factor};
  const int width = first ? width_ : rect.width;
  const int height = first ? height_ : rect.height;
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height);
  paint_placed_frame(frame, FRAME_WIDTH, FRAME_HEIGHT, rect, picture.data(), width, height, width);
  std::vector<std::uint8_t> symbols(picture.size());
  // A factor repeats each colour along a row: look it up once.
  std::uint32_t last = 0;
  std::uint8_t index = palette_->index_of(0);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    if (picture[i] != last) {
      last = picture[i];
      index = palette_->index_of(last);
    }
    symbols[i] = index;
  }
  // One coder for each thread: its tables take 96 KB and are changed while coding, so they are
  // reused between frames but cannot be shared.
  static thread_local LzwCoder coder;
  const std::vector<std::uint8_t> data = coder.code(symbols);

  GifImage image;
  std::vector<std::uint8_t>& out = image.bytes;
  out.reserve(data.size() + data.size() / 255 + 16);
  out.push_back(0x2c);
  put16(out, first ? 0 : placement_.left);
  put16(out, first ? 0 : placement_.top);
  put16(out, width);
  put16(out, height);
  out.push_back(0);  // no table of its own, not interlaced
  out.push_back(8);  // the symbols' bits
  // The data goes in blocks of at most 255 bytes, each after its length: 600 bytes make 255, 255
  // and 90. A length of 0 then ends them.
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t block = std::min<std::size_t>(255, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(block));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + block));
  }
  out.push_back(0);
  // The frame as it came, unscaled, is what append compares.
  image.frame.assign(frame, frame + FRAME_WIDTH * FRAME_HEIGHT);
  return image;
}

std::string GifFile::write(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  // A write may take only part of the bytes, so the rest is offered again; an interrupted one is
  // simply repeated.
  while (done < bytes.size()) {
    const ssize_t wrote =
        ::write(temporary_.descriptor(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return "cannot write " + path_ + ": " + std::strerror(errno);
    done += static_cast<std::size_t>(wrote);
  }
  return "";
}

std::string GifFile::write_held() {
  if (!holding_) return "";
  // Cleared before writing, so that a failed image is not tried again by a later call.
  holding_ = false;
  // The graphic control: left in place for the next frame to cover, then the delay.
  std::vector<std::uint8_t> control{0x21, 0xf9, 4, 0x04};
  put16(control, held_delay_);
  control.insert(control.end(), {0, 0});
  control.insert(control.end(), held_.bytes.begin(), held_.bytes.end());
  return write(control);
}

std::string GifFile::append(GifImage image) {
  // A repeated frame is counted too, or the delays after it would be worked out from the wrong
  // start.
  const int delay = delay_of(frames_++, rate_);
  // A delay has 16 bits. At one frame in 100 seconds each adds 10000, so six equal frames share an
  // image and the seventh starts another with the same picture.
  if (holding_ && image.frame == held_.frame && held_delay_ + delay <= 65535) {
    held_delay_ += delay;
    return "";
  }
  std::string error = write_held();
  held_ = std::move(image);
  held_delay_ = delay;
  holding_ = true;
  return error;
}

// An error skips the steps after it, so the file is committed only once the held image and the
// trailer are written.
std::string GifFile::finish() {
  std::string error = write_held();
  if (error.empty()) error = write({0x3b});
  if (error.empty()) {
    error = temporary_.commit();
    if (!error.empty()) error = "cannot write " + path_ + ": " + error;
  }
  abandon();
  return error;
}

void GifFile::abandon() {
  temporary_.discard();
  holding_ = false;
}

std::string write_gif_frames(GifFile& gif, std::uint32_t count,
                             const std::function<const std::uint32_t*(std::uint32_t)>& frame_at,
                             const std::function<void()>& after_each) {
  return ordered_work<std::vector<std::uint32_t>, GifImage>(
      // The picture's pixels, its symbols and their code: up to 6 bytes a pixel.
      count, worker_count(static_cast<std::size_t>(gif.width()) * gif.height() * 6),
      [&](std::uint32_t k) {
        // Copied, because frame_at may reuse its buffer at the next call while this frame is still
        // waiting to be coded.
        const std::uint32_t* frame = frame_at(k);
        return std::vector<std::uint32_t>(frame, frame + FRAME_WIDTH * FRAME_HEIGHT);
      },
      [&](std::uint32_t k, std::vector<std::uint32_t>& frame) {
        // Frame 0 is the one that paints the border, so `gif` should be freshly opened, with
        // nothing appended yet.
        return gif.prepare(frame.data(), k == 0);
      },
      [&](std::uint32_t, GifImage& image) {
        std::string error = gif.append(std::move(image));
        if (error.empty()) after_each();
        return error;
      });
}
