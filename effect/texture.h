// The cellular wall texture: 33 random feature points, a distance field over
// mirrored sample positions, and a linear ramp from black to light blue.
#pragma once

#include <cstdint>
#include <span>

#include "frame.h"

inline constexpr int FEATURE_POINTS = 33;
using FeatureCoordinates = float[FEATURE_POINTS];

// Farther than any distance in the texture. 1e16 has no exact single-precision
// form; it becomes 10,000,000,272,564,224.
inline constexpr float FAR_AWAY = 1e16f;

// The texture the demo draws with; zero (black) until MAKETEXTURE has run.
extern Texture TEXTURE;

// Seeds the generator from the clock and fills TEXTURE. Called once, after the
// display is open and before the tunnel tables are filled.
void MAKETEXTURE();

// The seed for a clock reading: whole seconds, rounded to nearest, ties to even
// (2500 ms -> 2, 3500 ms -> 4, 2600 ms -> 3).
std::uint32_t texture_seed(std::uint32_t clock_ms);

// What MAKETEXTURE does once it has its seed: seeds the generator, scatters the
// feature points and shades every texel. Equal seeds give equal textures.
void build_texture(std::uint32_t seed, Texture& texture);

// The 66 draws in order: x of point 0, y of point 0, x of point 1, ... Each
// coordinate is draw / 32767 scaled to 320 (x) or 240 (y), so both ends occur.
void scatter_feature_points(FeatureCoordinates& xs, FeatureCoordinates& ys);

// The distance pass and the colour pass over the given feature points.
void shade_texture(const FeatureCoordinates& xs, const FeatureCoordinates& ys, Texture& texture);

// build_texture in parts, for a start-up that must give its thread back now and
// then (a browser page's): begin_texture seeds the generator and scatters the
// feature points; measure_texture_lines runs the distance pass over the lines
// Y = first_y .. end_y - 1; once every line is measured, colour_texture_lines
// shades lines of `texture` by the nearest and farthest distance of them all.
// Any split into lines gives the very texture build_texture does.
void begin_texture(std::uint32_t seed);
void measure_texture_lines(int first_y, int end_y);
void colour_texture_lines(int first_y, int end_y, Texture& texture);

// Distance from (x, y) to the nearest of the points (xs[i], ys[i]); ys must be at
// least as long as xs. With no points at all it is FAR_AWAY. Runs the fastest
// path this processor has, chosen once when the program starts.
float DIST(float x, float y, std::span<const float> xs, std::span<const float> ys);

// A normalised distance c in [0, 1] as a texel: 55, 155 and 255 times c in red,
// green and blue, each rounded to nearest, ties to even.
std::uint32_t ramp_colour(float c);
