// The element type of the WAV plug-in.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

GType tlx_wav_mux_get_type(void);

G_END_DECLS
