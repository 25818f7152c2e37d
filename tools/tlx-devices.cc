// tlx-devices: lists the capture and output devices the device monitor
// finds, optionally only those of some classes and caps, with their caps,
// properties and a suggested tlx-run line; with --follow it goes on
// reporting devices as they come, change and go.
#include <glib.h>
#include <glib/gi18n-lib.h>
#include <glib_win32.h>
#include <tlx/devices.h>
#include <tlx/tlx.h>


#include "locale_setup.h"
#include "tlx-devices-launch.h"

namespace {

using tlx::devices::debug_category;

constexpr const char *kDomain = "tlx-plugins-base-1.0";
constexpr const char *kProgramName = "tlx-devices";
// The base plug-in set's version: the framework's, then its own release.
constexpr const char *kVersion =
    G_STRINGIFY(TLX_VERSION_MAJOR) "." G_STRINGIFY(TLX_VERSION_MINOR) "." G_STRINGIFY(TLX_VERSION_MICRO) ".1";

enum class ExitStatus { kSuccess = 0, kOptionError = 1, kStartFailure = -1 };

// What the bus watch works with. It stops the monitor and releases what
// it holds when it goes, in that order.
struct DeviceMonitorRun {
  GMainLoop *loop = nullptr;
  TlxDevices *monitor = nullptr;
  guint bus_watch_id = 0;
  gboolean follow = FALSE;
  GTimer *timer = nullptr;

  DeviceMonitorRun() = default;
  DeviceMonitorRun(const DeviceMonitorRun &) = delete;
  DeviceMonitorRun &operator=(const DeviceMonitorRun &) = delete;
  ~DeviceMonitorRun() {
    if (monitor != nullptr) {
      tlx_devices_stop(monitor);
      tlx_object_unref(monitor);
    }
    if (bus_watch_id != 0) g_source_remove(bus_watch_id);
    if (loop != nullptr) g_main_loop_unref(loop);
    if (timer != nullptr) g_timer_destroy(timer);
  }
};

struct Options {
  gboolean version = FALSE;
  gboolean follow = FALSE;
  gboolean include_hidden = FALSE;
  gchar **filters = nullptr;  // the remaining words, owned

  Options() = default;
  Options(const Options &) = delete;
  Options &operator=(const Options &) = delete;
  ~Options() { g_strfreev(filters); }
};

void set_up_locale() {
  tlx::tools::set_up_locale(kDomain, TLX_LOCALEDIR, kProgramName);
}

// Parses the options with the framework's, which initialises the
// framework. Prints the failure and returns false when parsing fails.
bool parse_options(gchar ***argv, Options &options) {
  const GOptionEntry entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, &options.version, N_("Print version information and exit"), nullptr},
      {"follow", 'f', 0, G_OPTION_ARG_NONE, &options.follow,
       N_("Don't exit after showing the initial device list, but wait for devices to added/removed."), nullptr},
      {"include-hidden", 'i', 0, G_OPTION_ARG_NONE, &options.include_hidden,
       N_("Include devices from hidden device providers."), nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_STRING_ARRAY, &options.filters, nullptr, nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  g_autoptr(GOptionContext) context =
      g_option_context_new("[DEVICE_CLASSES[:FILTER_CAPS]] [DEVICE_CLASSES[:FILTER_CAPS]] \u2026");
  g_option_context_add_main_entries(context, entries, kDomain);
  g_option_context_add_group(context, tlx_init_get_option_group());
  g_autoptr(GError) error = nullptr;
  if (g_option_context_parse_strv(context, argv, &error)) return true;
  tlx_print("Error initializing: %s\n", error != nullptr && error->message != nullptr ? error->message : "(NULL)");
  return false;
}

void print_version() {
  tlx_print("%s version %s\n", g_get_prgname(), kVersion);
  g_autofree gchar *version = tlx_version_string();
  tlx_print("%s\n", version);
  tlx_print("Unknown package origin\n");
}

// "CLASSES" or "CLASSES:CAPS", split at the first colon only. Caps that do
// not parse are warned about and the filter keeps its classes alone.
void add_filter(TlxDevices *monitor, const gchar *word) {
  g_auto(GStrv) parts = g_strsplit(word, ":", 2);
  if (parts[0] == nullptr) return;
  g_autoptr(TlxCaps) caps = nullptr;
  if (parts[1] != nullptr) {
    caps = tlx_caps_from_string(parts[1]);
    if (caps == nullptr) g_warning("Couldn't parse device filter caps '%s'", parts[1]);
  }
  tlx_devices_add_filter(monitor, parts[0], caps);
}

// The features after a structure's name, unless they are plain system memory.
void print_features(TlxCapsFeatures *features) {
  if (features == nullptr) return;
  if (tlx_caps_features_is_any(features) ||
      !tlx_caps_features_is_equal(features, _tlx_caps_features_memory_system_memory)) {
    g_autofree gchar *text = tlx_caps_features_to_string(features);
    tlx_print("(%s)", text);
  }
}

gboolean print_field(const TlxIdStr *field, const GValue *value, gpointer /*data*/) {
  g_autofree gchar *text = tlx_value_serialize(value);
  tlx_print(", %s=%s", tlx_id_str_as_str(field), text != nullptr ? text : "(NULL)");
  return TRUE;
}

void print_caps(TlxCaps *caps) {
  const guint size = caps != nullptr ? tlx_caps_get_size(caps) : 0;
  for (guint i = 0; i < size; ++i) {
    TlxStructure *structure = tlx_caps_get_structure(caps, i);
    tlx_print("\t%s %s", i == 0 ? "caps  :" : "       ", tlx_structure_get_name(structure));
    print_features(tlx_caps_get_features(caps, i));
    tlx_structure_foreach_id_str(structure, print_field, nullptr);
    tlx_print("\n");
  }
}

gboolean print_property(const TlxIdStr *field, const GValue *value, gpointer /*data*/) {
  g_autofree gchar *text = nullptr;
  g_autofree gchar *suffix = nullptr;
  if (G_VALUE_HOLDS_UINT(value)) {
    text = g_strdup_printf("%u (0x%08x)", g_value_get_uint(value), g_value_get_uint(value));
  } else if (G_VALUE_HOLDS_STRING(value)) {
    text = g_value_dup_string(value);
  } else {
    text = tlx_value_serialize(value);
  }
  if (!G_VALUE_HOLDS_STRING(value)) suffix = g_strdup_printf(" (%s)", G_VALUE_TYPE_NAME(value));
  if (text != nullptr) {
    tlx_print("\n\t\t%s = %s%s", tlx_id_str_as_str(field), text, suffix != nullptr ? suffix : "");
  } else {
    tlx_print("\n\t\t%s - could not serialise field of type %s", tlx_id_str_as_str(field), G_VALUE_TYPE_NAME(value));
  }
  return TRUE;
}

void print_properties(TlxDevice *device) {
  g_autoptr(TlxStructure) properties = tlx_device_get_properties(device);
  if (properties == nullptr) return;
  tlx_print("\tproperties:");
  tlx_structure_foreach_id_str(properties, print_property, nullptr);
  tlx_print("\n");
}

// The suggested tlx-run line, for sources, sinks and camera sources only.
void print_launch_line(TlxDevice *device) {
  g_autofree gchar *line = tlx::devices::get_launch_line(device);
  // No element can be made: the line says so in place of the element.
  const gchar *element = line != nullptr ? line : "(unknown)";
  if (tlx_device_has_classes(device, "Source")) {
    tlx_print("\ttlx-run %s ! ...\n", element);
  } else if (tlx_device_has_classes(device, "Sink")) {
    tlx_print("\ttlx-run ... ! %s\n", element);
  } else if (tlx_device_has_classes(device, "CameraSource")) {
    tlx_print("\ttlx-run %s.vfsrc name=camerasrc ! ... camerasrc.vidsrc ! [video/x-h264] ... \n", element);
  }
}

void print_device(TlxDevice *device, gboolean modified) {
  g_autoptr(TlxCaps) caps = tlx_device_get_caps(device);
  g_autofree gchar *name = tlx_device_get_display_name(device);
  g_autofree gchar *device_class = tlx_device_get_device_class(device);
  tlx_print("\nDevice %s:\n\n", modified ? "modified" : "found");
  tlx_print("\tname  : %s\n", name);
  tlx_print("\tclass : %s\n", device_class);
  print_caps(caps);
  print_properties(device);
  print_launch_line(device);
  tlx_print("\n");
}

void print_removed(TlxDevice *device) {
  g_autofree gchar *name = tlx_device_get_display_name(device);
  tlx_print("Device removed:\n");
  tlx_print("\tname  : %s\n", name);
}

void monitor_started(DeviceMonitorRun *run, TlxMessage *message) {
  gboolean success = FALSE;
  tlx_message_parse_device_monitor_started(message, &success);
  if (!success) {
    tlx_printerr("Failed to start device monitor!\n");
    g_main_loop_quit(run->loop);
    return;
  }
  TLX_CAT_LEVEL_LOG(debug_category(), TLX_LEVEL_INFO, nullptr, "Took %.2f seconds",
                    g_timer_elapsed(run->timer, nullptr));
  if (!run->follow) g_main_loop_quit(run->loop);
}

gboolean bus_msg_handler(TlxBus * /*bus*/, TlxMessage *message, gpointer data) {
  auto *run = static_cast<DeviceMonitorRun *>(data);
  g_autoptr(TlxDevice) device = nullptr;
  switch (TLX_MESSAGE_TYPE(message)) {
    case TLX_MESSAGE_DEVICE_ADDED:
      tlx_message_parse_device_added(message, &device);
      print_device(device, FALSE);
      break;
    case TLX_MESSAGE_DEVICE_REMOVED:
      tlx_message_parse_device_removed(message, &device);
      print_removed(device);
      break;
    case TLX_MESSAGE_DEVICE_CHANGED:
      tlx_message_parse_device_changed(message, &device, nullptr);
      print_device(device, TRUE);
      break;
    case TLX_MESSAGE_DEVICE_MONITOR_STARTED:
      monitor_started(run, message);
      break;
    default:
      tlx_print("%s message\n", tlx_message_type_get_name(TLX_MESSAGE_TYPE(message)));
  }
  return TRUE;
}

// Creates the monitor with its filters and bus watch.
void set_up_monitor(DeviceMonitorRun &run, const Options &options) {
  run.loop = g_main_loop_new(nullptr, FALSE);
  run.monitor = tlx_devices_new();
  tlx_devices_set_show_all_devices(run.monitor, options.include_hidden);
  g_autoptr(TlxBus) bus = tlx_devices_get_bus(run.monitor);
  run.bus_watch_id = tlx_bus_add_watch(bus, bus_msg_handler, &run);
  for (gchar **word = options.filters; word != nullptr && *word != nullptr; ++word) add_filter(run.monitor, *word);
}

int status(ExitStatus s) { return static_cast<int>(s); }

// Lists the devices, and with --follow goes on until the loop quits; the
// monitor is stopped and released before this returns.
ExitStatus watch_devices(const Options &options) {
  DeviceMonitorRun run;
  run.follow = options.follow;
  set_up_monitor(run, options);

  tlx_print("Probing devices...\n\n");
  run.timer = g_timer_new();
  if (!tlx_devices_start(run.monitor)) {
    tlx_printerr("Failed to start device monitor!\n");
    return ExitStatus::kStartFailure;
  }
  if (run.follow) {
    tlx_print("Monitoring devices, waiting for devices to be removed or new devices to be added...\n");
  }
  g_main_loop_run(run.loop);
  return ExitStatus::kSuccess;
}

int run_device_monitor(gchar **argv) {
  set_up_locale();
  Options options;
  if (!parse_options(&argv, options)) return status(ExitStatus::kOptionError);
  debug_category();  // created once the options have set the thresholds
  if (options.version) {
    print_version();
    return status(ExitStatus::kSuccess);
  }
  const ExitStatus result = watch_devices(options);
  if (result == ExitStatus::kSuccess) tlx_deinit();
  return status(result);
}

}  // namespace

int main(int /*argc*/, char ** /*argv*/) {
  g_auto(GStrv) argv = g_win32_get_command_line();
  return run_device_monitor(argv);
}
