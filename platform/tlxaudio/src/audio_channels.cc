// Channel positions, their nicks and channel masks.
#include "tlx/audio/audio_channels.h"

#include <bit>

namespace {

// The GEnum table: value, name, nick.
const GEnumValue kPositionValues[] = {
    {TLX_AUDIO_CHANNEL_POSITION_NONE, "TLX_AUDIO_CHANNEL_POSITION_NONE", "none"},
    {TLX_AUDIO_CHANNEL_POSITION_MONO, "TLX_AUDIO_CHANNEL_POSITION_MONO", "mono"},
    {TLX_AUDIO_CHANNEL_POSITION_INVALID, "TLX_AUDIO_CHANNEL_POSITION_INVALID", "invalid"},
    {TLX_AUDIO_CHANNEL_POSITION_FRONT_LEFT, "TLX_AUDIO_CHANNEL_POSITION_FRONT_LEFT", "front-left"},
    {TLX_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, "TLX_AUDIO_CHANNEL_POSITION_FRONT_RIGHT", "front-right"},
    {TLX_AUDIO_CHANNEL_POSITION_FRONT_CENTER, "TLX_AUDIO_CHANNEL_POSITION_FRONT_CENTER", "front-center"},
    {TLX_AUDIO_CHANNEL_POSITION_LFE1, "TLX_AUDIO_CHANNEL_POSITION_LFE1", "lfe1"},
    {TLX_AUDIO_CHANNEL_POSITION_REAR_LEFT, "TLX_AUDIO_CHANNEL_POSITION_REAR_LEFT", "rear-left"},
    {TLX_AUDIO_CHANNEL_POSITION_REAR_RIGHT, "TLX_AUDIO_CHANNEL_POSITION_REAR_RIGHT", "rear-right"},
    {TLX_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER, "TLX_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER",
     "front-left-of-center"},
    {TLX_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER, "TLX_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER",
     "front-right-of-center"},
    {TLX_AUDIO_CHANNEL_POSITION_REAR_CENTER, "TLX_AUDIO_CHANNEL_POSITION_REAR_CENTER", "rear-center"},
    {TLX_AUDIO_CHANNEL_POSITION_SIDE_LEFT, "TLX_AUDIO_CHANNEL_POSITION_SIDE_LEFT", "side-left"},
    {TLX_AUDIO_CHANNEL_POSITION_SIDE_RIGHT, "TLX_AUDIO_CHANNEL_POSITION_SIDE_RIGHT", "side-right"},
    {TLX_AUDIO_CHANNEL_POSITION_TOP_CENTER, "TLX_AUDIO_CHANNEL_POSITION_TOP_CENTER", "top-center"},
    {TLX_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT, "TLX_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT", "top-front-left"},
    {TLX_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER, "TLX_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER", "top-front-center"},
    {TLX_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT, "TLX_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT", "top-front-right"},
    {TLX_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT, "TLX_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT", "top-rear-left"},
    {TLX_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER, "TLX_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER", "top-rear-center"},
    {TLX_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT, "TLX_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT", "top-rear-right"},
    {TLX_AUDIO_CHANNEL_POSITION_LFE2, "TLX_AUDIO_CHANNEL_POSITION_LFE2", "lfe2"},
    {TLX_AUDIO_CHANNEL_POSITION_TOP_SIDE_LEFT, "TLX_AUDIO_CHANNEL_POSITION_TOP_SIDE_LEFT", "top-side-left"},
    {TLX_AUDIO_CHANNEL_POSITION_TOP_SIDE_RIGHT, "TLX_AUDIO_CHANNEL_POSITION_TOP_SIDE_RIGHT", "top-side-right"},
    {TLX_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_CENTER, "TLX_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_CENTER",
     "bottom-front-center"},
    {TLX_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_LEFT, "TLX_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_LEFT", "bottom-front-left"},
    {TLX_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_RIGHT, "TLX_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_RIGHT",
     "bottom-front-right"},
    {TLX_AUDIO_CHANNEL_POSITION_WIDE_LEFT, "TLX_AUDIO_CHANNEL_POSITION_WIDE_LEFT", "wide-left"},
    {TLX_AUDIO_CHANNEL_POSITION_WIDE_RIGHT, "TLX_AUDIO_CHANNEL_POSITION_WIDE_RIGHT", "wide-right"},
    {TLX_AUDIO_CHANNEL_POSITION_SURROUND_LEFT, "TLX_AUDIO_CHANNEL_POSITION_SURROUND_LEFT", "surround-left"},
    {TLX_AUDIO_CHANNEL_POSITION_SURROUND_RIGHT, "TLX_AUDIO_CHANNEL_POSITION_SURROUND_RIGHT", "surround-right"},
    {0, nullptr, nullptr},
};

// Bits 0 to 27, one for each real position (0x0FFFFFFF). The negative values of the enumeration
// (none, mono, invalid) have no bit, so a mask can name at most 28 channels, and a stream with
// more can only be unpositioned.
constexpr guint64 kAllPositions = (G_GUINT64_CONSTANT(1) << TLX_AUDIO_CHANNEL_POSITION_LAST) - 1;

// Both mask functions check the count here first, before they touch the array of positions.
bool valid_count(gint channels) { return channels >= 1 && channels <= TLX_AUDIO_CHANNELS_MAX; }

}  // namespace

// Registers the enumeration on the first call and returns the stored type afterwards.
// g_once_init_enter lets one thread register while others wait, since registering the same name
// twice would fail. GLib keeps the pointer to the value table instead of copying it, so the table
// must stay static and keep its all-zero last entry.
GType tlx_audio_channel_position_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    g_once_init_leave(&type, g_enum_register_static("TlxAudioChannelPosition", kPositionValues));
  }
  return type;
}

// The checks all come before the first write to positions, which is how the array stays unchanged
// on failure. The caller's array must have room for channels entries.
gboolean tlx_audio_channel_positions_from_mask(gint channels, guint64 channel_mask,
                                               TlxAudioChannelPosition *positions) {
  g_return_val_if_fail(positions != nullptr, FALSE);
  if (!valid_count(channels)) return FALSE;
  if (channel_mask == 0) {
    TlxAudioChannelPosition fill = channels == 1 ? TLX_AUDIO_CHANNEL_POSITION_MONO : TLX_AUDIO_CHANNEL_POSITION_NONE;
    for (gint i = 0; i < channels; ++i) positions[i] = fill;
    return TRUE;
  }
  // Bits above the enumeration have no position to give.
  if ((channel_mask & ~kAllPositions) != 0 || std::popcount(channel_mask) != channels) return FALSE;
  // The count check above guarantees that n ends equal to channels, so this fills the array
  // exactly. For example mask 0x33 with 4 channels has bits 0, 1, 4 and 5 set and gives
  // front-left, front-right, rear-left, rear-right.
  gint n = 0;
  for (int bit = 0; bit < TLX_AUDIO_CHANNEL_POSITION_LAST; ++bit) {
    if (channel_mask & (G_GUINT64_CONSTANT(1) << bit)) positions[n++] = static_cast<TlxAudioChannelPosition>(bit);
  }
  return TRUE;
}

// The inverse of tlx_audio_channel_positions_from_mask for the arrays which that function makes.
// The mask is written only on success, so a caller's value survives a FALSE.
gboolean tlx_audio_channel_positions_to_mask(const TlxAudioChannelPosition *positions, gint channels,
                                             guint64 *channel_mask) {
  g_return_val_if_fail(positions != nullptr && channel_mask != nullptr, FALSE);
  if (!valid_count(channels)) return FALSE;
  // Mono is accepted only as the sole channel. In a longer list its negative value is rejected by
  // the range check in the loop below.
  if (channels == 1 && positions[0] == TLX_AUDIO_CHANNEL_POSITION_MONO) {
    *channel_mask = 0;
    return TRUE;
  }
  // The first entry decides: if it is none, the others must be none too. A none that comes later,
  // after a real position, is caught below as a negative value. One channel marked none also gives
  // 0, although a mask of 0 for one channel reads back as mono.
  if (positions[0] == TLX_AUDIO_CHANNEL_POSITION_NONE) {
    for (gint i = 1; i < channels; ++i) {
      if (positions[i] != TLX_AUDIO_CHANNEL_POSITION_NONE) return FALSE;
    }
    *channel_mask = 0;
    return TRUE;
  }
  guint64 mask = 0;
  // Starts below the lowest position so that front-left (0) passes as the first channel.
  int previous = -1;
  for (gint i = 0; i < channels; ++i) {
    int p = positions[i];
    // Requiring strictly rising values catches repeats and wrong order in one test. For example
    // front-right then front-left is 1 followed by 0, which fails, because the mask 0x3 would read
    // back in the other order and swap the channels.
    if (p < 0 || p >= TLX_AUDIO_CHANNEL_POSITION_LAST || p <= previous) return FALSE;
    mask |= G_GUINT64_CONSTANT(1) << p;
    previous = p;
  }
  *channel_mask = mask;
  return TRUE;
}

// In numbers the groups are front 0x3, centre 0x4, LFE 0x8, rear 0x30 and side 0x600, so 6
// channels give 0x3F and 8 give 0x63F. Each result has as many bits set as there are channels,
// which tlx_audio_channel_positions_from_mask requires.
guint64 tlx_audio_channel_get_fallback_mask(gint channels) {
  const guint64 front = TLX_AUDIO_CHANNEL_POSITION_MASK(FRONT_LEFT) | TLX_AUDIO_CHANNEL_POSITION_MASK(FRONT_RIGHT);
  const guint64 rear = TLX_AUDIO_CHANNEL_POSITION_MASK(REAR_LEFT) | TLX_AUDIO_CHANNEL_POSITION_MASK(REAR_RIGHT);
  const guint64 center = TLX_AUDIO_CHANNEL_POSITION_MASK(FRONT_CENTER);
  const guint64 lfe = TLX_AUDIO_CHANNEL_POSITION_MASK(LFE1);
  const guint64 side = TLX_AUDIO_CHANNEL_POSITION_MASK(SIDE_LEFT) | TLX_AUDIO_CHANNEL_POSITION_MASK(SIDE_RIGHT);
  switch (channels) {
    case 2: return front;
    case 3: return front | center;
    case 4: return front | rear;
    case 5: return front | center | rear;
    case 6: return front | center | lfe | rear;
    case 8: return front | center | lfe | rear | side;
    // One channel lands here as well as counts with no usual layout, such as 7. Passed on to
    // tlx_audio_channel_positions_from_mask, the 0 then means mono for one channel and
    // unpositioned for more.
    default: return 0;
  }
}
