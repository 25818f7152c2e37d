/*
 * Reports the system's devices either once, through probe, or continuously between start and stop.
 * Start sets the root, the table of known devices and the inotify watches, then lists the system.
 * Later events lead back to the same rescan, which compares a fresh listing with the table and
 * reports additions, changes and removals. Event contents only serve to keep the sound folder
 * watch up to date; what is reported always comes from the listing. Stop undoes all of this and
 * also runs from finalize.
 */
#include "system_provider.h"

#include <glib-unix.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <tlx/debug.h>
#include <tlx/deviceproviderfactory.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "system_scan.h"

namespace {

// Nodes are made, removed, renamed into place, or given their final
// permissions after they appear.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;

// A device the provider has reported, and the description it was made from.
struct Known {
  TlxDevice *device;  // a reference
  gchar *fingerprint;  // the description's texts, to tell a change
};

struct SystemProvider {
  // Has to stay the first member: system() and the type system treat a pointer to the whole as a
  // pointer to this.
  TlxDeviceProvider parent;
  gchar *root;          // while started
  int inotify_fd;       // -1 while not following
  int dev_watch;        // -1 when not watched
  // Also goes back to -1 when the folder is deleted, so that a new one can be watched.
  int snd_watch;
  GSource *source;      // reads inotify_fd; owned
  GHashTable *known;    // key -> Known*; while started
};
struct SystemProviderClass {
  TlxDeviceProviderClass parent_class;
};

TLX_DEBUG_CATEGORY_STATIC(system_provider_debug);

// Value destructor of the known table: it runs when an entry is replaced or removed and when the
// table itself goes.
void free_known(gpointer data) {
  auto *known = static_cast<Known *>(data);
  tlx_object_unref(known->device);
  g_free(known->fingerprint);
  g_free(known);
}

}  // namespace

G_DEFINE_TYPE(SystemProvider, system_provider, TLX_TYPE_DEVICE_PROVIDER)

namespace {

using tlx::sysdev::DeviceDescription;

SystemProvider *system(TlxDeviceProvider *provider) { return reinterpret_cast<SystemProvider *>(provider); }

// The key is left out because the table is already looked up by it. The same key with another
// fingerprint means a changed device.
std::string fingerprint_of(const DeviceDescription &d) {
  return d.display_name + '\n' + d.device_class + '\n' + d.caps + '\n' + d.properties;
}

// Works without start: it reads the root itself and does not touch the known table. Prepending and
// one reverse keep the order of the scan without walking the list for each device.
GList *system_provider_probe(TlxDeviceProvider * /*provider*/) {
  GList *devices = nullptr;
  for (const DeviceDescription &d : tlx::sysdev::scan_system(tlx::sysdev::device_root())) {
    devices = g_list_prepend(devices, tlx::sysdev::make_device(d));
  }
  return g_list_reverse(devices);
}

void report(SystemProvider *self, const DeviceDescription &d) {
  const std::string fingerprint = fingerprint_of(d);
  auto *known = static_cast<Known *>(g_hash_table_lookup(self->known, d.key.c_str()));
  if (known != nullptr && fingerprint == known->fingerprint) return;
  // Sinking the floating reference makes it the provider's own; the table entry holds it until
  // free_known drops it.
  auto *device = TLX_DEVICE(tlx_object_ref_sink(tlx::sysdev::make_device(d)));
  if (known != nullptr) {
    // The old device is still needed here, so its entry is replaced only after the change is
    // reported.
    tlx_device_provider_device_changed(&self->parent, device, known->device);
  } else {
    tlx_device_provider_device_add(&self->parent, device);
  }
  auto *entry = g_new0(Known, 1);
  entry->device = device;
  entry->fingerprint = g_strdup(fingerprint.c_str());
  g_hash_table_replace(self->known, g_strdup(d.key.c_str()), entry);  // frees the old entry
}

// Lists the system and reports what came, changed or went since last time.
void rescan(SystemProvider *self) {
  // Holds its own copies of the keys, since the descriptions are gone once the loop over the scan
  // ends.
  GHashTable *present = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  for (const DeviceDescription &d : tlx::sysdev::scan_system(self->root)) {
    report(self, d);
    g_hash_table_add(present, g_strdup(d.key.c_str()));
  }
  GHashTableIter iter;
  gpointer key;
  gpointer value;
  g_hash_table_iter_init(&iter, self->known);
  GList *gone = nullptr;
  while (g_hash_table_iter_next(&iter, &key, &value)) {
    // A hash table must not be modified while it is iterated, so the missing keys are collected
    // first. They are copied because removing an entry frees the table's key.
    if (!g_hash_table_contains(present, key)) gone = g_list_prepend(gone, g_strdup(static_cast<gchar *>(key)));
  }
  for (GList *l = gone; l != nullptr; l = l->next) {
    auto *known = static_cast<Known *>(g_hash_table_lookup(self->known, l->data));
    // The removal is reported while the entry still holds its reference to the device.
    tlx_device_provider_device_remove(&self->parent, known->device);
    g_hash_table_remove(self->known, l->data);
  }
  g_list_free_full(gone, g_free);
  g_hash_table_unref(present);
}

// Gives the watch descriptor, or -1 if the folder cannot be watched. That is logged as information
// only, as a system without sound cards may have no /dev/snd.
int watch(SystemProvider *self, const std::string &folder) {
  const int wd = inotify_add_watch(self->inotify_fd, folder.c_str(), kWatchMask);
  if (wd < 0) {
    TLX_CAT_LEVEL_LOG(system_provider_debug, TLX_LEVEL_INFO, self, "not following %s: %s", folder.c_str(),
                      g_strerror(errno));
  }
  return wd;
}

// The sound node folder can appear after the start (the first sound card).
void note_event(SystemProvider *self, const inotify_event *event) {
  if (event->wd == self->dev_watch && event->len > 0 && strcmp(event->name, "snd") == 0 &&
      (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0 && self->snd_watch < 0) {
    // Nodes made in the folder before this watch exists bring no event of their own; the rescan at
    // the end of the batch finds them.
    self->snd_watch = watch(self, tlx::sysdev::below(self->root, "/dev/snd"));
  }
  // The kernel sends IN_IGNORED when a watch ends, for example because its folder was deleted.
  // Without the reset, a folder made anew would not be watched.
  if (event->wd == self->snd_watch && (event->mask & IN_IGNORED) != 0) self->snd_watch = -1;
}

gboolean inotify_ready(gint fd, GIOCondition /*condition*/, gpointer data) {
  auto *self = static_cast<SystemProvider *>(data);
  // The records are read in place, so the buffer needs their alignment. It has ample room for one
  // event with the longest file name, without which read would fail.
  alignas(inotify_event) char buffer[4096];
  bool any = false;
  // Reads until the queue is empty. This relies on IN_NONBLOCK: on a blocking descriptor the last
  // read would hang the main loop.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      note_event(self, event);
      // Records vary in length: a 16-byte header with a name field of 16 bytes puts the next one
      // 32 bytes on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    any = true;
  }
  if (any) rescan(self);  // once for the whole batch
  return G_SOURCE_CONTINUE;
}

// Follows the device folders; without inotify the provider still lists.
void follow(SystemProvider *self) {
  self->inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (self->inotify_fd < 0) {
    TLX_CAT_LEVEL_LOG(system_provider_debug, TLX_LEVEL_WARNING, self, "no inotify: %s", g_strerror(errno));
    return;
  }
  // /dev is watched first. If the sound folder appears between the two calls, the second one finds
  // it; in the other order it could be missed by both.
  self->dev_watch = watch(self, tlx::sysdev::below(self->root, "/dev"));
  self->snd_watch = watch(self, tlx::sysdev::below(self->root, "/dev/snd"));
  self->source = g_unix_fd_source_new(self->inotify_fd, G_IO_IN);
  // The source gets self without a reference, so stop has to destroy it before the object goes.
  g_source_set_callback(self->source, G_SOURCE_FUNC(inotify_ready), self, nullptr);
  // Events are handled in the main context of the thread that calls start. The attached source
  // keeps the context, so the reference taken here can be dropped.
  GMainContext *context = g_main_context_ref_thread_default();
  g_source_attach(self->source, context);
  g_main_context_unref(context);
}

gboolean system_provider_start(TlxDeviceProvider *provider) {
  SystemProvider *self = system(provider);
  // The root is copied once, so later rescans stay on the same tree even if the environment
  // changes.
  self->root = g_strdup(tlx::sysdev::device_root().c_str());
  self->known = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, free_known);
  follow(self);  // before the listing, so that nothing in between is missed
  rescan(self);
  return TRUE;
}

// Can run twice or without a start, since finalize calls it too; every step therefore checks for
// or tolerates unset state. The source goes before the descriptor is closed, so the main loop
// never polls a closed one. Dropping the table releases the devices without reporting them as
// removed.
void system_provider_stop(TlxDeviceProvider *provider) {
  SystemProvider *self = system(provider);
  if (self->source != nullptr) {
    g_source_destroy(self->source);
    g_clear_pointer(&self->source, g_source_unref);
  }
  if (self->inotify_fd >= 0) close(self->inotify_fd);
  self->inotify_fd = self->dev_watch = self->snd_watch = -1;
  g_clear_pointer(&self->known, g_hash_table_unref);
  g_clear_pointer(&self->root, g_free);
}

void system_provider_finalize(GObject *object) {
  system_provider_stop(TLX_DEVICE_PROVIDER(object));
  G_OBJECT_CLASS(system_provider_parent_class)->finalize(object);
}

}  // namespace

static void system_provider_class_init(SystemProviderClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = system_provider_finalize;
  klass->parent_class.probe = system_provider_probe;
  klass->parent_class.start = system_provider_start;
  klass->parent_class.stop = system_provider_stop;
  tlx_device_provider_class_set_static_metadata(&klass->parent_class, "System device provider", "Source/Sink",
                                                "Lists ALSA PCM devices and V4L2 video nodes",
                                                "The Telixa developers");
  TLX_DEBUG_CATEGORY_INIT(system_provider_debug, "systemdeviceprovider", 0, "system device provider");
}

static void system_provider_init(SystemProvider *self) {
  // The instance starts out zeroed, and 0 is a valid descriptor: without this, stop on a provider
  // that was never started would close it.
  self->inotify_fd = self->dev_watch = self->snd_watch = -1;
}

namespace tlx::sysdev {

gboolean register_system_provider(TlxPlugin *plugin) {
  return tlx_device_provider_register(plugin, "systemdeviceprovider", TLX_RANK_PRIMARY, system_provider_get_type());
}

}  // namespace tlx::sysdev
