// "passthrough" hands every buffer on unchanged; "capsfilter" does the same
// and restricts the caps that pass to those intersecting its "caps".
#include <tlx/basetransform.h>

#include "core_elements.h"

namespace {

// Two element types on the base transform, the second derived from the first. Neither touches the
// data here: the first only switches the base class to passthrough, and the second adds a caps
// restriction that takes effect in its transform_caps hook. The restriction is the one piece of
// shared state; the property setter swaps it under the object lock, and the hook works on a
// reference of its own.
TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

struct TlxPassThrough {
  TlxBaseTransform parent;
};
struct TlxPassThroughClass {
  TlxBaseTransformClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(TlxPassThrough, tlx_pass_through, TLX_TYPE_BASE_TRANSFORM)

static void tlx_pass_through_class_init(TlxPassThroughClass *klass) {
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Pass-through", "Generic", "Hands buffers on unchanged",
                                 "The Telixa developers");
  // GObject starts a derived class from a copy of its parent's class structure, so the caps filter
  // inherits this setting without repeating it.
  TLX_BASE_TRANSFORM_CLASS(klass)->passthrough_on_same_caps = TRUE;
}

static void tlx_pass_through_init(TlxPassThrough *self) {
  tlx_base_transform_set_passthrough(TLX_BASE_TRANSFORM(self), TRUE);
}

namespace {

enum { kPropZero, kPropCaps };

struct TlxCapsFilter {
  // The parent instance has to stay the first member: the casts between the object, the base
  // transform and this type rely on a shared address.
  TlxPassThrough parent;
  TlxCaps *caps;  // owned; guarded by the object lock
};
struct TlxCapsFilterClass {
  TlxPassThroughClass parent_class;
};

// Returns a new reference that the caller must release. Taking it under the lock keeps the caps
// alive even if the setter replaces them right afterwards.
TlxCaps *filter_caps(TlxCapsFilter *filter) {
  TLX_OBJECT_LOCK(filter);
  TlxCaps *caps = tlx_caps_ref(filter->caps);
  TLX_OBJECT_UNLOCK(filter);
  return caps;
}

// Both sides carry the same caps: those that fit the restriction.
TlxCaps *caps_filter_transform_caps(TlxBaseTransform *trans, TlxPadDirection, TlxCaps *caps, TlxCaps *filter) {
  TlxCaps *restriction = filter_caps(reinterpret_cast<TlxCapsFilter *>(trans));
  TlxCaps *allowed = tlx_caps_intersect_full(caps, restriction, TLX_CAPS_INTERSECT_FIRST);
  tlx_caps_unref(restriction);
  // Without a filter the caller receives this result; otherwise it is narrowed once more. With
  // caps {A, B}, a restriction {B, C} and a filter {B, D}, allowed is {B} and so is the answer.
  if (!filter) return allowed;
  TlxCaps *filtered = tlx_caps_intersect_full(filter, allowed, TLX_CAPS_INTERSECT_FIRST);
  tlx_caps_unref(allowed);
  return filtered;
}

}  // namespace

G_DEFINE_TYPE(TlxCapsFilter, tlx_caps_filter, tlx_pass_through_get_type())

static void tlx_caps_filter_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  auto *filter = reinterpret_cast<TlxCapsFilter *>(object);
  if (prop_id != kPropCaps) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  auto *caps = static_cast<TlxCaps *>(g_value_dup_boxed(value));
  TLX_OBJECT_LOCK(filter);
  TlxCaps *old = filter->caps;
  // NULL lifts the restriction. Storing ANY instead keeps the field non-null, which filter_caps
  // relies on when it takes a reference.
  filter->caps = caps ? caps : tlx_caps_new_any();
  TLX_OBJECT_UNLOCK(filter);
  // The old caps are released after the swap and outside the lock; a negotiation still using them
  // holds its own reference.
  if (old) tlx_caps_unref(old);
  // A new restriction while streaming: the elements upstream (converters)
  // negotiate again before their next buffer.
  tlx_pad_push_event(TLX_BASE_TRANSFORM_SINK_PAD(filter), tlx_event_new_reconfigure());
}

static void tlx_caps_filter_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  auto *filter = reinterpret_cast<TlxCapsFilter *>(object);
  if (prop_id != kPropCaps) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  TLX_OBJECT_LOCK(filter);
  g_value_set_boxed(value, filter->caps);
  TLX_OBJECT_UNLOCK(filter);
}

static void tlx_caps_filter_finalize(GObject *object) {
  auto *filter = reinterpret_cast<TlxCapsFilter *>(object);
  if (filter->caps) tlx_caps_unref(filter->caps);
  G_OBJECT_CLASS(tlx_caps_filter_parent_class)->finalize(object);
}

static void tlx_caps_filter_class_init(TlxCapsFilterClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_caps_filter_set_property;
  gobject_class->get_property = tlx_caps_filter_get_property;
  gobject_class->finalize = tlx_caps_filter_finalize;
  TLX_BASE_TRANSFORM_CLASS(klass)->transform_caps = caps_filter_transform_caps;
  g_object_class_install_property(
      gobject_class, kPropCaps,
      g_param_spec_boxed("caps", "Filter caps", "The caps the data is announced with", TLX_TYPE_CAPS,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  tlx_element_class_set_metadata(TLX_ELEMENT_CLASS(klass), "Caps filter", "Generic",
                                 "Passes data through with the given caps", "The Telixa developers");
}

// Until the property is set, everything passes.
static void tlx_caps_filter_init(TlxCapsFilter *filter) { filter->caps = tlx_caps_new_any(); }
