// Writes the pictures of the README and docs/how-it-works.md into a folder: a
// frame, a strip of frames one third of a second apart, the texture, and the
// angle and depth tables.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "demo_frames.h"
#include "png_file.h"
#include "texture.h"

namespace {

std::uint32_t grey(int level) {
  const auto v = static_cast<std::uint32_t>(std::clamp(level, 0, 255));
  return v << 16 | v << 8 | v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: docs_pictures FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  constexpr std::uint32_t start_ms = 1500;
  DemoFrames demo(texture_seed(start_ms));
  std::vector<std::string> errors;
  auto save = [&](const std::string& name, const std::uint32_t* pixels, int w, int h) {
    const std::string error = write_png(folder + "/" + name, pixels, w, h);
    if (!error.empty()) errors.push_back(error);
  };

  save("frame.png", demo.at(start_ms), 320, 240);

  // Six frames at half size, side by side.
  constexpr int frames = 6;
  std::vector<std::uint32_t> strip(static_cast<std::size_t>(160 * frames) * 120);
  for (int k = 0; k < frames; ++k) {
    const FrameBuffer& frame = demo.at(start_ms + k * 333u);
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x)
        strip[y * 160 * frames + k * 160 + x] = frame[2 * y * 320 + 2 * x];
    }
  }
  save("strip.png", strip.data(), 160 * frames, 120);

  // The texture with u across and v down, as the tables index it.
  std::vector<std::uint32_t> texture(256 * 256);
  for (int v = 0; v < 256; ++v) {
    for (int u = 0; u < 256; ++u) texture[v * 256 + u] = demo.texture()[u][v];
  }
  save("texture.png", texture.data(), 256, 256);

  // Angle -256..255 as grey, black to white; depth as the renderer sees it, its
  // low eight bits, so each ring is one length of the texture.
  std::vector<std::uint32_t> angle(320 * 240);
  std::vector<std::uint32_t> depth(320 * 240);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      angle[y * 320 + x] = grey((demo.angles()[x][y] + 256) / 2);
      depth[y * 320 + x] = grey(demo.depths()[x][y] & 255);
    }
  }
  save("angle.png", angle.data(), 320, 240);
  save("depth.png", depth.data(), 320, 240);

  for (const std::string& error : errors)
    std::fprintf(stderr, "docs_pictures: %s\n", error.c_str());
  return errors.empty() ? 0 : 1;
}
