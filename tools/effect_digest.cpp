// kelpforge-digest: prints fingerprints of everything the effect computes, so that
// two builds (another processor, C library or compiler) can be compared byte for
// byte by comparing two short texts. Each line is "WHAT HASH", the hash a 64-bit
// FNV-1a over the little-endian bytes.
//
//   kelpforge-digest                      texture, tables and frames for a fixed
//                                         spread of seeds and clock readings, and
//                                         the offsets over a sweep of the clock
//   kelpforge-digest --offsets FIRST LAST the offsets of every reading FIRST..LAST
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "animation.h"
#include "demo_frames.h"
#include "draw_paths.h"

namespace {

class Fnv1a {
 public:
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * 0x100000001b3u;
  }
  // Word by word in little-endian order, whatever the host's byte order.
  void add_word(std::uint32_t word) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
        static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    add(bytes, 4);
  }
  template <typename Word, std::size_t N>
  void add_words(const Word (&words)[N]) {
    for (const Word word : words) add_word(static_cast<std::uint32_t>(word));
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

void print(const char* what, std::uint64_t hash) {
  std::printf("%s %016" PRIx64 "\n", what, hash);
}

std::uint64_t offsets_hash(std::uint64_t first, std::uint64_t last, std::uint64_t step) {
  Fnv1a hash;
  for (std::uint64_t ms = first; ms <= last; ms += step) {
    const FrameOffsets offsets = offsets_at(static_cast<std::uint32_t>(ms));
    hash.add_word(static_cast<std::uint32_t>(offsets.ANGLESHIFT));
    hash.add_word(static_cast<std::uint32_t>(offsets.DEPTHSHIFT));
  }
  return hash.value();
}

std::uint64_t frame_hash(DemoFrames& demo, std::uint32_t ms, DrawFunction draw) {
  Fnv1a hash;
  hash.add_words(demo.at(ms, draw));
  return hash.value();
}

// Seeds and readings at the ends of their ranges, at the rounding ties and at the
// top bit of the clock.
constexpr std::uint32_t SEEDS[] = {0, 1, 2, 4294, 4294967, 4294967295u};
constexpr std::uint32_t READINGS[] = {0,        1000,        1500,        3141,       9425,
                                      86400012, 2147483648u, 4294966750u, 4294967295u};

int standard_digest() {
  char what[96];
  for (const std::uint32_t seed : SEEDS) {
    DemoFrames demo(seed);
    Fnv1a texture;
    for (const auto& column : demo.texture()) texture.add_words(column);
    std::snprintf(what, sizeof what, "texture seed=%" PRIu32, seed);
    print(what, texture.value());
    if (seed == SEEDS[0]) {
      Fnv1a angles;
      Fnv1a depths;
      for (const auto& column : demo.angles()) angles.add_words(column);
      for (const auto& column : demo.depths()) depths.add_words(column);
      print("angles", angles.value());
      print("depths", depths.value());
    }
    for (const std::uint32_t ms : READINGS) {
      std::snprintf(what, sizeof what, "frame seed=%" PRIu32 " at=%" PRIu32, seed, ms);
      const std::uint64_t reference = frame_hash(demo, ms, draw_tunnel_reference);
      print(what, reference);
      // Every faster path must give the reference's frame, so only that one is printed.
      for (const DrawPath& path : available_draw_paths()) {
        if (frame_hash(demo, ms, path.run) != reference) {
          std::fprintf(stderr, "kelpforge-digest: the %s path differs from the reference at %s\n",
                       path.name, what);
          return 1;
        }
      }
    }
  }
  // Every millisecond of the first minute, then a prime stride over the whole clock.
  print("offsets 0..60000", offsets_hash(0, 60000, 1));
  print("offsets 0..4294967295 step 997", offsets_hash(0, 4294967295u, 997));
  return 0;
}

bool parse_reading(const char* text, std::uint64_t* value) {
  char* end = nullptr;
  if (text == nullptr || *text < '0' || *text > '9') return false;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (*end != '\0' || parsed > 4294967295u) return false;
  *value = parsed;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return standard_digest();
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (argc == 4 && std::strcmp(argv[1], "--offsets") == 0 && parse_reading(argv[2], &first) &&
      parse_reading(argv[3], &last) && first <= last) {
    char what[64];
    std::snprintf(what, sizeof what, "offsets %" PRIu64 "..%" PRIu64, first, last);
    print(what, offsets_hash(first, last, 1));
    return 0;
  }
  std::fputs(
      "Usage: kelpforge-digest                  fingerprints of texture, tables and frames\n"
      "       kelpforge-digest --offsets A B    fingerprint of the offsets at readings A..B\n"
      "Readings are whole milliseconds from 0 to 4294967295, with A <= B.\n",
      stderr);
  return 2;
}
