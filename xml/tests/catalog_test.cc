// Real documents against the system's DTD packages through the XML catalog,
// offline, and the preprocessor form over real files checked by an
// independent XML reader.
#include <filesystem>

#include "checker.h"
#include "support/files.h"

namespace xmlcheck::test {
namespace {

using tlx::test::run_program;

constexpr const char *kSystemCatalog = "/etc/xml/catalog";
constexpr const char *kDocBookDtd = "/usr/share/xml/docbook/schema/dtd/4.5/docbookx.dtd";

class XmlcheckCatalogTest : public CheckerTest {
 protected:
  // A skip in SetUp keeps the test body from running, so a machine without the packages reports
  // these tests as skipped, not failed.
  void SetUp() override {
    if (!std::filesystem::exists(kSystemCatalog) || !std::filesystem::exists(kDocBookDtd)) {
      GTEST_SKIP() << "the DocBook and XHTML DTD packages are not installed";
    }
  }

  // Names the catalog in the environment on each call; since the variable is then present, run()
  // does not put its own default in its place.
  RunResult run_with_catalog(const std::vector<std::string> &args, const char *catalog = kSystemCatalog) {
    RunOptions options;
    options.env["XML_CATALOG_FILES"] = catalog;
    return run(args, options);
  }
};

constexpr std::string_view kDocBookHead =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE article PUBLIC \"-//OASIS//DTD DocBook XML V4.5//EN\" "
    "\"http://www.oasis-open.org/docbook/xml/4.5/docbookx.dtd\">\n";

TEST_F(XmlcheckCatalogTest, DocBookValidatesOfflineThroughTheCatalog) {
  std::string good = write("good.xml", std::string(kDocBookHead) + "<article><title>T</title><para>P</para></article>\n");
  RunResult r = run_with_catalog({"--nonet", "--valid", "--noout", good});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // Status 3 is also what a DTD that cannot be loaded gives, as the next test shows, so the
  // message about bogus is needed to prove that the DTD was read.
  std::string bad = write("bad.xml", std::string(kDocBookHead) + "<article><title>T</title><bogus/></article>\n");
  RunResult invalid = run_with_catalog({"--nonet", "--valid", "--noout", bad});
  EXPECT_EQ(invalid.status, 3);
  EXPECT_NE(invalid.err.find("No declaration for element bogus"), std::string::npos) << invalid.err;
}

TEST_F(XmlcheckCatalogTest, WithoutCatalogTheNetworkIsRefused) {
  std::string good = write("good.xml", std::string(kDocBookHead) + "<article><title>T</title><para>P</para></article>\n");
  // The same document that passes with the system catalog: its DTD is now sought at the http
  // address, which --nonet refuses, and the run ends with the validation code.
  RunResult r = run_with_catalog({"--nonet", "--valid", "--noout", good}, "");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Attempt to load network entity http://www.oasis-open.org/"), std::string::npos) << r.err;
}

// --nocatalogs only keeps --catalogs from loading the SGML catalogs: the
// default XML catalog still resolves the DTD offline.
TEST_F(XmlcheckCatalogTest, NoCatalogsKeepsTheDefaultCatalog) {
  std::string good = write("good.xml", std::string(kDocBookHead) + "<article><title>T</title><para>P</para></article>\n");
  RunResult r = run_with_catalog({"--nocatalogs", "--nonet", "--valid", "--noout", good});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  RunOptions options;
  options.env["XML_CATALOG_FILES"] = kSystemCatalog;
  // With --catalogs alone a missing SGML variable is reported on the error output, as the next
  // test expects; the empty error output here shows that --nocatalogs cancels that step.
  options.env["SGML_CATALOG_FILES"] = std::nullopt;
  RunResult with_catalogs = run({"--catalogs", "--nocatalogs", "--nonet", "--valid", "--noout", good}, options);
  EXPECT_EQ(with_catalogs.status, 0) << with_catalogs.err;
  EXPECT_EQ(with_catalogs.err, "");
}

TEST_F(XmlcheckCatalogTest, SgmlCatalogsComeFromTheEnvironment) {
  std::string good = write("good.xml", std::string(kDocBookHead) + "<article><title>T</title><para>P</para></article>\n");
  // A document without a DOCTYPE needs no catalog, so the run can succeed, and the missing
  // variable costs a message but not the exit code.
  RunResult unset = run_with_catalog({"--catalogs", "--noout", write("a.xml", kSimpleDoc)}, "");
  EXPECT_EQ(unset.status, 0);
  EXPECT_EQ(unset.err, "Variable $SGML_CATALOG_FILES not set\n");
  // Comes after the first half so that the missing-variable message is checked on machines without
  // an SGML catalog too.
  if (!std::filesystem::exists("/etc/sgml/catalog")) GTEST_SKIP() << "no SGML catalog on this machine";
  RunOptions options;
  options.env["XML_CATALOG_FILES"] = "";
  options.env["SGML_CATALOG_FILES"] = "/etc/sgml/catalog";
  RunResult via_sgml = run({"--catalogs", "--nonet", "--valid", "--noout", good}, options);
  EXPECT_EQ(via_sgml.status, 0) << via_sgml.err;
  EXPECT_EQ(via_sgml.err, "");
}

TEST_F(XmlcheckCatalogTest, PublicIdentifiersNameTheDtd) {
  // The article has no DOCTYPE: the DTD is known by its public identifier alone, and the catalog
  // has to turn that into a file.
  std::string article = write("a.xml", "<article><title>x</title><para>p</para></article>");
  EXPECT_EQ(run_with_catalog({"--nonet", "--noout", "--dtdvalidfpi", "-//OASIS//DTD DocBook XML V4.5//EN", article})
                .status,
            0);
  std::string wrong = write("w.xml", "<article><para>p</para><title>x</title><nope/></article>");
  RunResult r = run_with_catalog({"--nonet", "--noout", "--dtdvalidfpi", "-//OASIS//DTD DocBook XML V4.5//EN", wrong});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("does not validate against -//OASIS//DTD DocBook XML V4.5//EN\n"), std::string::npos);
}

TEST_F(XmlcheckCatalogTest, XhtmlEntitiesResolve) {
  std::string page = write(
      "p.xml",
      "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
      "<head><title>t</title></head><body><p>a&nbsp;b</p></body></html>\n");
  // The p element is in the XHTML namespace, so an unprefixed //p would select nothing;
  // local-name() avoids the need to bind a prefix.
  RunResult r = run_with_catalog({"--nonet", "--valid", "--noent", "--xpath", "string(//*[local-name()='p'])", page});
  EXPECT_EQ(r.status, 0) << r.err;
  // U+00A0 is C2 A0 in UTF-8. The literal is split because b is a hexadecimal digit and would
  // otherwise be read as part of the escape before it.
  EXPECT_EQ(r.out, "a\xc2\xa0" "b\n");
}

// The compact rewrite of a real file must hold the same elements, attributes
// and text as the file, read by another XML implementation.
TEST_F(XmlcheckCatalogTest, PreprocessorRewriteKeepsRealDocumentsIntact) {
  std::vector<std::string> sources = {kSystemCatalog, "/usr/share/xml/docbook/schema/dtd/4.5/catalog.xml"};
  if (std::filesystem::exists("/usr/share/mime/packages/freedesktop.org.xml")) {
    sources.push_back("/usr/share/mime/packages/freedesktop.org.xml");
  }
  // strip_text removes the blanks around text, which --noblanks changes on purpose, and the length
  // test keeps two empty results from counting as equal.
  const std::string compare =
      "import sys, xml.etree.ElementTree as E\n"
      "a = E.canonicalize(from_file=sys.argv[1], strip_text=True)\n"
      "b = E.canonicalize(from_file=sys.argv[2], strip_text=True)\n"
      "sys.exit(0 if a == b and len(a) > 0 else 1)\n";
  write("compare.py", compare);
  for (const std::string &source : sources) {
    // SetUp has checked for the DTD and the system catalog, not for the other catalog file in the
    // list.
    if (!std::filesystem::exists(source)) continue;
    RunResult r = run_with_catalog({"--nonet", "--noblanks", "--output", path("out.xml"), source});
    EXPECT_EQ(r.status, 0) << source << "\n" << r.err;
    EXPECT_EQ(r.out, "") << source;
    RunResult same = run_program("/usr/bin/python3", {path("compare.py"), source, path("out.xml")});
    EXPECT_EQ(same.status, 0) << source << "\n" << same.err;
  }
}

}  // namespace
}  // namespace xmlcheck::test
