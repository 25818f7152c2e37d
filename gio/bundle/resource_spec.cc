/*
 * Turns a resource XML file into a GVDB table of entries and directory items. parse_resource_spec
 * feeds the XML to GMarkup, whose handlers share one ResourceParser holding the open element's
 * attributes and text. At a closing file tag, collect_resource_file works out the resource path,
 * finds the source, runs the preprocess steps, compresses if asked and puts the result in the
 * caller's files table. Only after the whole XML has parsed is that table walked to create the
 * GVDB items and their parents. With options.collect_data off, source names are gathered but no
 * source is read.
 */
#include "resource_spec.h"

#include <gio/gio.h>
#include <glib/gi18n.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "bundle_structure.h"

namespace bundle {

namespace {

// A type word for g_markup_collect_attributes (C++ does not combine the
// enumerators itself).
constexpr GMarkupCollectType optional(GMarkupCollectType type) {
  return static_cast<GMarkupCollectType>(type | G_MARKUP_COLLECT_OPTIONAL);
}

// Entries come from g_new0, hence g_free. content is null in dependency mode and for an entry
// given up before its source was read.
void free_resource_file(gpointer data) {
  auto *file = static_cast<ResourceFile *>(data);
  g_free(file->filename);
  if (file->content != nullptr) g_bytes_unref(file->content);
  g_free(file);
}

// The state of one parse of a resource XML file.
struct ResourceParser {
  const SpecOptions &options;
  // A reference, so that the warned flags set during this parse stay set in the caller's object.
  Preprocessors &preprocessors;
  GHashTable *files;
  std::optional<std::string> prefix;      // of the open <rbundle>
  std::optional<std::string> alias;       // of the open <file>
  bool compressed = false;
  std::optional<std::string> preprocess;
  GString *text = nullptr;                // the open <file>'s text, else nullptr
};

void forget_file_element(ResourceParser &parser) {
  parser.alias.reset();
  parser.preprocess.reset();
  parser.compressed = false;
  if (parser.text != nullptr) g_string_free(parser.text, TRUE);
  parser.text = nullptr;
}

// Temporary files made for one entry, removed when it is done.
class TempFiles {
 public:
  TempFiles() = default;
  TempFiles(const TempFiles &) = delete;
  TempFiles &operator=(const TempFiles &) = delete;
  ~TempFiles() {
    for (const auto &name : names_) g_unlink(name.c_str());
  }
  // A new empty file; its name, or nothing with error set.
  std::optional<std::string> make(GError **error) {
    gchar *name = nullptr;
    const int fd = g_file_open_tmp("resource-XXXXXXXX", &name, error);
    if (fd < 0) return std::nullopt;
    // The programs open the file by name, so the descriptor has no further use and would leak.
    close(fd);
    names_.emplace_back(name);
    g_free(name);
    return names_.back();
  }

 private:
  std::vector<std::string> names_;
};

// A relative name that starts with '-' would read as an option.
std::string as_argument(const std::string &name) {
  if (!name.empty() && name[0] == '-') return "./" + name;
  return name;
}

// Starts args[0] with the rest as its arguments and waits for it. No shell is involved, so names
// with spaces need no quoting. Its standard output is dropped; a non-zero exit status or a signal
// sets error and returns false.
bool run_program(const std::vector<std::string> &args, GError **error) {
  std::vector<const gchar *> argv;
  for (const auto &arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  g_autoptr(GSubprocess) process =
      g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_SILENCE, error);
  if (process == nullptr) return false;
  return g_subprocess_wait_check(process, nullptr, error);
}

// Bits of one set: "to-pixdata,xml-stripblanks" gives 4 | 1 = 5. Word order and repeated words
// make no difference, since preprocess tests the bits in its own order.
enum Step : unsigned { kXmlStrip = 1, kJsonStrip = 2, kToPixdata = 4 };

// The steps the preprocess text asks for; false with error set for an
// unknown word (an empty one included).
bool parse_steps(const std::string &text, unsigned &steps, GError **error) {
  steps = 0;
  // An empty text splits into no words and asks for no steps, while "xml-stripblanks," has an
  // empty second word and is refused.
  g_auto(GStrv) words = g_strsplit(text.c_str(), ",", -1);
  for (gchar **word = words; *word != nullptr; ++word) {
    if (std::strcmp(*word, "xml-stripblanks") == 0) steps |= kXmlStrip;
    else if (std::strcmp(*word, "json-stripblanks") == 0) steps |= kJsonStrip;
    else if (std::strcmp(*word, "to-pixdata") == 0) steps |= kToPixdata;
    else {
      g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT,
                  _("Unknown processing option “%s”"), *word);
      return false;
    }
  }
  return true;
}

// Reports a skipped step once per program; warned refers to a flag in Preprocessors, which
// outlives the single entry. No error is set, so the entry is still stored, without that step.
void warn_missing(bool &warned, const char *step, const char *variable, const char *program) {
  if (warned) return;
  warned = true;
  g_printerr(_("%s preprocessing requested, but %s is not set, and %s is not in PATH"), step,
             variable, program);
  g_printerr("\n");
}

// Runs the requested steps in their fixed order (XML, JSON, image), each on
// the previous one's output. Returns the file to read, or nothing with error
// set.
std::optional<std::string> preprocess(ResourceParser &parser, const std::string &source,
                                      unsigned steps, TempFiles &temps, GError **error) {
  Preprocessors &programs = parser.preprocessors;
  // Names the file the next step has to read. A skipped step leaves it alone, so the step after it
  // gets the last output made, or the source itself.
  std::string input = source;
  if (steps & kXmlStrip) {
    if (programs.xml_stripper.empty()) {
      warn_missing(programs.xml_warned, "xml-stripblanks", "XMLCHECK", "xmlcheck");
    } else {
      auto output = temps.make(error);
      if (!output || !run_program({programs.xml_stripper, "--nonet", "--noblanks", "--output",
                                   *output, as_argument(input)},
                                  error))
        return std::nullopt;
      input = *output;
    }
  }
  if (steps & kJsonStrip) {
    if (programs.json_stripper.empty()) {
      warn_missing(programs.json_warned, "json-stripblanks", "JSON_PRETTY", "json-pretty");
    } else {
      auto output = temps.make(error);
      if (!output ||
          !run_program({programs.json_stripper, "--output", *output, as_argument(input)}, error))
        return std::nullopt;
      input = *output;
    }
  }
  if (steps & kToPixdata) {
    // Unlike the two strippers, a missing converter is an error: skipping it would store the
    // unconverted image where pixdata was asked for.
    if (programs.image_converter.empty()) {
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                  _("%s preprocessing requested, but %s is not set, and %s is not in PATH"),
                  "to-pixdata", "GDK_PIXBUF_PIXDATA", "gdk-pixbuf-pixdata");
      return std::nullopt;
    }
    auto output = temps.make(error);
    if (!output || !run_program({programs.image_converter, as_argument(input), *output}, error))
      return std::nullopt;
    input = *output;
  }
  return input;
}

// The zlib stream (level 9) of data, or nullptr.
GBytes *compress(const char *data, gsize size) {
  g_autoptr(GZlibCompressor) compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9);
  g_autoptr(GOutputStream) memory = g_memory_output_stream_new_resizable();
  g_autoptr(GOutputStream) stream =
      g_converter_output_stream_new(memory, G_CONVERTER(compressor));
  // Closing makes the compressor write out what it still holds and end the zlib stream. It also
  // closes the memory stream, which must happen before its bytes can be stolen.
  if (!g_output_stream_write_all(stream, data, size, nullptr, nullptr, nullptr) ||
      !g_output_stream_close(stream, nullptr, nullptr))
    return nullptr;
  return g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(memory));
}

// Where the source named by text is, or nothing with error set (data mode);
// in dependency mode a name that is not found is kept as written.
std::optional<std::string> locate_source(const ResourceParser &parser, const std::string &text,
                                         GError **error) {
  // Absolute names skip both the search and the existence test; in data mode a missing one shows
  // up when something tries to open it.
  if (g_path_is_absolute(text.c_str())) return text;
  const bool collect = parser.options.collect_data;
  if (parser.options.source_dirs.empty()) {
    if (collect && !g_file_test(text.c_str(), G_FILE_TEST_EXISTS)) {
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                  _("Failed to locate “%s” in current directory"), text.c_str());
      return std::nullopt;
    }
    return text;
  }
  // The first directory that holds the name wins, so the order of source_dirs decides between
  // files of the same name.
  for (const auto &dir : parser.options.source_dirs) {
    g_autofree gchar *path = g_build_filename(dir.c_str(), text.c_str(), nullptr);
    if (g_file_test(path, G_FILE_TEST_EXISTS)) return std::string(path);
  }
  if (!collect) return text;
  g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED,
              _("Failed to locate “%s” in any source directory"), text.c_str());
  return std::nullopt;
}

// The resource path of the open <file>: "/", the prefix and the alias (or
// the file's text), joined without doubled separators.
std::string resource_path(const ResourceParser &parser) {
  // The leading "/" keeps the path absolute and never empty, which key.back() in
  // collect_resource_file needs. The prefix "/org/app" and the text "img/a.png" give
  // "/org/app/img/a.png". A trailing "/" in the last part survives the join, so an alias such as
  // "icons/" is recognised as a directory and refused.
  std::vector<const gchar *> parts{"/"};
  if (parser.prefix) parts.push_back(parser.prefix->c_str());
  parts.push_back(parser.alias ? parser.alias->c_str() : parser.text->str);
  parts.push_back(nullptr);
  g_autofree gchar *path = g_build_pathv("/", const_cast<gchar **>(parts.data()));
  return path;
}

// Reads, preprocesses and compresses the open <file> into a new entry.
bool collect_resource_file(ResourceParser &parser, GError **error) {
  const std::string key = resource_path(parser);
  // "/" and other paths ending in '/' are the keys of directory items.
  if (key.back() == '/') {
    // An alias of "/" joins to "//": the message names the root as written.
    const char *shown = key.find_first_not_of('/') == std::string::npos ? "/" : key.c_str();
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT,
                _("Resource path “%s” names a directory, not a file"), shown);
    return false;
  }
  // Each '/' is one directory item above the entry; readers follow that
  // chain on every lookup and refuse bundles deeper than the bound.
  if (static_cast<std::size_t>(std::count(key.begin(), key.end(), '/')) > bundle::kMaxBundleDepth) {
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT,
                _("Resource path “%s” lies more than %zu directories deep"), key.c_str(), bundle::kMaxBundleDepth);
    return false;
  }
  // Joined paths are compared, so files from different <rbundle> elements can clash too. Without
  // the test, g_hash_table_insert would silently replace the first one.
  if (g_hash_table_contains(parser.files, key.c_str())) {
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT,
                _("File %s appears multiple times in the resource"), key.c_str());
    return false;
  }
  const std::string text = parser.text->str;
  const auto filename = locate_source(parser, text, error);
  if (!filename) return false;

  auto *file = g_new0(ResourceFile, 1);
  file->filename = g_strdup(filename->c_str());
  // Dependency mode needs the name alone: content stays null, size and flags stay zero, and the
  // preprocess words aren't looked at.
  if (!parser.options.collect_data) {
    g_hash_table_insert(parser.files, g_strdup(key.c_str()), file);
    return true;
  }
  // Stored only once it is complete.
  g_autoptr(GPtrArray) pending = g_ptr_array_new_with_free_func(free_resource_file);
  g_ptr_array_add(pending, file);

  unsigned steps = 0;
  if (parser.preprocess && !parse_steps(*parser.preprocess, steps, error)) return false;
  // Has to live until the source has been read: input may name one of these files, and the
  // destructor deletes them.
  TempFiles temps;
  const auto input = preprocess(parser, *filename, steps, temps, error);
  if (!input) return false;

  gchar *data = nullptr;
  gsize length = 0;
  g_autoptr(GError) read_error = nullptr;
  if (!g_file_get_contents(input->c_str(), &data, &length, &read_error)) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, _("Error reading file %s: %s"),
                input->c_str(), read_error->message);
    return false;
  }
  // The size field is 32 bits wide.
  if (length >= G_MAXUINT32) {
    // No GBytes owns data yet, so this return has to free it by hand.
    g_free(data);
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED,
                _("File %s is too large for a resource (4 GiB or more)"), input->c_str());
    return false;
  }
  file->size = static_cast<guint32>(length);
  // g_file_get_contents ends the data with a NUL: it is stored with them.
  file->content = g_bytes_new_take(data, length + 1);
  if (parser.compressed) {
    // Compresses length bytes, without the NUL that plain content carries: a 10-byte file is
    // stored as 11 bytes when plain, but its stream inflates to exactly 10, the value in size.
    // data belongs to file->content, which therefore can't be released until compress has
    // returned.
    GBytes *packed = compress(data, length);
    if (packed == nullptr) {
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, _("Error compressing file %s"),
                  input->c_str());
      return false;
    }
    g_bytes_unref(file->content);
    file->content = packed;
    file->flags |= kFlagCompressed;
  }
  // Takes file out without calling the free function, as the files table owns it from the next
  // line on. Left in the array, it would be freed on return while the table still pointed to it.
  g_ptr_array_steal_index(pending, 0);
  g_hash_table_insert(parser.files, g_strdup(key.c_str()), file);
  return true;
}

// While an element is being opened it is itself at the head of the stack, so the second node is
// its container. The outermost element has none and gives nullptr.
const char *container_of(GMarkupParseContext *context) {
  const GSList *stack = g_markup_parse_context_get_element_stack(context);
  return stack->next != nullptr ? static_cast<const char *>(stack->next->data) : nullptr;
}

void resource_start_element(GMarkupParseContext *context, const gchar *element,
                            const gchar **names, const gchar **values, gpointer data,
                            GError **error) {
  auto &parser = *static_cast<ResourceParser *>(data);
  const char *container = container_of(context);
  if (container == nullptr) {
    if (std::strcmp(element, "rbundles") == 0) return;
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_UNKNOWN_ELEMENT,
                _("Element <%s> not allowed at toplevel"), element);
    return;
  }
  if (std::strcmp(container, "rbundles") == 0 && std::strcmp(element, "rbundle") == 0) {
    const gchar *prefix = nullptr;
    if (g_markup_collect_attributes(element, names, values, error,
                                    optional(G_MARKUP_COLLECT_STRING), "prefix", &prefix,
                                    G_MARKUP_COLLECT_INVALID) &&
        prefix != nullptr)
      parser.prefix = prefix;
    return;
  }
  if (std::strcmp(container, "rbundle") == 0 && std::strcmp(element, "file") == 0) {
    const gchar *alias = nullptr;
    const gchar *preprocess = nullptr;
    gboolean compressed = FALSE;
    if (!g_markup_collect_attributes(
            element, names, values, error, optional(G_MARKUP_COLLECT_STRING), "alias", &alias,
            optional(G_MARKUP_COLLECT_BOOLEAN), "compressed", &compressed,
            optional(G_MARKUP_COLLECT_STRING), "preprocess", &preprocess,
            G_MARKUP_COLLECT_INVALID))
      return;
    if (alias != nullptr) parser.alias = alias;
    if (preprocess != nullptr) parser.preprocess = preprocess;
    parser.compressed = compressed;
    parser.text = g_string_new(nullptr);
    return;
  }
  g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_UNKNOWN_ELEMENT,
              _("Element <%s> not allowed inside <%s>"), element, container);
}

// An entry is collected at its closing tag, when its whole text is known. collect_resource_file
// reads the element's state from the parser, so the state is cleared after it, on failure as well.
void resource_end_element(GMarkupParseContext *, const gchar *element, gpointer data,
                          GError **error) {
  auto &parser = *static_cast<ResourceParser *>(data);
  if (std::strcmp(element, "rbundle") == 0) {
    parser.prefix.reset();
  } else if (std::strcmp(element, "file") == 0 && parser.text != nullptr) {
    collect_resource_file(parser, error);
    forget_file_element(parser);
  }
}

void resource_text(GMarkupParseContext *context, const gchar *text, gsize length, gpointer data,
                   GError **error) {
  auto &parser = *static_cast<ResourceParser *>(data);
  bool blank = true;
  for (gsize i = 0; i < length && blank; ++i) blank = g_ascii_isspace(text[i]);
  if (blank) return;
  if (parser.text == nullptr) {
    g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT,
                _("text may not appear inside <%s>"),
                g_markup_parse_context_get_element(context));
    return;
  }
  g_string_append_len(parser.text, text, static_cast<gssize>(length));
}

// The directory item above key (created with its own parents as needed), or
// nullptr for "/".
GvdbItem *ensure_parent_item(GHashTable *table, const std::string &key) {
  if (key.size() == 1) return nullptr;
  std::string dir = key;
  if (dir.back() == '/') dir.pop_back();
  // Cuts after the last remaining "/": "/org/a.png" gives "/org/", and that in turn gives "/",
  // where the recursion ends. The kept slash sets directory keys apart from entry keys, which
  // never end in one.
  dir.resize(dir.rfind('/') + 1);
  auto *parent = static_cast<GvdbItem *>(g_hash_table_lookup(table, dir.c_str()));
  if (parent == nullptr) {
    parent = gvdb_table_insert_item(table, dir.c_str());
    if (GvdbItem *grandparent = ensure_parent_item(table, dir))
      gvdb_item_set_parent(parent, grandparent);
  }
  return parent;
}

}  // namespace

// The table frees its keys and values, so paths must be inserted as g_strdup copies and files must
// come from g_new0.
GHashTable *new_files_table() {
  return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, free_resource_file);
}

Preprocessors find_preprocessors() {
  auto find = [](const char *variable, const char *program) -> std::string {
    // A variable that is set wins over the search even when empty, and an empty name counts as no
    // program. The value isn't checked here; a wrong one fails when the program is started.
    if (const char *value = g_getenv(variable)) return value;
    g_autofree gchar *found = g_find_program_in_path(program);
    return found != nullptr ? found : "";
  };
  Preprocessors programs;
  programs.xml_stripper = find("XMLCHECK", "xmlcheck");
  programs.json_stripper = find("JSON_PRETTY", "json-pretty");
  programs.image_converter = find("GDK_PIXBUF_PIXDATA", "gdk-pixbuf-pixdata");
  return programs;
}

// Returns the finished table, or nullptr after printing the reason. After a failed parse, files
// may still hold the entries collected before the error.
GvdbTablePtr parse_resource_spec(const char *path, const SpecOptions &options,
                                 Preprocessors &preprocessors, GHashTable *files) {
  g_autofree gchar *contents = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_file_get_contents(path, &contents, &length, &error)) {
    g_printerr("%s\n", error->message);
    return nullptr;
  }
  static const GMarkupParser kHandlers = {resource_start_element, resource_end_element,
                                          resource_text, nullptr, nullptr};
  ResourceParser parser{options, preprocessors, files, {}, {}, false, {}, nullptr};
  g_autoptr(GMarkupParseContext) context = g_markup_parse_context_new(
      &kHandlers,
      static_cast<GMarkupParseFlags>(G_MARKUP_TREAT_CDATA_AS_TEXT | G_MARKUP_PREFIX_ERROR_POSITION),
      &parser, nullptr);
  // The first call accepts input that simply stops; end_parse is what reports elements left open
  // or an empty document.
  const bool parsed = g_markup_parse_context_parse(context, contents, static_cast<gssize>(length), &error) &&
                      g_markup_parse_context_end_parse(context, &error);
  forget_file_element(parser);
  if (!parsed) {
    g_printerr("%s: %s.\n", path, error->message);
    return nullptr;
  }

  GvdbTablePtr table(gvdb_table_new(nullptr, nullptr));
  GHashTableIter iter;
  gpointer key = nullptr;
  gpointer value = nullptr;
  g_hash_table_iter_init(&iter, files);
  // The hash table's order is arbitrary, which is no matter here: ensure_parent_item creates a
  // directory when an entry first needs it and finds it again afterwards.
  while (g_hash_table_iter_next(&iter, &key, &value)) {
    const auto *file = static_cast<const ResourceFile *>(value);
    GvdbItem *item = gvdb_table_insert_item(table.get(), static_cast<const char *>(key));
    gvdb_item_set_parent(item, ensure_parent_item(table.get(), static_cast<const char *>(key)));
    GVariant *content =
        file->content != nullptr
            ? g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, file->content, TRUE)
            : g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, "", 0, TRUE, nullptr, nullptr);
    // size is the length before compression and without the NUL: a plain 10-byte file gives 10,
    // flags 0 and 11 bytes of content. In dependency mode the tuple holds 0, 0 and no bytes.
    gvdb_item_set_value(item, g_variant_new("(uu@ay)", file->size, file->flags, content));
  }
  return table;
}

}  // namespace bundle
