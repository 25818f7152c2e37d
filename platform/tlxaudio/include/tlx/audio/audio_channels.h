// Where each channel of a stream is meant to be heard. A channel mask has
// bit i set for the position whose value is i, so a mask lists positions in
// the order of this enumeration, which is also the order of the channels
// in interleaved data.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

#define TLX_AUDIO_CHANNELS_MAX 64

typedef enum {
  TLX_AUDIO_CHANNEL_POSITION_NONE = -3,  // unpositioned: channels with no place
  TLX_AUDIO_CHANNEL_POSITION_MONO = -2,  // the one channel of a mono stream
  TLX_AUDIO_CHANNEL_POSITION_INVALID = -1,
  TLX_AUDIO_CHANNEL_POSITION_FRONT_LEFT = 0,
  TLX_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
  TLX_AUDIO_CHANNEL_POSITION_FRONT_CENTER,
  TLX_AUDIO_CHANNEL_POSITION_LFE1,
  TLX_AUDIO_CHANNEL_POSITION_REAR_LEFT,
  TLX_AUDIO_CHANNEL_POSITION_REAR_RIGHT,
  TLX_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
  TLX_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
  TLX_AUDIO_CHANNEL_POSITION_REAR_CENTER,
  TLX_AUDIO_CHANNEL_POSITION_SIDE_LEFT,
  TLX_AUDIO_CHANNEL_POSITION_SIDE_RIGHT,
  TLX_AUDIO_CHANNEL_POSITION_TOP_CENTER,
  TLX_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT,
  TLX_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER,
  TLX_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT,
  TLX_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT,
  TLX_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER,
  TLX_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT,
  TLX_AUDIO_CHANNEL_POSITION_LFE2,
  TLX_AUDIO_CHANNEL_POSITION_TOP_SIDE_LEFT,
  TLX_AUDIO_CHANNEL_POSITION_TOP_SIDE_RIGHT,
  TLX_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_CENTER,
  TLX_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_LEFT,
  TLX_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_RIGHT,
  TLX_AUDIO_CHANNEL_POSITION_WIDE_LEFT,
  TLX_AUDIO_CHANNEL_POSITION_WIDE_RIGHT,
  TLX_AUDIO_CHANNEL_POSITION_SURROUND_LEFT,
  TLX_AUDIO_CHANNEL_POSITION_SURROUND_RIGHT,
} TlxAudioChannelPosition;

#define TLX_AUDIO_CHANNEL_POSITION_LAST (TLX_AUDIO_CHANNEL_POSITION_SURROUND_RIGHT + 1)
#define TLX_AUDIO_CHANNEL_POSITION_MASK(pos) (G_GUINT64_CONSTANT(1) << (TLX_AUDIO_CHANNEL_POSITION_##pos))

#define TLX_TYPE_AUDIO_CHANNEL_POSITION (tlx_audio_channel_position_get_type())
// A GEnum whose nicks are "front-left", "lfe1", "mono", "none" ...
GType tlx_audio_channel_position_get_type(void);

// One position per channel from a mask: the set bits from the lowest up.
// A mask of 0 gives "mono" for one channel and "none" for every channel of
// more. FALSE when channels is 0 or above 64, or when the mask does not
// have exactly channels bits set (positions is then left unchanged).
gboolean tlx_audio_channel_positions_from_mask(gint channels, guint64 channel_mask, TlxAudioChannelPosition *positions);
// The mask of channels positions. "mono" alone and "none" give 0. FALSE
// when a position is invalid, repeated, out of the enumeration's order
// (the interleaved order must follow the mask), or mixes "none"/"mono"
// with real positions.
gboolean tlx_audio_channel_positions_to_mask(const TlxAudioChannelPosition *positions, gint channels,
                                             guint64 *channel_mask);
// The usual layout for a channel count: 1 mono (0), 2 front left and right,
// 3 adds the front centre, 4 front and rear pairs, 5 adds the centre, 6 adds
// the LFE (5.1), 8 adds the side pair (7.1); 0 for other counts.
guint64 tlx_audio_channel_get_fallback_mask(gint channels);

G_END_DECLS
