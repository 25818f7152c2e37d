// bundle-build: compiles a resource XML file into a bundle file, a C
// source that embeds and registers the bundle, its C header, or the list of
// files the bundle depends on (printed or as a Makefile rule).
#include <gio/gio.h>
#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle_sources.h"
#include "output_file.h"
#include "standard_output.h"
#include "text_domain.h"
#include "resource_spec.h"

namespace bundle {
namespace {

// The values double as the process exit codes: main casts them to int and returns them.
enum class ExitStatus { kSuccess = 0, kFailure = 1 };

// The command line's values, written by GLib through the addresses listed in parse_options. The
// flags are gboolean because G_OPTION_ARG_NONE stores a gboolean through the pointer; a C++ bool
// would be too small. The strings and string arrays are allocated by GLib and owned here. A value
// whose option wasn't given stays null, which g_free and g_strfreev accept.
struct Options {
  gboolean version = FALSE;
  gchar *target = nullptr;
  gchar **source_dirs = nullptr;
  gboolean generate = FALSE;
  gboolean generate_header = FALSE;
  gboolean generate_source = FALSE;
  gboolean generate_dependencies = FALSE;
  gchar *dependency_file = nullptr;
  gboolean phony_targets = FALSE;
  gboolean manual_register = FALSE;
  gboolean internal = FALSE;
  gboolean external_data = FALSE;
  gchar *c_name = nullptr;
  gchar *compiler = nullptr;
  gchar **files = nullptr;  // the words left: the resource XML file

  Options() = default;
  // A copy would hold the same pointers, and the two destructors would free them twice.
  Options(const Options &) = delete;
  Options &operator=(const Options &) = delete;
  ~Options() {
    g_free(target);
    g_strfreev(source_dirs);
    g_free(dependency_file);
    g_free(c_name);
    g_free(compiler);
    g_strfreev(files);
  }
};

// Fills options from the process's command line; false after printing GLib's message. The entry
// table holds addresses inside options, so the object has to stay where it is during the parse.
// Words that belong to no option collect in files, and run checks how many there are. For --help,
// GLib prints the text and ends the process inside the parse call.
bool parse_options(Options &options) {
  const GOptionEntry entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, &options.version, N_("Show program version and exit"),
       nullptr},
      {"target", 0, 0, G_OPTION_ARG_FILENAME, &options.target, N_("Name of the output file"),
       N_("FILE")},
      {"sourcedir", 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &options.source_dirs,
       N_("The directories to load files referenced in FILE from (default: current directory)"),
       N_("DIRECTORY")},
      {"generate", 0, 0, G_OPTION_ARG_NONE, &options.generate,
       N_("Generate output in the format selected for by the target filename extension"),
       nullptr},
      {"generate-header", 0, 0, G_OPTION_ARG_NONE, &options.generate_header,
       N_("Generate source header"), nullptr},
      {"generate-source", 0, 0, G_OPTION_ARG_NONE, &options.generate_source,
       N_("Generate source code used to link in the resource file into your code"), nullptr},
      {"generate-dependencies", 0, 0, G_OPTION_ARG_NONE, &options.generate_dependencies,
       N_("Generate dependency list"), nullptr},
      {"dependency-file", 0, 0, G_OPTION_ARG_FILENAME, &options.dependency_file,
       N_("Name of the dependency file to generate"), N_("FILE")},
      {"generate-phony-targets", 0, 0, G_OPTION_ARG_NONE, &options.phony_targets,
       N_("Include phony targets in the generated dependency file"), nullptr},
      {"manual-register", 0, 0, G_OPTION_ARG_NONE, &options.manual_register,
       N_("Don’t automatically create and register resource"), nullptr},
      {"internal", 0, 0, G_OPTION_ARG_NONE, &options.internal,
       N_("Don’t export functions; declare them G_GNUC_INTERNAL"), nullptr},
      {"external-data", 0, 0, G_OPTION_ARG_NONE, &options.external_data,
       N_("Don’t embed resource data in the C file; assume it's linked externally instead"),
       nullptr},
      {"c-name", 0, 0, G_OPTION_ARG_STRING, &options.c_name,
       N_("C identifier name used for the generated source code"), N_("IDENTIFIER")},
      {"compiler", 'C', 0, G_OPTION_ARG_STRING, &options.compiler,
       N_("The target C compiler (default: the CC environment variable)"), N_("COMMAND")},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &options.files, nullptr, nullptr},
      {},  // end of the table
  };
  g_autoptr(GOptionContext) context = g_option_context_new(N_("FILE"));
  // N_ only marks a text for translation. The lookup happens when the help is shown, and it needs
  // this domain for the summary and the parameter word.
  g_option_context_set_translation_domain(context, GETTEXT_PACKAGE);
  g_option_context_set_summary(
      context, N_("Compile a resource specification into a resource file.\n"
                  "Resource specification files have the extension .rbundle.xml,\n"
                  "and the resource file have the extension called .rbundle."));
  g_option_context_add_main_entries(context, entries, GETTEXT_PACKAGE);
  // The words come from Windows rather than from main's argv, which is why main takes no
  // parameters. They are an allocated array: the _strv form of the parser frees the words it
  // removes, and g_strfreev releases the rest. The values kept in options are separate copies, so
  // freeing the words doesn't touch them.
  gchar **words = g_win32_get_command_line();
  g_autoptr(GError) error = nullptr;
  const bool parsed = g_option_context_parse_strv(context, &words, &error);
  g_strfreev(words);
  if (!parsed) g_printerr("%s\n", error->message);
  return parsed;
}

// The tests are in order of precedence. --generate counts only together with --target, and then
// the extension beats the explicit flags: "--target app.h --generate --generate-source" gives a
// header. With both --generate-source and --generate-header, source wins. With none of these, the
// result is a bundle.
OutputKind choose_output_kind(const Options &options) {
  if (options.target != nullptr && options.generate) return kind_for_target(options.target);
  if (options.generate_source) return OutputKind::kSource;
  if (options.generate_header) return OutputKind::kHeader;
  return OutputKind::kBundle;
}

// Whether two paths name one file: the same canonical path, or the same
// file on disk.
bool same_file(const char *a, const char *b) {
  // Relative paths are resolved against the current directory, so "app.xml" and "./app.xml"
  // compare equal. This step works on the text alone and therefore also covers a path where no
  // file exists yet.
  g_autofree gchar *canonical_a = g_canonicalize_filename(a, nullptr);
  g_autofree gchar *canonical_b = g_canonicalize_filename(b, nullptr);
  if (g_strcmp0(canonical_a, canonical_b) == 0) return true;
  GStatBuf sa, sb;
  // This catches two different paths that lead to one file, such as links. If either path can't be
  // read, as with an output not yet written, the answer is false, and the && order keeps the
  // buffers from being read unfilled.
  return g_stat(a, &sa) == 0 && g_stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The resource XML file is never overwritten by an output.
bool check_not_specification(const char *output, const char *spec) {
  if (!same_file(output, spec)) return true;
  g_printerr(_("Output file %s would overwrite the resource XML file\n"), output);
  return false;
}

// The entries whose source is not the resource XML file itself, in the files
// table's order.
std::vector<const char *> dependency_names(GHashTable *files, const char *spec) {
  // The pointers are borrowed from the table's ResourceFile values, so the vector is good only
  // while the table and its entries live.
  std::vector<const char *> names;
  GHashTableIter iter;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iter, files);
  while (g_hash_table_iter_next(&iter, nullptr, &value)) {
    const char *name = static_cast<const ResourceFile *>(value)->filename;
    // The comparison is of the exact text, not of the file on disk as in same_file.
    if (g_strcmp0(name, spec) != 0) names.push_back(name);
  }
  return names;
}

// The Makefile rule "output: spec files...", with a phony rule per file
// when asked; nothing with the message printed when a name can't be a
// Makefile word.
std::optional<std::string> dependency_rule(const Options &options, const std::string &output,
                                           const char *spec, GHashTable *files) {
  auto names = dependency_names(files, spec);
  // The output and the resource XML file join the list just for the line-end check below. They go
  // last so that one resize takes them off again: three dependencies make five names, then three
  // once more.
  names.push_back(output.c_str());
  names.push_back(spec);
  for (const char *name : names) {
    // A line end would cut the rule in two, and escape_make_string has no escape for it, so such a
    // name has to be refused before any text is built.
    if (std::strpbrk(name, "\r\n") != nullptr) {
      g_printerr(_("File name %s contains a line end and can't be written as a dependency\n"), name);
      return std::nullopt;
    }
  }
  names.resize(names.size() - 2);
  std::string rule = escape_make_string(output);
  rule += ": ";
  rule += escape_make_string(spec);
  for (const char *name : names) {
    rule += ' ';
    rule += escape_make_string(name);
  }
  rule += '\n';
  // An empty rule for a file lets make carry on after that file is deleted, instead of stopping
  // because nothing builds it. For output app.rbundle, resource XML file app.xml and one file
  // a.png, the text is "app.rbundle: app.xml a.png", a blank line, then "a.png:" and a blank line.
  // The resource XML file gets no such rule.
  if (options.phony_targets) {
    rule += '\n';
    for (const char *name : names) {
      rule += escape_make_string(name);
      rule += ":\n\n";
    }
  }
  return rule;
}

bool write_dependency_file(const Options &options, const std::string &output, const char *spec,
                           GHashTable *files) {
  if (std::strcmp(options.dependency_file, "-") != 0 &&
      !check_not_specification(options.dependency_file, spec))
    return false;
  const auto rule = dependency_rule(options, output, spec, files);
  if (!rule) return false;
  if (std::strcmp(options.dependency_file, "-") == 0) {
    g_print("%s\n", rule->c_str());
    return true;
  }
  // A device or pipe is written in place: GLib's replacing write would put
  // a regular file in its stead.
  if (tool_output::is_special_file(options.dependency_file)) {
    if (tool_output::write_output_file(options.dependency_file, *rule, false)) return true;
    g_printerr(_("Error writing dependency file: %s\n"), g_strerror(errno));
    return false;
  }
  g_autoptr(GError) error = nullptr;
  if (!g_file_set_contents(options.dependency_file, rule->c_str(), static_cast<gssize>(rule->size()),
                           &error)) {
    g_printerr(_("Error writing dependency file: %s\n"), error->message);
    return false;
  }
  return true;
}

// The dependency list is all that --generate-dependencies makes; a source
// or header asked for beside it is not written, and saying so keeps a build
// from looking for it without a word.
void note_output_not_written(OutputKind kind) {
  if (kind == OutputKind::kSource)
    g_printerr(_("With --generate-dependencies no C source is written\n"));
  else if (kind == OutputKind::kHeader)
    g_printerr(_("With --generate-dependencies no C header is written\n"));
}

// Prints the source name of every entry, one a line and unescaped. Unlike dependency_names, it
// doesn't leave out an entry that is the resource XML file.
void print_dependencies(GHashTable *files) {
  GHashTableIter iter;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iter, files);
  while (g_hash_table_iter_next(&iter, nullptr, &value))
    g_print("%s\n", static_cast<const ResourceFile *>(value)->filename);
}

// Writes bytes to path (text in the C runtime's text mode). A regular file is
// replaced only once the text is complete, so a failed write leaves what was
// there; a device or pipe is written in place and never removed. False after
// printing the message.
bool write_output_file(const std::string &path, std::string_view bytes, bool binary) {
  if (tool_output::write_output_file(path, bytes, binary)) return true;
  g_printerr(_("can't write to file %s"), path.c_str());
  g_printerr("\n");
  return false;
}

bool write_text_file(const std::string &path, const std::string &text) {
  return write_output_file(path, text, false);
}

// Writes the bundle to path. GLib's replacing write would put a regular file
// in the place of a device or pipe: those are written in place.
bool write_bundle(GHashTable *table, const std::string &path) {
  g_autoptr(GError) error = nullptr;
  if (!tool_output::is_special_file(path)) {
    if (gvdb_table_write_contents(table, path.c_str(), FALSE, &error)) return true;
    g_printerr("%s\n", error->message);
    return false;
  }
  g_autoptr(GBytes) bytes = gvdb_table_get_contents(table, FALSE, &error);
  if (bytes == nullptr) {
    g_printerr("%s\n", error->message);
    return false;
  }
  gsize size = 0;
  const auto *data = static_cast<const char *>(g_bytes_get_data(bytes, &size));
  return write_output_file(path, std::string_view(data, size), true);
}

// The C name from --c-name or the resource XML file's name; nothing after the
// message when neither gives an identifier.
std::optional<std::string> choose_c_name(const Options &options, const char *spec) {
  // A name given by the user is checked but never altered, and a bad one isn't replaced by a
  // derived name. "--c-name my-app" is refused, while the file name my-app.xml yields my_app.
  if (options.c_name != nullptr) {
    if (is_c_identifier(options.c_name)) return std::string(options.c_name);
    g_printerr(_("--c-name needs a C identifier, not “%s”\n"), options.c_name);
    return std::nullopt;
  }
  std::string name = derive_c_name(spec);
  if (!name.empty()) return name;
  g_printerr(_("No C identifier can be made from %s; give one with --c-name\n"), spec);
  return std::nullopt;
}

ExitStatus write_output(const Options &options, OutputKind kind, const std::string &output,
                        const char *spec, GHashTable *table) {
  g_autoptr(GError) error = nullptr;
  if (kind == OutputKind::kBundle)
    return write_bundle(table, output) ? ExitStatus::kSuccess : ExitStatus::kFailure;
  const auto c_name = choose_c_name(options, spec);
  if (!c_name) return ExitStatus::kFailure;
  SourceOptions source;
  source.c_name = *c_name;
  source.internal = options.internal;
  source.manual_register = options.manual_register;
  source.external_data = options.external_data;
  source.compiler = detect_compiler(options.compiler, g_getenv("MSYSTEM"), g_getenv("CC"));
  if (kind == OutputKind::kHeader)
    return write_text_file(output, header_text(source)) ? ExitStatus::kSuccess
                                                         : ExitStatus::kFailure;
  // The bundle is laid out in memory: no temporary file to write and read back.
  g_autoptr(GBytes) bytes = gvdb_table_get_contents(table, FALSE, &error);
  if (bytes == nullptr) {
    g_printerr("%s\n", error->message);
    return ExitStatus::kFailure;
  }
  gsize size = 0;
  const auto *data = static_cast<const char *>(g_bytes_get_data(bytes, &size));
  return write_text_file(output, source_text(source, std::string_view(data, size)))
             ? ExitStatus::kSuccess
             : ExitStatus::kFailure;
}

ExitStatus run(const Options &options) {
  if (options.version) {
    g_print("2.82.4\n");
    return ExitStatus::kSuccess;
  }
  if (options.files == nullptr || g_strv_length(options.files) != 1) {
    g_printerr(_("You should give exactly one file name\n"));
    return ExitStatus::kFailure;
  }
  const char *spec = options.files[0];
  const OutputKind kind = choose_output_kind(options);
  const std::string output =
      options.target != nullptr ? std::string(options.target) : default_output_path(spec, kind);
  const bool dependencies_only = options.generate_dependencies;
  if (!dependencies_only && !check_not_specification(output.c_str(), spec))
    return ExitStatus::kFailure;

  Preprocessors preprocessors = find_preprocessors();
  SpecOptions spec_options;
  spec_options.collect_data = !dependencies_only;
  for (gchar **dir = options.source_dirs; dir != nullptr && *dir != nullptr; ++dir)
    spec_options.source_dirs.emplace_back(*dir);
  g_autoptr(GHashTable) files = new_files_table();
  GvdbTablePtr table = parse_resource_spec(spec, spec_options, preprocessors, files);
  if (!table) return ExitStatus::kFailure;

  if (options.dependency_file != nullptr && !write_dependency_file(options, output, spec, files))
    return ExitStatus::kFailure;
  if (dependencies_only) {
    note_output_not_written(kind);
    print_dependencies(files);
    return ExitStatus::kSuccess;
  }
  return write_output(options, kind, output, spec, table.get());
}

}  // namespace
}  // namespace bundle

int main() {
  bundle::select_locale_and_domain();
  bundle::Options options;
  if (!bundle::parse_options(options)) return static_cast<int>(bundle::ExitStatus::kFailure);
  bundle::ExitStatus status = bundle::run(options);
  // The dependency list and rule go to standard output.
  if (!tool_output::close_standard_output()) {
    g_printerr(_("Error writing output\n"));
    status = bundle::ExitStatus::kFailure;
  }
  return static_cast<int>(status);
}
