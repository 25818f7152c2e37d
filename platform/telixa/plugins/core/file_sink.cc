// "filesink": writes every buffer to "location". A regular file can be
// written out of order: the sink says it can seek in bytes, and a segment
// in bytes moves the write position to its start, so that a writer can go
// back and finish a header once it knows the sizes.
#include <sys/stat.h>
#include <tlx/basesink.h>
#include <tlx/event.h>
#include <tlx/query.h>
#include <tlx/segment.h>
#include <tlx/value.h>

#include <cerrno>
#include <cstdio>

#include "core_elements.h"

namespace {

// Writes a stream to disk through a stdio file that lives from start to stop. The base sink calls
// start, render and stop through the class slots filled in class_init. Start copies the location
// and opens the file, render appends each buffer's bytes, and stop closes the file. The location
// is shared with the property functions under the object lock, and a change made after start does
// not move the open file.
enum { kPropZero, kPropLocation };

struct TlxFileSink {
  TlxBaseSink parent;
  gchar *location;  // guarded by the object lock
  FILE *file;       // open between start and stop; used by the streaming thread only
  gboolean seekable;  // the file is a regular one; set in start, read by queries
};
struct TlxFileSinkClass {
  TlxBaseSinkClass parent_class;
};

// An unchecked cast from any pointer, so callers must pass an instance of this type.
TlxFileSink *self(gpointer p) { return static_cast<TlxFileSink *>(p); }

// The base sink's own answer to the queries this sink does not answer.
TlxPadQueryFunction base_sink_pad_query = nullptr;

bool is_regular_file(FILE *file) {
  struct stat info;
  return fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// Stays outside the unnamed namespace because it defines the tlx_file_sink_get_type that
// core_elements.h declares. It also provides tlx_file_sink_parent_class, used in finalize.
G_DEFINE_TYPE(TlxFileSink, tlx_file_sink, TLX_TYPE_BASE_SINK)

static gboolean file_sink_start(TlxBaseSink *sink) {
  TlxFileSink *fs = self(sink);
  TLX_OBJECT_LOCK(fs);
  gchar *location = g_strdup(fs->location);
  TLX_OBJECT_UNLOCK(fs);
  if (!location || !*location) {
    TLX_ELEMENT_ERROR(sink, RESOURCE, NOT_FOUND, ("No file name specified for writing."), (NULL));
    g_free(location);
    return FALSE;
  }
  fs->file = fopen(location, "wb");
  if (!fs->file) {
    int saved = errno;
    TLX_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("Could not open file \"%s\" for writing.", location),
                      ("system error: %s", g_strerror(saved)));
  }
  g_free(location);
  g_atomic_int_set(&fs->seekable, fs->file && is_regular_file(fs->file));
  return fs->file != nullptr;
}

static gboolean file_sink_stop(TlxBaseSink *sink) {
  TlxFileSink *fs = self(sink);
  gboolean ok = TRUE;
  if (fs->file && fclose(fs->file) != 0) {
    TLX_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Error while writing to file."), ("system error: %s", g_strerror(errno)));
    ok = FALSE;
  }
  fs->file = nullptr;
  g_atomic_int_set(&fs->seekable, FALSE);
  return ok;
}

// Moves the write position to the start of a segment in bytes.
static bool seek_to_segment(TlxFileSink *fs, const TlxSegment *segment) {
  if (segment->format != TLX_FORMAT_BYTES || !fs->file || !g_atomic_int_get(&fs->seekable)) return true;
  if (segment->start > static_cast<guint64>(G_MAXINT64)) return false;
  return fflush(fs->file) == 0 && fseeko(fs->file, static_cast<off_t>(segment->start), SEEK_SET) == 0;
}

static gboolean file_sink_event(TlxBaseSink *sink, TlxEvent *event) {
  if (TLX_EVENT_TYPE(event) != TLX_EVENT_SEGMENT) return TRUE;
  const TlxSegment *segment = nullptr;
  tlx_event_parse_segment(event, &segment);
  if (seek_to_segment(self(sink), segment)) return TRUE;
  TLX_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Error while seeking in file."), ("system error: %s", g_strerror(errno)));
  return FALSE;
}

// Seeking in bytes: a regular file can be written anywhere.
static gboolean file_sink_pad_query(TlxPad *pad, TlxObject *parent, TlxQuery *query) {
  if (TLX_QUERY_TYPE(query) != TLX_QUERY_SEEKING) return base_sink_pad_query(pad, parent, query);
  TlxFormat format;
  tlx_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
  if (format != TLX_FORMAT_BYTES) {
    tlx_query_set_seeking(query, format, FALSE, -1, -1);
    return TRUE;
  }
  tlx_query_set_seeking(query, format, g_atomic_int_get(&self(parent)->seekable), 0, -1);
  return TRUE;
}

static TlxFlowReturn file_sink_render(TlxBaseSink *sink, TlxBuffer *buffer) {
  TlxFileSink *fs = self(sink);
  TlxMapInfo map;
  tlx_buffer_map(buffer, &map, TLX_MAP_READ);
  // With an item size of 1 the result is a byte count, comparable with map.size; an empty buffer
  // gives 0 == 0 and counts as success.
  size_t written = fwrite(map.data, 1, map.size, fs->file);
  tlx_buffer_unmap(buffer, &map);
  if (written != map.size) {
    TLX_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Error while writing to file."), ("system error: %s", g_strerror(errno)));
    return TLX_FLOW_ERROR;
  }
  return TLX_FLOW_OK;
}

static void tlx_file_sink_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxFileSink *fs = self(object);
  if (prop_id != kPropLocation) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  TLX_OBJECT_LOCK(fs);
  g_free(fs->location);
  // A NULL value stays NULL, which makes the next start fail with the missing-name error.
  fs->location = g_value_dup_string(value);
  TLX_OBJECT_UNLOCK(fs);
}

static void tlx_file_sink_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxFileSink *fs = self(object);
  if (prop_id != kPropLocation) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  TLX_OBJECT_LOCK(fs);
  g_value_set_string(value, fs->location);
  TLX_OBJECT_UNLOCK(fs);
}

static void tlx_file_sink_finalize(GObject *object) {
  g_free(self(object)->location);
  // Chained up last, because the parent's finalize ends with the instance's memory being released.
  G_OBJECT_CLASS(tlx_file_sink_parent_class)->finalize(object);
}

static void tlx_file_sink_class_init(TlxFileSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_file_sink_set_property;
  gobject_class->get_property = tlx_file_sink_get_property;
  gobject_class->finalize = tlx_file_sink_finalize;
  g_object_class_install_property(
      gobject_class, kPropLocation,
      g_param_spec_string("location", "File Location", "Location of the file to write", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_MUTABLE_READY)));
  klass->parent_class.start = file_sink_start;
  klass->parent_class.stop = file_sink_stop;
  klass->parent_class.render = file_sink_render;
  klass->parent_class.event = file_sink_event;
  tlx_element_class_set_metadata(TLX_ELEMENT_CLASS(klass), "File Sink", "Sink/File", "Write stream to a file",
                                 "The Telixa developers");
}

static void tlx_file_sink_init(TlxFileSink *sink) {
  tlx_base_sink_set_sync(&sink->parent, FALSE);
  // The base sink made the pad with its own query function: keep it for
  // the queries this sink leaves to it.
  base_sink_pad_query = sink->parent.sinkpad->queryfunc;
  tlx_pad_set_query_function(sink->parent.sinkpad, file_sink_pad_query);
}
