// "testsrc": buffers of "size" bytes, each filled with its number's low byte.
#include <tlx/basesrc.h>

#include "core_elements.h"

namespace {

enum { kPropZero, kPropSize };

struct TlxTestSrc {
  TlxBaseSrc parent;
  guint size;  // bytes per buffer; set before PAUSED
};
struct TlxTestSrcClass {
  TlxBaseSrcClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(TlxTestSrc, tlx_test_src, TLX_TYPE_BASE_SRC)

static TlxFlowReturn test_src_create(TlxBaseSrc *src, guint64 offset, TlxBuffer **buffer) {
  guint size;
  g_object_get(src, "size", &size, nullptr);
  *buffer = tlx_buffer_new_allocate(size);
  TlxMapInfo map;
  tlx_buffer_map(*buffer, &map, TLX_MAP_WRITE);
  memset(map.data, static_cast<int>(offset & 0xff), map.size);
  tlx_buffer_unmap(*buffer, &map);
  return TLX_FLOW_OK;
}

static void tlx_test_src_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  auto *src = reinterpret_cast<TlxTestSrc *>(object);
  if (prop_id != kPropSize) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  TLX_OBJECT_LOCK(src);
  src->size = g_value_get_uint(value);
  TLX_OBJECT_UNLOCK(src);
}

static void tlx_test_src_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  auto *src = reinterpret_cast<TlxTestSrc *>(object);
  if (prop_id != kPropSize) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  TLX_OBJECT_LOCK(src);
  g_value_set_uint(value, src->size);
  TLX_OBJECT_UNLOCK(src);
}

static void tlx_test_src_class_init(TlxTestSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_test_src_set_property;
  gobject_class->get_property = tlx_test_src_get_property;
  g_object_class_install_property(
      gobject_class, kPropSize,
      g_param_spec_uint("size", "Size", "Bytes in each buffer", 0, 64 * 1024 * 1024, 4096,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  klass->parent_class.create = test_src_create;
  tlx_element_class_set_metadata(TLX_ELEMENT_CLASS(klass), "Test source", "Source", "Produces numbered buffers",
                                 "The Telixa developers");
}

static void tlx_test_src_init(TlxTestSrc *src) { src->size = 4096; }
