// "filesrc": reads "location" in blocks of "blocksize" bytes.
#include <tlx/basesrc.h>
#include <tlx/value.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core_elements.h"

namespace {

// Turns a file into a stream of buffers, each filled by one read of at most the configured block
// size. The base source calls start to open the file, create for each buffer and stop to close it,
// through the slots set in class_init. Create reports end of stream when a read yields no bytes
// and no error is flagged. The property functions share the location and block size with these
// calls under the object lock.
enum { kPropZero, kPropLocation, kPropBlocksize };

struct TlxFileSrc {
  TlxBaseSrc parent;
  gchar *location;  // guarded by the object lock
  // Also guarded by the object lock. Create reads it anew for each buffer, so a change applies
  // from the next read, while a new location waits for the next start.
  guint blocksize;
  FILE *file;       // open between start and stop; used by the streaming thread only
};
struct TlxFileSrcClass {
  TlxBaseSrcClass parent_class;
};

TlxFileSrc *self(gpointer p) { return static_cast<TlxFileSrc *>(p); }

}  // namespace

G_DEFINE_TYPE(TlxFileSrc, tlx_file_src, TLX_TYPE_BASE_SRC)

static gboolean file_src_start(TlxBaseSrc *src) {
  TlxFileSrc *fs = self(src);
  TLX_OBJECT_LOCK(fs);
  // Copied so that the lock is not held while the file is opened or an error is posted.
  gchar *location = g_strdup(fs->location);
  TLX_OBJECT_UNLOCK(fs);
  if (!location || !*location) {
    TLX_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("No file name specified for reading."), (NULL));
    g_free(location);
    return FALSE;
  }
  fs->file = fopen(location, "rb");
  if (!fs->file) {
    int saved = errno;
    TLX_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("Could not open file \"%s\" for reading.", location),
                      ("system error: %s", g_strerror(saved)));
  }
  // Freed only after the error branch, whose message still uses it; a failed open passes through
  // here too and returns FALSE below.
  g_free(location);
  return fs->file != nullptr;
}

static gboolean file_src_stop(TlxBaseSrc *src) {
  TlxFileSrc *fs = self(src);
  // Start may have failed and left no file to close. The stream is read-only, so closing has no
  // pending writes that could fail.
  if (fs->file) fclose(fs->file);
  fs->file = nullptr;
  return TRUE;
}

static TlxFlowReturn file_src_create(TlxBaseSrc *src, guint64, TlxBuffer **buffer) {
  TlxFileSrc *fs = self(src);
  TLX_OBJECT_LOCK(fs);
  guint blocksize = fs->blocksize;
  TLX_OBJECT_UNLOCK(fs);
  // g_malloc aborts the program when memory runs out, so the result needs no NULL check. A very
  // large block size asks for that much memory for each buffer, even near the end of the file.
  auto *data = static_cast<guint8 *>(g_malloc(blocksize));
  // A short read is normal at the end. With 4096-byte blocks a 10000-byte file gives 4096, 4096
  // and 1808 bytes, then 0. The buffer is made with n rather than blocksize, so the unfilled tail
  // is not passed on.
  size_t n = fread(data, 1, blocksize, fs->file);
  // Only an empty read is checked for an error; one that got some bytes before failing still
  // delivers them. Data is freed on this path alone, since otherwise the buffer wraps it.
  if (n == 0) {
    g_free(data);
    if (ferror(fs->file)) {
      TLX_ELEMENT_ERROR(src, RESOURCE, READ, ("Could not read from resource."), ("system error: %s", g_strerror(errno)));
      return TLX_FLOW_ERROR;
    }
    return TLX_FLOW_EOS;
  }
  *buffer = tlx_buffer_new_wrapped(data, n);
  return TLX_FLOW_OK;
}

static void tlx_file_src_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxFileSrc *fs = self(object);
  TLX_OBJECT_LOCK(fs);
  // One lock covers both properties, so replacing the location can't overlap with the copy made in
  // start.
  switch (prop_id) {
    case kPropLocation:
      g_free(fs->location);
      fs->location = g_value_dup_string(value);
      break;
    case kPropBlocksize: fs->blocksize = g_value_get_uint(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(fs);
}

static void tlx_file_src_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxFileSrc *fs = self(object);
  TLX_OBJECT_LOCK(fs);
  switch (prop_id) {
    case kPropLocation: g_value_set_string(value, fs->location); break;
    case kPropBlocksize: g_value_set_uint(value, fs->blocksize); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(fs);
}

static void tlx_file_src_finalize(GObject *object) {
  g_free(self(object)->location);
  G_OBJECT_CLASS(tlx_file_src_parent_class)->finalize(object);
}

static void tlx_file_src_class_init(TlxFileSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_file_src_set_property;
  gobject_class->get_property = tlx_file_src_get_property;
  gobject_class->finalize = tlx_file_src_finalize;
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_MUTABLE_READY);
  g_object_class_install_property(gobject_class, kPropLocation,
                                  g_param_spec_string("location", "File Location", "Location of the file to read",
                                                      nullptr, flags));
  // The minimum of 1 matters: a zero block would make fread return 0, which create takes for the
  // end of the file.
  g_object_class_install_property(gobject_class, kPropBlocksize,
                                  g_param_spec_uint("blocksize", "Block size", "Size in bytes to read per buffer", 1,
                                                    G_MAXUINT, 4096, flags));
  klass->parent_class.start = file_src_start;
  klass->parent_class.stop = file_src_stop;
  klass->parent_class.create = file_src_create;
  tlx_element_class_set_metadata(TLX_ELEMENT_CLASS(klass), "File Source", "Source/File", "Read from a file",
                                 "The Telixa developers");
}

// GObject does not apply a property's default by itself without a construct flag, so this has to
// match the 4096 given in class_init. The location stays NULL from the zeroed instance, and start
// refuses to run until it is set.
static void tlx_file_src_init(TlxFileSrc *fs) { fs->blocksize = 4096; }
