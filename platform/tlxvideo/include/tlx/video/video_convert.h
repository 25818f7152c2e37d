// Pixel format conversion between the raw formats of one size. Luma is
// copied; chroma is repeated where the target has more of it and averaged
// (rounding half up) where it has less; grey gains neutral chroma (128) and
// loses its chroma going back. The colour matrix is never changed: all the
// YUV formats here share it.
#pragma once

#include <tlx/video/video_frame.h>

namespace tlx::video {

// Converts a frame; in and out must have the same width and height and
// spans of at least their info's size. FALSE (nothing written) otherwise.
bool convert_frame(const TlxVideoInfo &in_info, std::span<const std::uint8_t> in, const TlxVideoInfo &out_info,
                   std::span<std::uint8_t> out);

// One component onto another grid of the same picture: each axis keeps,
// halves (averaging pairs) or doubles (repeating) the sample count, as the
// two widths and heights say.
void resample_component(const ConstComponent &src, const Component &dst);

}  // namespace tlx::video
