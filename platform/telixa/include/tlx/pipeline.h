// TlxPipeline: the top-level bin with the bus, the clock and the running
// time of its children.
#pragma once

#include <tlx/bin.h>
#include <tlx/bus.h>
#include <tlx/clock.h>

G_BEGIN_DECLS

#define TLX_TYPE_PIPELINE (tlx_pipeline_get_type())
#define TLX_PIPELINE(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_PIPELINE, TlxPipeline))
#define TLX_IS_PIPELINE(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_PIPELINE))

typedef struct _TlxPipelineClass TlxPipelineClass;

struct _TlxPipeline {
  TlxBin bin;
  TlxClock *fixed_clock;  // owned or NULL; guarded by the object lock
  gpointer priv;
  gpointer _reserved[4];
};

struct _TlxPipelineClass {
  TlxBinClass parent_class;
  gpointer _reserved[4];
};

GType tlx_pipeline_get_type(void);

TlxElement *tlx_pipeline_new(const gchar *name);  // floating
TlxBus *tlx_pipeline_get_bus(TlxPipeline *pipeline);  // new reference
// Uses this clock from now on (NULL: pick one again at each start).
void tlx_pipeline_use_clock(TlxPipeline *pipeline, TlxClock *clock);
void tlx_pipeline_auto_clock(TlxPipeline *pipeline);
TlxClock *tlx_pipeline_get_pipeline_clock(TlxPipeline *pipeline);  // new reference
// With auto-flush (the default) the bus drops what is left on it when the
// pipeline goes to NULL.
void tlx_pipeline_set_auto_flush_bus(TlxPipeline *pipeline, gboolean auto_flush);
gboolean tlx_pipeline_get_auto_flush_bus(TlxPipeline *pipeline);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxPipeline, tlx_object_unref)

G_END_DECLS
