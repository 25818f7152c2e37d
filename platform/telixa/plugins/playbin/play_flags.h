// What the playback element plays and how ("flags"): a flags type whose
// nicks the text form uses ("audio+video", "video+audio+text+soft-volume").
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef enum {
  TLX_PLAY_FLAG_VIDEO = 1 << 0,
  TLX_PLAY_FLAG_AUDIO = 1 << 1,
  TLX_PLAY_FLAG_TEXT = 1 << 2,
  TLX_PLAY_FLAG_VIS = 1 << 3,
  TLX_PLAY_FLAG_SOFT_VOLUME = 1 << 4,
  TLX_PLAY_FLAG_NATIVE_AUDIO = 1 << 5,
  TLX_PLAY_FLAG_NATIVE_VIDEO = 1 << 6,
  TLX_PLAY_FLAG_DOWNLOAD = 1 << 7,
  TLX_PLAY_FLAG_BUFFERING = 1 << 8,
  TLX_PLAY_FLAG_DEINTERLACE = 1 << 9,
  TLX_PLAY_FLAG_SOFT_COLORBALANCE = 1 << 10,
  TLX_PLAY_FLAG_FORCE_FILTERS = 1 << 11,
  TLX_PLAY_FLAG_FORCE_SW_DECODERS = 1 << 12,
} TlxPlayFlags;

#define TLX_PLAY_FLAGS_DEFAULT \
  (TLX_PLAY_FLAG_VIDEO | TLX_PLAY_FLAG_AUDIO | TLX_PLAY_FLAG_TEXT | TLX_PLAY_FLAG_SOFT_VOLUME)

#define TLX_TYPE_PLAY_FLAGS (tlx_play_flags_get_type())
GType tlx_play_flags_get_type(void);

G_END_DECLS
