// The class side of elements: metadata and pad templates, inherited from
// the parent class and extended in each class_init.
#include <tlx/element.h>

#include <tlx/structure.h>

#include "runtime/element_internal.h"

namespace {

// Creates the structure on first use, so callers need not check for NULL.
TlxStructure *metadata(TlxElementClass *klass) {
  if (!klass->metadata) klass->metadata = tlx_structure_new_empty("metadata");
  return static_cast<TlxStructure *>(klass->metadata);
}

void set_metadata_value(TlxElementClass *klass, const gchar *key, const gchar *value) {
  tlx_structure_set(metadata(klass), key, G_TYPE_STRING, value, nullptr);
}

}  // namespace

// Each class starts with a copy of its parent's metadata and templates.
void _tlx_element_base_class_init(gpointer g_class) {
  auto *klass = static_cast<TlxElementClass *>(g_class);
  // GLib fills a new class struct with the bytes of its parent's, so at this point the pointer is
  // still the parent's. Without a copy, metadata set by a subclass would show up in the parent.
  klass->metadata = klass->metadata ? tlx_structure_copy(static_cast<TlxStructure *>(klass->metadata))
                                    : tlx_structure_new_empty("metadata");
  GList *copy = nullptr;
  // The list gets nodes of its own as well as references, because replacing a template later
  // writes into a node. The count needs no update: it was copied with the struct and still fits,
  // so a class inheriting two templates starts at 2.
  for (GList *l = klass->padtemplates; l; l = l->next) copy = g_list_append(copy, tlx_object_ref(l->data));
  klass->padtemplates = copy;
  // A factory belongs to one class, so the parent's pointer must not be inherited.
  klass->elementfactory = nullptr;
}

void tlx_element_class_set_metadata(TlxElementClass *klass, const gchar *longname, const gchar *classification,
                                    const gchar *description, const gchar *author) {
  g_return_if_fail(TLX_IS_ELEMENT_CLASS(klass));
  set_metadata_value(klass, TLX_ELEMENT_METADATA_LONGNAME, longname);
  set_metadata_value(klass, TLX_ELEMENT_METADATA_KLASS, classification);
  set_metadata_value(klass, TLX_ELEMENT_METADATA_DESCRIPTION, description);
  set_metadata_value(klass, TLX_ELEMENT_METADATA_AUTHOR, author);
}

// Handled exactly like the plain variant; the strings get no special treatment for being static.
void tlx_element_class_set_static_metadata(TlxElementClass *klass, const gchar *longname,
                                           const gchar *classification, const gchar *description,
                                           const gchar *author) {
  tlx_element_class_set_metadata(klass, longname, classification, description, author);
}

void tlx_element_class_add_metadata(TlxElementClass *klass, const gchar *key, const gchar *value) {
  g_return_if_fail(TLX_IS_ELEMENT_CLASS(klass) && key != nullptr && value != nullptr);
  set_metadata_value(klass, key, value);
}

void tlx_element_class_add_static_metadata(TlxElementClass *klass, const gchar *key, const gchar *value) {
  tlx_element_class_add_metadata(klass, key, value);
}

// Finds inherited values too, since each class starts from its parent's metadata. The string
// belongs to the class and must not be freed.
const gchar *tlx_element_class_get_metadata(TlxElementClass *klass, const gchar *key) {
  g_return_val_if_fail(TLX_IS_ELEMENT_CLASS(klass) && key != nullptr, nullptr);
  return tlx_structure_get_string(metadata(klass), key);
}

gchar **_tlx_element_class_get_metadata_keys(TlxElementClass *klass) {
  TlxStructure *s = metadata(klass);
  gint n = tlx_structure_n_fields(s);
  // The additional zeroed slot ends the array with NULL: four fields give five slots. The keys are
  // copies, so the caller can free everything with g_strfreev.
  gchar **keys = g_new0(gchar *, n + 1);
  for (gint i = 0; i < n; ++i) keys[i] = g_strdup(tlx_structure_nth_field_name(s, i));
  return keys;
}

// Takes over a floating reference. A template with a known name replaces the old one in place,
// which lets a subclass override an inherited template while the order and numpadtemplates stay as
// they were.
void tlx_element_class_add_pad_template(TlxElementClass *klass, TlxPadTemplate *templ) {
  g_return_if_fail(TLX_IS_ELEMENT_CLASS(klass) && TLX_IS_PAD_TEMPLATE(templ));
  tlx_object_ref_sink(templ);
  for (GList *l = klass->padtemplates; l; l = l->next) {
    auto *old = static_cast<TlxPadTemplate *>(l->data);
    if (g_strcmp0(old->name_template, templ->name_template) == 0) {
      // Gives up just this class's reference; the parent class holds its own on an inherited
      // template.
      tlx_object_unref(old);
      l->data = templ;
      // The cookie changes on replacement as well as on append, so code that remembers it can tell
      // that the list is different.
      ++klass->pad_templ_cookie;
      return;
    }
  }
  klass->padtemplates = g_list_append(klass->padtemplates, templ);
  ++klass->numpadtemplates;
  ++klass->pad_templ_cookie;
}

void tlx_element_class_add_static_pad_template(TlxElementClass *klass, TlxStaticPadTemplate *static_templ) {
  tlx_element_class_add_pad_template(klass, tlx_static_pad_template_get(static_templ));
}

void tlx_element_class_add_static_pad_template_with_gtype(TlxElementClass *klass,
                                                          TlxStaticPadTemplate *static_templ, GType pad_type) {
  tlx_element_class_add_pad_template(klass,
                                     tlx_pad_template_new_from_static_pad_template_with_gtype(static_templ, pad_type));
}

// Compares the template text itself, so "sink_%u" is found under that name and not under "sink_3".
// The result is borrowed from the class.
TlxPadTemplate *tlx_element_class_get_pad_template(TlxElementClass *klass, const gchar *name) {
  g_return_val_if_fail(TLX_IS_ELEMENT_CLASS(klass) && name != nullptr, nullptr);
  for (GList *l = klass->padtemplates; l; l = l->next) {
    auto *templ = static_cast<TlxPadTemplate *>(l->data);
    if (strcmp(templ->name_template, name) == 0) return templ;
  }
  return nullptr;
}

// This is the class's own list, not a copy: callers must not change or free it, or release its
// templates.
GList *tlx_element_class_get_pad_template_list(TlxElementClass *klass) {
  g_return_val_if_fail(TLX_IS_ELEMENT_CLASS(klass), nullptr);
  return klass->padtemplates;
}
