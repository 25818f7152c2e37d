/*
 * Lists devices from a folder of key files and follows that folder while started. A probe reads
 * the files afresh and keeps nothing, whereas start sets up a monitor and a table from file name
 * to announced device, and file events then turn into add, change and remove calls on the
 * provider. Stop undoes the start and also runs on finalize. A second provider type inherits this
 * behaviour and differs in its subfolder and in being hidden.
 */
#include "fake_provider.h"

#include <gio/gio.h>
#include <tlx/debug.h>
#include <tlx/deviceproviderfactory.h>

#include <string>

#include "fake_device.h"

namespace {

constexpr const char *kFolderVariable = "TLX_FAKE_DEVICE_DIR";
constexpr const char *kSuffix = ".device";
// A file of this name in a provider's folder makes its start fail; lacking the device suffix, it
// is never listed as a device.
constexpr const char *kFailStart = "fail-start";

// The three fields are set together by a successful start and cleared together by stop; otherwise
// they are NULL.
struct FakeProvider {
  TlxDeviceProvider parent;
  gchar *folder;              // the folder followed while started, or NULL
  GFileMonitor *monitor;      // owned while started
  GHashTable *by_file;        // file name -> TlxDevice* (a reference); while started
};
struct FakeProviderClass {
  TlxDeviceProviderClass parent_class;
  const char *subfolder;      // below TLX_FAKE_DEVICE_DIR, or NULL for the folder itself
};

struct FakeHiddenProvider {
  FakeProvider parent;
};
struct FakeHiddenProviderClass {
  FakeProviderClass parent_class;
};

TLX_DEBUG_CATEGORY_STATIC(fake_provider_debug);

}  // namespace

// The second type names the first as its parent and so inherits its probe, start, stop and
// finalize.
G_DEFINE_TYPE(FakeProvider, fake_provider, TLX_TYPE_DEVICE_PROVIDER)
G_DEFINE_TYPE(FakeHiddenProvider, fake_hidden_provider, fake_provider_get_type())

namespace {

FakeProvider *fake(TlxDeviceProvider *provider) { return reinterpret_cast<FakeProvider *>(provider); }

// The provider's folder (new text), or NULL when the variable is unset.
gchar *folder_of(TlxDeviceProvider *provider) {
  // Read anew on each probe and start, so a changed variable doesn't affect a provider that is
  // already started. An empty value counts as unset.
  const gchar *root = g_getenv(kFolderVariable);
  if (root == nullptr || *root == '\0') return nullptr;
  // Takes the class of the actual instance: with the root /tmp/d the base provider uses /tmp/d and
  // the hidden one /tmp/d/hidden.
  const char *subfolder = reinterpret_cast<FakeProviderClass *>(TLX_DEVICE_PROVIDER_GET_CLASS(provider))->subfolder;
  return subfolder != nullptr ? g_build_filename(root, subfolder, nullptr) : g_strdup(root);
}

// Accepts "mic.device" but neither ".mic.device" nor "mic.device.tmp", so a file can be written
// under such a name and renamed when complete.
bool is_device_file(const gchar *name) { return g_str_has_suffix(name, kSuffix) && name[0] != '.'; }

// The device files of folder, sorted by name so that listings are stable.
GList *device_file_names(const gchar *folder) {
  GList *names = nullptr;
  GDir *dir = g_dir_open(folder, 0, nullptr);
  // A folder that is missing or can't be opened gives an empty list, not an error.
  if (dir == nullptr) return nullptr;
  while (const gchar *name = g_dir_read_name(dir)) {
    // The name belongs to the GDir and is valid only until the next read, hence the copy.
    if (is_device_file(name)) names = g_list_prepend(names, g_strdup(name));
  }
  g_dir_close(dir);
  return g_list_sort(names, reinterpret_cast<GCompareFunc>(g_strcmp0));
}

// A file that can't be read or parsed is logged and gives NULL, so one bad file doesn't stop the
// others from being listed.
TlxDevice *read_device(const gchar *folder, const gchar *name) {
  g_autofree gchar *path = g_build_filename(folder, name, nullptr);
  GError *error = nullptr;
  TlxDevice *device = tlx::fake::read_device_file(path, &error);
  if (device == nullptr) {
    TLX_CAT_LEVEL_LOG(fake_provider_debug, TLX_LEVEL_WARNING, nullptr, "skipping %s: %s", path, error->message);
    g_error_free(error);
  }
  return device;
}

// Works whether or not the provider is started, and makes new device objects each time instead of
// handing out those in by_file.
GList *fake_provider_probe(TlxDeviceProvider *provider) {
  g_autofree gchar *folder = folder_of(provider);
  if (folder == nullptr) return nullptr;
  GList *devices = nullptr;
  GList *names = device_file_names(folder);
  for (GList *l = names; l != nullptr; l = l->next) {
    if (TlxDevice *device = read_device(folder, static_cast<gchar *>(l->data))) devices = g_list_prepend(devices, device);
  }
  g_list_free_full(names, g_free);
  // Prepending reversed the sorted names; this restores their order.
  return g_list_reverse(devices);
}

// The file is there with its final content: a new device or a changed one.
void file_written(FakeProvider *self, const gchar *name) {
  TlxDevice *device = read_device(self->folder, name);
  // If a rewritten file no longer parses, the device announced earlier stays in the table and
  // remains listed.
  if (device == nullptr) return;
  // Turns the floating reference into one this code owns and the table later releases. Left
  // floating, it could be claimed by whoever sinks the device first.
  tlx_object_ref_sink(device);
  auto *previous = static_cast<TlxDevice *>(g_hash_table_lookup(self->by_file, name));
  if (previous != nullptr) {
    tlx_device_provider_device_changed(&self->parent, device, previous);
  } else {
    tlx_device_provider_device_add(&self->parent, device);
  }
  // Comes after the announcement, because replacing the entry drops the table's reference to the
  // previous device, which the change call still needs.
  g_hash_table_replace(self->by_file, g_strdup(name), device);
}

void file_gone(FakeProvider *self, const gchar *name) {
  auto *device = static_cast<TlxDevice *>(g_hash_table_lookup(self->by_file, name));
  // Names that were never announced, such as other files or ones that didn't parse, end here, so
  // callers needn't check the suffix.
  if (device == nullptr) return;
  // Announced before the table lets go of its reference, so the device is still alive during the
  // call.
  tlx_device_provider_device_remove(&self->parent, device);
  g_hash_table_remove(self->by_file, name);
}

gchar *name_of(GFile *file) { return file != nullptr ? g_file_get_basename(file) : nullptr; }

// A file being created or rewritten is read only once it is closed
// (changes-done) or renamed into place, never half written.
void folder_changed(GFileMonitor * /*monitor*/, GFile *file, GFile *other, GFileMonitorEvent event,
                    gpointer data) {
  auto *self = static_cast<FakeProvider *>(data);
  g_autofree gchar *name = name_of(file);
  g_autofree gchar *other_name = name_of(other);
  switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
      if (is_device_file(name)) file_written(self, name);
      break;
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
      file_gone(self, name);
      break;
    case G_FILE_MONITOR_EVENT_RENAMED:
      // A rename is a removal followed by an addition: a.device to b.device does both, a.tmp to
      // b.device only adds, and a.device to a.bak only removes. If b.device was already known, it
      // is reported as changed.
      file_gone(self, name);
      if (other_name != nullptr && is_device_file(other_name)) file_written(self, other_name);
      break;
    default:
      break;
  }
}

bool start_fails(const gchar *folder) {
  g_autofree gchar *marker = g_build_filename(folder, kFailStart, nullptr);
  return g_file_test(marker, G_FILE_TEST_EXISTS);
}

void list_present_devices(FakeProvider *self) {
  GList *names = device_file_names(self->folder);
  for (GList *l = names; l != nullptr; l = l->next) file_written(self, static_cast<gchar *>(l->data));
  g_list_free_full(names, g_free);
}

gboolean fake_provider_start(TlxDeviceProvider *provider) {
  FakeProvider *self = fake(provider);
  gchar *folder = folder_of(provider);
  // Starting without a folder succeeds and leaves the fields NULL, which stop allows for.
  if (folder == nullptr) return TRUE;  // nothing to list or follow
  if (start_fails(folder)) {
    g_free(folder);
    return FALSE;
  }
  g_autoptr(GFile) dir = g_file_new_for_path(folder);
  GError *error = nullptr;
  // WATCH_MOVES makes the monitor report renames and moves as events of their own, which
  // folder_changed handles; otherwise they'd come as deletions and creations.
  self->monitor = g_file_monitor_directory(dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  if (self->monitor == nullptr) {
    TLX_CAT_LEVEL_LOG(fake_provider_debug, TLX_LEVEL_WARNING, provider, "can't follow %s: %s", folder,
                      error->message);
    g_error_free(error);
    g_free(folder);
    return FALSE;
  }
  // The provider owns the text from here on; the failure paths above free it themselves.
  self->folder = folder;
  // Must exist before the handler is connected and the files are listed, since both use it. It
  // owns its key copies and one reference to each device.
  self->by_file = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, tlx_object_unref);
  g_signal_connect(self->monitor, "changed", G_CALLBACK(folder_changed), self);
  // Listing comes after the monitor is in place, so a file added in between isn't missed. One seen
  // both ways is reported as added, then as changed.
  list_present_devices(self);
  return TRUE;
}

// Also works on a provider that never started or was stopped before. It drops the table's
// references without announcing removals.
void fake_provider_stop(TlxDeviceProvider *provider) {
  FakeProvider *self = fake(provider);
  if (self->monitor != nullptr) {
    // Disconnected first, so that no late event reaches the handler after the table and folder are
    // gone.
    g_signal_handlers_disconnect_by_data(self->monitor, self);
    g_file_monitor_cancel(self->monitor);
  }
  g_clear_object(&self->monitor);
  g_clear_pointer(&self->by_file, g_hash_table_unref);
  g_clear_pointer(&self->folder, g_free);
}

void fake_provider_finalize(GObject *object) {
  // The signal connection holds a plain pointer to the provider, so it has to be cut before the
  // instance goes.
  fake_provider_stop(TLX_DEVICE_PROVIDER(object));
  G_OBJECT_CLASS(fake_provider_parent_class)->finalize(object);
}

}  // namespace

static void fake_provider_class_init(FakeProviderClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = fake_provider_finalize;
  klass->parent_class.probe = fake_provider_probe;
  klass->parent_class.start = fake_provider_start;
  klass->parent_class.stop = fake_provider_stop;
  tlx_device_provider_class_set_static_metadata(&klass->parent_class, "Fake device provider", "Source/Sink",
                                                "Lists the devices described by the key files of a folder",
                                                "The Telixa developers");
  TLX_DEBUG_CATEGORY_INIT(fake_provider_debug, "fakedeviceprovider", 0, "fake device providers");
}
static void fake_provider_init(FakeProvider * /*provider*/) {}

static void fake_hidden_provider_class_init(FakeHiddenProviderClass *klass) {
  // The class struct starts as a copy of the parent's, so the inherited methods are in place and
  // only the subfolder, NULL in the base class, needs setting.
  klass->parent_class.subfolder = "hidden";
  tlx_device_provider_class_set_static_metadata(&klass->parent_class.parent_class, "Hidden fake device provider",
                                                "Source/Sink", "Lists the fake devices of the folder's subfolder hidden",
                                                "The Telixa developers");
}
static void fake_hidden_provider_init(FakeHiddenProvider *provider) {
  // Hiding is set on each instance, not on the class.
  tlx_device_provider_set_hidden(TLX_DEVICE_PROVIDER(provider), TRUE);
}

namespace tlx::fake {

gboolean register_providers(TlxPlugin *plugin) {
  // The base provider is registered first and with the higher rank; if that fails, the hidden one
  // isn't tried.
  return tlx_device_provider_register(plugin, "fakedeviceprovider", TLX_RANK_PRIMARY, fake_provider_get_type()) &&
         tlx_device_provider_register(plugin, "fakedeviceprovider-hidden", TLX_RANK_SECONDARY,
                                      fake_hidden_provider_get_type());
}

}  // namespace tlx::fake
