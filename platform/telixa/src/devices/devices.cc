// TlxDevices: starts the registry's device providers and hands on the
// device messages of their buses that pass the filters.
#include <tlx/devices.h>

#include <tlx/deviceproviderfactory.h>
#include <tlx/message.h>

namespace {

struct Filter {
  guint id;
  gchar **classes;  // the class words; an empty vector asks for no class
  TlxCaps *caps;    // owned or NULL (any caps)
};

void free_filter(gpointer data) {
  auto *filter = static_cast<Filter *>(data);
  g_strfreev(filter->classes);
  if (filter->caps != nullptr) tlx_caps_unref(filter->caps);
  g_free(filter);
}

}  // namespace

struct TlxDevicesPrivate {
  TlxBus *bus;
  GPtrArray *filters;    // Filter*, owned; guarded by the object lock
  GPtrArray *providers;  // TlxDeviceProvider* that run, owned; NULL while stopped
  guint last_filter_id;
  gboolean show_all;
};

G_DEFINE_TYPE_WITH_PRIVATE(TlxDevices, tlx_devices, TLX_TYPE_OBJECT)

namespace {

TlxDevicesPrivate *priv(TlxDevices *monitor) {
  return static_cast<TlxDevicesPrivate *>(tlx_devices_get_instance_private(monitor));
}

bool filter_passes(const Filter *filter, TlxDevice *device) {
  if (!tlx_device_has_classesv(device, filter->classes)) return false;
  if (filter->caps == nullptr) return true;
  g_autoptr(TlxCaps) caps = tlx_device_get_caps(device);
  return caps != nullptr && tlx_caps_can_intersect(filter->caps, caps);
}

// Whether the device passes some filter; with no filters every device does.
bool passes_filters(TlxDevices *monitor, TlxDevice *device) {
  TLX_OBJECT_LOCK(monitor);
  GPtrArray *filters = priv(monitor)->filters;
  bool passes = filters->len == 0;
  for (guint i = 0; i < filters->len && !passes; ++i) {
    passes = filter_passes(static_cast<Filter *>(g_ptr_array_index(filters, i)), device);
  }
  TLX_OBJECT_UNLOCK(monitor);
  return passes;
}

void post(TlxDevices *monitor, TlxMessage *message) { tlx_bus_post(priv(monitor)->bus, message); }

// A changed device that passes the filters only before or only after the
// change is, to this monitor's users, one that went or one that came.
void forward_changed(TlxDevices *monitor, TlxMessage *message) {
  TlxDevice *device = nullptr;
  TlxDevice *previous = nullptr;
  tlx_message_parse_device_changed(message, &device, &previous);
  const bool now = passes_filters(monitor, device);
  const bool before = passes_filters(monitor, previous);
  if (now && before) {
    post(monitor, tlx_message_ref(message));
  } else if (now) {
    post(monitor, tlx_message_new_device_added(TLX_MESSAGE_SRC(message), device));
  } else if (before) {
    post(monitor, tlx_message_new_device_removed(TLX_MESSAGE_SRC(message), previous));
  }
  tlx_object_unref(device);
  tlx_object_unref(previous);
}

// Runs on the thread that posts on a provider's bus; the provider's bus
// keeps nothing.
TlxBusSyncReply forward_device_message(TlxBus * /*bus*/, TlxMessage *message, gpointer data) {
  auto *monitor = TLX_DEVICES(data);
  TlxDevice *device = nullptr;
  switch (TLX_MESSAGE_TYPE(message)) {
    case TLX_MESSAGE_DEVICE_ADDED:
      tlx_message_parse_device_added(message, &device);
      break;
    case TLX_MESSAGE_DEVICE_REMOVED:
      tlx_message_parse_device_removed(message, &device);
      break;
    case TLX_MESSAGE_DEVICE_CHANGED:
      forward_changed(monitor, message);
      return TLX_BUS_DROP;
    default:
      return TLX_BUS_DROP;
  }
  if (device != nullptr && passes_filters(monitor, device)) post(monitor, tlx_message_ref(message));
  if (device != nullptr) tlx_object_unref(device);
  return TLX_BUS_DROP;
}

void listen_to(TlxDevices *monitor, TlxDeviceProvider *provider) {
  g_autoptr(TlxBus) bus = tlx_device_provider_get_bus(provider);
  tlx_bus_set_sync_handler(bus, forward_device_message, monitor, nullptr);
}

void stop_listening(TlxDeviceProvider *provider) {
  g_autoptr(TlxBus) bus = tlx_device_provider_get_bus(provider);
  tlx_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
}

// New providers of every factory, highest rank first; hidden ones only when
// all devices are to be shown.
GPtrArray *make_providers(bool show_all) {
  GPtrArray *providers = g_ptr_array_new_with_free_func(tlx_object_unref);
  GList *factories = tlx_device_provider_factory_list_get_device_providers(TLX_RANK_NONE);
  for (GList *l = factories; l != nullptr; l = l->next) {
    TlxDeviceProvider *provider = tlx_device_provider_factory_get(TLX_DEVICE_PROVIDER_FACTORY(l->data));
    if (provider == nullptr) continue;
    if (!show_all && tlx_device_provider_is_hidden(provider)) {
      tlx_object_unref(provider);
      continue;
    }
    g_ptr_array_add(providers, provider);
  }
  tlx_plugin_feature_list_free(factories);
  return providers;
}

void devices_dispose(GObject *object) {
  tlx_devices_stop(TLX_DEVICES(object));
  G_OBJECT_CLASS(tlx_devices_parent_class)->dispose(object);
}

void devices_finalize(GObject *object) {
  TlxDevicesPrivate *p = priv(TLX_DEVICES(object));
  g_ptr_array_unref(p->filters);
  tlx_object_unref(p->bus);
  G_OBJECT_CLASS(tlx_devices_parent_class)->finalize(object);
}

}  // namespace

static void tlx_devices_class_init(TlxDevicesClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = devices_dispose;
  G_OBJECT_CLASS(klass)->finalize = devices_finalize;
}

static void tlx_devices_init(TlxDevices *monitor) {
  monitor->priv = priv(monitor);
  TlxDevicesPrivate *p = priv(monitor);
  p->bus = tlx_bus_new();  // not floating
  p->filters = g_ptr_array_new_with_free_func(free_filter);
}

TlxDevices *tlx_devices_new(void) {
  return TLX_DEVICES(tlx_object_ref_sink(g_object_new(TLX_TYPE_DEVICES, nullptr)));
}

TlxBus *tlx_devices_get_bus(TlxDevices *monitor) {
  g_return_val_if_fail(TLX_IS_DEVICES(monitor), nullptr);
  return TLX_BUS(tlx_object_ref(priv(monitor)->bus));
}

guint tlx_devices_add_filter(TlxDevices *monitor, const gchar *classes, TlxCaps *caps) {
  g_return_val_if_fail(TLX_IS_DEVICES(monitor), 0);
  auto *filter = g_new0(Filter, 1);
  filter->classes = g_strsplit(classes != nullptr ? classes : "", "/", -1);
  filter->caps = caps != nullptr ? tlx_caps_ref(caps) : nullptr;
  TLX_OBJECT_LOCK(monitor);
  filter->id = ++priv(monitor)->last_filter_id;
  g_ptr_array_add(priv(monitor)->filters, filter);
  TLX_OBJECT_UNLOCK(monitor);
  return filter->id;
}

gboolean tlx_devices_remove_filter(TlxDevices *monitor, guint filter_id) {
  g_return_val_if_fail(TLX_IS_DEVICES(monitor), FALSE);
  TLX_OBJECT_LOCK(monitor);
  GPtrArray *filters = priv(monitor)->filters;
  gboolean removed = FALSE;
  for (guint i = 0; i < filters->len && !removed; ++i) {
    if (static_cast<Filter *>(g_ptr_array_index(filters, i))->id == filter_id) {
      g_ptr_array_remove_index(filters, i);
      removed = TRUE;
    }
  }
  TLX_OBJECT_UNLOCK(monitor);
  return removed;
}

void tlx_devices_set_show_all_devices(TlxDevices *monitor, gboolean show_all) {
  g_return_if_fail(TLX_IS_DEVICES(monitor));
  TLX_OBJECT_LOCK(monitor);
  priv(monitor)->show_all = show_all;
  TLX_OBJECT_UNLOCK(monitor);
}

gboolean tlx_devices_get_show_all_devices(TlxDevices *monitor) {
  g_return_val_if_fail(TLX_IS_DEVICES(monitor), FALSE);
  TLX_OBJECT_LOCK(monitor);
  const gboolean show_all = priv(monitor)->show_all;
  TLX_OBJECT_UNLOCK(monitor);
  return show_all;
}

gboolean tlx_devices_start(TlxDevices *monitor) {
  g_return_val_if_fail(TLX_IS_DEVICES(monitor), FALSE);
  TLX_OBJECT_LOCK(monitor);
  const bool running = priv(monitor)->providers != nullptr;
  const bool show_all = priv(monitor)->show_all;
  TLX_OBJECT_UNLOCK(monitor);
  if (running) return TRUE;

  GPtrArray *candidates = make_providers(show_all);
  GPtrArray *started = g_ptr_array_new_with_free_func(tlx_object_unref);
  for (guint i = 0; i < candidates->len; ++i) {
    auto *provider = TLX_DEVICE_PROVIDER(g_ptr_array_index(candidates, i));
    // Listening first: the devices a provider lists while it starts are
    // posted before the monitor says it has started.
    listen_to(monitor, provider);
    if (tlx_device_provider_start(provider)) {
      g_ptr_array_add(started, tlx_object_ref(provider));
    } else {
      stop_listening(provider);
    }
  }
  const guint failed = candidates->len - started->len;
  const bool none_started = candidates->len > 0 && started->len == 0;
  g_ptr_array_unref(candidates);
  if (none_started) {
    g_ptr_array_unref(started);
    return FALSE;
  }
  TLX_OBJECT_LOCK(monitor);
  priv(monitor)->providers = started;
  TLX_OBJECT_UNLOCK(monitor);
  // No source: a message left unread on the monitor's own bus would
  // otherwise keep the monitor, and so the bus, alive.
  post(monitor, tlx_message_new_device_monitor_started(nullptr, failed == 0));
  return TRUE;
}

void tlx_devices_stop(TlxDevices *monitor) {
  g_return_if_fail(TLX_IS_DEVICES(monitor));
  TLX_OBJECT_LOCK(monitor);
  GPtrArray *providers = g_steal_pointer(&priv(monitor)->providers);
  TLX_OBJECT_UNLOCK(monitor);
  if (providers == nullptr) return;
  for (guint i = 0; i < providers->len; ++i) {
    auto *provider = TLX_DEVICE_PROVIDER(g_ptr_array_index(providers, i));
    tlx_device_provider_stop(provider);
    stop_listening(provider);
  }
  g_ptr_array_unref(providers);
}

namespace {

// A new reference to the running providers, or NULL while stopped.
GPtrArray *running_providers(TlxDevices *monitor) {
  TLX_OBJECT_LOCK(monitor);
  GPtrArray *providers = priv(monitor)->providers;
  if (providers != nullptr) g_ptr_array_ref(providers);
  TLX_OBJECT_UNLOCK(monitor);
  return providers;
}

}  // namespace

GList *tlx_devices_get_devices(TlxDevices *monitor) {
  g_return_val_if_fail(TLX_IS_DEVICES(monitor), nullptr);
  GPtrArray *providers = running_providers(monitor);
  if (providers == nullptr) return nullptr;
  GList *result = nullptr;
  for (guint i = 0; i < providers->len; ++i) {
    GList *devices = tlx_device_provider_get_devices(TLX_DEVICE_PROVIDER(g_ptr_array_index(providers, i)));
    for (GList *l = devices; l != nullptr; l = l->next) {
      if (passes_filters(monitor, TLX_DEVICE(l->data))) {
        result = g_list_prepend(result, l->data);
      } else {
        tlx_object_unref(l->data);
      }
    }
    g_list_free(devices);
  }
  g_ptr_array_unref(providers);
  return g_list_reverse(result);
}

gchar **tlx_devices_get_providers(TlxDevices *monitor) {
  g_return_val_if_fail(TLX_IS_DEVICES(monitor), nullptr);
  GPtrArray *providers = running_providers(monitor);
  GPtrArray *names = g_ptr_array_new();
  for (guint i = 0; providers != nullptr && i < providers->len; ++i) {
    g_ptr_array_add(names, tlx_object_get_name(TLX_OBJECT(g_ptr_array_index(providers, i))));
  }
  g_ptr_array_add(names, nullptr);
  if (providers != nullptr) g_ptr_array_unref(providers);
  return reinterpret_cast<gchar **>(g_ptr_array_free(names, FALSE));
}
