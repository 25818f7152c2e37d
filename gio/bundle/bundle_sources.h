// The texts bundle-build writes besides the bundle itself: the C source
// that embeds a bundle and registers it with GIO, the C header declaring
// its functions, and Makefile dependency rules. Also the small decisions
// they depend on: the output path, the C name and the compiler kind.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>

namespace bundle {

enum class OutputKind { kBundle, kSource, kHeader };

enum class CompilerKind { kGcc = 0, kClang = 1, kMsvc = 2, kOther = 3 };

// The kind named by the compiler command (its last path component up to its
// last '.'): --compiler when given, else CC when MSYSTEM is set and CC is not
// empty, else msvc.
CompilerKind detect_compiler(const char *compiler_option, const char *msystem, const char *cc);

// The output kind a target's extension selects for --generate: c, cc, cpp,
// cxx, c++ give source; h, hh, hpp, hxx, h++ a header; anything else a bundle.
OutputKind kind_for_target(std::string_view target);

// The output path beside the resource XML file when no target is given.
std::string default_output_path(const char *spec_path, OutputKind kind);

// The C identifier derived from the resource XML file's name ("" when no
// character of it can start one).
std::string derive_c_name(const char *spec_path);
bool is_c_identifier(std::string_view name);

// A file name as a Makefile word: blanks escaped with a backslash (and the
// backslashes right before them doubled), "$" doubled, "#" escaped.
std::string escape_make_string(std::string_view name);

struct SourceOptions {
  std::string c_name;
  bool internal = false;         // G_GNUC_INTERNAL instead of extern / G_MODULE_EXPORT
  bool manual_register = false;  // register and unregister functions instead of a constructor
  bool external_data = false;    // the data is linked in from elsewhere
  CompilerKind compiler = CompilerKind::kMsvc;
};

std::string header_text(const SourceOptions &options);
std::string source_text(const SourceOptions &options, std::string_view bundle);

}  // namespace bundle
