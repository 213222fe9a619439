#include "scene.h"

#include <algorithm>

#include "../effect/texture.h"
#include "../effect/tunnel.h"
#include "../platform/clock.h"
#include "animation.h"

namespace {
FrameBuffer BUFFER;
PixelTable TANGLE;
PixelTable TDEPTH;
}  // namespace

void build_scene(std::optional<std::uint32_t> seed) {
  if (seed) {
    build_texture(*seed, TEXTURE);
  } else {
    MAKETEXTURE();
  }
  PRECALCLUTS(TANGLE, TDEPTH, DEPTHSCALE);
}

namespace {
// Where a build in parts has got to: the texture's lines measured, then the
// lines coloured, then the tables' columns filled.
enum class Stage { MEASURING, COLOURING, TABLES, BUILT };
Stage stage = Stage::BUILT;
int next_part = 0;

// Parts of a fraction of a millisecond on a desktop's core (a few lines of the
// texture: some 1,000 texels of 33 distances each), so that a driver allowing
// itself a few milliseconds per task overruns them by little.
constexpr int TEXTURE_LINES_PER_PART = 4;
constexpr int TABLE_COLUMNS_PER_PART = 8;
}  // namespace

void begin_scene(std::optional<std::uint32_t> seed) {
  begin_texture(seed ? *seed : texture_seed(clock_milliseconds()));
  stage = Stage::MEASURING;
  next_part = 0;
}

bool build_scene_part() {
  const int first = next_part;
  switch (stage) {
    case Stage::MEASURING:
      next_part = std::min(first + TEXTURE_LINES_PER_PART, TEXTURE_SIZE);
      measure_texture_lines(first, next_part);
      break;
    case Stage::COLOURING:
      next_part = std::min(first + TEXTURE_LINES_PER_PART, TEXTURE_SIZE);
      colour_texture_lines(first, next_part, TEXTURE);
      break;
    case Stage::TABLES:
      next_part = std::min(first + TABLE_COLUMNS_PER_PART, SCREEN_WIDTH);
      fill_table_columns(TANGLE, TDEPTH, DEPTHSCALE, first, next_part);
      break;
    case Stage::BUILT:
      return true;
  }
  const int end = stage == Stage::TABLES ? SCREEN_WIDTH : TEXTURE_SIZE;
  if (next_part == end) {
    stage = static_cast<Stage>(static_cast<int>(stage) + 1);
    next_part = 0;
  }
  return stage == Stage::BUILT;
}

const FrameBuffer& draw_scene(std::uint32_t clock_ms) {
  const FrameOffsets frame = offsets_at(clock_ms);
  DRAWTUNNEL(BUFFER, TEXTURE, TANGLE, TDEPTH, frame.ANGLESHIFT, frame.DEPTHSHIFT);
  return BUFFER;
}
