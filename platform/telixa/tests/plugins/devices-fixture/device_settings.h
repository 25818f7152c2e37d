// The properties the fake device elements share: "device" (string, NULL),
// "channel" (int 0..64, 0), "gain" (double 0..10, 1.0) and "low-latency"
// (boolean, FALSE). Each element keeps them in a DeviceSettings member and
// installs them as its properties 1 to 4.
#pragma once

#include <glib-object.h>

namespace tlx::fake {

// Lives in a GObject instance, which is zero-filled, not constructed:
// init_device_settings sets the defaults.
struct DeviceSettings {
  gchar *device;  // owned or NULL
  gint channel;
  gdouble gain;
  gboolean low_latency;
};

constexpr guint kFirstSettingsProperty = 1;

void install_device_settings(GObjectClass *klass);
// Both run under the object's lock (TlxObject), which the caller names.
void set_device_setting(GMutex *lock, DeviceSettings &settings, guint prop_id, const GValue *value);
void get_device_setting(GMutex *lock, const DeviceSettings &settings, guint prop_id, GValue *value);
void init_device_settings(DeviceSettings &settings);
void clear_device_settings(DeviceSettings &settings);

}  // namespace tlx::fake
