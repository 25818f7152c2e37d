// "filesink": writes every buffer to "location".
#include <tlx/basesink.h>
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
  // Must stay first: GObject treats a pointer to the instance as a pointer to its parent.
  TlxBaseSink parent;
  gchar *location;  // guarded by the object lock
  FILE *file;       // open between start and stop; used by the streaming thread only
};
struct TlxFileSinkClass {
  TlxBaseSinkClass parent_class;
};

// An unchecked cast from any pointer, so callers must pass an instance of this type.
TlxFileSink *self(gpointer p) { return static_cast<TlxFileSink *>(p); }

}  // namespace

// Stays outside the unnamed namespace because it defines the tlx_file_sink_get_type that
// core_elements.h declares. It also provides tlx_file_sink_parent_class, used in finalize.
G_DEFINE_TYPE(TlxFileSink, tlx_file_sink, TLX_TYPE_BASE_SINK)

static gboolean file_sink_start(TlxBaseSink *sink) {
  TlxFileSink *fs = self(sink);
  TLX_OBJECT_LOCK(fs);
  // A private copy lets the lock go before the file is opened or an error is posted, and keeps the
  // text valid if the property changes meanwhile.
  gchar *location = g_strdup(fs->location);
  TLX_OBJECT_UNLOCK(fs);
  if (!location || !*location) {
    TLX_ELEMENT_ERROR(sink, RESOURCE, NOT_FOUND, ("No file name specified for writing."), (NULL));
    g_free(location);
    return FALSE;
  }
  // Mode "wb" creates the file or empties an existing one, so each start begins from zero bytes.
  fs->file = fopen(location, "wb");
  if (!fs->file) {
    // Kept at once, since calls made while the error is being built could overwrite errno.
    int saved = errno;
    TLX_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("Could not open file \"%s\" for writing.", location),
                      ("system error: %s", g_strerror(saved)));
  }
  g_free(location);
  return fs->file != nullptr;
}

static gboolean file_sink_stop(TlxBaseSink *sink) {
  TlxFileSink *fs = self(sink);
  gboolean ok = TRUE;
  // fclose writes out what stdio still buffers, so a full disk may show up only here, after every
  // render has succeeded.
  if (fs->file && fclose(fs->file) != 0) {
    TLX_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Error while writing to file."), ("system error: %s", g_strerror(errno)));
    ok = FALSE;
  }
  // Cleared after a failed close too, as the stream may not be used again once fclose has been
  // called.
  fs->file = nullptr;
  return ok;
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
  // Property ids must be above 0 in GObject, which is why kPropZero takes up that number.
  g_object_class_install_property(
      gobject_class, kPropLocation,
      g_param_spec_string("location", "File Location", "Location of the file to write", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_MUTABLE_READY)));
  klass->parent_class.start = file_sink_start;
  klass->parent_class.stop = file_sink_stop;
  klass->parent_class.render = file_sink_render;
  tlx_element_class_set_metadata(TLX_ELEMENT_CLASS(klass), "File Sink", "Sink/File", "Write stream to a file",
                                 "The Telixa developers");
}

static void tlx_file_sink_init(TlxFileSink *sink) { tlx_base_sink_set_sync(&sink->parent, FALSE); }
