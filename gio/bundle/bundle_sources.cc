#include "bundle_sources.h"

#include <array>
#include <cstring>

#include "constructor_block.h"

namespace bundle {

namespace {

std::string base_name(const char *path) {
  g_autofree gchar *base = g_path_get_basename(path);
  // The returned string copies the characters before g_autofree releases the buffer.
  return base;
}

// Cuts the suffix off and says whether it was there. The match is case-sensitive, so ".XML" stays
// when ".xml" is asked for.
bool remove_suffix(std::string &text, std::string_view suffix) {
  if (!std::string_view(text).ends_with(suffix)) return false;
  text.resize(text.size() - suffix.size());
  return true;
}

bool is_ascii_letter(char c) { return g_ascii_isalpha(c); }

// The attribute makes the compiler check the arguments against the format. It sits on a separate
// declaration because GCC doesn't accept it in this place on a definition.
std::string printf_text(const char *format, ...) G_GNUC_PRINTF(1, 2);
std::string printf_text(const char *format, ...) {
  va_list args;
  va_start(args, format);
  g_autofree gchar *text = g_strdup_vprintf(format, args);
  va_end(args);
  return text;
}

// Three octal digits of every byte value, for the two data forms.
const std::array<std::array<char, 3>, 256> &octal_digits() {
  static const auto kTable = [] {
    std::array<std::array<char, 3>, 256> t{};
    for (int i = 0; i < 256; ++i)
      t[i] = {static_cast<char>('0' + (i >> 6)), static_cast<char>('0' + ((i >> 3) & 7)),
              static_cast<char>('0' + (i & 7))};
    return t;
  }();
  return kTable;
}

// The bytes as one string literal, 16 a line: "\ooo\ooo...".
void append_string_form(std::string &out, std::string_view bytes) {
  const auto &octal = octal_digits();
  out.reserve(out.size() + bytes.size() * 4 + bytes.size() / 4 + 16);
  out += "\n  \"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto &d = octal[static_cast<unsigned char>(bytes[i])];
    // All three digits are written even for small values. An octal escape ends after three, so the
    // following character can't be taken as part of it.
    out += '\\';
    out.append(d.data(), 3);
    // Closes the literal and opens another on the next line; the C compiler joins neighbouring
    // literals. After exactly 16 bytes the last literal is empty, which adds nothing to the data.
    if (i % 16 == 15) out += "\"\n  \"";
  }
  out += "\" };\n";
}

// The bytes as an array initialiser, 16 a line: "  0ooo, 0ooo, ...".
void append_array_form(std::string &out, std::string_view bytes) {
  const auto &octal = octal_digits();
  out.reserve(out.size() + bytes.size() * 6 + bytes.size() / 8 + 16);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out += "  ";
    const auto &d = octal[static_cast<unsigned char>(bytes[i])];
    // The leading 0 makes the C constant octal: byte 200 is written 0310.
    out += '0';
    out.append(d.data(), 3);
    const bool last = i + 1 == bytes.size();
    if (!last) out += ", ";
    if (i % 16 == 15 || last) out += '\n';
  }
  out += "} };\n";
}

// Writes the definition of the data, or only an extern declaration when the data is linked in from
// elsewhere. The double and pointer members of the union are there for alignment, as a plain byte
// array could start at any address. The size in the declaration is exact, while the embedded form
// has one byte more; source_text makes up for that difference.
void append_data(std::string &out, const SourceOptions &options, std::string_view bundle) {
  const char *name = options.c_name.c_str();
  const auto size = static_cast<unsigned long long>(bundle.size());
  const char *linkage = options.internal ? "G_GNUC_INTERNAL" : "G_MODULE_EXPORT";
  if (options.external_data) {
    out += printf_text("extern const %s SECTION union { const guint8 data[%llu]; const double "
                       "alignment; void * const ptr;}  %s_resource_data;\n",
                       linkage, size, name);
    return;
  }
  // One more byte for the NUL the literal or the array ends with.
  const std::string head = printf_text(
      "static const SECTION union { const guint8 data[%llu]; const double alignment; void * "
      "const ptr;}  %s_resource_data = {",
      size + 1, name);
  out += head;
  // The two forms hold the same bytes. The string is shorter to write, but some compilers, MSVC
  // among them, limit the length of a string literal, so other kinds get the array. The head has
  // opened one brace; the array needs a second, and each function closes what its form opened.
  if (options.compiler == CompilerKind::kGcc || options.compiler == CompilerKind::kClang) {
    append_string_form(out, bundle);
  } else {
    out += " {\n";
    append_array_form(out, bundle);
  }
}

void append_registration(std::string &out, const SourceOptions &options) {
  const char *name = options.c_name.c_str();
  // With manual registration the program itself has to call the two functions. Otherwise the
  // generated constructor and destructor do the same init and fini when the code is loaded and
  // unloaded.
  if (options.manual_register) {
    const char *linkage = options.internal ? "G_GNUC_INTERNAL" : "G_MODULE_EXPORT";
    out += printf_text(
        "\n%s\nvoid %s_unregister_resource (void);\nvoid %s_unregister_resource (void)\n{\n"
        "  g_static_resource_fini (&static_resource);\n}\n\n%s\nvoid %s_register_resource "
        "(void);\nvoid %s_register_resource (void)\n{\n  g_static_resource_init "
        "(&static_resource);\n}\n",
        linkage, name, name, linkage, name, name);
    return;
  }
  // Appended as it stands, not through printf_text, so a percent sign in it would have no special
  // meaning. It has to come before the text below, which tests the G_HAS_CONSTRUCTORS macros.
  out += kConstructorBlock;
  out += printf_text(
      "\n#ifdef G_HAS_CONSTRUCTORS\n\n#ifdef G_DEFINE_CONSTRUCTOR_NEEDS_PRAGMA\n#pragma "
      "G_DEFINE_CONSTRUCTOR_PRAGMA_ARGS(%sresource_constructor)\n#endif\n"
      "G_DEFINE_CONSTRUCTOR(%sresource_constructor)\n#ifdef G_DEFINE_DESTRUCTOR_NEEDS_PRAGMA\n"
      "#pragma G_DEFINE_DESTRUCTOR_PRAGMA_ARGS(%sresource_destructor)\n#endif\n"
      "G_DEFINE_DESTRUCTOR(%sresource_destructor)\n\n#else\n#warning \"Constructor not "
      "supported on this compiler, linking in resources will not work\"\n#endif\n\n"
      "static void %sresource_constructor (void)\n{\n  g_static_resource_init "
      "(&static_resource);\n}\n\nstatic void %sresource_destructor (void)\n{\n  "
      "g_static_resource_fini (&static_resource);\n}\n",
      name, name, name, name, name, name);
}

}  // namespace

CompilerKind detect_compiler(const char *compiler_option, const char *msystem, const char *cc) {
  const char *command = compiler_option;
  // CC counts only when MSYSTEM is set as well; outside such a shell it is ignored and the kind is
  // msvc.
  if (command == nullptr) command = msystem != nullptr && cc != nullptr && *cc != '\0' ? cc : "msvc";
  std::string base = base_name(command);
  const size_t dot = base.rfind('.');
  // Drops an extension such as ".exe", so "/usr/bin/gcc.exe" gives gcc. The rest must match
  // exactly: a prefixed name like "x86_64-w64-mingw32-gcc" is kOther and so gets the array form.
  if (dot != std::string::npos) base.resize(dot);
  if (base == "gcc") return CompilerKind::kGcc;
  if (base == "clang") return CompilerKind::kClang;
  if (base == "msvc") return CompilerKind::kMsvc;
  return CompilerKind::kOther;
}

OutputKind kind_for_target(std::string_view target) {
  // Only the text after the last dot counts, and case doesn't: "app.min.C" is source. A name
  // without a dot is a bundle.
  const size_t dot = target.rfind('.');
  if (dot == std::string_view::npos) return OutputKind::kBundle;
  const std::string extension(target.substr(dot + 1));
  for (const char *source : {"c", "cc", "cpp", "cxx", "c++"})
    if (g_ascii_strcasecmp(extension.c_str(), source) == 0) return OutputKind::kSource;
  for (const char *header : {"h", "hh", "hpp", "hxx", "h++"})
    if (g_ascii_strcasecmp(extension.c_str(), header) == 0) return OutputKind::kHeader;
  return OutputKind::kBundle;
}

// Replaces the endings and keeps the directory: "data/app.rbundle.xml" gives app.c, app.h or
// app.rbundle in data. A plain "app.xml" also gives app.rbundle, as the ending is added when it's
// missing.
std::string default_output_path(const char *spec_path, OutputKind kind) {
  g_autofree gchar *dir = g_path_get_dirname(spec_path);
  std::string base = base_name(spec_path);
  remove_suffix(base, ".xml");
  switch (kind) {
    case OutputKind::kSource:
      remove_suffix(base, ".rbundle");
      base += ".c";
      break;
    case OutputKind::kHeader:
      remove_suffix(base, ".rbundle");
      base += ".h";
      break;
    case OutputKind::kBundle:
      if (!std::string_view(base).ends_with(".rbundle")) base += ".rbundle";
      break;
  }
  g_autofree gchar *path = g_build_filename(dir, base.c_str(), nullptr);
  return path;
}

std::string derive_c_name(const char *spec_path) {
  std::string base = base_name(spec_path);
  // Cuts at the first dot, not the last, so "my-app.rbundle.xml" leaves "my-app" and then my_app.
  const size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  std::string name;
  for (char c : base) {
    // Until a first character is accepted, digits are dropped, since an identifier can't start
    // with one: "3d-view" becomes d_view. A '-' turns into '_' in any position, and other
    // characters vanish.
    const bool keep = name.empty() ? (is_ascii_letter(c) || c == '_')
                                   : (g_ascii_isalnum(c) || c == '_');
    if (keep) name += c;
    else if (c == '-') name += '_';
  }
  return name;
}

bool is_c_identifier(std::string_view name) {
  if (name.empty() || !(is_ascii_letter(name[0]) || name[0] == '_')) return false;
  for (char c : name)
    if (!(g_ascii_isalnum(c) || c == '_')) return false;
  return true;
}

std::string escape_make_string(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == ' ' || c == '\t') {
      // make reads 2n backslashes before a blank as n backslashes.
      for (size_t j = i; j > 0 && name[j - 1] == '\\'; --j) out += '\\';
      out += '\\';
    } else if (c == '$') {
      // The second '$' comes from the common append below, as does the character after each
      // escape.
      out += '$';
    } else if (c == '#') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

// The functions declared here must match those source_text defines under the same options, so a
// change of name or signature belongs in both.
std::string header_text(const SourceOptions &options) {
  const char *name = options.c_name.c_str();
  const char *linkage = options.internal ? "G_GNUC_INTERNAL" : "extern";
  std::string out = printf_text(
      "#ifndef __RESOURCE_%s_H__\n#define __RESOURCE_%s_H__\n\n#include <gio/gio.h>\n\n"
      "%s GResource *%s_get_resource (void);\n",
      name, name, linkage, name);
  if (options.manual_register)
    out += printf_text("\n%s void %s_register_resource (void);\n%s void "
                       "%s_unregister_resource (void);\n\n",
                       linkage, name, linkage, name);
  out += "#endif\n";
  return out;
}

std::string source_text(const SourceOptions &options, std::string_view bundle) {
  const char *name = options.c_name.c_str();
  // Leading underscores are left out of the section name only: for "__app" the section is
  // .rbundle.app, while the symbols keep the full name.
  const char *section = name + std::strspn(name, "_");
  std::string out = printf_text(
      "#include <gio/gio.h>\n\n#if defined (__ELF__) && ( __GNUC__ > 2 || (__GNUC__ == 2 && "
      "__GNUC_MINOR__ >= 6))\n# define SECTION __attribute__ ((section (\".rbundle.%s\"), "
      "aligned (sizeof(void *) > 8 ? sizeof(void *) : 8)))\n#else\n# define SECTION\n#endif\n\n",
      section);
  append_data(out, options, bundle);
  // The " - 1" takes off the extra byte append_data reserves for embedded data. A 100-byte bundle
  // has data[101], and the resource size is 101 - 1 = 100. External data is declared with its
  // exact size and needs no correction, so the two places must change together.
  out += printf_text(
      "\nstatic GStaticResource static_resource = { %s_resource_data.data, sizeof "
      "(%s_resource_data.data)%s, NULL, NULL, NULL };\n\n%s\n"
      "GResource *%s_get_resource (void);\n"
      "GResource *%s_get_resource (void)\n{\n  return g_static_resource_get_resource "
      "(&static_resource);\n}\n",
      name, name, options.external_data ? "" : " - 1 /* nul terminator */",
      options.internal ? "G_GNUC_INTERNAL" : "G_MODULE_EXPORT", name, name);
  append_registration(out, options);
  return out;
}

}  // namespace bundle
