// The tunnel mapping: per-pixel angle and depth tables built once, and the
// per-frame lookup that turns them into a picture.
#pragma once

#include <cstdint>

#include "frame.h"

// Fills both tables for the tunnel centred on pixel (160, 120). TANGLE holds the
// angle around the axis in units of 3.141593 / 256 rad (-256..255), TDEPTH holds
// DEPTHSCALE * 256 over the distance from the centre (the centre itself gets
// INT32_MIN). Called once before the first frame.
void PRECALCLUTS(std::int32_t (&TANGLE)[320][240], std::int32_t (&TDEPTH)[320][240],
                 std::int32_t DEPTHSCALE);

// PRECALCLUTS over the columns x = first_x .. end_x - 1 alone, for a start-up
// that must give its thread back between parts; the columns are independent, so
// any split fills the tables as one call does.
void fill_table_columns(std::int32_t (&TANGLE)[320][240], std::int32_t (&TDEPTH)[320][240],
                        std::int32_t DEPTHSCALE, int first_x, int end_x);

// Overwrites all 76,800 pixels of BUFFER: pixel (x, y) takes the texel
// ((ANGLESHIFT + TANGLE) & 255, (DEPTHSHIFT + TDEPTH) & 255). Any 32-bit values
// are accepted; the sums wrap. Runs the fastest path this processor has, chosen
// once when the program starts.
void DRAWTUNNEL(std::uint32_t (&BUFFER)[320 * 240], const std::uint32_t (&TEXTURE)[256][256],
                const std::int32_t (&TANGLE)[320][240], const std::int32_t (&TDEPTH)[320][240],
                std::int32_t ANGLESHIFT, std::int32_t DEPTHSHIFT);
