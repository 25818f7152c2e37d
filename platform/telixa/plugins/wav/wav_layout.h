// The WAV layout (wav_format.h) of a raw audio stream: what wav-mux and the
// audio capture sink both write.
#pragma once

#include <tlx/audio/audio.h>

#include "wav_format.h"

namespace tlx::wav {

// The sample format, rate and channel mask of the stream. Our channel
// positions 0..17 are the WAV speaker bits in the same order; a layout with
// a channel outside them (or unpositioned) gets no mask, one channel is
// front centre.
Format format_of(const TlxAudioInfo &info);

}  // namespace tlx::wav
