// TlxDeviceProviderFactory: the registry's entry for a device provider type,
// with the provider class's metadata. TlxDeviceProvider is the base of
// device providers; it carries the class metadata the factory records.
#pragma once

#include <tlx/object.h>
#include <tlx/pluginfeature.h>

G_BEGIN_DECLS

#define TLX_TYPE_DEVICE_PROVIDER (tlx_device_provider_get_type())
#define TLX_DEVICE_PROVIDER_CLASS(k) \
  (G_TYPE_CHECK_CLASS_CAST((k), TLX_TYPE_DEVICE_PROVIDER, TlxDeviceProviderClass))
#define TLX_TYPE_DEVICE_PROVIDER_FACTORY (tlx_device_provider_factory_get_type())
#define TLX_DEVICE_PROVIDER_FACTORY(o) \
  (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_DEVICE_PROVIDER_FACTORY, TlxDeviceProviderFactory))
#define TLX_IS_DEVICE_PROVIDER_FACTORY(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_DEVICE_PROVIDER_FACTORY))

typedef struct _TlxDeviceProvider TlxDeviceProvider;
typedef struct _TlxDeviceProviderClass TlxDeviceProviderClass;
typedef struct _TlxDeviceProviderFactory TlxDeviceProviderFactory;
typedef struct _TlxDeviceProviderFactoryClass TlxDeviceProviderFactoryClass;

struct _TlxDeviceProvider {
  TlxObject object;
  gpointer _reserved[8];
};

struct _TlxDeviceProviderClass {
  TlxObjectClass parent_class;
  GPtrArray *metadata;  // key, value, ... (owned texts), in the order set
  gpointer _reserved[8];
};

GType tlx_device_provider_get_type(void);
void tlx_device_provider_class_set_static_metadata(TlxDeviceProviderClass *klass, const gchar *longname,
                                                   const gchar *classification, const gchar *description,
                                                   const gchar *author);
void tlx_device_provider_class_add_metadata(TlxDeviceProviderClass *klass, const gchar *key, const gchar *value);

GType tlx_device_provider_factory_get_type(void);

// Registers a device provider type (a TlxDeviceProvider subtype) in plugin.
gboolean tlx_device_provider_register(TlxPlugin *plugin, const gchar *name, guint rank, GType type);
// The provider type, 0 while the plug-in is not loaded here.
GType tlx_device_provider_factory_get_device_provider_type(TlxDeviceProviderFactory *factory);
const gchar *tlx_device_provider_factory_get_metadata(TlxDeviceProviderFactory *factory,
                                                      const gchar *key);  // borrowed or NULL
gchar **tlx_device_provider_factory_get_metadata_keys(TlxDeviceProviderFactory *factory);  // new vector

G_END_DECLS
