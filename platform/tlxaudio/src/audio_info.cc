// Reading and writing the caps of raw audio.
#include "tlx/audio/audio_info.h"

#include <tlx/value.h>

#include <cstring>

namespace {

// Fills, compares and describes the layout of raw audio, and carries it to and from caps. Reading
// caps gathers the fields and the channel positions, then goes through tlx_audio_info_set_format,
// which checks them and derives the frame size. Writing caps turns the positions back into a
// channel-mask. Both ways of filling an info leave the target as it was when they return FALSE.
constexpr const char *kMediaType = "audio/x-raw";

// The structure of fixed caps with one structure, or NULL.
const TlxStructure *single_fixed_structure(const TlxCaps *caps) {
  if (!caps || !tlx_caps_is_fixed(caps) || tlx_caps_get_size(caps) != 1) return nullptr;
  return tlx_caps_get_structure(caps, 0);
}

// Positions from the caps' channel-mask, or the default layout without one.
bool read_positions(const TlxStructure *s, gint channels, TlxAudioChannelPosition *positions) {
  const GValue *mask = tlx_structure_get_value(s, "channel-mask");
  if (!mask) {
    // Only mono and stereo get an assumed layout here. Three or more channels without a mask are
    // read as if the mask were 0, whereas tlx_audio_info_set_format without positions asks for the
    // fallback mask at any count.
    guint64 fallback = channels <= 2 ? tlx_audio_channel_get_fallback_mask(channels) : 0;
    return tlx_audio_channel_positions_from_mask(channels, fallback, positions);
  }
  // A mask of the wrong type refuses the caps instead of counting as absent.
  if (!G_VALUE_HOLDS(mask, TLX_TYPE_BITMASK)) return false;
  return tlx_audio_channel_positions_from_mask(channels, tlx_value_get_bitmask(mask), positions);
}

bool is_unpositioned(gint channels, const TlxAudioChannelPosition *positions) {
  // Looks at the first position alone to decide for the whole layout. A single channel never
  // counts as unpositioned.
  return channels > 1 && positions[0] == TLX_AUDIO_CHANNEL_POSITION_NONE;
}

}  // namespace

void tlx_audio_info_init(TlxAudioInfo *info) {
  g_return_if_fail(info != nullptr);
  memset(info, 0, sizeof(*info));
}

gboolean tlx_audio_info_set_format(TlxAudioInfo *info, TlxAudioFormat format, gint rate, gint channels,
                                   const TlxAudioChannelPosition *positions) {
  g_return_val_if_fail(info != nullptr, FALSE);
  const TlxAudioFormatInfo *finfo = tlx_audio_format_get_info(format);
  if (!finfo || rate < 1 || channels < 1 || channels > TLX_AUDIO_CHANNELS_MAX) return FALSE;
  TlxAudioChannelPosition chosen[TLX_AUDIO_CHANNELS_MAX];
  if (positions) {
    guint64 mask;
    // The conversion serves only as a check that the positions form a valid layout; the mask
    // itself is dropped.
    if (!tlx_audio_channel_positions_to_mask(positions, channels, &mask)) return FALSE;
    memcpy(chosen, positions, sizeof(chosen[0]) * channels);
  } else {
    tlx_audio_channel_positions_from_mask(channels, tlx_audio_channel_get_fallback_mask(channels), chosen);
  }
  // Clearing waits until nothing can fail any more. As the positions are already copied to chosen,
  // the caller may even pass info's own position array.
  tlx_audio_info_init(info);
  info->finfo = finfo;
  info->rate = rate;
  info->channels = channels;
  // Bytes per frame: S24LE in stereo gives 2 * (24 / 8) = 6.
  info->bpf = channels * (finfo->width / 8);
  memcpy(info->position, chosen, sizeof(chosen[0]) * channels);
  if (is_unpositioned(channels, chosen)) info->flags = TLX_AUDIO_FLAG_UNPOSITIONED;
  return TRUE;
}

gboolean tlx_audio_info_from_caps(TlxAudioInfo *info, const TlxCaps *caps) {
  g_return_val_if_fail(info != nullptr, FALSE);
  const TlxStructure *s = single_fixed_structure(caps);
  if (!s || !tlx_structure_has_name(s, kMediaType)) return FALSE;
  TlxAudioFormat format = tlx_audio_format_from_string(tlx_structure_get_string(s, "format"));
  const gchar *layout = tlx_structure_get_string(s, "layout");
  gint rate = 0, channels = 0;
  // A NULL layout passes as interleaved. The channel count must be checked before read_positions
  // fills the fixed array below; a rate under 1 is left for tlx_audio_info_set_format to refuse.
  if (format == TLX_AUDIO_FORMAT_UNKNOWN || (layout && strcmp(layout, "interleaved") != 0) ||
      !tlx_structure_get_int(s, "rate", &rate) || !tlx_structure_get_int(s, "channels", &channels) || channels < 1 ||
      channels > TLX_AUDIO_CHANNELS_MAX) {
    return FALSE;
  }
  TlxAudioChannelPosition positions[TLX_AUDIO_CHANNELS_MAX];
  if (!read_positions(s, channels, positions)) return FALSE;
  TlxAudioInfo result;
  if (!tlx_audio_info_set_format(&result, format, rate, channels, positions)) return FALSE;
  *info = result;
  return TRUE;
}

TlxCaps *tlx_audio_info_to_caps(const TlxAudioInfo *info) {
  g_return_val_if_fail(info != nullptr, nullptr);
  if (!info->finfo || info->finfo->format == TLX_AUDIO_FORMAT_UNKNOWN) return nullptr;
  TlxCaps *caps = tlx_caps_new_simple(kMediaType, "format", G_TYPE_STRING, info->finfo->name, "layout", G_TYPE_STRING,
                                      "interleaved", "rate", G_TYPE_INT, info->rate, "channels", G_TYPE_INT,
                                      info->channels, nullptr);
  // Mono is written without a mask. With more channels the mask is written even when it is 0,
  // since stereo caps without one would be read back as the fallback layout and lose the
  // unpositioned flag.
  if (info->channels > 1) {
    guint64 mask = 0;
    if (!(info->flags & TLX_AUDIO_FLAG_UNPOSITIONED)) {
      tlx_audio_channel_positions_to_mask(info->position, info->channels, &mask);
    }
    GValue value = G_VALUE_INIT;
    g_value_init(&value, TLX_TYPE_BITMASK);
    tlx_value_set_bitmask(&value, mask);
    tlx_structure_take_value(tlx_caps_get_structure(caps, 0), "channel-mask", &value);
  }
  return caps;
}

gboolean tlx_audio_info_is_equal(const TlxAudioInfo *a, const TlxAudioInfo *b) {
  g_return_val_if_fail(a != nullptr && b != nullptr, FALSE);
  // Comparing finfo by address works because infos point into the one format table. Equal channel
  // counts are settled first, so the comparison below covers the same positions in both.
  if (a->finfo != b->finfo || a->flags != b->flags || a->rate != b->rate || a->channels != b->channels) return FALSE;
  return memcmp(a->position, b->position, sizeof(a->position[0]) * a->channels) == 0;
}
