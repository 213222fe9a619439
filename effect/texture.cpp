#include "texture.h"

#include <cmath>
#include <cstdlib>

#include "../platform/clock.h"
#include "../platform/random15.h"
#include "extended.h"
#include "rounding.h"

Texture TEXTURE;

namespace {

FeatureCoordinates XCOORDS;
FeatureCoordinates YCOORDS;
float DISTBUFFER[TEXTURE_SIZE][TEXTURE_SIZE];

// MINDIST and MAXDIST: the nearest and the farthest distance measured so far.
struct DistanceRange {
  float MINDIST = FAR_AWAY;
  float MAXDIST = 0;
};
// A build in parts keeps its range here from one part to the next.
DistanceRange RANGE;

}  // namespace

std::uint32_t texture_seed(std::uint32_t clock_ms) {
  // c / 1000 is exact at the ties (c mod 1000 == 500), so nearbyint sees them.
  return static_cast<std::uint32_t>(std::nearbyint(clock_ms / 1000.0));
}

std::uint32_t ramp_colour(float c) {
  // A single times an integer below 2^8 has at most 32 bits: exact in double, so
  // rounded only by the conversion.
  const std::int32_t R = nearest_int32(55.0 * c);
  const std::int32_t G = nearest_int32(155.0 * c);
  const std::int32_t B = nearest_int32(255.0 * c);
  return static_cast<std::uint32_t>(R) << 16 | static_cast<std::uint32_t>(G) << 8 |
         static_cast<std::uint32_t>(B);
}

void scatter_feature_points(FeatureCoordinates& xs, FeatureCoordinates& ys) {
  for (int I = 0; I < FEATURE_POINTS; ++I) {
    xs[I] = extended_scaled_draw(next_random15(), 320);
    ys[I] = extended_scaled_draw(next_random15(), 240);
  }
}

namespace {

void measure_lines(const FeatureCoordinates& xs, const FeatureCoordinates& ys, int first_y,
                   int end_y, DistanceRange& range) {
  // Sampling at |X - 128|, |Y - 128| mirrors the field about index 128 on both
  // axes, so the texture tiles without a seam when indices wrap at 256.
  for (int Y = first_y; Y < end_y; ++Y) {
    for (int X = 0; X < TEXTURE_SIZE; ++X) {
      const auto TX = static_cast<float>(std::abs(X - 128));
      const auto TY = static_cast<float>(std::abs(Y - 128));
      const float DISTANCE = DIST(TX, TY, xs, ys);
      DISTBUFFER[X][Y] = DISTANCE;
      if (DISTANCE < range.MINDIST) range.MINDIST = DISTANCE;
      if (DISTANCE > range.MAXDIST) range.MAXDIST = DISTANCE;
    }
  }
}

void colour_lines(const DistanceRange& range, int first_y, int end_y, Texture& texture) {
  // Distances are 0 or at least 2^-16 (a generated feature point is never nearer
  // a whole-numbered sample position without sitting on it) and below 2^9, so the
  // differences of two have at most 49 bits: exact in double.
  // 33 points cannot be equally far from every sample, so MAXDIST > MINDIST.
  const double span = static_cast<double>(range.MAXDIST) - range.MINDIST;
  for (int Y = first_y; Y < end_y; ++Y) {
    for (int X = 0; X < TEXTURE_SIZE; ++X) {
      const float C =
          extended_quotient_to_single(static_cast<double>(DISTBUFFER[X][Y]) - range.MINDIST, span);
      texture[X][Y] = ramp_colour(C);
    }
  }
}

}  // namespace

void shade_texture(const FeatureCoordinates& xs, const FeatureCoordinates& ys, Texture& texture) {
  DistanceRange range;
  measure_lines(xs, ys, 0, TEXTURE_SIZE, range);
  colour_lines(range, 0, TEXTURE_SIZE, texture);
}

void begin_texture(std::uint32_t seed) {
  seed_random15(seed);
  scatter_feature_points(XCOORDS, YCOORDS);
  RANGE = DistanceRange{};
}

void measure_texture_lines(int first_y, int end_y) {
  measure_lines(XCOORDS, YCOORDS, first_y, end_y, RANGE);
}

void colour_texture_lines(int first_y, int end_y, Texture& texture) {
  colour_lines(RANGE, first_y, end_y, texture);
}

void build_texture(std::uint32_t seed, Texture& texture) {
  begin_texture(seed);
  shade_texture(XCOORDS, YCOORDS, texture);
}

void MAKETEXTURE() {
  build_texture(texture_seed(clock_milliseconds()), TEXTURE);
}
