/*
 * Checks the helpers behind the bundle generator by calling them directly and comparing exact
 * text, without running a program. The choice and naming helpers are driven by tables of inputs
 * and expected results. The generators take one SourceOptions, which a test fills before the call
 * and may change between calls, so later checks carry the earlier settings. Generated text is
 * compared byte for byte where layout matters, and by searching for fragments elsewhere.
 */
#include "bundle_sources.h"

#include <gtest/gtest.h>

#include <string>

#include "support/files.h"

namespace bundle {
namespace {

TEST(BundleSources, DetectsTheCompilerKind) {
  struct Case {
    const char *option, *msystem, *cc;
    CompilerKind kind;
  };
  // The base name decides, without its directory and a trailing .exe, and it must match as a
  // whole: /opt/tools/gcc.exe is gcc, while the prefixed x86_64-w64-mingw32-gcc is kOther.
  const Case cases[] = {
      {nullptr, nullptr, "gcc", CompilerKind::kMsvc},  // CC counts only with MSYSTEM
      {nullptr, "MINGW64", "/usr/bin/clang.exe", CompilerKind::kClang},
      {nullptr, "", "gcc", CompilerKind::kGcc},          // set to anything
      {nullptr, "MINGW64", "", CompilerKind::kMsvc},    // an empty CC is no compiler
      {"gcc", nullptr, nullptr, CompilerKind::kGcc},
      {"/opt/tools/gcc.exe", nullptr, nullptr, CompilerKind::kGcc},
      {"x86_64-w64-mingw32-gcc", nullptr, nullptr, CompilerKind::kOther},
      {"cl", "MINGW64", "clang", CompilerKind::kOther},  // the option wins
  };
  for (const auto &c : cases) {
    // A dash stands for null. msystem is left out, so the first and third rows both trace as "-
    // gcc" and differ only in the expected kind.
    SCOPED_TRACE(testing::Message() << (c.option ? c.option : "-") << " " << (c.cc ? c.cc : "-"));
    EXPECT_EQ(detect_compiler(c.option, c.msystem, c.cc), c.kind);
  }
}

TEST(BundleSources, ChoosesTheOutputPath) {
  // The extension is matched without regard to case, and a dot in a directory name does not count:
  // dir.c/out has no extension and falls back to a bundle.
  EXPECT_EQ(kind_for_target("out.cpp"), OutputKind::kSource);
  EXPECT_EQ(kind_for_target("out.C++"), OutputKind::kSource);
  EXPECT_EQ(kind_for_target("out.HPP"), OutputKind::kHeader);
  EXPECT_EQ(kind_for_target("out.bin"), OutputKind::kBundle);
  EXPECT_EQ(kind_for_target("dir.c/out"), OutputKind::kBundle);

  struct Case {
    const char *spec;
    OutputKind kind;
    const char *path;
  };
  // The directory is kept, or becomes "." when there is none. A final .xml and then .rbundle are
  // dropped before the new suffix is added, and other endings stay, hence app.spec.c. For
  // d/app.rbundle the result is the input path itself.
  const Case cases[] = {
      {"d/app.rbundle.xml", OutputKind::kBundle, "d/app.rbundle"},
      {"d/app.rbundle.xml", OutputKind::kSource, "d/app.c"},
      {"d/app.rbundle.xml", OutputKind::kHeader, "d/app.h"},
      {"app.xml", OutputKind::kBundle, "./app.rbundle"},
      {"d/app.rbundle", OutputKind::kBundle, "d/app.rbundle"},  // the caller refuses this one
      {"d/app.spec", OutputKind::kSource, "d/app.spec.c"},
  };
  for (const auto &c : cases) EXPECT_EQ(default_output_path(c.spec, c.kind), c.path) << c.spec;
}

TEST(BundleSources, DerivesTheCName) {
  struct Case {
    const char *spec, *name;
  };
  // A dash becomes an underscore, other characters outside the C identifier set vanish, and digits
  // are dropped until a first letter or underscore. So "a b+c9" gives abc9, 2fast gives fast, and
  // 123 leaves nothing, which is_c_identifier refuses.
  const Case cases[] = {
      {"dir/my-app.rbundle.xml", "my_app"}, {"2fast.rbundle.xml", "fast"},
      {"-lead.rbundle.xml", "_lead"},       {"a b+c9.rbundle.xml", "abc9"},
      {"123.rbundle.xml", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(derive_c_name(c.spec), c.name) << c.spec;
  EXPECT_TRUE(is_c_identifier("_x9"));
  EXPECT_FALSE(is_c_identifier("9x"));
  EXPECT_FALSE(is_c_identifier("a\"b"));
  EXPECT_FALSE(is_c_identifier(""));
}

TEST(BundleSources, EscapesMakefileWords) {
  struct Case {
    const char *name, *escaped;
  };
  const Case cases[] = {
      {"a b.txt", "a\\ b.txt"},
      {"a\\ b", "a\\\\\\ b"},    // a backslash before a blank is doubled, then the blank escaped
      {"a\\\tb", "a\\\\\\\tb"},
      {"c$d", "c$$d"},
      {"e#f", "e\\#f"},
      {"g\\h", "g\\h"},           // other backslashes stay
  };
  for (const auto &c : cases) EXPECT_EQ(escape_make_string(c.name), c.escaped) << c.name;
}

TEST(BundleSources, HeaderDeclaresTheFunctions) {
  SourceOptions options;
  options.c_name = "app";
  EXPECT_TRUE(tlx::test::BytesEqual("#ifndef __RESOURCE_app_H__\n#define __RESOURCE_app_H__\n\n"
                                    "#include <gio/gio.h>\n\n"
                                    "extern GResource *app_get_resource (void);\n#endif\n",
                                    header_text(options)));
  // Reuses the options above, so only the linkage word and the two extra declarations change.
  options.internal = true;
  options.manual_register = true;
  EXPECT_TRUE(tlx::test::BytesEqual(
      "#ifndef __RESOURCE_app_H__\n#define __RESOURCE_app_H__\n\n#include <gio/gio.h>\n\n"
      "G_GNUC_INTERNAL GResource *app_get_resource (void);\n\n"
      "G_GNUC_INTERNAL void app_register_resource (void);\n"
      "G_GNUC_INTERNAL void app_unregister_resource (void);\n\n#endif\n",
      header_text(options)));
}

// The text between the data declaration and the static record.
std::string data_part(const std::string &source) {
  // A missing start marker makes substr throw, while a missing end marker returns the rest of the
  // source. The end marker begins with a newline, so the blank line before the record is not part
  // of the result.
  const size_t start = source.find("static const SECTION");
  const size_t end = source.find("\nstatic GStaticResource");
  return source.substr(start, end - start);
}

TEST(BundleSources, WritesTheDataInTheCompilersForm) {
  // Sixteen bytes fill one output row and the seventeenth starts a second, so the row break and a
  // byte above 127 are both covered. The array is declared with 18 elements, one more than the
  // data.
  const std::string bundle = std::string("ABCDEFGHIJKLMNO\n") + '\377';  // 17 bytes
  SourceOptions options;
  options.c_name = "app";
  options.compiler = CompilerKind::kMsvc;
  EXPECT_TRUE(tlx::test::BytesEqual(
      "static const SECTION union { const guint8 data[18]; const double alignment; void * const "
      "ptr;}  app_resource_data = { {\n"
      "  0101, 0102, 0103, 0104, 0105, 0106, 0107, 0110, 0111, 0112, 0113, 0114, 0115, 0116, "
      "0117, 0012, \n"
      "  0377\n"
      "} };\n",
      data_part(source_text(options, bundle))));
  // The same bytes now come as adjacent string literals, whose closing zero takes the 18th
  // element. Three octal digits per byte keep an escape from absorbing the character after it.
  options.compiler = CompilerKind::kGcc;
  EXPECT_TRUE(tlx::test::BytesEqual(
      "static const SECTION union { const guint8 data[18]; const double alignment; void * const "
      "ptr;}  app_resource_data = {\n"
      "  \"\\101\\102\\103\\104\\105\\106\\107\\110\\111\\112\\113\\114\\115\\116\\117\\012\"\n"
      "  \"\\377\" };\n",
      data_part(source_text(options, bundle))));
}

TEST(BundleSources, SourceNamesSectionAndRecord) {
  SourceOptions options;
  // Leading underscores are dropped for the section name but stay in the C identifiers.
  options.c_name = "__lead";
  options.external_data = true;
  options.manual_register = true;
  // With external data the array is only declared, with exactly 32 elements and no spare one. The
  // record takes its length from sizeof, so that declared size must equal the bundle's.
  const std::string source = source_text(options, std::string(32, 'x'));
  EXPECT_NE(source.find("section (\".rbundle.lead\")"), std::string::npos);
  EXPECT_NE(source.find("extern const G_MODULE_EXPORT SECTION union { const guint8 data[32]; "
                        "const double alignment; void * const ptr;}  __lead_resource_data;\n"),
            std::string::npos);
  EXPECT_NE(source.find("\nstatic GStaticResource static_resource = { __lead_resource_data.data, "
                        "sizeof (__lead_resource_data.data), NULL, NULL, NULL };\n\n"
                        "G_MODULE_EXPORT\nGResource *__lead_get_resource (void);\n"),
            std::string::npos);
  EXPECT_NE(source.find("\nG_MODULE_EXPORT\nvoid __lead_unregister_resource (void);\n"),
            std::string::npos);
  // Manual registration leaves the caller to register, so no constructor may be emitted.
  EXPECT_EQ(source.find("G_DEFINE_CONSTRUCTOR"), std::string::npos);
}

}  // namespace
}  // namespace bundle
