// TlxStream and TlxStreamCollection: the elementary streams a source or
// demuxer offers (one audio track, one subtitle track ...) and the set of
// them it offers at one time. A stream has an id that stays the same for
// the same track of the same input, a type, flags, caps and tags. A
// collection is filled once by the element that makes it and then only
// read; its streams are the collection's own references.
//
// The select-streams event travels upstream from the application to the
// element that made the collection and names the ids of the streams to
// play; kinds not named are switched off.
#pragma once

#include <tlx/caps.h>
#include <tlx/event.h>
#include <tlx/object.h>
#include <tlx/taglist.h>

G_BEGIN_DECLS

typedef enum {
  TLX_STREAM_TYPE_UNKNOWN = 1 << 0,
  TLX_STREAM_TYPE_AUDIO = 1 << 1,
  TLX_STREAM_TYPE_VIDEO = 1 << 2,
  TLX_STREAM_TYPE_CONTAINER = 1 << 3,
  TLX_STREAM_TYPE_TEXT = 1 << 4,
} TlxStreamType;

typedef enum {
  TLX_STREAM_FLAG_NONE = 0,
  TLX_STREAM_FLAG_SPARSE = 1 << 0,    // data comes seldom (subtitles): do not wait for it
  TLX_STREAM_FLAG_SELECT = 1 << 1,    // chosen by default
  TLX_STREAM_FLAG_UNSELECT = 1 << 2,  // left out by default
} TlxStreamFlags;

#define TLX_TYPE_STREAM_TYPE (tlx_stream_type_get_type())
#define TLX_TYPE_STREAM_FLAGS (tlx_stream_flags_get_type())
GType tlx_stream_type_get_type(void);
GType tlx_stream_flags_get_type(void);

// "audio", "video", "container", "text" or "unknown" for one type bit;
// for several bits the name of the lowest one of these. Never NULL.
const gchar *tlx_stream_type_get_name(TlxStreamType stream_type);

#define TLX_TYPE_STREAM (tlx_stream_get_type())
#define TLX_STREAM(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_STREAM, TlxStream))
#define TLX_IS_STREAM(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_STREAM))

typedef struct _TlxStream TlxStream;
typedef struct _TlxStreamClass TlxStreamClass;

// Properties: "stream-id" (string, construct-only), "stream-type"
// (TlxStreamType), "stream-flags" (TlxStreamFlags), "caps" (TlxCaps or
// NULL), "tags" (TlxTagList or NULL). Changes notify.
struct _TlxStream {
  TlxObject object;
  gpointer priv;
  gpointer _reserved[4];
};

struct _TlxStreamClass {
  TlxObjectClass parent_class;
  gpointer _reserved[4];
};

GType tlx_stream_get_type(void);

// A new stream (a plain reference, not floating). stream_id NULL makes a
// random one; caps are referenced, not taken.
TlxStream *tlx_stream_new(const gchar *stream_id, TlxCaps *caps, TlxStreamType type, TlxStreamFlags flags);
const gchar *tlx_stream_get_stream_id(TlxStream *stream);  // borrowed
TlxStreamType tlx_stream_get_stream_type(TlxStream *stream);
void tlx_stream_set_stream_type(TlxStream *stream, TlxStreamType stream_type);
TlxStreamFlags tlx_stream_get_stream_flags(TlxStream *stream);
void tlx_stream_set_stream_flags(TlxStream *stream, TlxStreamFlags flags);
TlxCaps *tlx_stream_get_caps(TlxStream *stream);  // new reference or NULL
void tlx_stream_set_caps(TlxStream *stream, TlxCaps *caps);  // adds a reference; NULL clears
TlxTagList *tlx_stream_get_tags(TlxStream *stream);  // new reference or NULL
void tlx_stream_set_tags(TlxStream *stream, TlxTagList *tags);  // adds a reference; NULL clears

#define TLX_TYPE_STREAM_COLLECTION (tlx_stream_collection_get_type())
#define TLX_STREAM_COLLECTION(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_STREAM_COLLECTION, TlxStreamCollection))
#define TLX_IS_STREAM_COLLECTION(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_STREAM_COLLECTION))

typedef struct _TlxStreamCollection TlxStreamCollection;
typedef struct _TlxStreamCollectionClass TlxStreamCollectionClass;

// Property: "upstream-id" (string, construct-only): the id of the stream
// the collection was made from, or NULL.
struct _TlxStreamCollection {
  TlxObject object;
  gpointer priv;
  gpointer _reserved[4];
};

struct _TlxStreamCollectionClass {
  TlxObjectClass parent_class;
  gpointer _reserved[4];
};

GType tlx_stream_collection_get_type(void);

TlxStreamCollection *tlx_stream_collection_new(const gchar *upstream_id);  // a plain reference
const gchar *tlx_stream_collection_get_upstream_id(TlxStreamCollection *collection);  // borrowed or NULL
guint tlx_stream_collection_get_size(TlxStreamCollection *collection);
// Borrowed; NULL when index is past the end.
TlxStream *tlx_stream_collection_get_stream(TlxStreamCollection *collection, guint index);
// Takes stream. FALSE (and stream dropped) when a stream with its id is
// already there.
gboolean tlx_stream_collection_add_stream(TlxStreamCollection *collection, TlxStream *stream);

// The select-streams event: a new event naming copies of the ids in
// streams (a GList of strings).
TlxEvent *tlx_event_new_select_streams(GList *streams);
gboolean tlx_event_is_select_streams(TlxEvent *event);
// *streams becomes a new GList of new strings (free with
// g_list_free_full(list, g_free)).
void tlx_event_parse_select_streams(TlxEvent *event, GList **streams);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxStream, tlx_object_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxStreamCollection, tlx_object_unref)

G_END_DECLS
