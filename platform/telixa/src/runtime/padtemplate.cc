// Pad templates.
#include <tlx/padtemplate.h>

#include <tlx/pad.h>

// Creates objects that describe pads to be made later: a name pattern, direction, presence, caps
// and the GType of the pad. A static template is a plain struct that is turned into such an object
// on request. The creation functions all end in tlx_pad_template_new_with_gtype, which checks the
// arguments and fills the fields directly after construction.
G_DEFINE_TYPE(TlxPadTemplate, tlx_pad_template, TLX_TYPE_OBJECT)

static void tlx_pad_template_finalize(GObject *object) {
  TlxPadTemplate *templ = TLX_PAD_TEMPLATE(object);
  g_free(templ->name_template);
  // Caps are missing when the object was made without the creation functions below.
  if (templ->caps) tlx_caps_unref(templ->caps);
  G_OBJECT_CLASS(tlx_pad_template_parent_class)->finalize(object);
}

static void tlx_pad_template_class_init(TlxPadTemplateClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_pad_template_finalize;
}

// Stays G_TYPE_NONE unless a creation function sets it; tlx_pad_new_from_template then makes a
// plain TlxPad.
static void tlx_pad_template_init(TlxPadTemplate *templ) { templ->pad_type = G_TYPE_NONE; }

G_DEFINE_POINTER_TYPE(TlxStaticPadTemplate, tlx_static_pad_template)

TlxPadTemplate *tlx_pad_template_new_with_gtype(const gchar *name_template, TlxPadDirection direction,
                                                TlxPadPresence presence, TlxCaps *caps, GType pad_type) {
  g_return_val_if_fail(name_template != nullptr && caps != nullptr, nullptr);
  // TLX_PAD_UNKNOWN is refused: a template has to be for one side.
  g_return_val_if_fail(direction == TLX_PAD_SRC || direction == TLX_PAD_SINK, nullptr);
  auto *templ = static_cast<TlxPadTemplate *>(g_object_new(TLX_TYPE_PAD_TEMPLATE, "name", name_template, nullptr));
  templ->name_template = g_strdup(name_template);
  templ->direction = direction;
  templ->presence = presence;
  // The template takes its own reference and the caller keeps the one it had.
  templ->caps = tlx_caps_ref(caps);
  templ->pad_type = pad_type;
  return templ;
}

TlxPadTemplate *tlx_pad_template_new(const gchar *name_template, TlxPadDirection direction, TlxPadPresence presence,
                                     TlxCaps *caps) {
  return tlx_pad_template_new_with_gtype(name_template, direction, presence, caps, TLX_TYPE_PAD);
}

TlxPadTemplate *tlx_pad_template_new_from_static_pad_template_with_gtype(TlxStaticPadTemplate *pad_template,
                                                                         GType pad_type) {
  TlxCaps *caps = tlx_static_caps_get(&pad_template->static_caps);
  // Without caps there is no template, so callers have to expect null.
  if (!caps) return nullptr;
  TlxPadTemplate *templ = tlx_pad_template_new_with_gtype(pad_template->name_template, pad_template->direction,
                                                          pad_template->presence, caps, pad_type);
  // Drops the reference from tlx_static_caps_get; the template holds its own.
  tlx_caps_unref(caps);
  return templ;
}

// Builds a new template on each call; nothing is cached here.
TlxPadTemplate *tlx_static_pad_template_get(TlxStaticPadTemplate *pad_template) {
  return tlx_pad_template_new_from_static_pad_template_with_gtype(pad_template, TLX_TYPE_PAD);
}

// The caller owns the returned reference.
TlxCaps *tlx_pad_template_get_caps(TlxPadTemplate *templ) {
  g_return_val_if_fail(TLX_IS_PAD_TEMPLATE(templ), nullptr);
  return templ->caps ? tlx_caps_ref(templ->caps) : nullptr;
}

TlxCaps *tlx_static_pad_template_get_caps(TlxStaticPadTemplate *templ) {
  g_return_val_if_fail(templ != nullptr, nullptr);
  return tlx_static_caps_get(&templ->static_caps);
}
