// ext-index-build: writes, in each directory given, the cache that tells GIO
// which extension points each loadable module of the directory implements.
#include <glib.h>
#include <glib-object.h>
#include <glib/gstdio.h>
#include <gmodule.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "glib_win32.h"
#include "output_file.h"

namespace {

enum class ExitStatus { kSuccess = 0, kUsage = 1 };

constexpr char kCacheName[] = "giomodule.cache";
// Loadable modules carry the platform's suffix (".dll" on Windows).
constexpr char kModuleSuffix[] = "." G_MODULE_SUFFIX;
// Lazy binding, symbols kept local to the module.
constexpr auto kOpenFlags = static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL);

using QueryFunction = char **(*)();

// The part of a module's name its query function is named after:
// libgiognutls.dll gives "gnutls", gio-proxy.dll "_proxy", foo.bar.dll "foo".
std::string module_query_stem(const char *name) {
  g_autofree gchar *base = g_path_get_basename(name);
  std::string stem = base;
  std::replace(stem.begin(), stem.end(), '-', '_');
  if (stem.starts_with("libgio"))
    stem.erase(0, 6);
  else if (stem.starts_with("lib") || stem.starts_with("gio"))
    stem.erase(0, 3);
  return stem.substr(0, stem.find('.'));
}

// A name the cache cannot hold: the line format separates with ':' and ','.
bool breaks_cache_line(const char *text) { return std::strpbrk(text, ":,\r\n") != nullptr; }

// The module's line: its name and the extension points it answered, less
// those whose names the line can't hold (each skipped with a debug note).
std::string cache_line(const char *name, char **points) {
  std::string line = std::string(name) + ": ";
  bool first = true;
  for (char **point = points; *point != nullptr; ++point) {
    if (breaks_cache_line(*point)) {
      g_log("GLib-GIO", G_LOG_LEVEL_DEBUG,
            "Skipping extension point %s of module %s: its name holds ':', ',' or a line end", *point, name);
      continue;
    }
    if (!first) line += ',';
    line += *point;
    first = false;
  }
  return line + "\n";
}

// The module's cache line, or "" when it has no query function or cannot be
// loaded.
std::string query_module(const char *directory, const char *name) {
  g_autofree gchar *path = g_build_filename(directory, name, nullptr);
  GError *error = nullptr;
  GModule *module = g_module_open_full(path, kOpenFlags, &error);
  if (module == nullptr) {
    g_log("GLib-GIO", G_LOG_LEVEL_DEBUG, "Failed to open module %s: %s", name, error->message);
    g_error_free(error);
    return "";
  }
  std::string symbol = "g_io_" + module_query_stem(name) + "_query";
  gpointer query = nullptr;
  if (!g_module_symbol(module, symbol.c_str(), &query)) g_module_symbol(module, "g_io_module_query", &query);
  std::string line;
  if (query != nullptr) {
    char **points = reinterpret_cast<QueryFunction>(query)();
    if (points != nullptr) {
      line = cache_line(name, points);
      g_strfreev(points);
    }
  }
  g_module_close(module);
  return line;
}

std::vector<std::string> sorted_entries(GDir *dir) {
  std::vector<std::string> names;
  while (const gchar *name = g_dir_read_name(dir)) names.push_back(name);
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    return g_strcmp0(a.c_str(), b.c_str()) < 0;
  });
  return names;
}

void write_cache(const char *directory, const std::string &text) {
  g_autofree gchar *path = g_build_filename(directory, kCacheName, nullptr);
  if (!text.empty()) {
    // A device or pipe in the cache's place is written in place: GLib's
    // replacing write would put a regular file in its stead.
    if (tool_output::is_special_file(path)) {
      if (!tool_output::write_output_file(path, text, true))
        g_printerr("Unable to create %s: %s\n", path, g_strerror(errno));
      return;
    }
    GError *error = nullptr;
    if (!g_file_set_contents(path, text.data(), static_cast<gssize>(text.size()), &error)) {
      g_printerr("Unable to create %s: %s\n", path, error->message);
      g_error_free(error);
    }
    return;
  }
  // No module answered: an old cache would describe modules that are gone.
  if (g_unlink(path) != 0 && errno != ENOENT) g_printerr("Unable to unlink %s: %s\n", path, g_strerror(errno));
}

void query_module_dir(const char *directory) {
  if (!g_module_supported()) return;
  GError *error = nullptr;
  GDir *dir = g_dir_open(directory, 0, &error);
  if (dir == nullptr) {
    g_printerr("Unable to open directory %s: %s\n", directory, error->message);
    g_error_free(error);
    return;
  }
  std::string text;
  for (const std::string &name : sorted_entries(dir)) {
    if (!g_str_has_suffix(name.c_str(), kModuleSuffix)) continue;
    if (breaks_cache_line(name.c_str())) {
      g_log("GLib-GIO", G_LOG_LEVEL_DEBUG, "Skipping module %s: its name holds ':', ',' or a line end", name.c_str());
      continue;
    }
    text += query_module(directory, name.c_str());
  }
  g_dir_close(dir);
  write_cache(directory, text);
}

}  // namespace

int main(int argc, char **) {
  if (argc < 2) {
    g_print("Usage: ext-index-build <directory1> [<directory2> ...]\n");
    g_print("Will update giomodule.cache in the listed directories\n");
    return static_cast<int>(ExitStatus::kUsage);
  }
  tlx_setlocale_ansi_code_page();
  g_type_ensure(G_TYPE_OBJECT);
  gchar **args = g_win32_get_command_line();
  for (gchar **directory = args + 1; *directory != nullptr; ++directory) query_module_dir(*directory);
  g_strfreev(args);
  // Failures in a directory were reported; they do not change the status.
  return static_cast<int>(ExitStatus::kSuccess);
}
