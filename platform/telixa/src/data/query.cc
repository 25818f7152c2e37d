// Queries.
#include <tlx/query.h>

#include "data/record.h"

namespace {

// Builds and answers queries as counted records, each a type plus a structure of named fields. The
// constructors fill the structure with default answers and hand it to new_query, which wires in
// the copy and free functions. An answer is written by a set function, which goes through
// tlx_query_writable_structure and so needs a writable query; the matching parse function reads it
// back. Field names and GTypes must agree between constructor, setter and parser, since the
// strings are the only link between them.
struct QueryImpl {
  // Must stay the first member: TlxQuery and TlxMiniObject pointers are cast straight to QueryImpl
  // and back, which works only while they share one address.
  TlxQuery query;
  // Owned. NULL for a custom query made without a structure, until one is asked for through
  // tlx_query_writable_structure.
  TlxStructure *structure;
};

QueryImpl *impl(TlxQuery *q) { return reinterpret_cast<QueryImpl *>(q); }

// Declared ahead because new_query stores its address, while query_copy itself calls new_query.
TlxQuery *query_copy(const TlxQuery *src);

void query_free(TlxMiniObject *obj) {
  auto *q = reinterpret_cast<QueryImpl *>(obj);
  // The structure has to go first, as the pointer to it lives inside the block that g_free
  // releases.
  tlx::free_structure(&q->structure);
  g_free(q);
}

// Takes ownership of structure, which may be NULL. The refcount that attach_structure ties it to
// sits in this same block, so the two must be released together, as query_free does.
TlxQuery *new_query(TlxQueryType type, TlxStructure *structure) {
  auto *q = g_new0(QueryImpl, 1);
  tlx_mini_object_init(&q->query.mini_object, 0, tlx_query_get_type(),
                       reinterpret_cast<TlxMiniObjectCopyFunction>(query_copy), query_free);
  q->query.type = type;
  tlx::attach_structure(&q->query.mini_object, &q->structure, structure);
  return &q->query;
}

TlxQuery *query_copy(const TlxQuery *src) {
  auto *s = reinterpret_cast<const QueryImpl *>(src);
  // The copy gets its own structure tied to its own refcount, so whether one query may be changed
  // does not depend on the holders of the other.
  return new_query(src->type, s->structure ? tlx_structure_copy(s->structure) : nullptr);
}

const GValue *field(TlxQuery *query, const char *name) {
  // Reading does not create a structure; a query without one gives NULL here.
  return impl(query)->structure ? tlx_structure_get_value(impl(query)->structure, name) : nullptr;
}

}  // namespace

TLX_DEFINE_MINI_OBJECT_TYPE(TlxQuery, tlx_query)

const gchar *tlx_query_type_get_name(TlxQueryType type) {
  // The names are string literals, so callers must not free them.
  switch (type) {
    case TLX_QUERY_POSITION: return "position";
    case TLX_QUERY_DURATION: return "duration";
    case TLX_QUERY_LATENCY: return "latency";
    case TLX_QUERY_SEEKING: return "seeking";
    case TLX_QUERY_CAPS: return "caps";
    case TLX_QUERY_ACCEPT_CAPS: return "accept-caps";
    case TLX_QUERY_CUSTOM: return "custom";
    default: return "unknown";
  }
}

const TlxStructure *tlx_query_get_structure(TlxQuery *query) { return impl(query)->structure; }

// Gives the structure for changing and makes an empty one on first use, so a custom query created
// with NULL can still be given fields. A query that is not writable yields NULL instead.
TlxStructure *tlx_query_writable_structure(TlxQuery *query) {
  g_return_val_if_fail(tlx_mini_object_is_writable(&query->mini_object), nullptr);
  if (!impl(query)->structure) {
    tlx::attach_structure(&query->mini_object, &impl(query)->structure, tlx_structure_new_empty("TlxQuery"));
  }
  return impl(query)->structure;
}

TlxQuery *tlx_query_new_position(TlxFormat format) {
  // The fields travel as varargs, which are not converted to the GType named before them. A plain
  // -1 would be passed as an int where 64 bits are read, hence the G_GINT64_CONSTANT. The final
  // nullptr ends the list.
  return new_query(TLX_QUERY_POSITION, tlx_structure_new("TlxQueryPosition", "format", G_TYPE_INT, format,
                                                         "current", G_TYPE_INT64, G_GINT64_CONSTANT(-1), nullptr));
}
void tlx_query_set_position(TlxQuery *query, TlxFormat format, gint64 cur) {
  // The format is overwritten too, so an answer may come in another format than the one asked for.
  tlx_structure_set(tlx_query_writable_structure(query), "format", G_TYPE_INT, format, "current", G_TYPE_INT64, cur,
                    nullptr);
}
// Either out pointer may be NULL to skip that value. Until an answer is set, cur receives the -1
// stored by the constructor.
void tlx_query_parse_position(TlxQuery *query, TlxFormat *format, gint64 *cur) {
  if (format) *format = static_cast<TlxFormat>(g_value_get_int(field(query, "format")));
  if (cur) *cur = g_value_get_int64(field(query, "current"));
}

TlxQuery *tlx_query_new_duration(TlxFormat format) {
  return new_query(TLX_QUERY_DURATION, tlx_structure_new("TlxQueryDuration", "format", G_TYPE_INT, format,
                                                         "duration", G_TYPE_INT64, G_GINT64_CONSTANT(-1), nullptr));
}
void tlx_query_set_duration(TlxQuery *query, TlxFormat format, gint64 duration) {
  tlx_structure_set(tlx_query_writable_structure(query), "format", G_TYPE_INT, format, "duration", G_TYPE_INT64,
                    duration, nullptr);
}
void tlx_query_parse_duration(TlxQuery *query, TlxFormat *format, gint64 *duration) {
  if (format) *format = static_cast<TlxFormat>(g_value_get_int(field(query, "format")));
  if (duration) *duration = g_value_get_int64(field(query, "duration"));
}

TlxQuery *tlx_query_new_latency(void) {
  // Until it is answered, the query parses as not live, with a minimum of 0 and a maximum of
  // TLX_CLOCK_TIME_NONE.
  return new_query(TLX_QUERY_LATENCY, tlx_structure_new("TlxQueryLatency", "live", G_TYPE_BOOLEAN, FALSE,
                                                        "min-latency", G_TYPE_UINT64, G_GUINT64_CONSTANT(0),
                                                        "max-latency", G_TYPE_UINT64, TLX_CLOCK_TIME_NONE, nullptr));
}
void tlx_query_set_latency(TlxQuery *query, gboolean live, TlxClockTime min_latency, TlxClockTime max_latency) {
  tlx_structure_set(tlx_query_writable_structure(query), "live", G_TYPE_BOOLEAN, live, "min-latency", G_TYPE_UINT64,
                    min_latency, "max-latency", G_TYPE_UINT64, max_latency, nullptr);
}
void tlx_query_parse_latency(TlxQuery *query, gboolean *live, TlxClockTime *min_latency, TlxClockTime *max_latency) {
  if (live) *live = g_value_get_boolean(field(query, "live"));
  if (min_latency) *min_latency = g_value_get_uint64(field(query, "min-latency"));
  if (max_latency) *max_latency = g_value_get_uint64(field(query, "max-latency"));
}

TlxQuery *tlx_query_new_seeking(TlxFormat format) {
  // An unanswered query reads as not seekable, with both segment ends at -1.
  return new_query(TLX_QUERY_SEEKING,
                   tlx_structure_new("TlxQuerySeeking", "format", G_TYPE_INT, format, "seekable", G_TYPE_BOOLEAN,
                                     FALSE, "segment-start", G_TYPE_INT64, G_GINT64_CONSTANT(-1), "segment-end",
                                     G_TYPE_INT64, G_GINT64_CONSTANT(-1), nullptr));
}
void tlx_query_set_seeking(TlxQuery *query, TlxFormat format, gboolean seekable, gint64 segment_start,
                           gint64 segment_end) {
  tlx_structure_set(tlx_query_writable_structure(query), "format", G_TYPE_INT, format, "seekable", G_TYPE_BOOLEAN,
                    seekable, "segment-start", G_TYPE_INT64, segment_start, "segment-end", G_TYPE_INT64, segment_end,
                    nullptr);
}
void tlx_query_parse_seeking(TlxQuery *query, TlxFormat *format, gboolean *seekable, gint64 *segment_start,
                             gint64 *segment_end) {
  if (format) *format = static_cast<TlxFormat>(g_value_get_int(field(query, "format")));
  if (seekable) *seekable = g_value_get_boolean(field(query, "seekable"));
  if (segment_start) *segment_start = g_value_get_int64(field(query, "segment-start"));
  if (segment_end) *segment_end = g_value_get_int64(field(query, "segment-end"));
}

TlxQuery *tlx_query_new_caps(TlxCaps *filter) {
  // The first nullptr is the value of the still unanswered caps field; the second ends the
  // argument list.
  return new_query(TLX_QUERY_CAPS, tlx_structure_new("TlxQueryCaps", "filter", TLX_TYPE_CAPS, filter, "caps",
                                                     TLX_TYPE_CAPS, nullptr, nullptr));
}
void tlx_query_parse_caps(TlxQuery *query, TlxCaps **filter) {
  const GValue *v = field(query, "filter");
  // g_value_get_boxed lends the pointer without adding a reference, so the caller must not unref
  // it and should take a reference to keep it beyond the query.
  if (filter) *filter = v ? static_cast<TlxCaps *>(g_value_get_boxed(v)) : nullptr;
}
void tlx_query_set_caps_result(TlxQuery *query, TlxCaps *caps) {
  // Only caps is written; the filter stays in the structure and can still be parsed after the
  // answer.
  tlx_structure_set(tlx_query_writable_structure(query), "caps", TLX_TYPE_CAPS, caps, nullptr);
}
void tlx_query_parse_caps_result(TlxQuery *query, TlxCaps **caps) {
  const GValue *v = field(query, "caps");
  if (caps) *caps = v ? static_cast<TlxCaps *>(g_value_get_boxed(v)) : nullptr;
}

TlxQuery *tlx_query_new_accept_caps(TlxCaps *caps) {
  // Unlike the filter of a caps query, the caps to test are required here.
  g_return_val_if_fail(caps != nullptr, nullptr);
  // The result starts as FALSE, so a query nobody answers counts as a refusal.
  return new_query(TLX_QUERY_ACCEPT_CAPS, tlx_structure_new("TlxQueryAcceptCaps", "caps", TLX_TYPE_CAPS, caps,
                                                            "result", G_TYPE_BOOLEAN, FALSE, nullptr));
}
void tlx_query_parse_accept_caps(TlxQuery *query, TlxCaps **caps) {
  const GValue *v = field(query, "caps");
  if (caps) *caps = v ? static_cast<TlxCaps *>(g_value_get_boxed(v)) : nullptr;
}
void tlx_query_set_accept_caps_result(TlxQuery *query, gboolean result) {
  tlx_structure_set(tlx_query_writable_structure(query), "result", G_TYPE_BOOLEAN, result, nullptr);
}
void tlx_query_parse_accept_caps_result(TlxQuery *query, gboolean *result) {
  const GValue *v = field(query, "result");
  if (result) *result = v ? g_value_get_boolean(v) : FALSE;
}

// The query takes over the structure, so the caller must not free it afterwards. NULL is allowed.
TlxQuery *tlx_query_new_custom(TlxQueryType type, TlxStructure *structure) { return new_query(type, structure); }
