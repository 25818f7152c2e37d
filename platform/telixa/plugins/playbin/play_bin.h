// The element types of the playback plug-in: "playbin" and "playbin3",
// one implementation (play_bin.cc) under two factories.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

#define TLX_TYPE_PLAY_BIN_BASE (tlx_play_bin_base_get_type())
GType tlx_play_bin_base_get_type(void);
GType tlx_play_bin_get_type(void);
GType tlx_play_bin3_get_type(void);

G_END_DECLS
