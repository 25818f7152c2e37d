// TlxDevices: the device monitor. It starts the device providers of the
// registry and hands on, on its own bus, the device-added, device-removed
// and device-changed messages of the devices that pass its filters. When
// it has started, every device that was there is already posted as
// device-added, and a device-monitor-started message follows (with no
// source): its success flag is FALSE when some provider failed to start
// while others run.
//
// A filter is a device class text, whose words must all be among the
// device's (tlx_device_has_classes), and optional caps that must have a
// format in common with the device's caps. A device passes when it passes
// any filter, or when there are none.
#pragma once

#include <tlx/bus.h>
#include <tlx/caps.h>
#include <tlx/device.h>
#include <tlx/object.h>

G_BEGIN_DECLS

#define TLX_TYPE_DEVICES (tlx_devices_get_type())
#define TLX_DEVICES(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_DEVICES, TlxDevices))
#define TLX_IS_DEVICES(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_DEVICES))

typedef struct _TlxDevices TlxDevices;
typedef struct _TlxDevicesClass TlxDevicesClass;

struct _TlxDevices {
  TlxObject object;
  gpointer priv;
  gpointer _reserved[4];
};

struct _TlxDevicesClass {
  TlxObjectClass parent_class;
  gpointer _reserved[4];
};

GType tlx_devices_get_type(void);

TlxDevices *tlx_devices_new(void);
TlxBus *tlx_devices_get_bus(TlxDevices *monitor);  // new reference

// classes may be NULL (any class), caps NULL (any caps; a reference is
// taken otherwise). Returns the filter's id (never 0).
guint tlx_devices_add_filter(TlxDevices *monitor, const gchar *classes, TlxCaps *caps);
gboolean tlx_devices_remove_filter(TlxDevices *monitor, guint filter_id);

// Include the devices of hidden providers (only before start).
void tlx_devices_set_show_all_devices(TlxDevices *monitor, gboolean show_all);
gboolean tlx_devices_get_show_all_devices(TlxDevices *monitor);

// Starts every provider of the registry, highest rank first. FALSE (and
// nothing posted) when there were providers and none of them started.
gboolean tlx_devices_start(TlxDevices *monitor);
void tlx_devices_stop(TlxDevices *monitor);

// The devices that pass the filters now (a new list of new references).
GList *tlx_devices_get_devices(TlxDevices *monitor);
// The factory names of the providers that run (new vector).
gchar **tlx_devices_get_providers(TlxDevices *monitor);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxDevices, tlx_object_unref)

G_END_DECLS
