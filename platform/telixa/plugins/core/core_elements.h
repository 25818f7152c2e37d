// The element types of the core plug-in.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

GType tlx_test_src_get_type(void);
GType tlx_null_sink_get_type(void);
GType tlx_pass_through_get_type(void);
GType tlx_caps_filter_get_type(void);
GType tlx_file_src_get_type(void);
GType tlx_file_sink_get_type(void);
GType tlx_queue_get_type(void);
GType tlx_tee_get_type(void);

G_END_DECLS
