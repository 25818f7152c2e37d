// "nullsink": drops every buffer. Does not wait for the clock unless "sync".
#include <tlx/basesink.h>

#include "core_elements.h"

namespace {

struct TlxNullSink {
  TlxBaseSink parent;
};
struct TlxNullSinkClass {
  TlxBaseSinkClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(TlxNullSink, tlx_null_sink, TLX_TYPE_BASE_SINK)

static void tlx_null_sink_class_init(TlxNullSinkClass *klass) {
  tlx_element_class_set_metadata(TLX_ELEMENT_CLASS(klass), "Null sink", "Sink", "Discards every buffer",
                                 "The Telixa developers");
}

static void tlx_null_sink_init(TlxNullSink *sink) { tlx_base_sink_set_sync(&sink->parent, FALSE); }
