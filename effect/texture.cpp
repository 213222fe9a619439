#include "texture.h"

#include <cmath>
#include <cstdlib>

#include "../platform/clock.h"
#include "../platform/random15.h"
#include "rounding.h"

Texture TEXTURE;

namespace {

FeatureCoordinates XCOORDS;
FeatureCoordinates YCOORDS;
float DISTBUFFER[TEXTURE_SIZE][TEXTURE_SIZE];

// 1e16 has no exact single-precision form; it becomes 10,000,000,272,564,224.
constexpr float FAR_AWAY = 1e16f;

// A draw is 0..32767 over 32767, so 0 and 1 both occur. The quotient and the
// product stay in extended precision and only the stored coordinate is rounded.
float scaled_draw(long double extent) {
  const long double draw = static_cast<long double>(next_random15()) / 32767.0L;
  return static_cast<float>(draw * extent);
}

// The square of a difference, the difference kept in extended precision and
// only the square rounded to single.
float squared_difference(float a, float b) {
  const long double difference = static_cast<long double>(a) - static_cast<long double>(b);
  return static_cast<float>(difference * difference);
}

}  // namespace

std::uint32_t texture_seed(std::uint32_t clock_ms) {
  // c / 1000 is exact at the ties (c mod 1000 == 500), so nearbyint sees them.
  return static_cast<std::uint32_t>(std::nearbyint(clock_ms / 1000.0));
}

float DIST(float x, float y, std::span<const float> xs, std::span<const float> ys) {
  float best = FAR_AWAY;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const float dx2 = squared_difference(xs[i], x);
    const float dy2 = squared_difference(ys[i], y);
    // The sum is formed in extended precision and handed to sqrt as a double.
    const auto sum = static_cast<double>(static_cast<long double>(dy2) + dx2);
    const auto root = static_cast<float>(std::sqrt(sum));
    if (root < best) best = root;
  }
  return best;
}

std::uint32_t ramp_colour(float c) {
  // Products of a single-precision c with these small integers are exact.
  const std::int32_t R = nearest_int32(55.0L * c);
  const std::int32_t G = nearest_int32(155.0L * c);
  const std::int32_t B = nearest_int32(255.0L * c);
  return static_cast<std::uint32_t>(R) << 16 | static_cast<std::uint32_t>(G) << 8 |
         static_cast<std::uint32_t>(B);
}

void scatter_feature_points(FeatureCoordinates& xs, FeatureCoordinates& ys) {
  for (int I = 0; I < FEATURE_POINTS; ++I) {
    xs[I] = scaled_draw(320.0L);
    ys[I] = scaled_draw(240.0L);
  }
}

void shade_texture(const FeatureCoordinates& xs, const FeatureCoordinates& ys, Texture& texture) {
  float MINDIST = FAR_AWAY;
  float MAXDIST = 0;
  // Sampling at |X - 128|, |Y - 128| mirrors the field about index 128 on both
  // axes, so the texture tiles without a seam when indices wrap at 256.
  for (int Y = 0; Y < TEXTURE_SIZE; ++Y) {
    for (int X = 0; X < TEXTURE_SIZE; ++X) {
      const auto TX = static_cast<float>(std::abs(X - 128));
      const auto TY = static_cast<float>(std::abs(Y - 128));
      const float DISTANCE = DIST(TX, TY, xs, ys);
      DISTBUFFER[X][Y] = DISTANCE;
      if (DISTANCE < MINDIST) MINDIST = DISTANCE;
      if (DISTANCE > MAXDIST) MAXDIST = DISTANCE;
    }
  }
  // 33 points cannot be equally far from every sample, so MAXDIST > MINDIST.
  const long double range = static_cast<long double>(MAXDIST) - MINDIST;
  for (int Y = 0; Y < TEXTURE_SIZE; ++Y) {
    for (int X = 0; X < TEXTURE_SIZE; ++X) {
      const auto C =
          static_cast<float>((DISTBUFFER[X][Y] - static_cast<long double>(MINDIST)) / range);
      texture[X][Y] = ramp_colour(C);
    }
  }
}

void build_texture(std::uint32_t seed, Texture& texture) {
  seed_random15(seed);
  scatter_feature_points(XCOORDS, YCOORDS);
  shade_texture(XCOORDS, YCOORDS, texture);
}

void MAKETEXTURE() {
  build_texture(texture_seed(clock_milliseconds()), TEXTURE);
}
