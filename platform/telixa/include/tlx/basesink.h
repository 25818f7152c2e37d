// TlxBaseSink: a sink element with one "sink" pad. Going to PAUSED is
// asynchronous: the first buffer (or end of stream) completes it and the
// sink then holds the data until PLAYING. While playing, buffers are
// rendered at their time on the pipeline clock ("sync"). End of stream is
// posted as a message. Unless "silent", every buffer updates the
// "last-message" property.
//
// Caps: the sink takes caps that fit what get_caps (else the template
// caps) allows, and tells set_caps; refused caps make the next buffer fail
// with not-negotiated. Synchronised rendering runs at the segment's rate
// (backwards from its stop when the rate is negative); end of stream is
// posted when the end of the last buffer is due. A gap event counts as
// data for the time it covers: the sink prerolls on it and waits for its
// end. An instant-rate-change event changes the rate from the current
// running time on, without a flush.
#pragma once

#include <tlx/buffer.h>
#include <tlx/element.h>
#include <tlx/pad.h>

G_BEGIN_DECLS

#define TLX_TYPE_BASE_SINK (tlx_base_sink_get_type())
#define TLX_BASE_SINK(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_BASE_SINK, TlxBaseSink))
#define TLX_IS_BASE_SINK(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_BASE_SINK))
#define TLX_BASE_SINK_CLASS(k) (G_TYPE_CHECK_CLASS_CAST((k), TLX_TYPE_BASE_SINK, TlxBaseSinkClass))
#define TLX_BASE_SINK_GET_CLASS(o) (G_TYPE_INSTANCE_GET_CLASS((o), TLX_TYPE_BASE_SINK, TlxBaseSinkClass))

typedef struct _TlxBaseSink TlxBaseSink;
typedef struct _TlxBaseSinkClass TlxBaseSinkClass;

struct _TlxBaseSink {
  TlxElement element;
  TlxPad *sinkpad;  // borrowed (owned by the element)
  gpointer priv;
  gpointer _reserved[4];
};

struct _TlxBaseSinkClass {
  TlxElementClass parent_class;
  gboolean (*start)(TlxBaseSink *sink);
  gboolean (*stop)(TlxBaseSink *sink);
  // Consumes one buffer (borrowed), on the streaming thread.
  TlxFlowReturn (*render)(TlxBaseSink *sink, TlxBuffer *buffer);
  // Sees every event before the default handling; FALSE drops it.
  gboolean (*event)(TlxBaseSink *sink, TlxEvent *event);
  // The caps the sink takes, restricted to filter (may be NULL); new
  // reference, or NULL for the template caps.
  TlxCaps *(*get_caps)(TlxBaseSink *sink, TlxCaps *filter);
  // Told the caps of the data (borrowed); FALSE refuses them.
  gboolean (*set_caps)(TlxBaseSink *sink, TlxCaps *caps);
  gpointer _reserved[4];
};

GType tlx_base_sink_get_type(void);

void tlx_base_sink_set_sync(TlxBaseSink *sink, gboolean sync);
gboolean tlx_base_sink_get_sync(TlxBaseSink *sink);

G_END_DECLS
