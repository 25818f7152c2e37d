// prefs-db-build: compiles the settings schema files and override files of
// one directory into the settings database "gschemas.compiled".
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "glib_win32.h"
#include "gvdb/gvdb_builder.h"
#include "i18n.h"
#include "overrides.h"
#include "schema_cache.h"
#include "schema_parser.h"

#if defined(__GLIBC__) && !defined(TLX_SANITIZED)  // the sanitizers keep a heap of their own
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define PREFS_GROW_HEAP_ONCE 1
#endif

namespace {

enum class ExitStatus { kSuccess = 0, kFailure = 1 };

constexpr char kVersion[] = "2.82.4";
constexpr char kOutputName[] = "gschemas.compiled";

// The option parser writes straight into these fields. The switches are gboolean because GLib
// stores an int-sized value through the pointer, for which a C++ bool would be too small.
struct Options {
  gboolean show_version = FALSE;
  gchar *target_dir = nullptr;
  gboolean strict = FALSE;
  gboolean dry_run = FALSE;
  gboolean allow_any_name = FALSE;
  GStrv schema_files = nullptr;
  GStrv override_files = nullptr;

  // The strings and arrays are allocated by GLib and owned here; a copied object would free them
  // twice.
  Options() = default;
  Options(const Options &) = delete;
  Options &operator=(const Options &) = delete;
  ~Options() {
    g_free(target_dir);
    g_strfreev(schema_files);
    g_strfreev(override_files);
  }
};

void set_up_locale() {
  tlx_setlocale_ansi_code_page();
  textdomain(GETTEXT_PACKAGE);
  bindtextdomain(GETTEXT_PACKAGE, _glib_get_locale_dir());
  // g_print and g_printerr expect UTF-8 and convert it for the console themselves, so translated
  // text must not arrive in the locale's encoding.
  bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
}

// Parses the options out of args; the directory argument (if any) remains.
bool parse_options(Options &options, GStrv *args) {
  // N_ marks the texts without translating them; the context looks them up later through the
  // translation domain set below.
  const GOptionEntry entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, &options.show_version, N_("Show program version and exit"), nullptr},
      {"targetdir", 0, 0, G_OPTION_ARG_FILENAME, &options.target_dir, N_("Where to store the gschemas.compiled file"),
       N_("DIRECTORY")},
      {"strict", 0, 0, G_OPTION_ARG_NONE, &options.strict, N_("Abort on any errors in schemas"), nullptr},
      {"dry-run", 0, 0, G_OPTION_ARG_NONE, &options.dry_run, N_("Do not write the gschema.compiled file"), nullptr},
      {"allow-any-name", 0, 0, G_OPTION_ARG_NONE, &options.allow_any_name, N_("Do not enforce key name restrictions"),
       nullptr},
      {"schema-file", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_FILENAME_ARRAY, &options.schema_files, nullptr, nullptr},
      {"override-file", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_FILENAME_ARRAY, &options.override_files, nullptr,
       nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  GOptionContext *context = g_option_context_new(N_("DIRECTORY"));
  g_option_context_set_translation_domain(context, GETTEXT_PACKAGE);
  g_option_context_set_summary(context,
                               N_("Compile all Kvconf schema files into a schema cache.\n"
                                  "Schema files are required to have the extension .gschema.xml,\n"
                                  "and the cache file is called gschemas.compiled."));
  g_option_context_add_main_entries(context, entries, GETTEXT_PACKAGE);
  GError *error = nullptr;
  // Removes the options it understands from args and leaves the program name at index 0, which run
  // counts on.
  bool ok = g_option_context_parse_strv(context, args, &error);
  if (!ok) {
    g_printerr("%s\n", error->message);
    g_error_free(error);
  }
  g_option_context_free(context);
  return ok;
}

// Enumeration files first, then by full path.
bool compare_schema_files(const std::string &a, const std::string &b) {
  // As an example, z.enums.xml sorts before a.gschema.xml. Override files found by the scan never
  // have the enumeration suffix, so for them this is plain path order.
  bool a_enums = g_str_has_suffix(a.c_str(), ".enums.xml");
  bool b_enums = g_str_has_suffix(b.c_str(), ".enums.xml");
  if (a_enums != b_enums) return a_enums;
  return std::strcmp(a.c_str(), b.c_str()) < 0;
}

struct InputFiles {
  std::vector<std::string> schemas;
  std::vector<std::string> overrides;
};

// The schema and override files of directory, sorted; false when it cannot
// be read (reported).
bool scan_directory(const char *directory, InputFiles &files) {
  GError *error = nullptr;
  GDir *dir = g_dir_open(directory, 0, &error);
  if (dir == nullptr) {
    g_printerr("%s\n", error->message);
    g_error_free(error);
    return false;
  }
  while (const gchar *name = g_dir_read_name(dir)) {
    // name belongs to dir and lasts until the next read, so the path is built and copied at once.
    g_autofree gchar *path = g_build_filename(directory, name, nullptr);
    if (g_str_has_suffix(name, ".gschema.xml") || g_str_has_suffix(name, ".enums.xml"))
      files.schemas.push_back(path);
    else if (g_str_has_suffix(name, ".gschema.override"))
      files.overrides.push_back(path);
  }
  g_dir_close(dir);
  // The directory yields names in no fixed order. Sorting makes runs repeatable, and for overrides
  // it decides the result, since a later file wins: 20.gschema.override beats 10.gschema.override.
  std::sort(files.schemas.begin(), files.schemas.end(), compare_schema_files);
  std::sort(files.overrides.begin(), files.overrides.end(), compare_schema_files);
  return true;
}

// With no schema files the old database goes; a dry run deletes nothing.
void remove_stale_output(const std::string &output, bool dry_run) {
  // The result of the delete picks the message: with no old file there, the unlink fails and the
  // text says that nothing was done.
  if (!dry_run && g_unlink(output.c_str()) == 0)
    g_print("%s\n", _("No schema files found: removed existing output file."));
  else
    g_print("%s\n", _("No schema files found: doing nothing."));
}

std::vector<std::string> to_list(GStrv values) {
  std::vector<std::string> list;
  // An option that was not given is a null array and becomes an empty list.
  for (gchar **value = values; value != nullptr && *value != nullptr; ++value) list.push_back(*value);
  return list;
}

// What a run builds: freed with the process (see exit_keeping).
struct Compiled {
  prefs::SchemaTable schemas;
  GvdbTablePtr database;
};

ExitStatus run(GStrv *args, Compiled &compiled) {
  Options options;
  if (!parse_options(options, args)) return ExitStatus::kFailure;
  if (options.show_version) {
    g_print("%s\n", kVersion);
    return ExitStatus::kSuccess;
  }
  const guint remaining = g_strv_length(*args);
  const char *directory = remaining == 2 ? (*args)[1] : nullptr;
  // Without a directory the output has no place, unless nothing is written.
  bool directory_needed = options.schema_files == nullptr || (options.target_dir == nullptr && !options.dry_run);
  if (remaining > 2 || (directory == nullptr && directory_needed)) {
    g_printerr("%s\n", _("You should give exactly one directory name"));
    return ExitStatus::kFailure;
  }
  std::string output;
  if (options.target_dir != nullptr || directory != nullptr) {
    g_autofree gchar *path =
        g_build_filename(options.target_dir != nullptr ? options.target_dir : directory, kOutputName, nullptr);
    output = path;
  }

  InputFiles files;
  if (options.schema_files != nullptr) {
    files.schemas = to_list(options.schema_files);
    files.overrides = to_list(options.override_files);
  } else {
    if (!scan_directory(directory, files)) return ExitStatus::kFailure;
    if (files.schemas.empty()) {
      remove_stale_output(output, options.dry_run);
      return ExitStatus::kSuccess;
    }
  }

  prefs::SchemaTable &schemas = compiled.schemas;
  prefs::ParseOptions parse{options.strict != FALSE, options.allow_any_name != FALSE};
  if (!prefs::parse_schema_files(files.schemas, parse, &schemas)) return ExitStatus::kFailure;
  if (!files.overrides.empty() && !prefs::set_overrides(schemas, files.overrides, options.strict))
    return ExitStatus::kFailure;
  if (options.dry_run) return ExitStatus::kSuccess;

  GError *error = nullptr;
  if (!prefs::write_schema_cache(schemas, output.c_str(), &compiled.database, &error)) {
    g_printerr("%s\n", error->message);
    g_error_free(error);
    return ExitStatus::kFailure;
  }
  return ExitStatus::kSuccess;
}

// Freeing the tables of a large run block by block takes a good part of its
// time, and the process's exit gives all of its memory back at once. They
// stay reachable through kept, so that a leak checker running at the exit
// finds them still in use, not lost. (volatile: nothing reads kept, and an
// optimising build would otherwise leave the store out.)
Compiled *volatile kept = nullptr;

[[noreturn]] void exit_keeping(std::unique_ptr<Compiled> compiled, ExitStatus status) {
  kept = compiled.release();
  std::exit(static_cast<int>(status));
}

#ifdef PREFS_GROW_HEAP_ONCE
// A large run makes a few hundred thousand small blocks, some 20 MB in all.
// Handed them 4 KiB at a time, the kernel spends about as long supplying the
// pages as the run spends parsing. So the heap grows once by a span that the
// kernel may back with 2 MiB pages, large blocks come from it too, and
// nothing is given back before the exit.
constexpr std::uintptr_t kLargePage = 2 << 20;
constexpr int kHeapSpan = 64 << 20;

void grow_heap_once() {
  mallopt(M_MMAP_THRESHOLD, kHeapSpan);
  mallopt(M_TRIM_THRESHOLD, 2 * kHeapSpan);
  mallopt(M_TOP_PAD, kHeapSpan);
  auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // More than the heap has free, so that it grows by the pad (volatile: the
  // pair of calls must not be left out).
  void *volatile block = std::malloc(1 << 20);
  auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  std::free(block);
  std::uintptr_t start = (before + kLargePage - 1) & ~(kLargePage - 1);
  std::uintptr_t end = after & ~(kLargePage - 1);
  // Only a hint: without large pages the heap works as before.
  if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}
#else
void grow_heap_once() {}
#endif

}  // namespace

int main(int, char **) {
  grow_heap_once();
  set_up_locale();
  GStrv args = g_win32_get_command_line();
  auto compiled = std::make_unique<Compiled>();
  ExitStatus status = run(&args, *compiled);
  g_strfreev(args);
  exit_keeping(std::move(compiled), status);
}
