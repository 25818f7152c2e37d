// TlxAudioInfo: the layout of raw audio as fixed caps describe it:
//   audio/x-raw, format=(string)S16LE, layout=(string)interleaved,
//   rate=(int)48000, channels=(int)2, channel-mask=(bitmask)0x3
// Only interleaved data is described. A missing channel-mask means the
// fallback layout for one or two channels, and unpositioned channels for
// more.
#pragma once

#include <tlx/audio/audio_channels.h>
#include <tlx/audio/audio_format.h>
#include <tlx/caps.h>

G_BEGIN_DECLS

typedef enum {
  TLX_AUDIO_FLAG_NONE = 0,
  TLX_AUDIO_FLAG_UNPOSITIONED = 1 << 0,  // the channels have no positions
} TlxAudioFlags;

typedef struct {
  const TlxAudioFormatInfo *finfo;  // NULL until set
  TlxAudioFlags flags;
  gint rate;      // frames per second, >= 1
  gint channels;  // 1 to TLX_AUDIO_CHANNELS_MAX
  gint bpf;       // bytes per frame: channels * width / 8
  TlxAudioChannelPosition position[TLX_AUDIO_CHANNELS_MAX];
  gpointer _reserved[4];
} TlxAudioInfo;

#define TLX_AUDIO_INFO_FORMAT(info) ((info)->finfo ? (info)->finfo->format : TLX_AUDIO_FORMAT_UNKNOWN)
#define TLX_AUDIO_INFO_WIDTH(info) ((info)->finfo->width)
#define TLX_AUDIO_INFO_IS_FLOAT(info) (((info)->finfo->flags & TLX_AUDIO_FORMAT_FLAG_FLOAT) != 0)

// Everything zero, the format unknown.
void tlx_audio_info_init(TlxAudioInfo *info);
// Sets format, rate and channels; positions NULL takes the fallback layout
// (unpositioned when there is none). FALSE for an unknown format, a rate
// below 1, or a channel count outside 1..64 (info is then unchanged).
gboolean tlx_audio_info_set_format(TlxAudioInfo *info, TlxAudioFormat format, gint rate, gint channels,
                                   const TlxAudioChannelPosition *positions);
// Reads fixed raw audio caps. FALSE (info unchanged) when the caps are not
// fixed "audio/x-raw" with a known format, interleaved layout, a rate of at
// least 1, 1 to 64 channels and, when given, a channel-mask with one bit
// per channel.
gboolean tlx_audio_info_from_caps(TlxAudioInfo *info, const TlxCaps *caps);
// New fixed caps for the info, NULL when the format is unknown.
TlxCaps *tlx_audio_info_to_caps(const TlxAudioInfo *info);
gboolean tlx_audio_info_is_equal(const TlxAudioInfo *a, const TlxAudioInfo *b);

G_END_DECLS
