/*
 * Turns a stream's audio info into the Format that write_header lays out. The mask decides more
 * than speaker positions: a stereo stream whose mask comes out as 0 fails the default-mask test in
 * needs_extensible and gets the extensible header.
 */
#include "wav_layout.h"

namespace tlx::wav {

namespace {

std::uint32_t channel_mask_of(const TlxAudioInfo &info) {
  if (info.channels == 1) return kFrontCenter;
  if (info.flags & TLX_AUDIO_FLAG_UNPOSITIONED) return 0;
  guint64 mask = 0;
  if (!tlx_audio_channel_positions_to_mask(info.position, info.channels, &mask)) return 0;
  return mask >> kSpeakerBits ? 0 : static_cast<std::uint32_t>(mask);
}

}  // namespace

Format format_of(const TlxAudioInfo &info) {
  Format f;
  f.tag = TLX_AUDIO_INFO_IS_FLOAT(&info) ? kFormatFloat : kFormatPcm;
  f.channels = static_cast<std::uint16_t>(info.channels);
  f.rate = static_cast<std::uint32_t>(info.rate);
  f.bits = static_cast<std::uint16_t>(info.finfo->width);
  f.channel_mask = channel_mask_of(info);
  return f;
}

}  // namespace tlx::wav
