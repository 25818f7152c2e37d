// "testsrc": buffers of "size" bytes, each filled with its number's low byte,
// after the "tags" it was given, if any.
#include <tlx/basesrc.h>
#include <tlx/event.h>
#include <tlx/taglist.h>

#include "core_elements.h"

namespace {

// Produces buffers on demand: the base source calls the create hook with an offset, which serves
// here as the buffer's number and determines its contents. Both properties may change between
// calls. The size is read atomically for each buffer, while the tags are copied under the object
// lock and sent only at offset zero.
enum { kPropZero, kPropSize, kPropTags };

struct TlxTestSrc {
  TlxBaseSrc parent;
  guint size;        // bytes per buffer; atomic
  TlxTagList *tags;  // owned or NULL; guarded by the object lock
};
struct TlxTestSrcClass {
  TlxBaseSrcClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(TlxTestSrc, tlx_test_src, TLX_TYPE_BASE_SRC)

static TlxFlowReturn test_src_create(TlxBaseSrc *src, guint64 offset, TlxBuffer **buffer) {
  auto *self = reinterpret_cast<TlxTestSrc *>(src);
  // The size is read on every buffer: an atomic, not the object lock.
  guint size = static_cast<guint>(g_atomic_int_get(&self->size));
  // Pushing the tags before the buffer is returned puts them ahead of it downstream. Tags set
  // later wait until offset zero comes round again.
  if (offset == 0) {
    TLX_OBJECT_LOCK(self);
    // The event gets a copy, so the setter can release the original meanwhile. The push comes
    // after the unlock because it can run code of other elements.
    TlxTagList *tags = self->tags ? tlx_tag_list_copy(self->tags) : nullptr;
    TLX_OBJECT_UNLOCK(self);
    if (tags) tlx_pad_push_event(src->srcpad, tlx_event_new_tag(tags));
  }
  *buffer = tlx_buffer_new_allocate(size);
  TlxMapInfo map;
  tlx_buffer_map(*buffer, &map, TLX_MAP_WRITE);
  // Buffer 258 is filled with 2, as 258 & 0xff is 2; the pattern repeats every 256 buffers.
  memset(map.data, static_cast<int>(offset & 0xff), map.size);
  tlx_buffer_unmap(*buffer, &map);
  return TLX_FLOW_OK;
}

static void tlx_test_src_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  auto *src = reinterpret_cast<TlxTestSrc *>(object);
  TLX_OBJECT_LOCK(src);
  switch (prop_id) {
    // Atomic even under the lock, because test_src_create reads the size without taking it.
    case kPropSize: g_atomic_int_set(&src->size, g_value_get_uint(value)); break;
    case kPropTags:
      if (src->tags) tlx_tag_list_unref(src->tags);
      // The value's list is duplicated, so the element owns its reference; a NULL value clears the
      // tags.
      src->tags = static_cast<TlxTagList *>(g_value_dup_boxed(value));
      break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(src);
}

static void tlx_test_src_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  auto *src = reinterpret_cast<TlxTestSrc *>(object);
  TLX_OBJECT_LOCK(src);
  switch (prop_id) {
    case kPropSize: g_value_set_uint(value, static_cast<guint>(g_atomic_int_get(&src->size))); break;
    case kPropTags: g_value_set_boxed(value, src->tags); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(src);
}

static void tlx_test_src_finalize(GObject *object) {
  auto *src = reinterpret_cast<TlxTestSrc *>(object);
  if (src->tags) tlx_tag_list_unref(src->tags);
  G_OBJECT_CLASS(tlx_test_src_parent_class)->finalize(object);
}

static void tlx_test_src_class_init(TlxTestSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_test_src_set_property;
  gobject_class->get_property = tlx_test_src_get_property;
  gobject_class->finalize = tlx_test_src_finalize;
  g_object_class_install_property(
      gobject_class, kPropTags,
      g_param_spec_boxed("tags", "Tags", "Tags sent before the first buffer", TLX_TYPE_TAG_LIST,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  // The upper bound of 67108864 fits a signed int, so the casts around the atomic calls lose
  // nothing.
  g_object_class_install_property(
      gobject_class, kPropSize,
      g_param_spec_uint("size", "Size", "Bytes in each buffer", 0, 64 * 1024 * 1024, 4096,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  klass->parent_class.create = test_src_create;
  tlx_element_class_set_metadata(TLX_ELEMENT_CLASS(klass), "Test source", "Source", "Produces numbered buffers",
                                 "The Telixa developers");
}

// GObject does not apply a property's declared default to the field by itself, so this must match
// the 4096 in class_init. The tags start as NULL because instances are zero-filled.
static void tlx_test_src_init(TlxTestSrc *src) { src->size = 4096; }
