// Feeds arbitrary table entries and offsets to every renderer path. The texture
// sits between two inaccessible pages, so any read outside it faults; each texel
// carries its own index, so each pixel shows exactly which texel it copied.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "draw_paths.h"
#include "tunnel.h"

namespace {

// A texel's low two bytes hold its indices, so u = 3, v = 7 is stored as 0xAA000307. SENTINEL has
// a different top byte, so a pixel no path wrote can never match.
constexpr std::uint32_t TEXEL_MARK = 0xAA000000u;
constexpr std::uint32_t SENTINEL = 0x55555555u;

// Built on the first call and then shared by every path and input; the mapping is never released.
const Texture& guarded_texture() {
  static const Texture* texture = [] {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    auto* base = static_cast<unsigned char*>(mmap(nullptr, sizeof(Texture) + 2 * page,
                                                  PROT_READ | PROT_WRITE,
                                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED) std::abort();
    mprotect(base, page, PROT_NONE);
    // mprotect needs a page-aligned start, so this guard depends on sizeof(Texture) being a whole
    // number of pages.
    mprotect(base + page + sizeof(Texture), page, PROT_NONE);
    auto* t = reinterpret_cast<Texture*>(base + page);
    for (std::uint32_t u = 0; u < 256; ++u) {
      for (std::uint32_t v = 0; v < 256; ++v) (*t)[u][v] = TEXEL_MARK | u << 8 | v;
    }
    // Read-only from here on, so a renderer that writes to the texture faults too.
    mprotect(t, sizeof(Texture), PROT_READ);
    return t;
  }();
  return *texture;
}

struct Scene {
  PixelTable angle;
  PixelTable depth;
  FrameBuffer frame;
};

// Reads the index-th little-endian word, wrapping at the end of the input: with bytes a b c, word
// 1 takes offsets 4 to 7 modulo 3, giving b c a b. The empty case must return first, or the modulo
// would divide by zero.
std::int32_t word_at(const std::uint8_t* data, std::size_t size, std::size_t index) {
  if (size == 0) return 0;
  std::uint32_t word = 0;
  for (std::size_t byte = 0; byte < 4; ++byte)
    word |= std::uint32_t{data[(index * 4 + byte) % size]} << (8 * byte);
  return static_cast<std::int32_t>(word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scene* scene = new Scene;
  const std::int32_t angle_shift = word_at(data, size, 0);
  const std::int32_t depth_shift = word_at(data, size, 1);
  // The rest of the input, repeated, fills both tables.
  const std::uint8_t* rest = size > 8 ? data + 8 : data;
  // With eight bytes or fewer nothing follows the shifts, so the tables reuse the shifts' own
  // bytes.
  const std::size_t rest_size = size > 8 ? size - 8 : size;
  std::size_t word = 0;
  for (auto& column : scene->angle) {
    for (auto& entry : column) entry = word_at(rest, rest_size, word++);
  }
  for (auto& column : scene->depth) {
    for (auto& entry : column) entry = word_at(rest, rest_size, word++);
  }
  for (const DrawPath& path : available_draw_paths()) {
    // Refilled for each path, so pixels left by the previous one cannot pass as this one's.
    std::fill_n(scene->frame, SCREEN_PIXELS, SENTINEL);
    path.run(scene->frame, guarded_texture(), scene->angle, scene->depth, angle_shift, depth_shift);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
      for (int x = 0; x < SCREEN_WIDTH; ++x) {
        // Unsigned addition wraps where signed addition could overflow: shift -1 and entry 3 give
        // u = 2. The tables are indexed column first, the frame row by row.
        const std::uint32_t u = (static_cast<std::uint32_t>(angle_shift) +
                                 static_cast<std::uint32_t>(scene->angle[x][y])) &
                                255u;
        const std::uint32_t v = (static_cast<std::uint32_t>(depth_shift) +
                                 static_cast<std::uint32_t>(scene->depth[x][y])) &
                                255u;
        const std::uint32_t shown = scene->frame[y * SCREEN_WIDTH + x];
        if (shown != (TEXEL_MARK | u << 8 | v)) {
          std::fprintf(stderr, "%s: pixel (%d, %d) is %08x, expected texel (%u, %u)\n", path.name,
                       x, y, shown, u, v);
          std::abort();
        }
      }
    }
  }
  return 0;
}
