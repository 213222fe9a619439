#include <algorithm>
#include <array>
#include <cmath>

#include "avx2.h"
#include "distance_paths.h"
#include "extended.h"
#include "texture.h"

namespace {

float root_of_squared_distance(float x, float y, float point_x, float point_y) {
  // Each difference stays at intermediate precision and only its square is
  // rounded to single; the sum of the squares is rounded at that precision and
  // then to double for sqrt.
  const float dx2 = extended_squared_difference(point_x, x);
  const float dy2 = extended_squared_difference(point_y, y);
  return static_cast<float>(std::sqrt(extended_sum(dy2, dx2)));
}

#if KELPFORGE_HAVE_AVX2_PATH

// Four points at a time. Each lane performs the double operations that the
// fast paths of extended_squared_difference and extended_sum perform (subtract,
// square, round to single, add, square root, round to single), each correctly
// rounded under the same rounding mode, so it gets their bits. Wherever one of
// them would take its exact path instead (a difference or a sum that is not
// exact in double, a square lying on a midpoint between singles), the four
// points are worked out one by one with those functions. Roots are never -0 or
// NaN for finite points, and min of such values does not depend on the order, so
// the lanes' minimum is the reference loop's running minimum.
constexpr int AVX2_POINTS = 4;

// All bits set in the lanes where a + b, computed as sum, is exact: the test of
// extended_detail::sum_is_exact, four times.
__attribute__((target("avx2"))) inline __m256d exact_sums(__m256d a, __m256d b, __m256d sum) {
  return _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(sum, a), b, _CMP_EQ_OQ),
                       _mm256_cmp_pd(_mm256_sub_pd(sum, b), a, _CMP_EQ_OQ));
}

// All bits set in the lanes whose double lies halfway between two singles: the
// test of extended_detail::is_single_midpoint, four times.
__attribute__((target("avx2"))) inline __m256d single_midpoints(__m256d value) {
  const __m256i dropped =
      _mm256_and_si256(_mm256_castpd_si256(value), _mm256_set1_epi64x(0x1fffffff));
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(dropped, _mm256_set1_epi64x(0x10000000)));
}

__attribute__((target("avx2"))) float dist_avx2(float x, float y, std::span<const float> xs,
                                                std::span<const float> ys) {
  const __m256d sample_x = _mm256_set1_pd(x);
  const __m256d sample_y = _mm256_set1_pd(y);
  const __m256d minus_x = _mm256_set1_pd(-static_cast<double>(x));
  const __m256d minus_y = _mm256_set1_pd(-static_cast<double>(y));
  __m128 best = _mm_set1_ps(FAR_AWAY);
  std::size_t i = 0;
  for (; i + AVX2_POINTS <= xs.size(); i += AVX2_POINTS) {
    const __m256d point_x = _mm256_cvtps_pd(_mm_loadu_ps(&xs[i]));
    const __m256d point_y = _mm256_cvtps_pd(_mm_loadu_ps(&ys[i]));
    const __m256d dx = _mm256_sub_pd(point_x, sample_x);
    const __m256d dy = _mm256_sub_pd(point_y, sample_y);
    const __m256d dx_square = _mm256_mul_pd(dx, dx);
    const __m256d dy_square = _mm256_mul_pd(dy, dy);
    const __m256d dx2 = _mm256_cvtps_pd(_mm256_cvtpd_ps(dx_square));
    const __m256d dy2 = _mm256_cvtps_pd(_mm256_cvtpd_ps(dy_square));
    const __m256d sum = _mm256_add_pd(dy2, dx2);
    __m256d fast =
        _mm256_and_pd(exact_sums(point_x, minus_x, dx), exact_sums(point_y, minus_y, dy));
    fast = _mm256_and_pd(fast, exact_sums(dy2, dx2, sum));
    fast = _mm256_andnot_pd(_mm256_or_pd(single_midpoints(dx_square), single_midpoints(dy_square)),
                            fast);
    __m128 roots = _mm256_cvtpd_ps(_mm256_sqrt_pd(sum));
    if (_mm256_movemask_pd(fast) != 0b1111) {
      roots = _mm_setr_ps(root_of_squared_distance(x, y, xs[i], ys[i]),
                          root_of_squared_distance(x, y, xs[i + 1], ys[i + 1]),
                          root_of_squared_distance(x, y, xs[i + 2], ys[i + 2]),
                          root_of_squared_distance(x, y, xs[i + 3], ys[i + 3]));
    }
    best = _mm_min_ps(roots, best);  // a NaN root keeps best, as "root < best" would
  }
  best = _mm_min_ps(best, _mm_movehl_ps(best, best));
  best = _mm_min_ss(best, _mm_shuffle_ps(best, best, 1));
  // The points left over, fewer than four, as the reference loop takes them.
  return std::min(_mm_cvtss_f32(best), dist_reference(x, y, xs.subspan(i), ys.subspan(i)));
}

#endif

std::span<const DistancePath> detect_distance_paths() {
  static std::array<DistancePath, 2> paths;
  std::size_t count = 0;
  paths[count++] = {"reference", dist_reference};
#if KELPFORGE_HAVE_AVX2_PATH
  if (processor_has_avx2()) paths[count++] = {"avx2", dist_avx2};
#endif
  return {paths.data(), count};
}

// Decided once, when the program starts, never per texel.
const std::span<const DistancePath> distance_paths = detect_distance_paths();
const DistanceFunction fastest_distance = distance_paths.back().run;

}  // namespace

float dist_reference(float x, float y, std::span<const float> xs, std::span<const float> ys) {
  float best = FAR_AWAY;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const float root = root_of_squared_distance(x, y, xs[i], ys[i]);
    if (root < best) best = root;
  }
  return best;
}

std::span<const DistancePath> available_distance_paths() {
  return distance_paths;
}

const DistancePath& chosen_distance_path() {
  return distance_paths.back();
}

float DIST(float x, float y, std::span<const float> xs, std::span<const float> ys) {
  return fastest_distance(x, y, xs, ys);
}
