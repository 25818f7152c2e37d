// TlxDeviceProviderFactory: the registry's entry for a device provider type,
// with the provider class's metadata. TlxDeviceProvider is the base of
// device providers; it carries the class metadata the factory records.
//
// A provider lists devices of one kind. Probing lists what is there now;
// once started, the provider follows the system and reports each device
// that appears, goes or changes as a device-added, device-removed or
// device-changed message on its bus. A provider that only probes is started
// by listing what the probe finds. A hidden provider's devices are shown
// only to monitors that ask for every device.
#pragma once

#include <tlx/bus.h>
#include <tlx/device.h>
#include <tlx/object.h>
#include <tlx/pluginfeature.h>

G_BEGIN_DECLS

#define TLX_TYPE_DEVICE_PROVIDER (tlx_device_provider_get_type())
#define TLX_DEVICE_PROVIDER_CLASS(k) \
  (G_TYPE_CHECK_CLASS_CAST((k), TLX_TYPE_DEVICE_PROVIDER, TlxDeviceProviderClass))
#define TLX_DEVICE_PROVIDER(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_DEVICE_PROVIDER, TlxDeviceProvider))
#define TLX_IS_DEVICE_PROVIDER(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_DEVICE_PROVIDER))
#define TLX_DEVICE_PROVIDER_GET_CLASS(o) \
  (G_TYPE_INSTANCE_GET_CLASS((o), TLX_TYPE_DEVICE_PROVIDER, TlxDeviceProviderClass))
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
  gpointer priv;
  gpointer _reserved[7];
};

struct _TlxDeviceProviderClass {
  TlxObjectClass parent_class;
  GPtrArray *metadata;  // key, value, ... (owned texts), in the order set
  // The devices there now: a new list of new (or floating) references.
  // The default finds none.
  GList *(*probe)(TlxDeviceProvider *provider);
  // Lists the devices present (tlx_device_provider_device_add) and starts
  // following changes; FALSE when it can't. NULL: the probe's devices are
  // added and nothing is followed.
  gboolean (*start)(TlxDeviceProvider *provider);
  // Stops following changes; NULL for providers without start.
  void (*stop)(TlxDeviceProvider *provider);
  gpointer _reserved[5];
};

GType tlx_device_provider_get_type(void);
void tlx_device_provider_class_set_static_metadata(TlxDeviceProviderClass *klass, const gchar *longname,
                                                   const gchar *classification, const gchar *description,
                                                   const gchar *author);
void tlx_device_provider_class_add_metadata(TlxDeviceProviderClass *klass, const gchar *key, const gchar *value);

TlxBus *tlx_device_provider_get_bus(TlxDeviceProvider *provider);  // new reference
// Started: the devices known to be there; not started: the probe's. A new
// list of new references.
GList *tlx_device_provider_get_devices(TlxDeviceProvider *provider);
// Starts are counted: each start that succeeded needs a stop.
gboolean tlx_device_provider_start(TlxDeviceProvider *provider);
void tlx_device_provider_stop(TlxDeviceProvider *provider);
gboolean tlx_device_provider_is_started(TlxDeviceProvider *provider);
// For providers: a device that appeared (floating references are sunk), one
// that went (it must have been added), and a device that replaces an added
// one. Each posts its message on the provider's bus.
void tlx_device_provider_device_add(TlxDeviceProvider *provider, TlxDevice *device);
void tlx_device_provider_device_remove(TlxDeviceProvider *provider, TlxDevice *device);
void tlx_device_provider_device_changed(TlxDeviceProvider *provider, TlxDevice *changed, TlxDevice *previous);
void tlx_device_provider_set_hidden(TlxDeviceProvider *provider, gboolean hidden);
gboolean tlx_device_provider_is_hidden(TlxDeviceProvider *provider);

GType tlx_device_provider_factory_get_type(void);

// Registers a device provider type (a TlxDeviceProvider subtype) in plugin.
gboolean tlx_device_provider_register(TlxPlugin *plugin, const gchar *name, guint rank, GType type);
// The provider type, 0 while the plug-in is not loaded here.
GType tlx_device_provider_factory_get_device_provider_type(TlxDeviceProviderFactory *factory);
const gchar *tlx_device_provider_factory_get_metadata(TlxDeviceProviderFactory *factory,
                                                      const gchar *key);  // borrowed or NULL
gchar **tlx_device_provider_factory_get_metadata_keys(TlxDeviceProviderFactory *factory);  // new vector
// A new provider of the factory's type (its plug-in is loaded first), or
// NULL when the plug-in does not load.
TlxDeviceProvider *tlx_device_provider_factory_get(TlxDeviceProviderFactory *factory);
TlxDeviceProvider *tlx_device_provider_factory_get_by_name(const gchar *factoryname);
// The factories of at least min_rank, highest rank first (then by name): a
// new list for tlx_plugin_feature_list_free.
GList *tlx_device_provider_factory_list_get_device_providers(guint min_rank);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxDeviceProvider, tlx_object_unref)

G_END_DECLS
