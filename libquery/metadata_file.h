// The .lq metadata file: how its bytes become logical lines, how a line is a
// keyword ("Name: value") or a variable ("name=value"), how values expand,
// and how flag and requirement values are split and classified.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session.h"

namespace tlx::libquery {

// Loads the file at path as the package key. Returns null when the file
// cannot be opened (reported on the error channel) or when a fatal parse
// error ended the run (session.fatal). The new record is owned by the session.
PackageRecord *load_metadata_file(Session &session, const std::string &key, const std::string &path);

// Reads one logical line: '#' starts a comment to the line end, a backslash
// before a line end continues the line, "\#" is a '#'. Returns false when the
// end of the file came before any byte.
bool read_logical_line(FILE *file, std::string &line);

// One line of the file at path, applied to the record.
void handle_metadata_line(Session &session, PackageRecord &record, const std::string &line,
                          const std::string &path);

// The longest value a variable or keyword may have once expanded. Each
// variable is expanded when it is defined, so a value that refers to the
// one before it twice doubles with every line: without a bound a file of a
// few lines fills memory.
inline constexpr std::size_t kMaxExpandedValue = 64 * 1024;

// The value of the variable or keyword `name`, trimmed, with "$$" as '$' and
// "${name}" replaced by the variable. None when it grew longer than
// kMaxExpandedValue (reported; fatal in strict mode, else the line is
// ignored).
std::optional<std::string> expand_value(Session &session, const PackageRecord &record, std::string_view value,
                                        const std::string &path, const std::string &name);

// The variable's value: from the environment (LIBQUERY_<KEY>_<NAME>), the
// globals or the record's own variables, in that order.
std::optional<std::string> resolve_variable(const Session &session, const PackageRecord &record,
                                            const std::string &name);

// resolve_variable's value, shell-unquoted when it starts with a quote.
std::optional<std::string> variable_value_unquoted(const Session &session, const PackageRecord &record,
                                                   const std::string &name);

// The pieces of a requirement list, cut at separators (',' and white space)
// that do not stand between a name and its operator or version.
std::vector<std::string> split_module_list(std::string_view text);

// The requirements of a list such as "a, b >= 1.2 c".
std::vector<VersionRequirement> parse_module_list(Session &session, PackageRecord *owner, std::string_view text,
                                                  const std::string &path);

std::string trim_string(std::string_view text);

// A backslash before every byte a shell treats specially.
std::string escape_for_shell(std::string_view text);

// Link and compile flags from split arguments, appended to the list.
void classify_link_args(const Session &session, const std::vector<std::string> &args, std::vector<FlagItem> &out);
void classify_compile_args(const std::vector<std::string> &args, std::vector<FlagItem> &out);

}  // namespace tlx::libquery
