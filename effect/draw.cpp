#include <array>

#include "draw_paths.h"
#include "tunnel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELPFORGE_HAVE_AVX2_PATH 1
#endif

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

inline const std::uint32_t* texels(const Texture& texture) { return &texture[0][0]; }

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

// Eight columns of eight pixels in, eight rows of eight pixels out.
__attribute__((target("avx2"))) inline void transpose8x8(__m256i (&m)[8]) {
  const __m256i t0 = _mm256_unpacklo_epi32(m[0], m[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(m[0], m[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(m[2], m[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(m[2], m[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(m[4], m[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(m[4], m[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(m[6], m[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(m[6], m[7]);
  const __m256i s0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i s1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i s2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i s3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i s4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i s5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i s6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i s7 = _mm256_unpackhi_epi64(t5, t7);
  m[0] = _mm256_permute2x128_si256(s0, s4, 0x20);
  m[1] = _mm256_permute2x128_si256(s1, s5, 0x20);
  m[2] = _mm256_permute2x128_si256(s2, s6, 0x20);
  m[3] = _mm256_permute2x128_si256(s3, s7, 0x20);
  m[4] = _mm256_permute2x128_si256(s0, s4, 0x31);
  m[5] = _mm256_permute2x128_si256(s1, s5, 0x31);
  m[6] = _mm256_permute2x128_si256(s2, s6, 0x31);
  m[7] = _mm256_permute2x128_si256(s3, s7, 0x31);
}

// The same bands as above, in tiles of 8 x 8: eight table entries down a column
// become eight texel indices and one gather; a transpose turns eight such
// columns into eight row segments of the frame.
__attribute__((target("avx2"))) void draw_tunnel_avx2(FrameBuffer& buffer, const Texture& texture,
                                                      const PixelTable& angles,
                                                      const PixelTable& depths,
                                                      std::int32_t angle_shift,
                                                      std::int32_t depth_shift) {
  const __m256i as = _mm256_set1_epi32(angle_shift);
  const __m256i ds = _mm256_set1_epi32(depth_shift);
  const __m256i low_byte = _mm256_set1_epi32(255);
  const auto* source = reinterpret_cast<const int*>(texels(texture));
  for (int band = 0; band < SCREEN_HEIGHT; band += BAND_ROWS) {
    for (int x0 = 0; x0 < SCREEN_WIDTH; x0 += 8) {
      for (int half = 0; half < BAND_ROWS; half += 8) {
        const int y0 = band + half;
        __m256i tile[8];
        for (int i = 0; i < 8; ++i) {
          const __m256i a =
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&angles[x0 + i][y0]));
          const __m256i d =
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&depths[x0 + i][y0]));
          // Vector adds wrap modulo 2^32, exactly like the scalar unsigned sum.
          const __m256i u = _mm256_and_si256(_mm256_add_epi32(a, as), low_byte);
          const __m256i v = _mm256_and_si256(_mm256_add_epi32(d, ds), low_byte);
          const __m256i index = _mm256_or_si256(_mm256_slli_epi32(u, 8), v);
          tile[i] = _mm256_i32gather_epi32(source, index, 4);
        }
        transpose8x8(tile);
        for (int row = 0; row < 8; ++row) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(&buffer[(y0 + row) * SCREEN_WIDTH + x0]),
                              tile[row]);
        }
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
  __builtin_cpu_init();  // may run before the constructors that usually do this
  if (__builtin_cpu_supports("avx2")) paths[count++] = {"avx2", draw_tunnel_avx2};
#endif
  return {paths.data(), count};
}

// Decided once, when the program starts, never per frame or per pixel.
const std::span<const DrawPath> draw_paths = detect_draw_paths();
const DrawFunction fastest_draw = draw_paths.back().draw;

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

std::span<const DrawPath> available_draw_paths() { return draw_paths; }

const DrawPath& chosen_draw_path() { return draw_paths.back(); }

void DRAWTUNNEL(std::uint32_t (&BUFFER)[320 * 240], const std::uint32_t (&TEXTURE)[256][256],
                const std::int32_t (&TANGLE)[320][240], const std::int32_t (&TDEPTH)[320][240],
                std::int32_t ANGLESHIFT, std::int32_t DEPTHSHIFT) {
  fastest_draw(BUFFER, TEXTURE, TANGLE, TDEPTH, ANGLESHIFT, DEPTHSHIFT);
}
