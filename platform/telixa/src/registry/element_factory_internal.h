// The fields of an element factory, which the cache and the loader read and
// fill.
#pragma once

#include <tlx/elementfactory.h>

G_BEGIN_DECLS

// A loaded plug-in updates a described factory as _tlx_retire says: parts
// that change are swapped, and the old ones kept in retired.
struct _TlxElementFactory {
  TlxPluginFeature feature;
  GType type;                  // 0 until the plug-in is loaded here
  GPtrArray *metadata;         // key, value, key, value, ... (owned texts), in the order set
  GList *staticpadtemplates;   // TlxStaticPadTemplate* with owned texts, in the class's order
  guint numpadtemplates;
  TlxURIType uri_type;
  gchar **uri_protocols;       // NULL when the element handles no URI
  gchar **interfaces;          // type names of the interfaces the element implements
  gboolean skip_documentation;
  GPtrArray *retired;          // parts a plug-in load replaced, kept for readers until the factory goes
  gboolean unshared;           // made by this load, in no registry yet: replaced parts are freed at once
};

struct _TlxElementFactoryClass {
  TlxPluginFeatureClass parent_class;
};

// A factory as the cache or a worker described it, not loaded here.
TlxElementFactory *_tlx_element_factory_new_described(const gchar *name, guint rank);
void _tlx_element_factory_add_metadata(TlxElementFactory *factory, const gchar *key, const gchar *value);
void _tlx_element_factory_add_static_pad_template(TlxElementFactory *factory, const gchar *name_template,
                                                  TlxPadDirection direction, TlxPadPresence presence,
                                                  const gchar *caps);

G_END_DECLS
