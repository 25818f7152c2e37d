// "filesrc": reads "location" in blocks of "blocksize" bytes. A regular
// file is read at any byte offset and seeks in bytes in either direction,
// so that the readers above it seek in time; a FIFO or a device streams
// (see file_reading.h).
#include <tlx/pad.h>

#include "core_elements.h"
#include "file_reading.h"

namespace {

constexpr guint kDefaultBlocksize = 4096;

struct TlxFileSrc {
  TlxElement parent;
  FileReading reading;
};
struct TlxFileSrcClass {
  TlxElementClass parent_class;
};

TlxFileSrc *self(gpointer p) { return static_cast<TlxFileSrc *>(p); }

}  // namespace

G_DEFINE_TYPE(TlxFileSrc, tlx_file_src, TLX_TYPE_ELEMENT)

static TlxStateChangeReturn file_src_change_state(TlxElement *element, TlxStateChange transition) {
  return file_reading_change_state(&self(element)->reading, TLX_ELEMENT_CLASS(tlx_file_src_parent_class), transition);
}

static void tlx_file_src_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  if (!file_reading_set_property(&self(object)->reading, prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

static void tlx_file_src_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  if (!file_reading_get_property(&self(object)->reading, prop_id, value))
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

static void tlx_file_src_finalize(GObject *object) {
  file_reading_finalize(&self(object)->reading);
  G_OBJECT_CLASS(tlx_file_src_parent_class)->finalize(object);
}

static void tlx_file_src_class_init(TlxFileSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_file_src_set_property;
  gobject_class->get_property = tlx_file_src_get_property;
  gobject_class->finalize = tlx_file_src_finalize;
  file_reading_install_location(gobject_class);
  file_reading_install_block_sizes(gobject_class, kDefaultBlocksize);
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = file_src_change_state;
  file_reading_add_pad_template(element_class);
  tlx_element_class_set_metadata(element_class, "File Source", "Source/File", "Read from a file",
                                 "The Telixa developers");
}

static void tlx_file_src_init(TlxFileSrc *fs) {
  file_reading_init(&fs->reading, TLX_ELEMENT(fs), kDefaultBlocksize);
}
