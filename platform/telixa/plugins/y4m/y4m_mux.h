// The element type of the YUV4MPEG2 plug-in.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

GType tlx_y4m_mux_get_type(void);

G_END_DECLS
