// TlxQuery: questions asked of elements and pads (position, duration,
// latency, seeking, the caps a pad can take and whether it accepts caps).
#pragma once

#include <tlx/caps.h>
#include <tlx/miniobject.h>
#include <tlx/structure.h>
#include <tlx/types.h>

// Declares a counted record that carries a question to an element or pad and the answer back in
// the same object. For each built-in kind, a new function builds the question, a set function
// writes the answer and a parse function reads it through pointers.
G_BEGIN_DECLS

#define TLX_TYPE_QUERY (tlx_query_get_type())

typedef enum {
  TLX_QUERY_UNKNOWN = 0,
  TLX_QUERY_POSITION = 1,
  TLX_QUERY_DURATION = 2,
  TLX_QUERY_LATENCY = 3,
  TLX_QUERY_SEEKING = 5,
  TLX_QUERY_ACCEPT_CAPS = 14,
  TLX_QUERY_CAPS = 15,
  TLX_QUERY_CUSTOM = 100,
} TlxQueryType;

struct _TlxQuery {
  // Must stay the first member: the ref and unref helpers below cast between TlxQuery and
  // TlxMiniObject.
  TlxMiniObject mini_object;
  TlxQueryType type;
};

// Casts without a type check and dereferences q, so q must be a non-NULL query.
#define TLX_QUERY_TYPE(q) (((TlxQuery *)(q))->type)

GType tlx_query_get_type(void);
const gchar *tlx_query_type_get_name(TlxQueryType type);

static inline TlxQuery *tlx_query_ref(TlxQuery *q) { return (TlxQuery *)tlx_mini_object_ref((TlxMiniObject *)q); }
static inline void tlx_query_unref(TlxQuery *q) { tlx_mini_object_unref((TlxMiniObject *)q); }
const TlxStructure *tlx_query_get_structure(TlxQuery *query);  // borrowed or NULL
TlxStructure *tlx_query_writable_structure(TlxQuery *query);

TlxQuery *tlx_query_new_position(TlxFormat format);
void tlx_query_set_position(TlxQuery *query, TlxFormat format, gint64 cur);
void tlx_query_parse_position(TlxQuery *query, TlxFormat *format, gint64 *cur);
TlxQuery *tlx_query_new_duration(TlxFormat format);
void tlx_query_set_duration(TlxQuery *query, TlxFormat format, gint64 duration);
void tlx_query_parse_duration(TlxQuery *query, TlxFormat *format, gint64 *duration);
TlxQuery *tlx_query_new_latency(void);
void tlx_query_set_latency(TlxQuery *query, gboolean live, TlxClockTime min_latency, TlxClockTime max_latency);
void tlx_query_parse_latency(TlxQuery *query, gboolean *live, TlxClockTime *min_latency, TlxClockTime *max_latency);
TlxQuery *tlx_query_new_seeking(TlxFormat format);
void tlx_query_set_seeking(TlxQuery *query, TlxFormat format, gboolean seekable, gint64 segment_start,
                           gint64 segment_end);
void tlx_query_parse_seeking(TlxQuery *query, TlxFormat *format, gboolean *seekable, gint64 *segment_start,
                             gint64 *segment_end);
// The caps a pad can take, restricted to filter (may be NULL; a reference
// is kept). The answer is set with tlx_query_set_caps_result.
TlxQuery *tlx_query_new_caps(TlxCaps *filter);
void tlx_query_parse_caps(TlxQuery *query, TlxCaps **filter);  // borrowed or NULL
void tlx_query_set_caps_result(TlxQuery *query, TlxCaps *caps);  // adds a reference
void tlx_query_parse_caps_result(TlxQuery *query, TlxCaps **caps);  // borrowed or NULL
// Whether a pad accepts caps (fixed); the answer defaults to FALSE.
TlxQuery *tlx_query_new_accept_caps(TlxCaps *caps);
void tlx_query_parse_accept_caps(TlxQuery *query, TlxCaps **caps);  // borrowed
void tlx_query_set_accept_caps_result(TlxQuery *query, gboolean result);
void tlx_query_parse_accept_caps_result(TlxQuery *query, gboolean *result);
TlxQuery *tlx_query_new_custom(TlxQueryType type, TlxStructure *structure);  // takes structure

// g_autoptr(TlxQuery) drops one reference at scope end; return such a variable with
// g_steal_pointer to keep it.
G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxQuery, tlx_query_unref)

G_END_DECLS
