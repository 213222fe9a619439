#include <array>
#include <cstdint>

#include "avx2.h"
#include "draw_paths.h"
#include "tunnel.h"

namespace {

// Offsets and table entries may be any 32-bit values: the sum is taken modulo
// 2^32 (unsigned, so it wraps instead of overflowing) and only its low eight
// bits select the texel.
inline std::uint32_t texel_index(std::int32_t angle, std::int32_t depth, std::uint32_t angle_shift,
                                 std::uint32_t depth_shift) {
  const std::uint32_t u = (angle_shift + static_cast<std::uint32_t>(angle)) & 255u;
  const std::uint32_t v = (depth_shift + static_cast<std::uint32_t>(depth)) & 255u;
  return u << 8 | v;
}

inline const std::uint32_t* texels(const Texture& texture) {
  return &texture[0][0];
}

// The bands below read the tables down their columns, 320 streams a column
// apart, which the hardware prefetcher does not follow; and the texture at
// random. When presenting a frame has just pushed them out of the caches (as it
// does in the demo's loop) nearly every line then misses on demand. One load
// per 64-byte line first, in memory order, lets the prefetcher stream them back
// in: in the loop, pass and draw together took about 100 us where the draw alone took 165
// (docs/performance.md). Called by the banded path; the reference stays literal.
volatile std::uint32_t warmed_sum;

void warm_caches(const Texture& texture, const PixelTable& angles, const PixelTable& depths) {
  constexpr int WORDS_PER_LINE = 16;
  std::uint32_t sum = 0;
  const std::uint32_t* texel = &texture[0][0];
  for (int i = 0; i < TEXTURE_SIZE * TEXTURE_SIZE; i += WORDS_PER_LINE) sum += texel[i];
  const std::int32_t* angle = &angles[0][0];
  const std::int32_t* depth = &depths[0][0];
  for (int i = 0; i < SCREEN_PIXELS; i += WORDS_PER_LINE) {
    sum += static_cast<std::uint32_t>(angle[i]) + static_cast<std::uint32_t>(depth[i]);
  }
  warmed_sum = sum;  // keeps the loads
}

// The tables are stored column by column and the frame row by row. Working in
// bands of 16 rows reads each table's 64-byte line once and writes 16 rows in
// parallel streams, instead of touching a new table line for every pixel.
constexpr int BAND_ROWS = 16;
static_assert(SCREEN_HEIGHT % BAND_ROWS == 0);

void draw_tunnel_banded(FrameBuffer& buffer, const Texture& texture, const PixelTable& angles,
                        const PixelTable& depths, std::int32_t angle_shift,
                        std::int32_t depth_shift) {
  const auto as = static_cast<std::uint32_t>(angle_shift);
  const auto ds = static_cast<std::uint32_t>(depth_shift);
  warm_caches(texture, angles, depths);
  const std::uint32_t* source = texels(texture);
  for (int band = 0; band < SCREEN_HEIGHT; band += BAND_ROWS) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      const std::int32_t* angle_column = &angles[x][band];
      const std::int32_t* depth_column = &depths[x][band];
      std::uint32_t* out = &buffer[band * SCREEN_WIDTH + x];
      for (int row = 0; row < BAND_ROWS; ++row) {
        out[row * SCREEN_WIDTH] = source[texel_index(angle_column[row], depth_column[row], as, ds)];
      }
    }
  }
}

#if KELPFORGE_HAVE_AVX2_PATH

// Blocks of 8 columns by 8 rows, taken down strips 8 columns wide. A strip's
// eight columns are adjacent in each table, so the tables are read in memory
// order, eight short streams at a time, which the hardware prefetcher follows
// even when presenting a frame has pushed them out of the caches. Vector adds
// and masks turn a block column's entries (wrapping modulo 2^32 just like the
// scalar sum) into texel indices; each row then takes its eight texels in one
// 32-byte store. Texel fetches stay scalar loads: on the processors measured
// they beat AVX2 gathers (see docs/performance.md).
constexpr int STRIP_COLUMNS = 8;
constexpr int BLOCK_ROWS = 8;
static_assert(SCREEN_WIDTH % STRIP_COLUMNS == 0 && SCREEN_HEIGHT % BLOCK_ROWS == 0);

__attribute__((target("avx2"))) void draw_tunnel_avx2(FrameBuffer& buffer, const Texture& texture,
                                                      const PixelTable& angles,
                                                      const PixelTable& depths,
                                                      std::int32_t angle_shift,
                                                      std::int32_t depth_shift) {
  const __m256i as = _mm256_set1_epi32(angle_shift);
  const __m256i ds = _mm256_set1_epi32(depth_shift);
  const __m256i low_byte = _mm256_set1_epi32(255);
  const std::uint32_t* source = texels(texture);
  alignas(32) std::uint32_t index[STRIP_COLUMNS][BLOCK_ROWS];
  for (int left = 0; left < SCREEN_WIDTH; left += STRIP_COLUMNS) {
    for (int top = 0; top < SCREEN_HEIGHT; top += BLOCK_ROWS) {
      for (int column = 0; column < STRIP_COLUMNS; ++column) {
        const __m256i a =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&angles[left + column][top]));
        const __m256i d =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&depths[left + column][top]));
        const __m256i u = _mm256_and_si256(_mm256_add_epi32(a, as), low_byte);
        const __m256i v = _mm256_and_si256(_mm256_add_epi32(d, ds), low_byte);
        _mm256_store_si256(reinterpret_cast<__m256i*>(index[column]),
                           _mm256_or_si256(_mm256_slli_epi32(u, 8), v));
      }
      std::uint32_t* out = &buffer[top * SCREEN_WIDTH + left];
      // Unrolled, the eight rows' loads and stores overlap freely.
#pragma GCC unroll 8
      for (int row = 0; row < BLOCK_ROWS; ++row) {
        const __m256i pixels = _mm256_set_epi32(
            static_cast<int>(source[index[7][row]]), static_cast<int>(source[index[6][row]]),
            static_cast<int>(source[index[5][row]]), static_cast<int>(source[index[4][row]]),
            static_cast<int>(source[index[3][row]]), static_cast<int>(source[index[2][row]]),
            static_cast<int>(source[index[1][row]]), static_cast<int>(source[index[0][row]]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + row * SCREEN_WIDTH), pixels);
      }
    }
  }
}

#endif

std::span<const DrawPath> detect_draw_paths() {
  static std::array<DrawPath, 3> paths;
  std::size_t count = 0;
  paths[count++] = {"reference", draw_tunnel_reference};
  paths[count++] = {"banded", draw_tunnel_banded};
#if KELPFORGE_HAVE_AVX2_PATH
  if (processor_has_avx2()) paths[count++] = {"avx2", draw_tunnel_avx2};
#endif
  return {paths.data(), count};
}

// Decided once, when the program starts, never per frame or per pixel.
const std::span<const DrawPath> draw_paths = detect_draw_paths();
const DrawFunction fastest_draw = draw_paths.back().run;

}  // namespace

void draw_tunnel_reference(FrameBuffer& buffer, const Texture& texture, const PixelTable& angles,
                           const PixelTable& depths, std::int32_t angle_shift,
                           std::int32_t depth_shift) {
  const auto as = static_cast<std::uint32_t>(angle_shift);
  const auto ds = static_cast<std::uint32_t>(depth_shift);
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      const std::uint32_t u = (as + static_cast<std::uint32_t>(angles[x][y])) & 255u;
      const std::uint32_t v = (ds + static_cast<std::uint32_t>(depths[x][y])) & 255u;
      buffer[y * SCREEN_WIDTH + x] = texture[u][v];
    }
  }
}

std::span<const DrawPath> available_draw_paths() {
  return draw_paths;
}

const DrawPath& chosen_draw_path() {
  return draw_paths.back();
}

void DRAWTUNNEL(std::uint32_t (&BUFFER)[320 * 240], const std::uint32_t (&TEXTURE)[256][256],
                const std::int32_t (&TANGLE)[320][240], const std::int32_t (&TDEPTH)[320][240],
                std::int32_t ANGLESHIFT, std::int32_t DEPTHSHIFT) {
  fastest_draw(BUFFER, TEXTURE, TANGLE, TDEPTH, ANGLESHIFT, DEPTHSHIFT);
}
