// TlxElementFactory: the registry's description of an element type (its
// metadata, pad templates, interfaces and URI handling) and the way to create
// elements of it.
#pragma once

#include <tlx/element.h>
#include <tlx/padtemplate.h>
#include <tlx/pluginfeature.h>
#include <tlx/urihandler.h>

G_BEGIN_DECLS

#define TLX_TYPE_ELEMENT_FACTORY (tlx_element_factory_get_type())
#define TLX_ELEMENT_FACTORY(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_ELEMENT_FACTORY, TlxElementFactory))
#define TLX_IS_ELEMENT_FACTORY(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_ELEMENT_FACTORY))
#define TLX_ELEMENT_FACTORY_CAST(o) ((TlxElementFactory *)(o))

typedef struct _TlxElementFactoryClass TlxElementFactoryClass;

GType tlx_element_factory_get_type(void);

// Registers an element type under name in plugin (NULL: no plug-in).
gboolean tlx_element_register(TlxPlugin *plugin, const gchar *name, guint rank, GType type);
// Marks an element type so documentation generators leave it out.
void tlx_element_type_set_skip_documentation(GType type);

TlxElementFactory *tlx_element_factory_find(const gchar *name);  // new reference or NULL
// The element type, 0 while the plug-in is not loaded here.
GType tlx_element_factory_get_element_type(TlxElementFactory *factory);
const gchar *tlx_element_factory_get_metadata(TlxElementFactory *factory, const gchar *key);  // borrowed
gchar **tlx_element_factory_get_metadata_keys(TlxElementFactory *factory);  // new vector, in the order set
gboolean tlx_element_factory_get_skip_documentation(TlxElementFactory *factory);
guint tlx_element_factory_get_num_pad_templates(TlxElementFactory *factory);
// Borrowed list of TlxStaticPadTemplate*, in the class's order.
const GList *tlx_element_factory_get_static_pad_templates(TlxElementFactory *factory);
TlxURIType tlx_element_factory_get_uri_type(TlxElementFactory *factory);
const gchar *const *tlx_element_factory_get_uri_protocols(TlxElementFactory *factory);  // borrowed or NULL
gboolean tlx_element_factory_has_interface(TlxElementFactory *factory, const gchar *interfacename);

// A new floating element, or NULL when the plug-in does not load or the
// type can't be instantiated. name NULL gives a unique default name.
TlxElement *tlx_element_factory_create(TlxElementFactory *factory, const gchar *name);
TlxElement *tlx_element_factory_make(const gchar *factoryname, const gchar *name);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxElementFactory, tlx_object_unref)

G_END_DECLS
