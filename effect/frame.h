// The shapes every part of the effect agrees on: the frame, the texture and the
// two per-pixel tables. All of them live in static storage for the whole run.
//
// The upper-case routines and tables (MAKETEXTURE, DIST, PRECALCLUTS,
// DRAWTUNNEL, TEXTURE, TANGLE, TDEPTH, BUFFER, DEPTHSCALE, ANGLESHIFT,
// DEPTHSHIFT) are no macros: they keep the names of the design the demo
// follows, so that each can be laid beside it. The snake_case functions are the
// project's own, the parts those routines are split into so that tools and
// tests can call them alone: texture_seed, build_texture, scatter_feature_points,
// shade_texture, ramp_colour, the draw and distance paths, offsets_at.
#pragma once

#include <cstdint>

inline constexpr int SCREEN_WIDTH = 320;
inline constexpr int SCREEN_HEIGHT = 240;
inline constexpr int SCREEN_PIXELS = SCREEN_WIDTH * SCREEN_HEIGHT;
inline constexpr int TEXTURE_SIZE = 256;

// Pixel (x, y) at index y * 320 + x, row 0 at the top; each pixel 0x00RRGGBB.
using FrameBuffer = std::uint32_t[SCREEN_PIXELS];
// Texel (u, v) with v varying fastest, packed like a pixel.
using Texture = std::uint32_t[TEXTURE_SIZE][TEXTURE_SIZE];
// Per-pixel table indexed (x, y) with y varying fastest: a column is contiguous.
using PixelTable = std::int32_t[SCREEN_WIDTH][SCREEN_HEIGHT];
