// The element types of the sinks plug-in.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

GType tlx_fake_sink_get_type(void);
GType tlx_fake_audio_sink_get_type(void);
GType tlx_fake_video_sink_get_type(void);

G_END_DECLS
