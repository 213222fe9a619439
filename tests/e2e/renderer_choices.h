// The renderers the demo may end up on, for the tests that show each one the
// same exact frame. The kit picks SDL's OpenGL ES 2 renderer; a user may name
// another, and where OpenGL ES 2 cannot be had (Mesa told to offer no more than
// ES 1.1) SDL picks its own. On X11 the kit scales the frame itself where the
// renderer would do it in software (as Xvfb's Mesa does), unless told which.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct RendererChoice {
  const char* name;
  const char* variable;  // the environment variable that makes the choice
  const char* value;
};

inline const RendererChoice RENDERER_CHOICES[] = {
    {"NamedOpengl", "SDL_RENDER_DRIVER", "opengl"},
    {"NamedSoftware", "SDL_RENDER_DRIVER", "software"},
    {"NoOpenGLES2", "MESA_GLES_VERSION_OVERRIDE", "1.1"},
    {"ScaledByTheRenderer", "KELPFORGE_SCALING", "renderer"},
    {"ScaledByTheKit", "KELPFORGE_SCALING", "kit"},
};

inline std::string renderer_choice_name(const ::testing::TestParamInfo<RendererChoice>& info) {
  return info.param.name;
}
