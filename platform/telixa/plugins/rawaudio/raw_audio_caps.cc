// Caps work shared by the raw audio converters.
#include "raw_audio_caps.h"

#include <tlx/audio/audio.h>
#include <tlx/value.h>

#include <bit>

namespace tlx::rawaudio {

// Turns caps into what the converters need: a channel mask that agrees with the count during
// fixation, a parsed layout when caps are set, and a frame size. Fixation runs the base class
// first, because the mask can be judged only once the channel count is a single number.
void settle_channel_mask(TlxStructure *s) {
  gint channels = 0;
  if (!tlx_structure_get_int(s, "channels", &channels)) return;
  const GValue *mask = tlx_structure_get_value(s, "channel-mask");
  // A mask of 0 says the channels are unpositioned on purpose.
  if (mask && G_VALUE_HOLDS(mask, TLX_TYPE_BITMASK) &&
      (tlx_value_get_bitmask(mask) == 0 || std::popcount(tlx_value_get_bitmask(mask)) == channels)) {
    return;
  }
  // Reached with a missing or misfitting mask, such as 0x3 (2 bits) on 6 channels.
  tlx_structure_remove_field(s, "channel-mask");
  const guint64 fallback = tlx_audio_channel_get_fallback_mask(channels);
  if (channels < 2) return;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, TLX_TYPE_BITMASK);
  tlx_value_set_bitmask(&value, fallback);
  tlx_structure_take_value(s, "channel-mask", &value);
}

TlxCaps *fixate_keeping_layout(TlxBaseTransformClass *parent_class, TlxBaseTransform *trans, TlxPadDirection direction,
                               TlxCaps *caps, TlxCaps *othercaps) {
  TlxCaps *fixed = parent_class->fixate_caps(trans, direction, caps, othercaps);
  // Such caps have no first structure to settle.
  if (!fixed || tlx_caps_is_empty(fixed) || tlx_caps_is_any(fixed)) return fixed;
  // The caps may be shared, and the structure is edited in place.
  fixed = tlx_caps_make_writable(fixed);
  settle_channel_mask(tlx_caps_get_structure(fixed, 0));
  return fixed;
}

gboolean read_info(TlxBaseTransform *trans, TlxCaps *caps, TlxAudioInfo *info) {
  if (tlx_audio_info_from_caps(info, caps)) return TRUE;
  g_autofree gchar *text = tlx_caps_to_string(caps);
  TLX_ELEMENT_ERROR(trans, CORE, NEGOTIATION, ("Could not read the audio format."), ("caps %s", text));
  return FALSE;
}

gboolean frame_size(TlxBaseTransform *, TlxCaps *caps, gsize *size) {
  TlxAudioInfo info;
  // Fails without posting an error, unlike read_info.
  if (!tlx_audio_info_from_caps(&info, caps)) return FALSE;
  *size = static_cast<gsize>(info.bpf);
  return TRUE;
}

}  // namespace tlx::rawaudio
