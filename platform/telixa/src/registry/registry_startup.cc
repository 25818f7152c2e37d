// Bringing the registry up to date with the plug-in path at initialisation:
// the registry cache, the modules on the path and the load worker.
#include <gio/gio.h>
#include <tlx/debug.h>
#include <tlx/init.h>
#include <tlx/registry.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/init_internal.h"
#include "loader/loader_parent.h"
#include "plugin_internal.h"
#include "plugin_record.h"
#include "registry_internal.h"
#include "tracer_internal.h"

namespace {

// A module on the plug-in path.
struct ModuleFile {
  std::string filename;  // absolute
  gint64 mtime = 0;
  guint64 size = 0;
};

// The largest cache file that is read at all.
constexpr gsize kMaxCacheSize = 64u << 20;

int worker_starts = 0;
gboolean started = FALSE;

// The plug-in path: the --tlx-plugin-path option, else TLX_PLUGIN_PATH, else
// the build-time default.
std::string plugin_path() {
  if (_tlx_plugin_path_option != nullptr) {
    return _tlx_plugin_path_option;
  }
  const gchar *env = g_getenv("TLX_PLUGIN_PATH");
  return env != nullptr ? env : TLX_DEFAULT_PLUGIN_DIR;
}

std::string cache_filename() {
  const gchar *env = g_getenv("TLX_REGISTRY");
  if (env != nullptr && env[0] != '\0') {
    return env;
  }
  g_autofree gchar *path = g_build_filename(g_get_user_cache_dir(), "telixa-1.0", "registry.bin", nullptr);
  return path;
}

std::string worker_filename() {
  const gchar *env = g_getenv("TLX_LOAD_WORKER");
  if (env != nullptr && env[0] != '\0') {
    return env;
  }
  return TLX_BUILD_BIN_DIR "/tlx-load-worker";
}

// TLX_REGISTRY_SCAN_TIMEOUT: seconds a load worker gets for each step of a
// module's scan (1 to 3600); anything else keeps the default.
int scan_timeout_ms() {
  const gchar *env = g_getenv("TLX_REGISTRY_SCAN_TIMEOUT");
  if (env == nullptr || env[0] == '\0') {
    return tlx::loader::kRequestTimeoutMs;
  }
  gchar *end = nullptr;
  guint64 seconds = g_ascii_strtoull(env, &end, 10);
  if (*end != '\0' || !g_ascii_isdigit(env[0]) || seconds < 1 || seconds > 3600) {
    TLX_WARNING("ignoring TLX_REGISTRY_SCAN_TIMEOUT '%s': not a number of seconds from 1 to 3600", env);
    return tlx::loader::kRequestTimeoutMs;
  }
  return static_cast<int>(seconds * 1000);
}

std::string executable_filename() {
  if (_tlx_executable_path != nullptr) {
    return _tlx_executable_path;
  }
  g_autofree gchar *self = g_file_read_link("/proc/self/exe", nullptr);
  return self != nullptr ? self : "";
}

// The module files of one directory, sorted by name.
void list_directory(const gchar *directory, std::vector<ModuleFile> *files) {
  g_autoptr(GDir) dir = g_dir_open(directory, 0, nullptr);
  if (dir == nullptr) {
    return;
  }
  std::vector<std::string> names;
  while (const gchar *name = g_dir_read_name(dir)) {
    if (g_str_has_suffix(name, "." G_MODULE_SUFFIX)) {
      names.emplace_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    g_autofree gchar *joined = g_build_filename(directory, name.c_str(), nullptr);
    g_autofree gchar *absolute = g_canonicalize_filename(joined, nullptr);
    ModuleFile file{absolute};
    bool seen = std::any_of(files->begin(), files->end(), [&](const ModuleFile &f) { return f.filename == file.filename; });
    if (!seen && _tlx_plugin_stat_file(absolute, &file.mtime, &file.size)) {
      files->push_back(file);
    }
  }
}

std::vector<ModuleFile> list_modules() {
  std::vector<ModuleFile> files;
  g_auto(GStrv) directories = g_strsplit(plugin_path().c_str(), G_SEARCHPATH_SEPARATOR_S, -1);
  for (gchar **d = directories; *d != nullptr; ++d) {
    if ((*d)[0] != '\0') {
      list_directory(*d, &files);
    }
  }
  return files;
}

// Owned references to described plug-ins, by file name.
class PluginMap {
 public:
  PluginMap() = default;
  ~PluginMap() {
    for (auto &[name, plugin] : map_) {
      tlx_object_unref(plugin);
    }
  }
  PluginMap(const PluginMap &) = delete;
  PluginMap &operator=(const PluginMap &) = delete;

  void take(TlxPlugin *plugin) {
    auto [it, inserted] = map_.emplace(plugin->filename, plugin);
    if (!inserted) {
      tlx_object_unref(plugin);
    }
  }
  // The entry for file when it was made from the same file contents, or NULL (borrowed).
  TlxPlugin *find_current(const ModuleFile &file) const {
    auto it = map_.find(file.filename);
    if (it == map_.end() || it->second->file_mtime != file.mtime || it->second->file_size != file.size) {
      return nullptr;
    }
    return it->second;
  }
  std::size_t size() const { return map_.size(); }
  const std::map<std::string, TlxPlugin *> &entries() const { return map_; }

 private:
  std::map<std::string, TlxPlugin *> map_;
};

// Reads the cache into cached; a cache that fails any check is ignored as a
// whole (and rebuilt), never trusted in part.
void read_cache(const std::string &filename, PluginMap *cached) {
  gchar *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(filename.c_str(), &contents, &length, nullptr)) {
    return;
  }
  if (length > kMaxCacheSize) {
    TLX_WARNING("registry cache %s is too large; rebuilding it", filename.c_str());
    g_free(contents);
    return;
  }
  g_autoptr(GVariant) cache = g_variant_ref_sink(
      g_variant_new_from_data(G_VARIANT_TYPE(TLX_REGISTRY_CACHE_TYPE), contents, length, FALSE, g_free, contents));
  const gchar *magic = nullptr;
  guint32 version = 0;
  g_variant_get_child(cache, 0, "&s", &magic);
  g_variant_get_child(cache, 1, "u", &version);
  if (g_strcmp0(magic, TLX_REGISTRY_CACHE_MAGIC) != 0 || version != TLX_REGISTRY_CACHE_VERSION) {
    TLX_INFO("registry cache %s is not of this version; rebuilding it", filename.c_str());
    return;
  }
  g_autoptr(GVariant) records = g_variant_get_child_value(cache, 2);
  PluginMap parsed;
  for (gsize i = 0, n = g_variant_n_children(records); i < n; ++i) {
    g_autoptr(GVariant) record = g_variant_get_child_value(records, i);
    g_autoptr(GError) error = nullptr;
    TlxPlugin *plugin = _tlx_plugin_record_parse(record, &error);
    if (plugin == nullptr) {
      TLX_WARNING("registry cache %s is damaged (%s); rebuilding it", filename.c_str(), error->message);
      return;
    }
    parsed.take(plugin);
  }
  for (const auto &[name, plugin] : parsed.entries()) {
    cached->take(TLX_PLUGIN(tlx_object_ref(plugin)));
  }
}

void write_cache(const std::string &filename, TlxRegistry *registry) {
  GVariantBuilder records;
  g_variant_builder_init(&records, G_VARIANT_TYPE("a" TLX_PLUGIN_RECORD_TYPE));
  GList *plugins = tlx_registry_get_plugin_list(registry);
  for (GList *l = plugins; l != nullptr; l = l->next) {
    auto *plugin = TLX_PLUGIN_CAST(l->data);
    if (plugin->filename != nullptr) {
      g_variant_builder_add_value(&records, _tlx_plugin_record_build(plugin));
    }
  }
  tlx_plugin_list_free(plugins);
  g_autoptr(GVariant) cache = g_variant_ref_sink(
      g_variant_new("(su@a" TLX_PLUGIN_RECORD_TYPE ")", TLX_REGISTRY_CACHE_MAGIC, TLX_REGISTRY_CACHE_VERSION,
                    g_variant_builder_end(&records)));
  g_autofree gchar *directory = g_path_get_dirname(filename.c_str());
  g_mkdir_with_parents(directory, 0700);
  g_autoptr(GError) error = nullptr;
  // Written to a new file and renamed over the old one, so a reader never
  // sees half a cache.
  if (!g_file_set_contents(filename.c_str(), static_cast<const gchar *>(g_variant_get_data(cache)),
                           static_cast<gssize>(g_variant_get_size(cache)), &error)) {
    TLX_WARNING("can't write the registry cache: %s", error->message);
  }
}

// Loads the module in this process; a module that fails gets a blacklisted entry.
void load_in_process(TlxRegistry *registry, const ModuleFile &file) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(TlxPlugin) plugin = tlx_plugin_load_file(file.filename.c_str(), &error);
  if (plugin == nullptr && g_error_matches(error, TLX_PLUGIN_ERROR, TLX_PLUGIN_ERROR_NAME_TAKEN)) {
    TLX_WARNING("leaving out %s: %s", file.filename.c_str(), error->message);
  } else if (plugin == nullptr) {
    TLX_WARNING("blacklisting %s: %s", file.filename.c_str(), error->message);
    tlx_registry_add_plugin(registry, _tlx_plugin_new_blacklisted(file.filename.c_str(), file.mtime, file.size));
  }
}

// Adds a described plug-in; one whose name another plug-in holds already
// (two copies of a module on the path) is left out.
void add_described(TlxRegistry *registry, TlxPlugin *plugin) {
  if (!tlx_registry_add_plugin(registry, TLX_PLUGIN(tlx_object_ref(plugin)))) {
    TLX_WARNING("leaving out %s: a plug-in named %s is registered already", plugin->filename,
                tlx_plugin_get_name(plugin));
  }
}

// Brings the registry up to date; TRUE when something changed.
gboolean update_registry(TlxRegistry *registry, gboolean use_cache) {
  std::string cache = cache_filename();
  PluginMap cached;
  if (use_cache) {
    read_cache(cache, &cached);
  }
  std::vector<ModuleFile> files = list_modules();
  gboolean changed = FALSE;
  std::size_t cached_used = 0;
  tlx::loader::WorkerScanner scanner(worker_filename(), executable_filename(), scan_timeout_ms());
  gboolean use_worker = !_tlx_disable_registry_fork;
  for (const ModuleFile &file : files) {
    g_autoptr(TlxPlugin) known = tlx_registry_lookup(registry, file.filename.c_str());
    if (known != nullptr) {
      continue;
    }
    if (TlxPlugin *entry = cached.find_current(file)) {
      add_described(registry, entry);
      ++cached_used;
      continue;
    }
    changed = TRUE;
    if (use_worker) {
      g_autoptr(GError) error = nullptr;
      g_autoptr(TlxPlugin) scanned = scanner.scan(file.filename, file.mtime, file.size, &error);
      if (scanned != nullptr) {
        add_described(registry, scanned);
        continue;
      }
      TLX_WARNING("can't start the plug-in load worker %s (%s); loading plug-ins in this process",
                  worker_filename().c_str(), error->message);
      use_worker = FALSE;
    }
    load_in_process(registry, file);
  }
  worker_starts += scanner.workers_started();
  changed = changed || cached_used != cached.size();
  if (use_cache && (changed || cached.size() == 0)) {
    write_cache(cache, registry);
  }
  return changed;
}

// Registry update disabled: the cache as it is, without looking at the path.
void load_cache_only(TlxRegistry *registry) {
  PluginMap cached;
  read_cache(cache_filename(), &cached);
  for (const auto &[name, plugin] : cached.entries()) {
    g_autoptr(TlxPlugin) known = tlx_registry_lookup(registry, name.c_str());
    if (known == nullptr) {
      add_described(registry, plugin);
    }
  }
}

}  // namespace

gboolean _tlx_registry_startup(GError ** /*error*/) {
  if (started) {
    return TRUE;
  }
  started = TRUE;
  TlxRegistry *registry = tlx_registry_get();
  if (!_tlx_disable_registry_update) {
    update_registry(registry, !_tlx_disable_registry_cache);
  } else if (!_tlx_disable_registry_cache) {
    load_cache_only(registry);
  }
  _tlx_tracing_start_from_environment();
  return TRUE;
}

void _tlx_registry_shutdown(void) {
  _tlx_tracing_stop();
  _tlx_registry_clear(tlx_registry_get());
  started = FALSE;
}

gboolean tlx_update_registry(void) {
  return update_registry(tlx_registry_get(), !_tlx_disable_registry_cache);
}

int _tlx_registry_worker_starts(void) {
  return worker_starts;
}
