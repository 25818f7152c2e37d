// imgcodec-index: asks each image loader module to describe itself and
// writes the loader cache that the image library reads in other processes.
#include <glib.h>
#include <gmodule.h>
#include <gio/gio.h>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "glib_win32.h"
#include "libloaderapi.h"
#include "output_file.h"
#include "standard_output.h"

namespace {

constexpr const char *kLibraryVersion = "2.42.12";
constexpr const char *kModuleSuffix = "." G_MODULE_SUFFIX;
constexpr DWORD kModuleNameRoom = 1000;

// Paths relative to an installation prefix, with '/' separators.
constexpr const char *kLoaderSubdir = "gdk-pixbuf-2.0/2.10.0/loaders";
constexpr const char *kCacheName = "loaders.cache";

// The installation directory of the running program, computed once.
const gchar *installation_directory() {
  static gchar *dir = g_win32_get_package_installation_directory_of_module(nullptr);
  return dir;
}

// The directory of the running program's executable, in UTF-8.
std::string program_directory() {
  WCHAR wide[kModuleNameRoom];
  DWORD length = GetModuleFileNameW(nullptr, wide, kModuleNameRoom);
  if (length == 0 || length >= kModuleNameRoom) return {};
  g_autofree gchar *path =
      g_utf16_to_utf8(reinterpret_cast<const gunichar2 *>(wide), length, nullptr, nullptr, nullptr);
  if (path == nullptr) return {};
  std::string result(path);
  size_t cut = result.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : result.substr(0, cut);
}

bool starts_with_prefix(std::string_view dir, std::string_view prefix) {
  return dir.size() > prefix.size() && g_ascii_strncasecmp(dir.data(), prefix.data(), prefix.size()) == 0 &&
         (dir[prefix.size()] == '\\' || dir[prefix.size()] == '/');
}

// The build-time loader directory, moved along with the program when it
// lives below the build-time prefix and the program is installed elsewhere.
std::string loader_directory() {
  const std::string built = TLX_PIXBUF_LOADER_DIR;
  const std::string_view prefix = TLX_PIXBUF_PREFIX;
  if (!starts_with_prefix(built, prefix)) return built;
  std::string dir = program_directory();
  if (dir.empty()) return built;
  g_autofree gchar *last = g_path_get_basename(dir.c_str());
  if (g_ascii_strcasecmp(last, ".libs") == 0 || g_ascii_strcasecmp(last, "gdk-pixbuf") == 0) return built;
  if (g_ascii_strcasecmp(last, "bin") == 0) {
    g_autofree gchar *parent = g_path_get_dirname(dir.c_str());
    dir = parent;
  }
  g_autofree gchar *joined = g_build_filename(dir.c_str(), built.c_str() + prefix.size() + 1, nullptr);
  return joined;
}

gchar *cache_file_path() {
  const gchar *env = g_getenv("GDK_PIXBUF_MODULE_FILE");
  if (env != nullptr) return g_strdup(env);
  return g_build_filename(installation_directory(), "lib", "gdk-pixbuf-2.0", "2.10.0", kCacheName, nullptr);
}

// The format's texts go into the cache between quotes: escaped, so that a
// quote, backslash or line end in a module's description cannot break the
// entries after it. Non-ASCII bytes (UTF-8 text) pass unchanged.
gchar *escape_text(const gchar *text) {
  static const char kHighBytes[] =
      "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"
      "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f"
      "\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf"
      "\xb0\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xbb\xbc\xbd\xbe\xbf"
      "\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf"
      "\xd0\xd1\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xdb\xdc\xdd\xde\xdf"
      "\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef"
      "\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xfb\xfc\xfd\xfe\xff";
  return g_strescape(text != nullptr ? text : "", kHighBytes);
}

// The first failing rule's reason, or nullptr when the module may be written.
const char *check_loader_sanity(const GdkPixbufFormat &info, const GdkPixbufModule &module) {
  // A format without a name gives an entry the image library can't tell
  // apart from the others.
  if (info.name == nullptr || info.name[0] == '\0') return "no format name";
  for (const GdkPixbufModulePattern *pattern = info.signature; pattern != nullptr && pattern->prefix != nullptr;
       ++pattern) {
    if (pattern->prefix[0] == '\0') return "empty pattern";
    if (pattern->mask != nullptr) {
      if (std::strlen(pattern->mask) != std::strlen(pattern->prefix)) return "mask length mismatch";
      if (std::strspn(pattern->mask, " !xzn*") < std::strlen(pattern->mask)) return "bad char in mask";
    }
  }
  if (module.load != nullptr || module.begin_load != nullptr) {
    if (module.begin_load != nullptr && (module.stop_load == nullptr || module.load_increment == nullptr))
      return "incremental loading support incomplete";
  } else if (module.load_animation == nullptr) {
    return "no load method implemented";
  }
  if ((info.flags & GDK_PIXBUF_FORMAT_WRITABLE) != 0 && module.save == nullptr && module.save_to_callback == nullptr)
    return "loader claims to support saving but doesn't implement save";
  return nullptr;
}

void write_cache_entry(GString *contents, const std::string &path, const GdkPixbufFormat &info) {
  g_autofree gchar *escaped_path = g_strescape(path.c_str(), "");
  g_string_append_printf(contents, "\"%s\"\n", escaped_path);
  g_autofree gchar *name = escape_text(info.name);
  g_autofree gchar *domain = escape_text(info.domain != nullptr ? info.domain : "gdk-pixbuf");
  g_autofree gchar *description = escape_text(info.description);
  g_autofree gchar *license = escape_text(info.license);
  g_string_append_printf(contents, "\"%s\" %u \"%s\" \"%s\" \"%s\"\n", name, info.flags, domain, description,
                         license);
  for (gchar **list : {info.mime_types, info.extensions}) {
    for (gchar **item = list; item != nullptr && *item != nullptr; ++item) {
      g_autofree gchar *text = escape_text(*item);
      g_string_append_printf(contents, "\"%s\" ", text);
    }
    g_string_append(contents, "\"\"\n");
  }
  for (const GdkPixbufModulePattern *pattern = info.signature; pattern != nullptr && pattern->prefix != nullptr;
       ++pattern) {
    g_autofree gchar *prefix = g_strescape(pattern->prefix, "");
    g_autofree gchar *mask = g_strescape(pattern->mask != nullptr ? pattern->mask : "", "");
    g_string_append_printf(contents, "\"%s\" \"%s\" %d\n", prefix, mask, pattern->relevance);
  }
  g_string_append_c(contents, '\n');
}

void query_loader_module(GString *contents, const gchar *base_dir, const gchar *name) {
  // Always a path with a directory, so the system's library search never
  // picks a module of the same name from elsewhere.
  g_autofree gchar *path = g_path_is_absolute(name) ? g_strdup(name) : g_build_filename(base_dir, name, nullptr);
  if (!g_path_is_absolute(path)) {
    g_autofree gchar *cwd = g_get_current_dir();
    gchar *absolute = g_build_filename(cwd, path, nullptr);
    g_free(path);
    path = absolute;
  }
  GModule *module = g_module_open(path, static_cast<GModuleFlags>(0));
  if (module == nullptr) {
    std::fprintf(stderr, "g_module_open() failed for %s: %s\n", path, g_module_error());
    return;
  }
  gpointer fill_info = nullptr, fill_vtable = nullptr;
  if (!g_module_symbol(module, "fill_info", &fill_info) || !g_module_symbol(module, "fill_vtable", &fill_vtable)) {
    std::fprintf(stderr, "Cannot load loader %s\n", path);
    g_module_close(module);
    return;
  }
  for (gchar *c = path; *c != '\0'; ++c)
    if (*c == '\\') *c = '/';
  GdkPixbufFormat *info = g_new0(GdkPixbufFormat, 1);
  GdkPixbufModule *vtable = g_new0(GdkPixbufModule, 1);
  vtable->module = module;
  reinterpret_cast<GdkPixbufModuleFillInfoFunc>(fill_info)(info);
  reinterpret_cast<GdkPixbufModuleFillVtableFunc>(fill_vtable)(vtable);
  if (const char *reason = check_loader_sanity(*info, *vtable))
    std::fprintf(stderr, "Loader sanity check failed for %s: %s\n", path, reason);
  else
    write_cache_entry(contents, path, *info);
  g_free(info);
  g_free(vtable);
  g_module_close(module);
}

// Module file names of dir: longer than the suffix and ending in it
// (case-sensitive), sorted byte-wise.
std::vector<std::string> module_names(const gchar *dir) {
  std::vector<std::string> names;
  GDir *listing = g_dir_open(dir, 0, nullptr);
  if (listing == nullptr) return names;
  const size_t suffix = std::strlen(kModuleSuffix);
  while (const gchar *entry = g_dir_read_name(listing)) {
    const size_t length = std::strlen(entry);
    if (length > suffix && std::strcmp(entry + length - suffix, kModuleSuffix) == 0) names.emplace_back(entry);
  }
  g_dir_close(listing);
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    return std::strcmp(a.c_str(), b.c_str()) < 0;
  });
  return names;
}

// GDK_PIXBUF_MODULEDIR when set to a usable text, else the loader directory.
std::string scan_directory(const std::string &loader_dir) {
  const gchar *env = g_getenv("GDK_PIXBUF_MODULEDIR");
  if (env != nullptr && *env != '\0') {
    g_autofree gchar *utf8 = g_locale_to_utf8(env, -1, nullptr, nullptr, nullptr);
    if (utf8 != nullptr && *utf8 != '\0') return utf8;
    // The locale can't convert it (no locale is selected here): the bytes
    // are taken as they are, as the file system takes them.
    return env;
  }
  return loader_dir;
}

// A name from the command line in UTF-8; the bytes as given when the
// locale can't convert them.
std::string utf8_argument(const char *word) {
  g_autofree gchar *utf8 = g_locale_to_utf8(word, -1, nullptr, nullptr, nullptr);
  return utf8 != nullptr ? std::string(utf8) : std::string(word);
}

void write_header(GString *contents) {
  const gchar *program = g_get_prgname();
  g_string_append_printf(contents,
                         "# GdkPixbuf Image Loader Modules file\n"
                         "# Automatically generated file, do not edit\n"
                         "# Created by %s from gdk-pixbuf-%s\n#\n",
                         program != nullptr ? program : "imgcodec-index", kLibraryVersion);
}

void emit(GString *contents, const gchar *cache_file) {
  if (cache_file == nullptr) {
    std::printf("%s\n", contents->str);
    // Reported like a failed cache write; the status stays 0 all the same.
    if (!tool_output::close_standard_output()) std::fprintf(stderr, "Error writing output\n");
    return;
  }
  // A device or pipe named as the cache is written in place: GLib's
  // replacing write would put a regular file in its stead.
  if (tool_output::is_special_file(cache_file)) {
    if (!tool_output::write_output_file(cache_file, std::string_view(contents->str, contents->len), true))
      std::fprintf(stderr, "Failed to write %s: %s\n", cache_file, g_strerror(errno));
    return;
  }
  GError *error = nullptr;
  if (!g_file_set_contents(cache_file, contents->str, static_cast<gssize>(contents->len), &error)) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const std::string loader_dir = loader_directory();
  g_type_ensure(G_TYPE_OBJECT);
  g_autofree gchar *cache_file = nullptr;
  int first = 1;
  if (argc >= 2 && std::strcmp(argv[1], "--update-cache") == 0) {
    cache_file = cache_file_path();
    first = 2;
  }
  GString *contents = g_string_new(nullptr);
  write_header(contents);
  if (first >= argc) {
    const std::string dir = scan_directory(loader_dir);
    g_string_append_printf(contents, "# LoaderDir = %s\n#\n", dir.c_str());
    for (const std::string &name : module_names(dir.c_str())) query_loader_module(contents, dir.c_str(), name.c_str());
  } else {
    g_autofree gchar *cwd = g_get_current_dir();
    for (int i = first; i < argc; ++i) query_loader_module(contents, cwd, utf8_argument(argv[i]).c_str());
  }
  emit(contents, cache_file);
  g_string_free(contents, TRUE);
  // Problems with single modules and with the cache write were reported;
  // the run still counts as done.
  return 0;
}
