// Preloaded into the capture tool, this hides every encoder, as FFmpeg's
// libraries built without them would.
extern "C" {
#include <libavcodec/avcodec.h>
}

extern "C" const AVCodec* avcodec_find_encoder_by_name(const char*) {
  return nullptr;
}
