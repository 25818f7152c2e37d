// What the checker does to one parsed document: serialisation options,
// XPath, XInclude, the copy and insertion tests and the four kinds of
// validation.
#include <filesystem>

#include "checker.h"
#include "support/files.h"

namespace xmlcheck::test {
namespace {

using tlx::test::BytesEqual;
using tlx::test::read_file;

class XmlcheckDocumentTest : public CheckerTest {};

// One serialisation check: options and environment for the run, the input document and the exact
// bytes expected on standard output.
struct OutputCase {
  const char *name;
  std::vector<std::string> options;
  // Handed to the run as it stands; run() still adds its catalog default, since no case here sets
  // that variable.
  std::map<std::string, std::optional<std::string>> env;
  std::string input;
  std::string output;
};

// Lets a failing case be reported by its name instead of a dump of its bytes.
void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.name; }

class XmlcheckOutputTest : public CheckerTest, public testing::WithParamInterface<OutputCase> {};

TEST_P(XmlcheckOutputTest, WritesTheExpectedDocument) {
  // Written for each case, although a single one refers to it: the
  // NoDefaultDoctypeLoadsTheExternalDtd input names e.dtd relative to itself, so the DTD has to
  // lie beside in.xml.
  write("e.dtd", "<!ENTITY e \"x\">");
  std::vector<std::string> args = GetParam().options;
  args.push_back(write("in.xml", GetParam().input));
  RunOptions options;
  options.env = GetParam().env;
  RunResult r = run(args, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Compares bytes, not characters: the ISO-8859-1 case produces a lone E9, which is not valid
  // UTF-8.
  EXPECT_TRUE(BytesEqual(GetParam().output, r.out));
}

// Made to differ from its canonical form in several ways: the prefix x is declared but not used,
// the namespace declarations and the attributes are out of order, there are extra blanks, and b is
// an empty-element tag.
const std::string kNamespaced = "<a xmlns:x=\"urn:x\" xmlns=\"urn:d\"><!-- k --><b   z=\"1\"  y=\"2\"/></a>";

// Some results worth tracing: --format puts the comment and c, which share a line with b in the
// input, on lines of their own. Style two of --pretty breaks lines inside the tags alone, so the
// text t gains no blanks. --encode turns the two bytes C3 A9 into the single byte E9 and names the
// encoding in the declaration. In the canonical modes y moves before z and b gets a separate end
// tag. With --xmlout the br element is closed as XML requires.
INSTANTIATE_TEST_SUITE_P(
    Serialisation, XmlcheckOutputTest,
    testing::Values(
        OutputCase{"Plain", {}, {}, std::string(kSimpleDoc), std::string(kSimpleDoc)},
        OutputCase{"Format", {"--format"}, {}, std::string(kSimpleDoc),
                   "<?xml version=\"1.0\"?>\n<doc a=\"x\">\n  <b>hello</b>\n  <!-- c -->\n  <c/>\n</doc>\n"},
        OutputCase{"FormatWithIndentFromEnvironment", {"--format"}, {{"XMLCHECK_INDENT", "\t"}},
                   std::string(kSimpleDoc),
                   "<?xml version=\"1.0\"?>\n<doc a=\"x\">\n\t<b>hello</b>\n\t<!-- c -->\n\t<c/>\n</doc>\n"},
        OutputCase{"PrettyStyleTwo", {"--pretty", "2"}, {}, "<doc a=\"x\"><b>t</b></doc>",
                   "<?xml version=\"1.0\"?>\n<doc\n    a=\"x\"\n  ><b\n    >t</b\n  ></doc\n>\n"},
        OutputCase{"DropDtd", {"--dropdtd"}, {}, std::string(kValidDoc), "<?xml version=\"1.0\"?>\n<doc><b>x</b></doc>\n"},
        OutputCase{"NoBlanks", {"--noblanks"}, {}, std::string(kSimpleDoc),
                   "<?xml version=\"1.0\"?>\n<doc a=\"x\"><b>hello</b><!-- c --><c/></doc>\n"},
        OutputCase{"Encode", {"--encode", "ISO-8859-1"}, {}, "<d>\xc3\xa9</d>",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<d>\xe9</d>\n"},
        // The canonical modes: exclusive canonicalisation drops the unused namespace.
        OutputCase{"Canonical", {"--c14n"}, {}, kNamespaced,
                   "<a xmlns=\"urn:d\" xmlns:x=\"urn:x\"><!-- k --><b y=\"2\" z=\"1\"></b></a>"},
        OutputCase{"Canonical11", {"--c14n11"}, {}, kNamespaced,
                   "<a xmlns=\"urn:d\" xmlns:x=\"urn:x\"><!-- k --><b y=\"2\" z=\"1\"></b></a>"},
        OutputCase{"ExclusiveCanonical", {"--exc-c14n"}, {}, kNamespaced,
                   "<a xmlns=\"urn:d\"><!-- k --><b y=\"2\" z=\"1\"></b></a>"},
        OutputCase{"Copy", {"--copy"}, {}, std::string(kSimpleDoc), std::string(kSimpleDoc)},
        OutputCase{"Push", {"--push"}, {}, std::string(kSimpleDoc), std::string(kSimpleDoc)},
        OutputCase{"TestIo", {"--testIO"}, {}, std::string(kSimpleDoc), std::string(kSimpleDoc)},
        OutputCase{"NoEntities", {"--noent"}, {},
                   "<!DOCTYPE d [<!ENTITY e \"ent\">]><d>&e;</d>",
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE d [\n<!ENTITY e \"ent\">\n]>\n<d>ent</d>\n"},
        OutputCase{"Html", {"--html"}, {}, "<p>one<br>two",
                   "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\" "
                   "\"http://www.w3.org/TR/REC-html40/loose.dtd\">\n<html><body><p>one<br>two</p></body></html>\n"},
        // The DTD-loading bit is also the HTML parser's "no default doctype" bit.
        OutputCase{"HtmlLoadDtdDropsTheDefaultDoctype", {"--html", "--loaddtd"}, {}, "<p>one",
                   "<html><body><p>one</p></body></html>\n"},
        OutputCase{"NoDefaultDoctypeLoadsTheExternalDtd", {"--nodefdtd", "--noent"}, {},
                   "<!DOCTYPE doc SYSTEM \"e.dtd\"><doc>&e;</doc>",
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE doc SYSTEM \"e.dtd\">\n<doc>x</doc>\n"},
        OutputCase{"HtmlAsXml", {"--html", "--xmlout", "--nodefdtd"}, {}, "<p>one<br>two",
                   "<?xml version=\"1.0\" standalone=\"yes\"?>\n<html><body><p>one<br/>two</p></body></html>\n"}),
    [](const testing::TestParamInfo<OutputCase> &info) { return std::string(info.param.name); });

TEST_F(XmlcheckDocumentTest, CanonicalOutputIgnoresTheOutputFile) {
  // Canonical output goes to standard output even when a file is named, and that file is not
  // created.
  RunResult r = run({"--c14n", "--output", path("out.xml"), write("in.xml", "<a  b='1'/>")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "<a b=\"1\"></a>");
  EXPECT_FALSE(std::filesystem::exists(path("out.xml")));
}

TEST_F(XmlcheckDocumentTest, CompressedOutputReadsBack) {
  RunResult r = run({"--compress", "--output", path("out.xml.gz"), write("in.xml", kSimpleDoc)});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string bytes = read_file(path("out.xml.gz"));
  // An assertion that ends the test, because the next line has no signature to look at in a
  // shorter file.
  ASSERT_GE(bytes.size(), 2u);
  // These two bytes open a gzip stream; without this check an uncompressed file would pass too, as
  // it also reads back.
  EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");
  // No option asks for decompression: the reader recognises the compressed input by itself.
  RunResult back = run({path("out.xml.gz")});
  EXPECT_EQ(back.out, kSimpleDoc);
}

TEST_F(XmlcheckDocumentTest, CompressedStandardOutputReadsBack) {
  struct Case {
    std::vector<std::string> options;
    std::string input;
  };
  // XML and HTML documents are saved by different writers, so each has to show that it compresses
  // standard output.
  for (const Case &c : {Case{{}, std::string(kSimpleDoc)}, Case{{"--html"}, "<p>one<br>two"}}) {
    std::vector<std::string> args = c.options;
    args.push_back(write("in.xml", c.input));
    // The uncompressed output serves as the reference, since the HTML input is not written back as
    // it came in: the parser adds the doctype and the html and body elements.
    RunResult plain = run(args);
    args.insert(args.begin(), "--compress");
    RunResult compressed = run(args);
    EXPECT_EQ(compressed.status, 0) << compressed.err;
    ASSERT_GE(compressed.out.size(), 2u);
    EXPECT_EQ(compressed.out.substr(0, 2), "\x1f\x8b");
    write("out.gz", compressed.out);
    // Reading back needs the same options, as the HTML result has to go through the HTML parser
    // again.
    std::vector<std::string> back = c.options;
    back.push_back(path("out.gz"));
    EXPECT_TRUE(BytesEqual(plain.out, run(back).out));
  }
}

TEST_F(XmlcheckDocumentTest, InvalidDocumentIsStillWritten) {
  // A document that breaks its DTD is still well formed, so there is a tree to write; the failure
  // shows in the exit code alone.
  RunResult r = run({"--valid", write("in.xml", kInvalidDoc)});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, kInvalidDoc);
}

TEST_F(XmlcheckDocumentTest, PushModeGivesNoDocumentForBrokenInputEvenWhenRecovering) {
  std::string bad = write("bad.xml", kMalformedDoc);
  // With --push the recovered tree is not used and the run ends like that of any malformed
  // document.
  EXPECT_EQ(run({"--push", "--recover", bad}).status, 4);
  RunResult plain = run({"--recover", bad});
  EXPECT_EQ(plain.status, 0);
  // How the recovery arrives at this: the end tag doc closes the open b, the newline after it
  // becomes text inside doc, and the end of the input closes doc.
  EXPECT_EQ(plain.out, "<?xml version=\"1.0\"?>\n<doc><b/>\n</doc>\n");
}

TEST_F(XmlcheckDocumentTest, HtmlWithoutDocumentIsAnUnclassifiedFailure) {
  RunResult r = run({"--html", path("missing.html")});
  // A missing XML file gives 4; the HTML parser's failure keeps the general code 1.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

TEST_F(XmlcheckDocumentTest, AutoDocumentComesAfterTheFiles) {
  // --auto adds a small built-in document after the named files, and it passes through the same
  // output step, with a declaration of its own.
  RunResult r = run({"--auto", write("in.xml", "<first/>")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "<?xml version=\"1.0\"?>\n<first/>\n<?xml version=\"1.0\"?>\n<info>abc</info>\n");
}

TEST_F(XmlcheckDocumentTest, DebugDumpGoesToTheOutputFile) {
  // Unlike canonical output, the debug dump follows --output, so standard output stays empty.
  RunResult r = run({"--debug", "--output", path("dump.txt"), write("in.xml", "<d/>")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(read_file(path("dump.txt")).find("ELEMENT d"), std::string::npos);
}

// One XPath query on the small document, with the exact text expected on both outputs.
struct XPathCase {
  const char *name;
  std::vector<std::string> extra;
  std::string expression;
  int status;
  std::string out;
  std::string err;
};

void PrintTo(const XPathCase &c, std::ostream *os) { *os << c.name; }

class XmlcheckXPathTest : public CheckerTest, public testing::WithParamInterface<XPathCase> {};

// Both outputs are compared as a whole, so a stray message fails a case even when the result is
// right.
TEST_P(XmlcheckXPathTest, PrintsTheResult) {
  std::vector<std::string> args = GetParam().extra;
  args.insert(args.end(), {"--xpath", GetParam().expression, write("in.xml", kSimpleDoc)});
  RunResult r = run(args);
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_EQ(r.out, GetParam().out);
  EXPECT_EQ(r.err, GetParam().err);
}

// Division by zero is no error in XPath: it gives an infinity or NaN, printed by name. The Nodes
// case comes out in document order, not in the order of the expression: the attribute of doc
// precedes b, and it is printed with a blank in front. An empty node set ends with 11 and prints
// nothing on standard output; --quiet removes the message but keeps the code.
INSTANTIATE_TEST_SUITE_P(
    Results, XmlcheckXPathTest,
    testing::Values(XPathCase{"CountOfRoots", {}, "count(/*)", 0, "1\n", ""},
                    XPathCase{"Fraction", {}, "1 div 4", 0, "0.25\n", ""},
                    XPathCase{"Infinity", {}, "1 div 0", 0, "Infinity\n", ""},
                    XPathCase{"NegativeInfinity", {}, "-1 div 0", 0, "-Infinity\n", ""},
                    XPathCase{"NotANumber", {}, "number('x')", 0, "NaN\n", ""},
                    XPathCase{"Boolean", {}, "boolean(//c)", 0, "true\n", ""},
                    XPathCase{"String", {}, "string(//b)", 0, "hello\n", ""},
                    XPathCase{"EmptySet", {}, "//none", 11, "", "XPath set is empty\n"},
                    XPathCase{"EmptySetQuietly", {"--quiet"}, "//none", 11, "", ""},
                    XPathCase{"Nodes", {}, "//b | //@a", 0, " a=\"x\"\n<b>hello</b>\n", ""}),
    [](const testing::TestParamInfo<XPathCase> &info) { return std::string(info.param.name); });

TEST_F(XmlcheckDocumentTest, XPathFailuresNameTheirStep) {
  // This expression cannot be parsed, while nope() below parses and fails once the unknown
  // function is called. Both give 10, so the messages alone tell the two steps apart.
  RunResult syntax = run({"--xpath", "//[", write("in.xml", kSimpleDoc)});
  EXPECT_EQ(syntax.status, 10);
  EXPECT_NE(syntax.err.find("XPath compilation failure\n"), std::string::npos);
  // Uses the in.xml that the run above has written.
  RunResult eval = run({"--xpath", "nope()", path("in.xml")});
  EXPECT_EQ(eval.status, 10);
  EXPECT_NE(eval.err.find("XPath evaluation failure\n"), std::string::npos);
}

TEST_F(XmlcheckDocumentTest, XPathAndNooutKeepTheTreeUnwritten) {
  RunResult r = run({"--noout", "--xpath", "count(//b)", write("in.xml", kSimpleDoc)});
  // The query's result is printed in spite of --noout, which holds back just the document.
  EXPECT_EQ(r.out, "1\n");
}

TEST_F(XmlcheckDocumentTest, XIncludeMergesTheIncludedDocument) {
  // The included file lies in another directory, so its base differs from that of the main
  // document and the inclusion has to record it as xml:base.
  std::filesystem::create_directory(path("sub"));
  write("sub/part.xml", "<part>inside</part>");
  std::string main = write("main.xml",
                           "<doc xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"sub/part.xml\"/></doc>");
  RunResult merged = run({"--xinclude", main});
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, "<?xml version=\"1.0\"?>\n<doc xmlns:xi=\"http://www.w3.org/2001/XInclude\"><part "
                        "xml:base=\"sub/part.xml\">inside</part></doc>\n");
  // Given without --xinclude, yet the inclusion still takes place: the option turns it on as well
  // as dropping xml:base.
  RunResult no_base = run({"--nofixup-base-uris", main});
  EXPECT_EQ(no_base.out, "<?xml version=\"1.0\"?>\n<doc xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
                        "<part>inside</part></doc>\n");

  std::string broken = write("broken.xml",
                             "<doc xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"gone.xml\"/></doc>");
  // An inclusion whose target does not exist fails the run with the general code 1.
  EXPECT_EQ(run({"--xinclude", "--noout", broken}).status, 1);
}

// Gives depth start tags, an x and depth end tags; nested(2) is "<a><a>x</a></a>". The cuts made
// further down rely on three characters for each start tag and one for the text.
std::string nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  text += "x";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

// Under --huge, and after inclusions, a tree may be deeper than the parser
// alone allows; the steps after parsing take at most 2048 nested elements,
// since the library's copy, canonical and debug writers recurse per level.
TEST_F(XmlcheckDocumentTest, TreesDeeperThanTheLimitAreRefused) {
  // The limit is inclusive: 2048 levels pass each step and 2049 are refused.
  std::string deepest = write("deepest.xml", nested(2048));
  for (const char *step : {"--copy", "--c14n", "--debug"}) {
    RunResult r = run({"--huge", step, deepest});
    EXPECT_EQ(r.status, 0) << step << r.err;
    // The x is the innermost text, so finding it shows that the writer got to the bottom of the
    // tree.
    EXPECT_NE(r.out.find("x"), std::string::npos) << step;
  }
  std::string deeper = write("deeper.xml", nested(2049));
  // One level too many tests the boundary; 200000 levels test that the refusal comes before a
  // writer that recurses for each level could run out of stack.
  std::string far = write("far.xml", nested(200000));
  for (const std::string &file : {deeper, far}) {
    for (const char *step : {"--copy", "--c14n", "--debug", "--shell"}) {
      RunResult r = run({"--huge", step, file});
      // The document is well formed, but it is refused with the same code as a malformed one, and
      // nothing is printed.
      EXPECT_EQ(r.status, 4) << step;
      EXPECT_EQ(r.out, "") << step;
      EXPECT_EQ(r.err, "Document " + file + " is nested deeper than 2048 levels\n") << step;
    }
  }
  // Inclusions stack documents that are each within the parser's own limit.
  write("inner.xml", nested(200));
  // 199 start tags take 597 characters, so the first cut ends before the x and the second starts
  // after it, at 598. With the outer a the include element sits below 200 elements.
  std::string chain = "<a xmlns:xi=\"http://www.w3.org/2001/XInclude\">" + nested(199).substr(0, 199 * 3) +
                      "<xi:include href=\"inner.xml\"/>" + nested(199).substr(199 * 3 + 1) + "</a>";
  // Each file adds 200 levels: level1.xml holds inner.xml with its 200, and level10.xml comes to
  // 10 * 200 + 200 = 2200, above the limit of 2048.
  for (int level = 1; level <= 10; ++level) {
    std::string next = "level" + std::to_string(level) + ".xml";
    // Works on a copy, so that chain keeps the name inner.xml to search for; 9 is the length of
    // that name. Level 2 then includes level1.xml, level 3 includes level2.xml, and so on.
    write(next, level == 1 ? chain : std::string(chain).replace(chain.find("inner.xml"), 9,
                                                               "level" + std::to_string(level - 1) + ".xml"));
  }
  // Without --huge, so each file has to satisfy the parser's own limit; the refusal concerns the
  // merged tree.
  RunResult included = run({"--xinclude", "--copy", path("level10.xml")});
  EXPECT_EQ(included.status, 4);
  EXPECT_EQ(included.err, "Document " + path("level10.xml") + " is nested deeper than 2048 levels\n");
}

TEST_F(XmlcheckDocumentTest, InsertListsWhatMayFollowTheLastChild) {
  std::string open = write("open.xml",
                           "<!DOCTYPE doc [<!ELEMENT doc (b*, c?)><!ELEMENT b EMPTY><!ELEMENT c EMPTY>]><doc><b/></doc>");
  RunResult r = run({"--insert", "--noout", open});
  EXPECT_EQ(r.status, 0);
  // After the b that is there, the model (b*, c?) allows another b or a c, which makes two. The
  // list goes to the error output.
  EXPECT_EQ(r.err, "2 element types can be inserted under root:\nb\nc\n");
  RunResult closed = run({"--insert", "--noout", write("closed.xml", kValidDoc)});
  // The model (b) is already complete, so nothing may follow.
  EXPECT_EQ(closed.err, "No element can be inserted under root\n");
  RunResult empty = run({"--insert", "--noout", write("empty.xml", "<doc/>")});
  // Without a DTD there is no model to consult, and the step prints nothing at all.
  EXPECT_EQ(empty.err, "");
}

// Each validation kind with a document that passes and one that fails.
struct ValidationCase {
  const char *name;
  std::vector<std::string> options;  // "@name" stands for a fixture file's path
  // The bad document has no such field, since its status is 3 for each kind.
  int valid_status;
  std::string valid_err;
  std::string invalid_err_part;
};

void PrintTo(const ValidationCase &c, std::ostream *os) { *os << c.name; }

class XmlcheckValidationTest : public CheckerTest, public testing::WithParamInterface<ValidationCase> {};

// The DTD and the three schemas all ask for a b inside doc, so one pair of documents serves each
// kind: g.xml has the b, i.xml has a c in its place.
TEST_P(XmlcheckValidationTest, AcceptsTheGoodAndRejectsTheBad) {
  write("s.rng",
        "<element name=\"doc\" xmlns=\"http://relaxng.org/ns/structure/1.0\"><element name=\"b\"><text/></element>"
        "</element>");
  write("s.xsd",
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"doc\"><xs:complexType>"
        "<xs:sequence><xs:element name=\"b\" type=\"xs:string\"/></xs:sequence></xs:complexType></xs:element>"
        "</xs:schema>");
  write("s.sch",
        "<schema xmlns=\"http://www.ascc.net/xml/schematron\"><pattern name=\"p\"><rule context=\"doc\">"
        "<assert test=\"b\">doc needs a b</assert></rule></pattern></schema>");
  write("d.dtd", "<!ELEMENT doc (b)>\n<!ELEMENT b (#PCDATA)>\n");
  write("g.xml", "<doc><b>x</b></doc>");
  write("i.xml", "<doc><c/></doc>");
  std::vector<std::string> options = {"--noout"};
  for (const std::string &option : GetParam().options) {
    // Expanded to a path with its directory, which is why the DTD case expects a slash after
    // "against".
    options.push_back(option[0] == '@' ? path(option.substr(1)) : option);
  }
  auto with_file = [&](const char *file) {
    std::vector<std::string> args = options;
    // The bare name works because run() starts the checker in the scratch directory, and the
    // messages then repeat it as "g.xml validates".
    args.push_back(file);
    return args;
  };
  RunResult good = run(with_file("g.xml"));
  EXPECT_EQ(good.status, GetParam().valid_status);
  EXPECT_EQ(good.err, GetParam().valid_err);
  RunResult bad = run(with_file("i.xml"));
  EXPECT_EQ(bad.status, 3);
  EXPECT_NE(bad.err.find(GetParam().invalid_err_part), std::string::npos) << bad.err;
}

// A DTD check says nothing on success, while the three schema kinds report it on the error output.
// --quiet drops the message about success but keeps the one about failure.
INSTANTIATE_TEST_SUITE_P(
    Kinds, XmlcheckValidationTest,
    testing::Values(
        ValidationCase{"DtdByUrl", {"--dtdvalid", "@d.dtd"}, 0, "", "Document i.xml does not validate against /"},
        ValidationCase{"RelaxNG", {"--relaxng", "@s.rng"}, 0, "g.xml validates\n", "i.xml fails to validate\n"},
        ValidationCase{"RelaxNGQuiet", {"--quiet", "--relaxng", "@s.rng"}, 0, "", "i.xml fails to validate\n"},
        ValidationCase{"XmlSchema", {"--schema", "@s.xsd"}, 0, "g.xml validates\n", "i.xml fails to validate\n"},
        ValidationCase{"Schematron", {"--schematron", "@s.sch"}, 0, "g.xml validates\n",
                       "i.xml fails to validate\n"}),
    [](const testing::TestParamInfo<ValidationCase> &info) { return std::string(info.param.name); });

TEST_F(XmlcheckDocumentTest, DtdValidationNamesTheDocumentAndTheDtd) {
  write("d.dtd", "<!ELEMENT doc (b)>\n<!ELEMENT b (#PCDATA)>\n");
  // The DTD is named relatively and the document by its path; the message repeats both as they
  // were given.
  RunResult r = run({"--noout", "--dtdvalid", "d.dtd", write("i.xml", "<doc><c/></doc>")});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Document " + path("i.xml") + " does not validate against d.dtd\n"), std::string::npos);
}

TEST_F(XmlcheckDocumentTest, PosterioriValidationUsesTheDocumentsOwnDtd) {
  // Validates after parsing, against the DTD inside the document, so no DTD is named on the
  // command line or in the message.
  EXPECT_EQ(run({"--noout", "--postvalid", write("v.xml", kValidDoc)}).status, 0);
  RunResult r = run({"--noout", "--postvalid", write("i.xml", kInvalidDoc)});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Document " + path("i.xml") + " does not validate\n"), std::string::npos);
}

TEST_F(XmlcheckDocumentTest, ShellTakesThePlaceOfOutputQueriesAndValidation) {
  // Requires a root element called other, so the validation would fail on in.xml if it were run;
  // status 0 and the empty error output show that it is not.
  write("s.rng", "<element name=\"other\" xmlns=\"http://relaxng.org/ns/structure/1.0\"><empty/></element>");
  RunResult r = run_with_input({"--shell", "--xpath", "//b", "--copy", "--relaxng", "s.rng", write("in.xml", kSimpleDoc)},
                             "pwd\n");
  EXPECT_EQ(r.status, 0);
  // The prompt, the answer to pwd at the document's root, then a second prompt that meets the end
  // of the input. A query that ran would have added the b element.
  EXPECT_EQ(r.out, "/ > /\n/ > ");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace xmlcheck::test
