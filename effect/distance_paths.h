// The distance search's interchangeable implementations, for tests and
// benchmarks. Every path returns exactly what the reference loop returns.
#pragma once

#include <span>

#include "named_path.h"

using DistanceFunction = float (*)(float x, float y, std::span<const float> xs,
                                   std::span<const float> ys);

using DistancePath = NamedPath<DistanceFunction>;

// The literal loop: one feature point at a time, keeping the nearest.
float dist_reference(float x, float y, std::span<const float> xs, std::span<const float> ys);

// Every path this processor can run, the reference first.
std::span<const DistancePath> available_distance_paths();

// The path DIST uses: the last, and fastest, of the available ones.
const DistancePath& chosen_distance_path();
