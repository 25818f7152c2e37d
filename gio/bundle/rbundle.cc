// rbundle: lists, describes and extracts the entries of a bundle file. GIO
// reads the bundle; executables with bundles inside are not looked into.
#include <gio/gio.h>
#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "bundle_structure.h"
#include "standard_output.h"
#include "text_domain.h"

#ifdef G_OS_WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace rbundle {
namespace {

enum class ExitStatus { kSuccess = 0, kFailure = 1 };

// The strings are kept untranslated and go through _() only for display. append_command_usage
// searches synopsis for the literal words FILE, PATH and [COMMAND] to pick the argument lines, so
// rewording a synopsis changes that part of the help too.
struct CommandHelp {
  const char *name;
  bool section_option;
  const char *synopsis;
  const char *description;
};

const CommandHelp kCommands[] = {
    {"help", false, N_("[COMMAND]"), N_("Print help")},
    {"sections", false, N_("FILE"), N_("List sections containing resources in an elf FILE")},
    {"list", true, N_("FILE [PATH]"),
     N_("List resources\n"
        "If SECTION is given, only list resources in this section\n"
        "If PATH is given, only list matching resources")},
    {"details", true, N_("FILE [PATH]"),
     N_("List resources with details\n"
        "If SECTION is given, only list resources in this section\n"
        "If PATH is given, only list matching resources\n"
        "Details include the section, size and compression")},
    {"extract", true, N_("FILE PATH"), N_("Extract a resource file to stdout")},
};

const CommandHelp *find_command(std::string_view word) {
  for (const auto &command : kCommands)
    if (word == command.name) return &command;
  return nullptr;
}

void append_general_usage(GString *out) {
  g_string_append(out, _("Usage:\n"
                         "  rbundle [--section SECTION] COMMAND [ARGS…]\n"
                         "\n"
                         "Commands:\n"
                         "  help                      Show this information\n"
                         "  sections                  List resource sections\n"
                         "  list                      List resources\n"
                         "  details                   List resources with details\n"
                         "  extract                   Extract a resource\n"
                         "\n"
                         "Use “rbundle help COMMAND” to get detailed help.\n\n"));
}

// For list the first line reads "rbundle [--section SECTION] list FILE [PATH]". For sections the
// option string is empty, so the space after it is dropped as well, giving "rbundle sections
// FILE".
void append_command_usage(GString *out, const CommandHelp &command) {
  const char *synopsis = _(command.synopsis);
  g_autofree gchar *option =
      command.section_option ? g_strdup_printf("[--section %s]", _("SECTION")) : g_strdup("");
  g_string_append_printf(out, _("Usage:\n  rbundle %s%s%s %s\n\n%s\n\n"), option,
                         *option != '\0' ? " " : "", command.name, synopsis,
                         _(command.description));
  g_string_append(out, _("Arguments:\n"));
  if (command.section_option)
    g_string_append(out, _("  SECTION   An (optional) elf section name\n"));
  if (std::strstr(command.synopsis, "[COMMAND]") != nullptr)
    g_string_append(out, _("  COMMAND   The (optional) command to explain\n"));
  if (std::strstr(command.synopsis, "FILE") != nullptr) {
    if (std::strcmp(command.name, "sections") == 0)
      g_string_append(out, _("  FILE      An elf file (a binary or a shared library)\n"));
    else
      g_string_append(out, _("  FILE      An elf file (a binary or a shared library)\n"
                             "            or a compiled resource file\n"));
  }
  // The bracketed form has to be tried first: "PATH" is also found inside "[PATH]", and an
  // optional path would be described as a required one.
  if (std::strstr(command.synopsis, "[PATH]") != nullptr)
    g_string_append(out, _("  PATH      An (optional) resource path (may be partial)\n"));
  else if (std::strstr(command.synopsis, "PATH") != nullptr)
    g_string_append(out, _("  PATH      A resource path\n"));
  g_string_append(out, "\n");
}

// The usage for word (general without one, unknown-command usage for a word
// that is no command); on standard output for help, else on standard error.
ExitStatus print_usage(const char *word, bool requested) {
  g_autoptr(GString) out = g_string_new(nullptr);
  const CommandHelp *command = word != nullptr ? find_command(word) : nullptr;
  bool known = true;
  if (word == nullptr) {
    append_general_usage(out);
  } else if (command != nullptr) {
    append_command_usage(out, *command);
  } else {
    g_string_append_printf(out, _("Unknown command %s\n\n"), word);
    append_general_usage(out);
    known = false;
  }
  // A word that names no command, as in "rbundle help foo", goes to standard error with a failing
  // status even though help was asked for.
  if (requested && known) {
    g_print("%s", out->str);
    return ExitStatus::kSuccess;
  }
  g_printerr("%s\n", out->str);
  return ExitStatus::kFailure;
}

// What load_bundle made of a file. run_command ends with success for kNoBundle and with failure
// for kDamaged; load_bundle has printed the message in both cases.
enum class Load { kBundle, kNoBundle, kDamaged };

// A bundle addresses itself with 32-bit offsets.
constexpr guint64 kMaxBundleSize = 0xFFFFFFFF;
constexpr gsize kSignatureSize = 8;

// The caller's GBytes is set only with kBytes. kNoBundle also covers a file that can't be opened,
// fails while being read or is too short to hold a signature.
enum class Read { kBytes, kNoBundle, kTooLarge };

// Reads the file when it may be a bundle: one that does not start with a
// signature is read no further, so that a device such as /dev/zero is not
// read for ever; one that passes what a bundle can address is refused.
Read read_bundle_bytes(const char *path, GBytes **bytes) {
  std::FILE *file = g_fopen(path, "rb");
  if (file == nullptr) return Read::kNoBundle;
  g_autoptr(GByteArray) data = g_byte_array_new();
  guint8 chunk[64 * 1024];
  Read result = Read::kBytes;
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    g_byte_array_append(data, chunk, static_cast<guint>(got));
    const std::span<const std::byte> read(reinterpret_cast<const std::byte *>(data->data), data->len);
    // fread may deliver less than a full chunk, so the test waits until eight bytes have gathered.
    // It looks at the start of all the data so far, not of the latest chunk.
    if (data->len >= kSignatureSize && !bundle::has_bundle_signature(read)) {
      result = Read::kNoBundle;
      break;
    }
    if (data->len > kMaxBundleSize) {
      result = Read::kTooLarge;
      break;
    }
  }
  // A read error ends the loop just as the end of the file does, and only ferror tells them apart;
  // without it, a file cut short by an error would go on as if whole.
  if (result == Read::kBytes && (std::ferror(file) || data->len < kSignatureSize))
    result = Read::kNoBundle;
  std::fclose(file);
  // Stealing leaves data null, so the automatic cleanup doesn't free an array that the GBytes has
  // taken over.
  if (result == Read::kBytes)
    *bytes = g_byte_array_free_to_bytes(static_cast<GByteArray *>(g_steal_pointer(&data)));
  return result;
}

// Reads the file and, when its table is sound, builds the bundle; GIO's
// reader trusts the bytes, so a damaged table never reaches it.
Load load_bundle(const char *path, GResource **resource) {
  *resource = nullptr;
  g_autoptr(GBytes) bytes = nullptr;
  switch (read_bundle_bytes(path, &bytes)) {
    case Read::kBytes: {
      gsize length = 0;
      const auto *data = static_cast<const std::byte *>(g_bytes_get_data(bytes, &length));
      std::string error;
      if (!bundle::check_bundle_structure({data, length}, &error)) {
        g_printerr("%s: damaged bundle: %s\n", path, error.c_str());
        return Load::kDamaged;
      }
      *resource = g_resource_new_from_data(bytes, nullptr);
      break;
    }
    case Read::kTooLarge:
      g_printerr("%s: damaged bundle: larger than the 4 GiB a bundle can address\n", path);
      return Load::kDamaged;
    case Read::kNoBundle:
      break;
  }
  // Still null for a file without a signature, and also when GIO itself declines bytes that passed
  // the check; both get the same message.
  if (*resource != nullptr) return Load::kBundle;
  g_printerr("Don't know how to handle %s\n", path);
  g_printerr("rbundle is built without elf support\n");
  return Load::kNoBundle;
}

// Whether the two agree over the length of the shorter.
bool agree(std::string_view path, std::string_view prefix) {
  // With the prefix "/org/app/a", the directory "/org/" agrees over 5 characters and
  // "/org/app/abc.png" over 10, while "/img/" differs at its second character.
  const size_t n = std::min(path.size(), prefix.size());
  return path.substr(0, n) == prefix.substr(0, n);
}

// Walks the directories depth first and prints the entries that agree with prefix. path must end
// in "/", since child names are appended without a separator; GIO returns subdirectory names with
// their final "/", which keeps this true on the way down. The bundle check bounds the depth of the
// recursion.
void list_resources(GResource *resource, const std::string &path, const char *section,
                    std::string_view prefix, bool details) {
  g_autoptr(GError) error = nullptr;
  g_auto(GStrv) children =
      g_resource_enumerate_children(resource, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (children == nullptr) {
    g_printerr("%s\n", error->message);
    return;
  }
  for (gchar **child = children; *child != nullptr; ++child) {
    const std::string full = path + *child;
    // Skipping a directory drops its whole subtree, so directories that are only the beginning of
    // the prefix have to get through.
    if (!agree(full, prefix)) continue;
    gsize size = 0;
    guint32 flags = 0;
    if (!g_resource_get_info(resource, full.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &size, &flags,
                             nullptr)) {
      list_resources(resource, full, section, prefix, details);
    } else if (details) {
      // With an empty section, a compressed entry of 1234 bytes prints as "  1234 c /a/b.txt"; the
      // size is that of the uncompressed data.
      g_print("%s%s%6llu %s %s\n", section, *section != '\0' ? " " : "",
              static_cast<unsigned long long>(size),
              (flags & G_RESOURCE_FLAGS_COMPRESSED) ? "c" : "u", full.c_str());
    } else {
      g_print("%s\n", full.c_str());
    }
  }
}

// Writes the entry's bytes unchanged to standard output. A short write is
// a failure.
ExitStatus extract_resource(GResource *resource, const char *path) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) data =
      g_resource_lookup_data(resource, path, G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  // A path that names no entry prints nothing; an entry that can't be read
  // is a failure, not an empty entry.
  if (data == nullptr && g_error_matches(error, G_RESOURCE_ERROR, G_RESOURCE_ERROR_NOT_FOUND))
    return ExitStatus::kSuccess;
  if (data == nullptr) {
    g_printerr("%s\n", error->message);
    return ExitStatus::kFailure;
  }
#ifdef G_OS_WIN32
  // In text mode the C library would write each "\n" as "\r\n" and so change the extracted bytes.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  gsize size = 0;
  const void *bytes = g_bytes_get_data(data, &size);
  // Buffered output can fail as late as the flush, so both calls have to succeed. An empty entry
  // writes 0 of 0 bytes and counts as written.
  const bool written = std::fwrite(bytes, 1, size, stdout) == size && std::fflush(stdout) == 0;
  if (written) return ExitStatus::kSuccess;
  g_printerr("Data truncated\n");
  return ExitStatus::kFailure;
}

// path is null when the command line gave none. run allows that for sections, list and details but
// not for extract, so extract_resource gets a real path.
ExitStatus run_command(const char *command, const char *file, const char *path) {
  g_autoptr(GResource) resource = nullptr;
  switch (load_bundle(file, &resource)) {
    case Load::kBundle:
      break;
    case Load::kNoBundle:
      return ExitStatus::kSuccess;
    case Load::kDamaged:
      return ExitStatus::kFailure;
  }
  // Bundle files have no sections.
  if (std::strcmp(command, "sections") == 0) return ExitStatus::kSuccess;
  if (std::strcmp(command, "extract") == 0) return extract_resource(resource, path);
  list_resources(resource, "/", "", path != nullptr ? path : "",
                 std::strcmp(command, "details") == 0);
  return ExitStatus::kSuccess;
}

ExitStatus run(int argc, char **argv) {
  if (argc < 2) return print_usage(nullptr, false);
  // The section is read and, for bundle files, not used.
  if (argc >= 4 && std::strcmp(argv[1], "--section") == 0) {
    // Moving both by two puts the command back at argv[1]; the test for at least four arguments
    // guarantees that there is one.
    argv += 2;
    argc -= 2;
  }
  const char *command = argv[1];
  const int left = argc - 2;
  if (std::strcmp(command, "help") == 0) return print_usage(left > 0 ? argv[2] : nullptr, true);
  // left counts the words after the command. A wrong count or an unknown command gets the usage on
  // standard error and a failing status, so run_command sees only these four commands.
  const bool fits = (std::strcmp(command, "extract") == 0 && left == 2) ||
                    (std::strcmp(command, "sections") == 0 && left == 1) ||
                    ((std::strcmp(command, "list") == 0 || std::strcmp(command, "details") == 0) &&
                     (left == 1 || left == 2));
  if (!fits) return print_usage(command, false);
  return run_command(command, argv[2], left == 2 ? argv[3] : nullptr);
}

}  // namespace
}  // namespace rbundle

int main(int argc, char **argv) {
  bundle::select_locale_and_domain();
  // Not final yet: printed lines may still sit in a buffer, so a failed close below turns success
  // into failure. An earlier failure keeps its status and gets no second message.
  rbundle::ExitStatus status = rbundle::run(argc, argv);
  // A short extract has said "Data truncated" already.
  if (!tool_output::close_standard_output() && status == rbundle::ExitStatus::kSuccess) {
    g_printerr("Error writing output\n");
    status = rbundle::ExitStatus::kFailure;
  }
  return static_cast<int>(status);
}
