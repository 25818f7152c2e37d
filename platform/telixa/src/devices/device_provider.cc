// TlxDeviceProvider: the devices a provider knows, its bus, and counted
// starts and stops.
#include <tlx/deviceproviderfactory.h>

#include <tlx/message.h>

namespace {

struct ProviderPrivate {
  TlxBus *bus;
  GList *devices;  // TlxDevice*, owned, in the order added; guarded by the object lock
  guint starts;    // successful starts not yet stopped; guarded by start_lock
  // Recursive: a start posts its devices, and a handler of those messages
  // may ask the provider for its devices on the same thread.
  GRecMutex start_lock;
  gboolean hidden;
};

gpointer parent_class = nullptr;
gint private_offset = 0;

ProviderPrivate *priv(TlxDeviceProvider *provider) {
  return static_cast<ProviderPrivate *>(G_STRUCT_MEMBER_P(provider, private_offset));
}

GList *default_probe(TlxDeviceProvider * /*provider*/) { return nullptr; }

// Every class gets its own copy of the inherited metadata, so that a
// subclass setting its own never changes its parent's.
void provider_base_init(gpointer g_class) {
  auto *klass = static_cast<TlxDeviceProviderClass *>(g_class);
  GPtrArray *inherited = klass->metadata;
  klass->metadata = g_ptr_array_new_with_free_func(g_free);  // lives as long as the class
  if (inherited == nullptr) return;
  for (guint i = 0; i < inherited->len; ++i) {
    g_ptr_array_add(klass->metadata, g_strdup(static_cast<const gchar *>(g_ptr_array_index(inherited, i))));
  }
}

void provider_dispose(GObject *object) {
  auto *provider = TLX_DEVICE_PROVIDER(object);
  ProviderPrivate *p = priv(provider);
  g_list_free_full(g_steal_pointer(&p->devices), tlx_object_unref);
  G_OBJECT_CLASS(parent_class)->dispose(object);
}

void provider_finalize(GObject *object) {
  ProviderPrivate *p = priv(TLX_DEVICE_PROVIDER(object));
  tlx_object_unref(p->bus);
  g_rec_mutex_clear(&p->start_lock);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

void provider_class_init(gpointer g_class, gpointer /*class_data*/) {
  parent_class = g_type_class_peek_parent(g_class);
  g_type_class_adjust_private_offset(g_class, &private_offset);
  auto *klass = static_cast<TlxDeviceProviderClass *>(g_class);
  G_OBJECT_CLASS(klass)->dispose = provider_dispose;
  G_OBJECT_CLASS(klass)->finalize = provider_finalize;
  klass->probe = default_probe;
}

void provider_init(GTypeInstance *instance, gpointer /*g_class*/) {
  auto *provider = reinterpret_cast<TlxDeviceProvider *>(instance);
  provider->priv = priv(provider);
  ProviderPrivate *p = priv(provider);
  p->bus = tlx_bus_new();  // not floating
  g_rec_mutex_init(&p->start_lock);
}

void post(TlxDeviceProvider *provider, TlxMessage *message) {
  tlx_bus_post(priv(provider)->bus, message);
}

// The probe's devices as full references (a probe may hand out floating ones).
GList *probe(TlxDeviceProvider *provider) {
  GList *found = TLX_DEVICE_PROVIDER_GET_CLASS(provider)->probe(provider);
  for (GList *l = found; l != nullptr; l = l->next) {
    if (g_object_is_floating(l->data)) g_object_ref_sink(l->data);  // the floating reference becomes ours
  }
  return found;
}

// Adds the devices a probe finds, for providers that do not follow changes.
void add_probed_devices(TlxDeviceProvider *provider) {
  GList *found = probe(provider);
  for (GList *l = found; l != nullptr; l = l->next) {
    tlx_device_provider_device_add(provider, TLX_DEVICE(l->data));
  }
  g_list_free_full(found, tlx_object_unref);
}

gpointer ref_device(gconstpointer device, gpointer /*data*/) { return tlx_object_ref(const_cast<gpointer>(device)); }

void forget_devices(TlxDeviceProvider *provider) {
  TLX_OBJECT_LOCK(provider);
  GList *devices = g_steal_pointer(&priv(provider)->devices);
  TLX_OBJECT_UNLOCK(provider);
  g_list_free_full(devices, tlx_object_unref);
}

}  // namespace

GType tlx_device_provider_get_type(void) {
  static gsize id = 0;
  if (g_once_init_enter(&id)) {
    const GTypeInfo info = {
        sizeof(TlxDeviceProviderClass), provider_base_init, nullptr, provider_class_init, nullptr, nullptr,
        sizeof(TlxDeviceProvider),      0,                  provider_init, nullptr,
    };
    GType type = g_type_register_static(TLX_TYPE_OBJECT, g_intern_static_string("TlxDeviceProvider"), &info,
                                        G_TYPE_FLAG_ABSTRACT);
    private_offset = g_type_add_instance_private(type, sizeof(ProviderPrivate));
    g_once_init_leave(&id, type);
  }
  return id;
}

TlxBus *tlx_device_provider_get_bus(TlxDeviceProvider *provider) {
  g_return_val_if_fail(TLX_IS_DEVICE_PROVIDER(provider), nullptr);
  return TLX_BUS(tlx_object_ref(priv(provider)->bus));
}

GList *tlx_device_provider_get_devices(TlxDeviceProvider *provider) {
  g_return_val_if_fail(TLX_IS_DEVICE_PROVIDER(provider), nullptr);
  if (!tlx_device_provider_is_started(provider)) {
    return probe(provider);
  }
  TLX_OBJECT_LOCK(provider);
  GList *copy = g_list_copy_deep(priv(provider)->devices, ref_device, nullptr);
  TLX_OBJECT_UNLOCK(provider);
  return copy;
}

gboolean tlx_device_provider_start(TlxDeviceProvider *provider) {
  g_return_val_if_fail(TLX_IS_DEVICE_PROVIDER(provider), FALSE);
  ProviderPrivate *p = priv(provider);
  g_rec_mutex_lock(&p->start_lock);
  gboolean started = TRUE;
  if (p->starts == 0) {
    TlxDeviceProviderClass *klass = TLX_DEVICE_PROVIDER_GET_CLASS(provider);
    if (klass->start != nullptr) {
      started = klass->start(provider);
    } else {
      add_probed_devices(provider);
    }
  }
  if (started) ++p->starts;
  g_rec_mutex_unlock(&p->start_lock);
  if (!started) forget_devices(provider);  // a failed start may have listed some
  return started;
}

void tlx_device_provider_stop(TlxDeviceProvider *provider) {
  g_return_if_fail(TLX_IS_DEVICE_PROVIDER(provider));
  ProviderPrivate *p = priv(provider);
  g_rec_mutex_lock(&p->start_lock);
  const bool last = p->starts == 1;
  if (p->starts > 0) --p->starts;
  if (last) {
    TlxDeviceProviderClass *klass = TLX_DEVICE_PROVIDER_GET_CLASS(provider);
    if (klass->stop != nullptr) klass->stop(provider);
  }
  g_rec_mutex_unlock(&p->start_lock);
  if (last) forget_devices(provider);
}

gboolean tlx_device_provider_is_started(TlxDeviceProvider *provider) {
  g_return_val_if_fail(TLX_IS_DEVICE_PROVIDER(provider), FALSE);
  g_rec_mutex_lock(&priv(provider)->start_lock);
  const gboolean started = priv(provider)->starts > 0;
  g_rec_mutex_unlock(&priv(provider)->start_lock);
  return started;
}

void tlx_device_provider_device_add(TlxDeviceProvider *provider, TlxDevice *device) {
  g_return_if_fail(TLX_IS_DEVICE_PROVIDER(provider));
  g_return_if_fail(TLX_IS_DEVICE(device));
  tlx_object_ref_sink(device);
  TLX_OBJECT_LOCK(provider);
  priv(provider)->devices = g_list_append(priv(provider)->devices, device);
  TLX_OBJECT_UNLOCK(provider);
  post(provider, tlx_message_new_device_added(TLX_OBJECT(provider), device));
}

void tlx_device_provider_device_remove(TlxDeviceProvider *provider, TlxDevice *device) {
  g_return_if_fail(TLX_IS_DEVICE_PROVIDER(provider));
  g_return_if_fail(TLX_IS_DEVICE(device));
  TLX_OBJECT_LOCK(provider);
  GList *link = g_list_find(priv(provider)->devices, device);
  if (link != nullptr) priv(provider)->devices = g_list_delete_link(priv(provider)->devices, link);
  TLX_OBJECT_UNLOCK(provider);
  g_return_if_fail(link != nullptr);
  post(provider, tlx_message_new_device_removed(TLX_OBJECT(provider), device));
  tlx_object_unref(device);  // the list's reference
}

void tlx_device_provider_device_changed(TlxDeviceProvider *provider, TlxDevice *changed, TlxDevice *previous) {
  g_return_if_fail(TLX_IS_DEVICE_PROVIDER(provider));
  g_return_if_fail(TLX_IS_DEVICE(changed) && TLX_IS_DEVICE(previous));
  tlx_object_ref_sink(changed);
  TLX_OBJECT_LOCK(provider);
  GList *link = g_list_find(priv(provider)->devices, previous);
  if (link != nullptr) link->data = changed;
  TLX_OBJECT_UNLOCK(provider);
  if (link == nullptr) tlx_object_unref(changed);
  g_return_if_fail(link != nullptr);
  post(provider, tlx_message_new_device_changed(TLX_OBJECT(provider), changed, previous));
  tlx_object_unref(previous);  // the list's reference
}

void tlx_device_provider_set_hidden(TlxDeviceProvider *provider, gboolean hidden) {
  g_return_if_fail(TLX_IS_DEVICE_PROVIDER(provider));
  TLX_OBJECT_LOCK(provider);
  priv(provider)->hidden = hidden;
  TLX_OBJECT_UNLOCK(provider);
}

gboolean tlx_device_provider_is_hidden(TlxDeviceProvider *provider) {
  g_return_val_if_fail(TLX_IS_DEVICE_PROVIDER(provider), FALSE);
  TLX_OBJECT_LOCK(provider);
  const gboolean hidden = priv(provider)->hidden;
  TLX_OBJECT_UNLOCK(provider);
  return hidden;
}
