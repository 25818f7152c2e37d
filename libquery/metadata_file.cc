/*
 * Turns a metadata file into a PackageRecord: it reads logical lines one by one, and each line is
 * either a "tag: value" keyword or a "tag = value" variable that goes into the record at once.
 * Values are expanded as their line is read, so a reference sees only the record's variables
 * defined above it, besides the environment and the globals. Flag values are then split by shell
 * rules, escaped again and sorted into kinds, while requirement values are cut into pieces and
 * parsed. Problems are reported through session.messages. In strict mode they also call
 * session.fail(), so callers test session.fatal before they use a result.
 */
#include "metadata_file.h"

#include <cerrno>
#include <cstring>

namespace tlx::libquery {

namespace {

// The C locale's classes (libquery selects no locale).
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A '-' is not a tag character. In "my-var=1" the tag ends at "my", the next byte is neither ':'
// nor '=', and handle_metadata_line ignores the line.
bool is_tag_char(char c) { return is_alnum(c) || c == '_' || c == '.'; }
bool is_separator(char c) { return c == ',' || is_space(c); }
bool is_operator_char(char c) { return c == '<' || c == '=' || c == '>' || c == '!'; }

std::string_view skip_space(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  return text;
}

// One byte; the file is read by this thread only, so without locking.
int next_byte(FILE *file) {
#ifdef _WIN32
  return _getc_nolock(file);
#else
  return getc_unlocked(file);
#endif
}

// After a line end: its partner byte of "\n\r" or "\r\n" goes with it.
void consume_partner(FILE *file, int end) {
  // A byte that is no partner goes back to the stream. In "\n\n" the second '\n' must stay,
  // because it ends a blank line of its own.
  int next = next_byte(file);
  if (next == EOF) return;
  if ((end == '\n' && next == '\r') || (end == '\r' && next == '\n')) return;
  ungetc(next, file);
}

// The name of the environment variable that overrides a package's variable.
std::string environment_override_name(const std::string &key, const std::string &variable) {
  // Key "foo-1.0" and variable "libdir" give "LIBQUERY_FOO_1_0_LIBDIR". Different names can meet
  // in one result: "a-b" and "a.b" both become "A_B".
  std::string name = "LIBQUERY_" + key + "_" + variable;
  // sizeof counts the terminating zero byte, hence the -1. The loop starts right after the fixed
  // prefix.
  for (std::size_t i = sizeof("LIBQUERY_") - 1; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') {
      name[i] = static_cast<char>(c - 'a' + 'A');
    } else if (!is_alnum(c)) {
      name[i] = '_';
    }
  }
  return name;
}

std::string escape_blanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t') out += '\\';
    out += c;
  }
  return out;
}

// A value longer than kMaxExpandedValue once expanded: reported; fatal in
// strict mode, else its line is ignored.
std::nullopt_t value_too_long(Session &session, const std::string &name, const std::string &path) {
  session.messages.verbose_error("Value of '%s' in '%s' is longer than %zu bytes once expanded\n", name.c_str(),
                                 path.c_str(), kMaxExpandedValue);
  if (session.parse.strict) session.fail();
  // Returned in both modes, so that expand_value can report and leave in one statement.
  return std::nullopt;
}

// A second occurrence of a field: reported; fatal in strict mode.
void field_twice(Session &session, const char *field, const std::string &path) {
  // The callers return right after this, so the first occurrence keeps its value.
  session.messages.verbose_error("%s field occurs twice in '%s'\n", field, path.c_str());
  if (session.parse.strict) session.fail();
}

// Splits an expanded flag value into trimmed, escaped arguments. Returns
// false (reported, fatal in strict mode) when the shell rules fail.
bool split_flags(Session &session, const char *field, const std::string &value, std::vector<std::string> &args) {
  // g_shell_parse_argv treats an empty string as an error, but a field without a value is allowed
  // and simply adds no arguments.
  if (value.empty()) return true;
  int argc = 0;
  char **argv = nullptr;
  GError *error = nullptr;
  if (!g_shell_parse_argv(value.c_str(), &argc, &argv, &error)) {
    session.messages.verbose_error("Couldn't parse %s field into an argument vector: %s\n", field,
                                   error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
    if (session.parse.strict) session.fail();
    return false;
  }
  for (int i = 0; i < argc; ++i) args.push_back(escape_for_shell(trim_string(argv[i])));
  g_strfreev(argv);
  return true;
}

void handle_libs(Session &session, PackageRecord &record, bool is_private, std::string_view value,
                 const std::string &path) {
  // Both fields append to record.libs, so that list can't tell which of them has been seen. Each
  // has its own counter, and one Libs and one Libs.private line may both occur.
  int &count = is_private ? record.libs_private_count : record.libs_count;
  const char *field = is_private ? "Libs.private" : "Libs";
  if (count >= 1) return field_twice(session, field, path);
  std::optional<std::string> expanded = expand_value(session, record, value, path, field);
  // Both tests are needed: in strict mode an undefined variable makes expand_value return the text
  // built so far, with session.fatal set.
  if (!expanded || session.fatal) return;
  std::vector<std::string> args;
  if (!split_flags(session, field, *expanded, args)) return;
  classify_link_args(session, args, record.libs);
  // Counted only after success, so a line that failed to expand or split leaves the field open for
  // a later one.
  ++count;
}

void handle_cflags(Session &session, PackageRecord &record, std::string_view value, const std::string &path) {
  // The list itself marks the first occurrence, so a Cflags line that yielded no flags does not
  // count as one.
  if (!record.cflags.empty()) return field_twice(session, "Cflags", path);
  std::optional<std::string> expanded = expand_value(session, record, value, path, "Cflags");
  if (!expanded || session.fatal) return;
  std::vector<std::string> args;
  if (split_flags(session, "Cflags", *expanded, args)) classify_compile_args(args, record.cflags);
}

// Name, Description, Version and URL: stored once.
void handle_text_field(Session &session, PackageRecord &record, std::optional<std::string> &field,
                       const char *field_name, std::string_view value, const std::string &path) {
  // An empty value counts as set: after a bare "Name:" a second Name line is reported.
  if (field) return field_twice(session, field_name, path);
  if (std::optional<std::string> expanded = expand_value(session, record, value, path, field_name)) field = expanded;
}

void handle_keyword(Session &session, PackageRecord &record, const std::string &tag, std::string_view value,
                    const std::string &path) {
  const ParseSettings &parse = session.parse;
  // Tags are compared exactly, including case.
  if (tag == "Name") return handle_text_field(session, record, record.name, "Name", value, path);
  if (tag == "Description") {
    return handle_text_field(session, record, record.description, "Description", value, path);
  }
  if (tag == "Version") return handle_text_field(session, record, record.version, "Version", value, path);
  if (tag == "Requires.private") {
    // Left before expansion, so an undefined variable in an ignored field is not reported either.
    if (parse.ignore_requires_private) return;
    std::optional<std::string> expanded = expand_value(session, record, value, path, tag);
    // The entries get a pointer to the record as their owner, so the record must stay at its
    // address for as long as they are used.
    if (expanded && !session.fatal) record.requires_private_entries = parse_module_list(session, &record, *expanded, path);
    return;
  }
  if (tag == "Requires") {
    if (parse.ignore_requires) return;
    std::optional<std::string> expanded = expand_value(session, record, value, path, tag);
    if (expanded && !session.fatal) record.requires_entries = parse_module_list(session, &record, *expanded, path);
    return;
  }
  // With ignore_private_libs set the tag matches none of the tests below and ends at the debug
  // message, its value never expanded.
  if (tag == "Libs.private" && !parse.ignore_private_libs) return handle_libs(session, record, true, value, path);
  if (tag == "Libs") return handle_libs(session, record, false, value, path);
  // Both spellings fill the same list, so a file with flags under each is reported as having the
  // field twice.
  if (tag == "Cflags" || tag == "CFlags") return handle_cflags(session, record, value, path);
  if (tag == "Conflicts") {
    if (!record.conflicts.empty()) return field_twice(session, "Conflicts", path);
    std::optional<std::string> expanded = expand_value(session, record, value, path, tag);
    if (expanded && !session.fatal) record.conflicts = parse_module_list(session, &record, *expanded, path);
    return;
  }
  if (tag == "URL") return handle_text_field(session, record, record.url, "URL", value, path);
  // An unknown keyword is no error, not even in strict mode.
  session.messages.debug_spew("Unknown keyword '%s' in '%s'\n", tag.c_str(), path.c_str());
}

// With --define-prefix: the prefix of a file in a ".../libquery" directory
// becomes that directory's parent's parent. Returns true when the line is
// done with.
bool rewrite_prefix(Session &session, PackageRecord &record, const std::string &name, std::string &raw) {
  // Take a file in "/opt/pkg/lib/libquery" that says "prefix=/usr". Its directory's last part
  // matches, so prefix becomes "/opt/pkg" and "/usr" is kept as the old prefix. A later
  // "libdir=/usr/lib" is then changed to "/opt/pkg/lib" before it is expanded. A value written as
  // "${prefix}/lib" needs no change here, since expansion already finds the new prefix.
  const std::string &prefix_name = session.parse.prefix_variable;
  if (name == prefix_name) {
    g_autofree char *last = g_path_get_basename(record.directory.c_str());
    // The prefix line is then handled as an ordinary variable. The old prefix stays unset, so
    // later lines are not rewritten.
    if (g_ascii_strcasecmp(last, "libquery") != 0) return false;
    record.old_prefix = raw;
    g_autofree char *parent = g_path_get_dirname(record.directory.c_str());
    g_autofree char *grandparent = g_path_get_dirname(parent);
    std::string prefix = grandparent;
    // Done before the escaping, which would put another backslash in front of each one.
    for (char &c : prefix) {
      if (c == '\\') c = '/';
    }
    record.variables[name] = escape_for_shell(prefix);
    session.messages.debug_spew(" Variable declaration, '%s' overridden with '%s'\n", name.c_str(),
                                record.variables[name].c_str());
    return true;
  }
  const std::optional<std::string> &old = record.old_prefix;
  // The byte after the old prefix must be a path separator: with "/usr", the value "/usr/lib"
  // matches but "/usrlocal" does not. The size test comes first and keeps raw[old->size()] inside
  // the text.
  if (old && !old->empty() && raw.size() > old->size() && raw.compare(0, old->size(), *old) == 0 &&
      (raw[old->size()] == '/' || raw[old->size()] == '\\')) {
    raw = record.variables[prefix_name] + raw.substr(old->size());
  }
  return false;
}

void handle_variable(Session &session, PackageRecord &record, const std::string &name, std::string_view value,
                     const std::string &path) {
  // A copy, because rewrite_prefix may replace the start of the value and still return false,
  // which leaves the changed text to the steps below.
  std::string raw(value);
  if (session.parse.define_prefix && rewrite_prefix(session, record, name, raw)) return;
  // The first definition stands. This covers "lqfiledir" too, which load_metadata_file sets before
  // the first line is read.
  if (record.variables.count(name) != 0) {
    session.messages.verbose_error("Duplicate definition of variable '%s' in '%s'\n", name.c_str(), path.c_str());
    if (session.parse.strict) session.fail();
    return;
  }
  // Expanded before it is stored, so "a=${a}" can't find itself in the record and no reference can
  // loop.
  std::optional<std::string> expanded = expand_value(session, record, raw, path, name);
  if (!expanded || session.fatal) return;
  const std::string &stored = record.variables[name] = *expanded;
  session.messages.debug_spew(" Variable declaration, '%s' has value '%s'\n", name.c_str(), stored.c_str());
}

// One piece of a requirement list as a requirement; false when it yields none.
bool parse_module_piece(Session &session, std::string_view piece, const std::string &path,
                        VersionRequirement &entry) {
  // Both helpers eat from the front of the piece, so the order of the calls is the grammar. From
  // ", b >= 1.2" the first drop leaves "b >= 1.2", then come the name "b", the operator ">=" and
  // the version "1.2".
  auto take_until = [&piece](auto stop) {
    std::size_t n = 0;
    while (n < piece.size() && !stop(piece[n])) ++n;
    std::string word(piece.substr(0, n));
    piece.remove_prefix(n);
    return word;
  };
  auto drop = [&piece](auto which) {
    while (!piece.empty() && which(piece.front())) piece.remove_prefix(1);
  };
  drop(is_separator);
  entry.name = take_until(is_space);
  drop(is_separator);
  // Happens when a piece holds separators alone, such as the "," that split_module_list leaves
  // over from "a,".
  if (entry.name.empty()) {
    session.messages.verbose_error("Empty package name in Requires or Conflicts in file '%s'\n", path.c_str());
    if (session.parse.strict) session.fail();
    return false;
  }
  // The operator runs to the next white space, so ">=1.2" without a blank is looked up as one
  // word.
  std::string op = take_until(is_space);
  drop(is_space);
  if (op.empty()) return true;
  std::optional<Comparison> comparison = comparison_from_str(op);
  if (!comparison) {
    session.messages.verbose_error("Unknown version comparison operator '%s' after package name '%s' in file '%s'\n",
                                   op.c_str(), entry.name.c_str(), path.c_str());
    if (session.parse.strict) session.fail();
    // The requirement is kept by its name, with comparison and version untouched. In strict mode
    // parse_module_list sees session.fatal and drops it.
    return true;
  }
  entry.comparison = *comparison;
  entry.version = take_until(is_separator);
  // Reached for "a >=", or when a comma directly follows the operator. Outside strict mode the
  // entry then compares with "0".
  if (entry.version->empty()) {
    session.messages.verbose_error("Comparison operator but no version after package name '%s' in file '%s'\n",
                                   entry.name.c_str(), path.c_str());
    if (session.parse.strict) session.fail();
    entry.version = "0";
  }
  return true;
}

}  // namespace

// A backslash is held back in `escaped` until the next byte decides about it: before '#' or a line
// end it disappears, before another byte both are kept. Two backslashes before a line end are
// therefore both kept, and the line ends there. Inside a comment a backslash is dropped like the
// rest, so a comment can't be continued.
bool read_logical_line(FILE *file, std::string &line) {
  line.clear();
  bool escaped = false;
  bool comment = false;
  bool any = false;
  int c;
  while ((c = next_byte(file)) != EOF) {
    any = true;
    if (escaped) {
      escaped = false;
      if (c == '#') {
        line += '#';
      } else if (c == '\n' || c == '\r') {
        consume_partner(file, c);  // a continuation: the line goes on
      } else {
        line += '\\';
        line += static_cast<char>(c);
      }
    } else if (c == '\n') {
      // Only '\n' ends a line here. In a "\r\n" file the '\r' has by then joined the line as an
      // ordinary byte, and handle_metadata_line trims it off.
      consume_partner(file, c);
      return true;
    } else if (comment) {
      // dropped
    } else if (c == '#') {
      comment = true;
    } else if (c == '\\') {
      escaped = true;
    } else {
      line += static_cast<char>(c);
    }
  }
  // The file ended right after a backslash, which had nothing to escape and is kept.
  if (escaped) line += '\\';
  // True for a last line without a line end and for a blank line, so an empty `line` does not mean
  // the end of the file.
  return any;
}

void handle_metadata_line(Session &session, PackageRecord &record, const std::string &line, const std::string &path) {
  session.messages.debug_spew("  line>%s\n", line.c_str());
  std::string trimmed = trim_string(line);
  // The views below point into `trimmed`, which must live until the handlers return.
  std::string_view rest = trimmed;
  std::size_t tag_length = 0;
  while (tag_length < rest.size() && is_tag_char(rest[tag_length])) ++tag_length;
  std::string tag(rest.substr(0, tag_length));
  rest = skip_space(rest.substr(tag_length));
  if (rest.empty() || (rest.front() != ':' && rest.front() != '=')) return;
  bool keyword = rest.front() == ':';
  std::string_view value = skip_space(rest.substr(1));
  if (keyword) {
    handle_keyword(session, record, tag, value, path);
  } else {
    handle_variable(session, record, tag, value, path);
  }
}

PackageRecord *load_metadata_file(Session &session, const std::string &key, const std::string &path) {
  FILE *file = fopen(path.c_str(), "r");
  if (file == nullptr) {
    session.messages.verbose_error("Failed to open '%s': %s\n", path.c_str(), g_strerror(errno));
    return nullptr;
  }
  session.messages.debug_spew("Parsing package file '%s'\n", path.c_str());
  auto owned = std::make_unique<PackageRecord>();
  PackageRecord &record = *owned;
  // The session takes the record before it is parsed, so after a fatal error the record is still
  // in session.records although null is returned. Only the pointer moves, so `record` stays valid.
  session.records.push_back(std::move(owned));
  // Must be set before the first line, because resolve_variable builds the environment names from
  // it.
  record.key = key;
  g_autofree char *directory = g_path_get_dirname(path.c_str());
  record.directory = directory;
  record.variables["lqfiledir"] = escape_blanks(record.directory);
  std::string line;
  bool first = true;
  while (!session.fatal && read_logical_line(file, line)) {
    first = false;
    handle_metadata_line(session, record, line, path);
  }
  fclose(file);
  if (session.fatal) return nullptr;
  // Only a file without a single byte gets here with `first` still true. One with comments alone
  // does not, and an empty file still yields a record.
  if (first) session.messages.verbose_error("Package file '%s' appears to be empty\n", path.c_str());
  return &record;
}

std::optional<std::string> expand_value(Session &session, const PackageRecord &record, std::string_view value,
                                        const std::string &path, const std::string &name) {
  // With prefix "/usr", the value "${prefix}/a $$5 $x" becomes "/usr/a $5 $x". Inserted text is
  // not scanned again, as a variable of the record was expanded when it was stored.
  std::string text = trim_string(value);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // A '$' that is the last byte, or stands before anything but '$' or '{', is copied as it is.
    if (text[i] != '$' || i + 1 == text.size() || (text[i + 1] != '$' && text[i + 1] != '{')) {
      out += text[i++];
      continue;
    }
    if (text[i + 1] == '$') {
      out += '$';
      i += 2;
      continue;
    }
    // In "${ab}/c" at i = 0 the brace is at 4, the name is the 4 - 0 - 2 = 2 bytes from index 2,
    // and i moves on to 5. Without a closing brace the rest of the text is the name and the loop
    // ends.
    std::size_t close = text.find('}', i + 2);
    std::string reference = text.substr(i + 2, close == std::string::npos ? std::string::npos : close - i - 2);
    i = close == std::string::npos ? text.size() : close + 1;
    std::optional<std::string> variable = resolve_variable(session, record, reference);
    if (variable) {
      out += *variable;
      // Stops a value that doubles with every line before it fills memory.
      if (out.size() > kMaxExpandedValue) return value_too_long(session, name, path);
    } else {
      session.messages.verbose_error("Variable '%s' not defined in '%s'\n", reference.c_str(), path.c_str());
      // Outside strict mode the reference is replaced by nothing and the expansion goes on.
      if (session.parse.strict) {
        session.fail();
        return out;
      }
    }
  }
  // Plain bytes are not measured in the loop, so the whole is checked once more. Exactly 65536
  // bytes still pass.
  if (out.size() > kMaxExpandedValue) return value_too_long(session, name, path);
  return out;
}

std::optional<std::string> resolve_variable(const Session &session, const PackageRecord &record,
                                            const std::string &name) {
  // Expansion comes through here as well, so overriding "prefix" also changes each later value
  // that refers to it while the file is loaded.
  std::optional<std::string> overridden = environment(environment_override_name(record.key, name).c_str());
  if (overridden) {
    session.messages.debug_spew("Overriding variable '%s' from environment\n", name.c_str());
    return overridden;
  }
  if (auto global = session.globals.find(name); global != session.globals.end()) return global->second;
  if (auto own = record.variables.find(name); own != record.variables.end()) return own->second;
  return std::nullopt;
}

std::optional<std::string> variable_value_unquoted(const Session &session, const PackageRecord &record,
                                                   const std::string &name) {
  std::optional<std::string> value = resolve_variable(session, record, name);
  // Only a quote at the very start leads to unquoting: a value like a'b' is returned with its
  // quotes.
  if (!value || value->empty() || (value->front() != '"' && value->front() != '\'')) return value;
  GError *error = nullptr;
  char *unquoted = g_shell_unquote(value->c_str(), &error);
  if (unquoted == nullptr) {
    session.messages.debug_spew("Couldn't unquote value of \"%s\": %s\n", name.c_str(),
                                error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
    // An unmatched quote, for example, is no failure for the caller, which gets the value as it
    // was.
    return value;
  }
  std::string result = unquoted;
  g_free(unquoted);
  return result;
}

// "a, b >= 1.2 c" gives "a", ", b >= 1.2" and " c". A cut is made when the state returns to
// kOutside, and the separator found there starts the next piece, where parse_module_piece drops
// it.
std::vector<std::string> split_module_list(std::string_view text) {
  enum class State { kOutside, kName, kBeforeOperator, kOperator, kAfterOperator, kVersion };
  std::vector<std::string> pieces;
  State state = State::kOutside;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    State before = state;
    switch (state) {
      case State::kOutside:
        if (!is_separator(c)) state = State::kName;
        break;
      case State::kName:
        if (is_space(c)) {
          // White space after a name either ends the piece or leads to an operator, so the whole
          // run is looked past. Only `next` moves; the loop itself walks the blanks in
          // kBeforeOperator.
          std::size_t next = i;
          while (next < text.size() && is_space(text[next])) ++next;
          bool operator_follows = next < text.size() && is_operator_char(text[next]);
          state = operator_follows ? State::kBeforeOperator : State::kOutside;
        } else if (c == ',') {
          state = State::kOutside;
        }
        break;
      case State::kBeforeOperator:
        if (is_operator_char(c)) state = State::kOperator;
        break;
      case State::kOperator:
        if (!is_operator_char(c)) state = State::kAfterOperator;
        break;
      case State::kAfterOperator:
        if (!is_space(c)) state = State::kVersion;
        break;
      case State::kVersion:
        if (is_separator(c)) state = State::kOutside;
        break;
    }
    if (state == State::kOutside && before != State::kOutside) {
      pieces.emplace_back(text.substr(start, i - start));
      start = i;
    }
  }
  // The last piece has no separator after it to trigger the cut. An empty text yields no pieces.
  if (start < text.size()) pieces.emplace_back(text.substr(start));
  return pieces;
}

std::vector<VersionRequirement> parse_module_list(Session &session, PackageRecord *owner, std::string_view text,
                                                  const std::string &path) {
  std::vector<VersionRequirement> entries;
  for (const std::string &piece : split_module_list(text)) {
    VersionRequirement entry;
    entry.owner = owner;
    bool made = parse_module_piece(session, piece, path, entry);
    // Checked before the entry is added, so the entry that caused a fatal error is left out.
    if (session.fatal) break;
    if (made) entries.push_back(std::move(entry));
  }
  return entries;
}

std::string trim_string(std::string_view text) {
  text = skip_space(text);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string escape_for_shell(std::string_view text) {
  static constexpr std::string_view kSpecial = " !\"#%&'*;<>?[\\]`{|}";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // The cast keeps the range test the same whether char is signed or not. Each byte of a
    // multi-byte UTF-8 character gets its own backslash.
    if (byte < 0x20 || byte >= 0x7F || kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

void classify_link_args(const Session &session, const std::vector<std::string> &args, std::vector<FlagItem> &out) {
  bool msvc = session.parse.msvc_syntax;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // "-lib:" begins like a library flag but names none, so it goes on to the last branch
    // unchanged.
    if (arg.starts_with("-l") && !arg.starts_with("-lib:")) {
      std::string name(skip_space(arg.substr(2)));
      // "-lfoo" stays as it is, or becomes "foo.lib" in MSVC syntax.
      out.push_back({kLibsLower, msvc ? name + ".lib" : "-l" + name});
    } else if (arg.starts_with("-L")) {
      std::string dir(skip_space(arg.substr(2)));
      out.push_back({kLibsUpper, msvc ? "/libpath:" + dir : "-L" + dir});
    } else if ((arg == "-framework" || arg == "-Wl,-framework") && i + 1 < args.size()) {
      // The name after the flag is taken along by ++i, so the pair stays together in one item. A
      // flag at the very end has no partner and is stored alone below.
      out.push_back({kLibsOther, std::string(arg) + " " + args[++i]});
    } else if (!arg.empty()) {
      // Empty arguments, which "" in a value produces, are dropped.
      out.push_back({kLibsOther, std::string(arg)});
    }
  }
}

void classify_compile_args(const std::vector<std::string> &args, std::vector<FlagItem> &out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.starts_with("-I")) {
      out.push_back({kCflagsI, "-I" + std::string(skip_space(arg.substr(2)))});
    } else if ((arg == "-idirafter" || arg == "-isystem") && i + 1 < args.size()) {
      // Matches only when flag and directory are separate arguments. "-isystem/dir" in one word is
      // stored as kCflagsOther.
      out.push_back({kCflagsI, std::string(arg) + " " + args[++i]});
    } else if (!arg.empty()) {
      out.push_back({kCflagsOther, std::string(arg)});
    }
  }
}

}  // namespace tlx::libquery
