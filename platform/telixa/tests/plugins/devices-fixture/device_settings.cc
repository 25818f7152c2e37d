/*
 * Gives GObject classes a shared set of properties: one call installs them on a class, and a
 * setter and getter move values between a GValue and the settings struct under the mutex passed
 * in. An instance's struct must be initialised before its first access and cleared when the
 * instance ends, since it owns a string.
 */
#include "device_settings.h"

namespace tlx::fake {

namespace {

// The ids run device 1, channel 2, gain 3, low latency 4; GObject reserves 0.
enum { kPropDevice = kFirstSettingsProperty, kPropChannel, kPropGain, kPropLowLatency };

constexpr auto kFlags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);

}  // namespace

void install_device_settings(GObjectClass *klass) {
  g_object_class_install_property(
      klass, kPropDevice, g_param_spec_string("device", "Device", "The device to use", nullptr, kFlags));
  g_object_class_install_property(
      klass, kPropChannel, g_param_spec_int("channel", "Channel", "The device's channel", 0, 64, 0, kFlags));
  g_object_class_install_property(klass, kPropGain,
                                  g_param_spec_double("gain", "Gain", "Linear gain", 0.0, 10.0, 1.0, kFlags));
  g_object_class_install_property(
      klass, kPropLowLatency,
      g_param_spec_boolean("low-latency", "Low latency", "Ask the device for small periods", FALSE, kFlags));
}

void set_device_setting(GMutex *lock, DeviceSettings &settings, guint prop_id, const GValue *value) {
  g_mutex_lock(lock);
  switch (prop_id) {
    case kPropDevice:
      // Freed under the lock, or a getter could copy a dead string; a NULL value leaves device
      // NULL.
      g_free(settings.device);
      settings.device = g_value_dup_string(value);
      break;
    case kPropChannel: settings.channel = g_value_get_int(value); break;
    case kPropGain: settings.gain = g_value_get_double(value); break;
    case kPropLowLatency: settings.low_latency = g_value_get_boolean(value); break;
    default: break;
  }
  g_mutex_unlock(lock);
}

void get_device_setting(GMutex *lock, const DeviceSettings &settings, guint prop_id, GValue *value) {
  g_mutex_lock(lock);
  switch (prop_id) {
    // The value gets its own copy, which stays valid after the unlock.
    case kPropDevice: g_value_set_string(value, settings.device); break;
    case kPropChannel: g_value_set_int(value, settings.channel); break;
    case kPropGain: g_value_set_double(value, settings.gain); break;
    case kPropLowLatency: g_value_set_boolean(value, settings.low_latency); break;
    default: break;
  }
  g_mutex_unlock(lock);
}

// Repeats the defaults of the param specs, which GObject doesn't apply by itself without a
// construct flag.
void init_device_settings(DeviceSettings &settings) { settings = {nullptr, 0, 1.0, FALSE}; }

void clear_device_settings(DeviceSettings &settings) { g_clear_pointer(&settings.device, g_free); }

}  // namespace tlx::fake
