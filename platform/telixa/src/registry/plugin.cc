// Plug-ins: their description, status notes, and loading a module in this
// process.
#include "plugin_internal.h"

#include <sys/stat.h>
#include <tlx/debug.h>
#include <tlx/registry.h>

#include <cstring>

#include "registry_internal.h"

// Keeps what is known of a plug-in, such as its description, status notes and features, and brings
// its code into use in this process. tlx_plugin_load and tlx_plugin_load_by_name lead to
// tlx_plugin_load_file, which holds load_lock and either returns a plug-in that is already loaded
// or has _tlx_plugin_load_module open and check the file. tlx_plugin_register_static takes a
// similar path for a plug-in without a module. In both, the plug-in enters the registry before its
// init runs, and a newly added one is removed again if init fails. A plug-in known from a
// description is filled in on the same object when it is loaded.
G_DEFINE_TYPE(TlxPlugin, tlx_plugin, TLX_TYPE_OBJECT)

G_DEFINE_QUARK(tlx-plugin-error-quark, tlx_plugin_error)

namespace {

// Serialises loading, so a module's init runs once even when two threads ask.
GRecMutex load_lock;

// The features list holds one reference to each feature, dropped here. The module isn't closed, as
// loading made it resident.
void tlx_plugin_finalize(GObject *object) {
  TlxPlugin *plugin = TLX_PLUGIN(object);
  _tlx_plugin_details_clear(&plugin->details);
  g_free(plugin->filename);
  for (GPtrArray *&notes : plugin->status) {
    g_clear_pointer(&notes, g_ptr_array_unref);
  }
  g_list_free_full(plugin->features, tlx_object_unref);
  G_OBJECT_CLASS(tlx_plugin_parent_class)->finalize(object);
}

const gchar *text_or_empty(const gchar *text) {
  return text != nullptr ? text : "";
}

// Clears first, because a plug-in known from a description already has texts. The name gets no
// fallback since check_description has refused a NULL one, and the release date may stay NULL.
// Pointers that the getters returned earlier are no longer valid after this.
void copy_description(TlxPluginDetails *details, const TlxPluginDesc *desc) {
  _tlx_plugin_details_clear(details);
  details->name = g_strdup(desc->name);
  details->description = g_strdup(text_or_empty(desc->description));
  details->version = g_strdup(text_or_empty(desc->version));
  details->license = g_strdup(text_or_empty(desc->license));
  details->source = g_strdup(text_or_empty(desc->source));
  details->package = g_strdup(text_or_empty(desc->package));
  details->origin = g_strdup(text_or_empty(desc->origin));
  details->release_datetime = g_strdup(desc->release_datetime);
}

// Checks a description before anything of it is used.
gboolean check_description(const TlxPluginDesc *desc, const gchar *filename, GError **error) {
  if (desc == nullptr || desc->plugin_init == nullptr) {
    g_set_error(error, TLX_PLUGIN_ERROR, TLX_PLUGIN_ERROR_DEPENDENCIES,
                "File \"%s\" has no usable plug-in description", filename);
    return FALSE;
  }
  // The major version must match and the minor one may not be newer than the framework's. Under a
  // framework 1.4, a plug-in built for 1.2 passes, while 1.5 and 2.0 are refused.
  if (desc->major_version != TLX_VERSION_MAJOR || desc->minor_version > TLX_VERSION_MINOR) {
    g_set_error(error, TLX_PLUGIN_ERROR, TLX_PLUGIN_ERROR_DEPENDENCIES,
                "File \"%s\" is built for framework version %d.%d, this is %d.%d", filename,
                desc->major_version, desc->minor_version, TLX_VERSION_MAJOR, TLX_VERSION_MINOR);
    return FALSE;
  }
  if (!_tlx_plugin_name_is_valid(desc->name)) {
    g_set_error(error, TLX_PLUGIN_ERROR, TLX_PLUGIN_ERROR_DEPENDENCIES,
                "File \"%s\" has an invalid plug-in name", filename);
    return FALSE;
  }
  return TRUE;
}

// The array for a kind is created with its first note, under the object lock, so two threads can't
// both create it or append at once.
void add_status(TlxPlugin *plugin, int kind, const gchar *message) {
  g_return_if_fail(TLX_IS_PLUGIN(plugin));
  g_return_if_fail(message != nullptr);
  TLX_OBJECT_LOCK(plugin);
  if (plugin->status[kind] == nullptr) {
    plugin->status[kind] = g_ptr_array_new_with_free_func(g_free);
  }
  g_ptr_array_add(plugin->status[kind], g_strdup(message));
  TLX_OBJECT_UNLOCK(plugin);
}

// Copies the notes under the lock, so the result stays valid while others add more. It is NULL
// when there are none, otherwise a NULL-terminated array for the caller to free with g_strfreev.
gchar **get_status(TlxPlugin *plugin, int kind) {
  g_return_val_if_fail(TLX_IS_PLUGIN(plugin), nullptr);
  TLX_OBJECT_LOCK(plugin);
  gchar **result = nullptr;
  GPtrArray *notes = plugin->status[kind];
  if (notes != nullptr && notes->len > 0) {
    result = g_new0(gchar *, notes->len + 1);
    for (guint i = 0; i < notes->len; ++i) {
      result[i] = g_strdup(static_cast<const gchar *>(g_ptr_array_index(notes, i)));
    }
  }
  TLX_OBJECT_UNLOCK(plugin);
  return result;
}

// Runs the plug-in's init with the plug-in registered, so the features it
// registers find it. Returns FALSE (error set) when init fails.
gboolean run_init(TlxPlugin *plugin, TlxPluginInitFunc init, GError **error) {
  // Cleared before init, so code that init calls no longer sees the plug-in as merely recorded or
  // as blacklisted.
  TLX_OBJECT_FLAG_UNSET(plugin, TLX_PLUGIN_FLAG_CACHED | TLX_PLUGIN_FLAG_BLACKLISTED);
  if (!init(plugin)) {
    g_set_error(error, TLX_PLUGIN_ERROR, TLX_PLUGIN_ERROR_NAME_MISMATCH,
                "Initialisation of plug-in %s failed", plugin->details.name);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

static void tlx_plugin_class_init(TlxPluginClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_plugin_finalize;
}

static void tlx_plugin_init(TlxPlugin * /*plugin*/) {}

// Each field is NULL afterwards, so clearing twice or filling the struct again is fine.
void _tlx_plugin_details_clear(TlxPluginDetails *details) {
  g_clear_pointer(&details->name, g_free);
  g_clear_pointer(&details->description, g_free);
  g_clear_pointer(&details->version, g_free);
  g_clear_pointer(&details->license, g_free);
  g_clear_pointer(&details->source, g_free);
  g_clear_pointer(&details->package, g_free);
  g_clear_pointer(&details->origin, g_free);
  g_clear_pointer(&details->release_datetime, g_free);
}

// Accepts 1 to 255 ASCII letters, digits and the characters _ . + -, with no dot in front. So
// "my-plugin_2" passes, while ".hidden" and "a/b" don't. Bytes outside ASCII are refused whatever
// the locale.
gboolean _tlx_plugin_name_is_valid(const gchar *name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '.') {
    return FALSE;
  }
  gsize length = 0;
  for (const gchar *p = name; *p != '\0'; ++p, ++length) {
    if (!g_ascii_isalnum(*p) && std::strchr("_.+-", *p) == nullptr) {
      return FALSE;
    }
  }
  return length <= 255;
}

TlxPlugin *_tlx_plugin_new_described(TlxPluginDetails *details, const gchar *filename, gint64 mtime,
                                     guint64 size) {
  auto *plugin = TLX_PLUGIN(g_object_new(TLX_TYPE_PLUGIN, nullptr));
  // The texts move rather than being copied. The caller's struct is emptied next, so only the
  // plug-in frees them.
  plugin->details = *details;
  *details = TlxPluginDetails{};
  tlx_object_set_name(TLX_OBJECT(plugin), plugin->details.name);
  plugin->filename = g_strdup(filename);
  plugin->file_mtime = mtime;
  plugin->file_size = size;
  TLX_OBJECT_FLAG_SET(plugin, TLX_PLUGIN_FLAG_CACHED);
  return plugin;
}

// The file's base name serves as plug-in name and isn't run through _tlx_plugin_name_is_valid. The
// result carries both the cached and the blacklisted flag, and tlx_plugin_load returns NULL for it
// without opening the file.
TlxPlugin *_tlx_plugin_new_blacklisted(const gchar *filename, gint64 mtime, guint64 size) {
  g_autofree gchar *basename = g_path_get_basename(filename);
  TlxPluginDetails details{};
  details.name = g_strdup(basename);
  details.description = g_strdup("");
  details.version = g_strdup("0.0.0");
  details.license = g_strdup("");
  details.source = g_strdup("");
  details.package = g_strdup("");
  details.origin = g_strdup("");
  TlxPlugin *plugin = _tlx_plugin_new_described(&details, filename, mtime, size);
  TLX_OBJECT_FLAG_SET(plugin, TLX_PLUGIN_FLAG_BLACKLISTED);
  return plugin;
}

// The time is in microseconds: 5 s and 250,000,000 ns give 5,250,000. On failure, which includes
// anything that isn't a regular file, neither output is written. Symbolic links are followed.
gboolean _tlx_plugin_stat_file(const gchar *filename, gint64 *mtime, guint64 *size) {
  struct stat info {};
  if (stat(filename, &info) != 0 || !S_ISREG(info.st_mode)) {
    return FALSE;
  }
  *mtime = static_cast<gint64>(info.st_mtim.tv_sec) * G_USEC_PER_SEC + info.st_mtim.tv_nsec / 1000;
  *size = static_cast<guint64>(info.st_size);
  return TRUE;
}

void _tlx_plugin_add_feature(TlxPlugin *plugin, TlxPluginFeature *feature) {
  // The list needs a reference of its own: this takes over a floating one or adds a new one. The
  // feature's plugin pointer below holds no reference in return, which avoids a cycle.
  tlx_object_ref_sink(feature);
  feature->plugin = plugin;
  g_free(feature->plugin_name);
  feature->plugin_name = g_strdup(plugin->details.name);
  plugin->features = g_list_append(plugin->features, feature);
}

// The type must match exactly, a subtype doesn't count, so features of different kinds may share a
// name. The result is borrowed from the plug-in's list.
TlxPluginFeature *_tlx_plugin_find_feature(TlxPlugin *plugin, const gchar *name, GType type) {
  for (GList *l = plugin->features; l != nullptr; l = l->next) {
    auto *feature = static_cast<TlxPluginFeature *>(l->data);
    if (G_OBJECT_TYPE(feature) == type && g_strcmp0(TLX_OBJECT_NAME(feature), name) == 0) {
      return feature;
    }
  }
  return nullptr;
}

// known is the registry's plug-in for this file, or NULL for a new file. On success the caller
// gets a reference of its own in either case. All checks on the module come before the plug-in or
// the registry is changed.
TlxPlugin *_tlx_plugin_load_module(const gchar *filename, TlxPlugin *known, GError **error) {
  // Local binding keeps the module's symbols out of the global namespace, where the description
  // symbol that every plug-in exports would clash. Without the lazy flag, unresolved functions
  // already fail here.
  GModule *module = g_module_open(filename, G_MODULE_BIND_LOCAL);
  if (module == nullptr) {
    g_set_error(error, TLX_PLUGIN_ERROR, TLX_PLUGIN_ERROR_MODULE, "Opening module failed: %s",
                g_module_error());
    return nullptr;
  }
  using GetDesc = const TlxPluginDesc *(*)();
  gpointer symbol = nullptr;
  if (!g_module_symbol(module, TLX_PLUGIN_DESC_SYMBOL, &symbol) || symbol == nullptr) {
    g_set_error(error, TLX_PLUGIN_ERROR, TLX_PLUGIN_ERROR_DEPENDENCIES,
                "File \"%s\" is not a plug-in: it exports no description", filename);
    g_module_close(module);
    return nullptr;
  }
  // The description belongs to the module, so the error texts that use it are built before the
  // module is closed.
  const TlxPluginDesc *desc = reinterpret_cast<GetDesc>(symbol)();
  if (!check_description(desc, filename, error)) {
    g_module_close(module);
    return nullptr;
  }
  TlxRegistry *registry = tlx_registry_get();
  g_autoptr(TlxPlugin) same_name = tlx_registry_find_plugin(registry, desc->name);
  // Finding known itself under this name is the normal case of loading a recorded plug-in. Any
  // other holder of the name means a second file claims it.
  if (same_name != nullptr && same_name != known) {
    g_set_error(error, TLX_PLUGIN_ERROR, TLX_PLUGIN_ERROR_NAME_TAKEN,
                "File \"%s\" holds plug-in %s, which %s already provides", filename, desc->name,
                text_or_empty(tlx_plugin_get_filename(same_name)));
    g_module_close(module);
    return nullptr;
  }
  // The file may have been replaced since it was recorded. Going on would put another plug-in's
  // description and features on the known object.
  if (known != nullptr && g_strcmp0(known->details.name, desc->name) != 0) {
    g_set_error(error, TLX_PLUGIN_ERROR, TLX_PLUGIN_ERROR_DEPENDENCIES,
                "File \"%s\" now holds plug-in %s instead of %s", filename, desc->name,
                known->details.name);
    g_module_close(module);
    return nullptr;
  }
  // The module registers types that can't be unregistered: it stays.
  g_module_make_resident(module);
  TlxPlugin *plugin = known != nullptr ? TLX_PLUGIN(tlx_object_ref(known))
                                       : TLX_PLUGIN(tlx_object_ref_sink(g_object_new(TLX_TYPE_PLUGIN, nullptr)));
  copy_description(&plugin->details, desc);
  // A known plug-in already has its name, file name and place in the registry. The extra reference
  // passed to the registry leaves this function with its own to return.
  if (known == nullptr) {
    tlx_object_set_name(TLX_OBJECT(plugin), desc->name);
    g_free(plugin->filename);
    plugin->filename = g_strdup(filename);
    _tlx_plugin_stat_file(filename, &plugin->file_mtime, &plugin->file_size);
    tlx_registry_add_plugin(registry, TLX_PLUGIN(tlx_object_ref(plugin)));
  }
  // Set before init runs, so the plug-in already counts as loaded. If init asks for the same file
  // again, it gets this object instead of starting init a second time.
  plugin->module = module;
  if (!run_init(plugin, desc->plugin_init, error)) {
    if (known == nullptr) {
      tlx_registry_remove_plugin(registry, plugin);
    }
    tlx_object_unref(plugin);
    return nullptr;
  }
  _tlx_registry_changed(registry);
  return plugin;
}

// This and the getters below return borrowed texts, valid until the description is replaced by
// loading or the plug-in is finalized.
const gchar *tlx_plugin_get_name(TlxPlugin *plugin) {
  g_return_val_if_fail(TLX_IS_PLUGIN(plugin), nullptr);
  return plugin->details.name;
}

const gchar *tlx_plugin_get_description(TlxPlugin *plugin) {
  g_return_val_if_fail(TLX_IS_PLUGIN(plugin), nullptr);
  return plugin->details.description;
}

// NULL for a plug-in registered with tlx_plugin_register_static, which has no file.
const gchar *tlx_plugin_get_filename(TlxPlugin *plugin) {
  g_return_val_if_fail(TLX_IS_PLUGIN(plugin), nullptr);
  return plugin->filename;
}

const gchar *tlx_plugin_get_version(TlxPlugin *plugin) {
  g_return_val_if_fail(TLX_IS_PLUGIN(plugin), nullptr);
  return plugin->details.version;
}

const gchar *tlx_plugin_get_license(TlxPlugin *plugin) {
  g_return_val_if_fail(TLX_IS_PLUGIN(plugin), nullptr);
  return plugin->details.license;
}

const gchar *tlx_plugin_get_source(TlxPlugin *plugin) {
  g_return_val_if_fail(TLX_IS_PLUGIN(plugin), nullptr);
  return plugin->details.source;
}

const gchar *tlx_plugin_get_package(TlxPlugin *plugin) {
  g_return_val_if_fail(TLX_IS_PLUGIN(plugin), nullptr);
  return plugin->details.package;
}

const gchar *tlx_plugin_get_origin(TlxPlugin *plugin) {
  g_return_val_if_fail(TLX_IS_PLUGIN(plugin), nullptr);
  return plugin->details.origin;
}

// May be NULL, unlike the other texts copied from a description, which fall back to an empty one.
const gchar *tlx_plugin_get_release_date_string(TlxPlugin *plugin) {
  g_return_val_if_fail(TLX_IS_PLUGIN(plugin), nullptr);
  return plugin->details.release_datetime;
}

// A static plug-in has no module, so its init function marks it as loaded instead.
gboolean tlx_plugin_is_loaded(TlxPlugin *plugin) {
  g_return_val_if_fail(TLX_IS_PLUGIN(plugin), FALSE);
  return plugin->module != nullptr || plugin->init != nullptr;
}

void tlx_plugin_add_status_info(TlxPlugin *plugin, const gchar *message) {
  add_status(plugin, kStatusInfo, message);
}

void tlx_plugin_add_status_warning(TlxPlugin *plugin, const gchar *message) {
  add_status(plugin, kStatusWarning, message);
}

void tlx_plugin_add_status_error(TlxPlugin *plugin, const gchar *message) {
  add_status(plugin, kStatusError, message);
}

gchar **tlx_plugin_get_status_infos(TlxPlugin *plugin) {
  return get_status(plugin, kStatusInfo);
}

gchar **tlx_plugin_get_status_warnings(TlxPlugin *plugin) {
  return get_status(plugin, kStatusWarning);
}

gchar **tlx_plugin_get_status_errors(TlxPlugin *plugin) {
  return get_status(plugin, kStatusError);
}

// Returns a new reference, or NULL with error set.
TlxPlugin *tlx_plugin_load_file(const gchar *filename, GError **error) {
  g_return_val_if_fail(filename != nullptr, nullptr);
  // The lock is recursive, so a plug-in's init may load another plug-in on the same thread without
  // blocking itself.
  g_rec_mutex_lock(&load_lock);
  // A relative name is taken from the working directory, once: the registry
  // knows each module by its absolute path.
  g_autofree gchar *absolute = g_canonicalize_filename(filename, nullptr);
  g_autoptr(TlxPlugin) known = tlx_registry_lookup(tlx_registry_get(), absolute);
  TlxPlugin *plugin = nullptr;
  // Checked under the lock: a thread that waited while another loaded this file finds it loaded
  // here and doesn't run init again.
  if (known != nullptr && tlx_plugin_is_loaded(known)) {
    plugin = TLX_PLUGIN(tlx_object_ref(known));
  } else {
    plugin = _tlx_plugin_load_module(absolute, known, error);
  }
  g_rec_mutex_unlock(&load_lock);
  return plugin;
}

// Returns a reference of its own even when nothing had to be done. The reason for a failure goes
// only to the debug log, and the caller sees NULL.
TlxPlugin *tlx_plugin_load(TlxPlugin *plugin) {
  g_return_val_if_fail(TLX_IS_PLUGIN(plugin), nullptr);
  if (tlx_plugin_is_loaded(plugin)) {
    return TLX_PLUGIN(tlx_object_ref(plugin));
  }
  if (plugin->filename == nullptr || TLX_PLUGIN_IS_BLACKLISTED(plugin)) {
    return nullptr;
  }
  g_autoptr(GError) error = nullptr;
  TlxPlugin *loaded = tlx_plugin_load_file(plugin->filename, &error);
  if (loaded == nullptr) {
    TLX_DEBUG("loading plug-in %s failed: %s", plugin->details.name, error->message);
  }
  return loaded;
}

TlxPlugin *tlx_plugin_load_by_name(const gchar *name) {
  g_autoptr(TlxPlugin) plugin = tlx_registry_find_plugin(tlx_registry_get(), name);
  return plugin != nullptr ? tlx_plugin_load(plugin) : nullptr;
}

// The arguments are gathered into a description so that they pass the same checks as a module's.
// It can live on the stack because copy_description duplicates the texts.
gboolean tlx_plugin_register_static(gint major_version, gint minor_version, const gchar *name,
                                    const gchar *description, TlxPluginInitFunc init_func,
                                    const gchar *version, const gchar *license, const gchar *source,
                                    const gchar *package, const gchar *origin) {
  const TlxPluginDesc desc = {major_version, minor_version, name, description, init_func, version, license,
                              source, package, origin, nullptr, {nullptr, nullptr, nullptr, nullptr}};
  g_autoptr(GError) error = nullptr;
  // A NULL name is refused by the check, so "(static)" appears only in the message.
  if (!check_description(&desc, name != nullptr ? name : "(static)", &error)) {
    TLX_WARNING("%s", error->message);
    return FALSE;
  }
  g_rec_mutex_lock(&load_lock);
  TlxRegistry *registry = tlx_registry_get();
  g_autoptr(TlxPlugin) same_name = tlx_registry_find_plugin(registry, name);
  gboolean ok = FALSE;
  // A name that is already taken returns FALSE without a warning, and the existing plug-in stays
  // as it is.
  if (same_name == nullptr) {
    TlxPlugin *plugin = TLX_PLUGIN(tlx_object_ref_sink(g_object_new(TLX_TYPE_PLUGIN, nullptr)));
    copy_description(&plugin->details, &desc);
    tlx_object_set_name(TLX_OBJECT(plugin), name);
    // Set before init runs, so the plug-in counts as loaded while it registers its features.
    plugin->init = init_func;
    // The registry gets its own reference. The local one keeps the plug-in alive through a failed
    // init and its removal, until the unref below.
    tlx_registry_add_plugin(registry, TLX_PLUGIN(tlx_object_ref(plugin)));
    ok = run_init(plugin, init_func, &error);
    if (!ok) {
      TLX_WARNING("%s", error->message);
      tlx_registry_remove_plugin(registry, plugin);
    }
    tlx_object_unref(plugin);
  }
  g_rec_mutex_unlock(&load_lock);
  return ok;
}

// Drops one reference for each entry as well as the list, so it suits only lists that own their
// entries.
void tlx_plugin_list_free(GList *list) {
  g_list_free_full(list, tlx_object_unref);
}
