// The streaming reader, the walker over a parsed tree and the SAX trace.
#include "checker.h"
#include "support/files.h"

namespace xmlcheck::test {
namespace {

using tlx::test::BytesEqual;

class XmlcheckReaderTest : public CheckerTest {};

// Namespaces, an attribute value shorter than the shown width, a processing
// instruction, CDATA, a comment and a text longer than the shown width.
constexpr std::string_view kTraced =
    "<r xmlns:p=\"urn:p\" p:a=\"x\" b=\"longvalue\"><?pi data?><![CDATA[cdata here]]><!--k--><p:s/>"
    "0123456789012345678901234567890123456789</r>";

// Without --debug the reader walks the whole file and prints nothing; even a successful run leaves
// both streams empty, so the status is the sole result.
TEST_F(XmlcheckReaderTest, StreamIsSilentOnAGoodFile) {
  RunResult r = run({"--stream", write("a.xml", kSimpleDoc)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(XmlcheckReaderTest, StreamReportsBrokenAndMissingFiles) {
  // The checker's own line comes after whatever the parser wrote about the malformed text, so this
  // half searches the error output instead of comparing all of it. A file that fails to parse
  // gives 1, while one that cannot be opened gives 4 and exactly one line.
  std::string bad = write("bad.xml", kMalformedDoc);
  RunResult broken = run({"--stream", bad});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find(bad + " : failed to parse\n"), std::string::npos);
  RunResult missing = run({"--stream", path("missing.xml")});
  EXPECT_EQ(missing.status, 4);
  EXPECT_EQ(missing.err, "Unable to open " + path("missing.xml") + "\n");
}

// The columns are depth, node type, name, an empty-element flag, a has-value flag and then the
// value. The self-closing p:s shows 1 in the fourth column and gets no closing line, while r opens
// with type 1 and closes with type 15. The forty-digit text is printed in full here, unlike in the
// SAX trace below, and the attributes of r get no lines of their own.
TEST_F(XmlcheckReaderTest, StreamDebugPrintsOneLinePerNode) {
  RunResult r = run({"--stream", "--debug", write("t.xml", kTraced)});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(BytesEqual("0 1 r 0 0\n"
                         "1 7 pi 0 1 data\n"
                         "1 4 #cdata-section 0 1 cdata here\n"
                         "1 8 #comment 0 1 k\n"
                         "1 1 p:s 1 0\n"
                         "1 3 #text 0 1 0123456789012345678901234567890123456789\n"
                         "0 15 r 0 0\n",
                         r.out));
}

// A pattern without a leading slash matches at any depth: b/a picks the a inside b and passes over
// /doc/a, whose parent is doc. With //a both elements match and are reported in document order.
// The printed path is that of the matching node, not a copy of the pattern.
TEST_F(XmlcheckReaderTest, StreamAndWalkerReportPatternMatches) {
  std::string doc = write("p.xml", "<doc><a/><b><a/></b></doc>");
  RunResult stream = run({"--stream", "--pattern", "b/a", doc});
  EXPECT_EQ(stream.status, 0);
  EXPECT_EQ(stream.out, "Node /doc/b/a matches pattern b/a\n");
  EXPECT_EQ(stream.err, "");
  RunResult walker = run({"--walker", "--pattern", "//a", doc});
  EXPECT_EQ(walker.status, 0);
  EXPECT_EQ(walker.out, "Node /doc/a matches pattern //a\nNode /doc/b/a matches pattern //a\n");
  EXPECT_EQ(walker.err, "");
}

// The prefix in the pattern is resolved through the declarations on the root element, so q stands
// for urn:q. The second child, a plain a in no namespace, must not be listed, which the exact
// comparison checks.
TEST_F(XmlcheckReaderTest, WalkerPatternsUseTheRootNamespaces) {
  RunResult r = run({"--walker", "--pattern", "//q:a", write("n.xml", "<doc xmlns:q=\"urn:q\"><q:a/><a/></doc>")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Node /doc/q:a matches pattern //q:a\n");
}

// A document holding only a comment is not well formed, so --recover is needed to get a tree at
// all and reach the walker's own check. The parser has already complained by then, hence the
// comparison with the tail only.
TEST_F(XmlcheckReaderTest, WalkerNeedsARootElementForItsPattern) {
  RunResult r = run({"--recover", "--walker", "--pattern", "//a", write("c.xml", "<!-- only -->")});
  EXPECT_EQ(r.status, 1);
  std::string_view message = "Document does not have a root element";
  // This has to be a fatal assertion: with shorter output the unsigned subtraction below would
  // wrap and substr would throw. The tail is compared without a newline because the message ends
  // without one.
  ASSERT_GE(r.err.size(), message.size());
  EXPECT_EQ(r.err.substr(r.err.size() - message.size()), message);
}

// The document itself is good, so status 7 comes from the pattern alone, and the exact error text
// shows that nothing else is reported.
TEST_F(XmlcheckReaderTest, WalkerReportsABadPattern) {
  RunResult r = run({"--walker", "--pattern", "//[", write("a.xml", kSimpleDoc)});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, "Pattern //[ failed to compile\n");
}

// The schema wants one b with text inside doc. The first document has that, the second has c in
// its place, giving 0 and 3. The schemas are named by bare file name, so the runs depend on the
// checker working in the directory that write fills.
TEST_F(XmlcheckReaderTest, StreamValidatesAndDropsASchemaThatDoesNotCompile) {
  write("s.rng",
        "<element name=\"doc\" xmlns=\"http://relaxng.org/ns/structure/1.0\"><element name=\"b\"><text/></element>"
        "</element>");
  // The element nope is no RELAX NG pattern, so the grammar is well-formed XML and still fails to
  // compile.
  write("broken.rng", "<grammar xmlns=\"http://relaxng.org/ns/structure/1.0\"><start><nope/></start></grammar>");
  std::string good = write("g.xml", "<doc><b>x</b></doc>");
  std::string bad = write("i.xml", "<doc><c/></doc>");
  RunResult valid = run({"--stream", "--relaxng", "s.rng", good});
  EXPECT_EQ(valid.status, 0);
  EXPECT_EQ(valid.err, good + " validates\n");
  RunResult invalid = run({"--stream", "--relaxng", "s.rng", bad});
  EXPECT_EQ(invalid.status, 3);
  EXPECT_NE(invalid.err.find(bad + " fails to validate\n"), std::string::npos);

  // Two inputs follow the broken schema, to show that it is compiled once and then dropped for the
  // rest of the run. Status 5 from the schema survives although both files are well formed and are
  // read without it.
  RunResult dropped = run({"--stream", "--relaxng", "broken.rng", good, bad});
  EXPECT_EQ(dropped.status, 5);
  size_t first = dropped.err.find("Relax-NG schema broken.rng failed to compile\n");
  EXPECT_NE(first, std::string::npos) << dropped.err;
  // The search resumes one character past the first hit, so a second complaint, for the second
  // file, would be found here.
  EXPECT_EQ(dropped.err.find("Relax-NG schema broken.rng", first + 1), std::string::npos);
  // The word is a part of both verdicts, "validates" and "fails to validate", so one search rules
  // out either of them for both files.
  EXPECT_EQ(dropped.err.find("validate"), std::string::npos);
}

// The sentence differs from the one for schemas: it starts with "Document" and says "does not
// validate". Validity messages from the parser share the stream, so only this line is searched
// for.
TEST_F(XmlcheckReaderTest, StreamWithDtdValidationReportsInvalidDocuments) {
  RunResult r = run({"--stream", "--valid", write("i.xml", kInvalidDoc)});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Document " + path("i.xml") + " does not validate\n"), std::string::npos);
}

// After name, prefix and URI, startElementNs shows the namespace count and pairs, the attribute
// count, the number of defaulted attributes, then the attributes. Values are cut to four
// characters, with dots added even after the short x, and followed by the full length: longvalue
// becomes 'long...', 9. Text is cut to thirty characters but reported with its length of 40.
TEST_F(XmlcheckReaderTest, SaxTraceShowsEveryEventWithinItsWidths) {
  RunResult r = run({"--sax", write("t.xml", kTraced)});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(BytesEqual(
      "SAX.setDocumentLocator()\n"
      "SAX.startDocument()\n"
      "SAX.startElementNs(r, NULL, NULL, 1, xmlns:p='urn:p', 2, 0, p:a='x...', 1, b='long...', 9)\n"
      "SAX.processingInstruction(pi, data)\n"
      "SAX.pcdata(cdata here, 10)\n"
      "SAX.comment(k)\n"
      "SAX.startElementNs(s, p, 'urn:p', 0, 0, 0)\n"
      "SAX.endElementNs(s, p, 'urn:p')\n"
      "SAX.characters(012345678901234567890123456789, 40)\n"
      "SAX.endElementNs(r, NULL, NULL)\n"
      "SAX.endDocument()\n",
      r.out));
}

// The older interface knows no namespaces: xmlns:p arrives as an ordinary attribute, names keep
// their prefix as in p:s, and there are no counts. Attribute values appear whole, while the text
// is still cut to thirty characters.
TEST_F(XmlcheckReaderTest, Sax1TraceUsesTheOldElementEvents) {
  RunResult r = run({"--sax", "--sax1", write("t.xml", kTraced)});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(BytesEqual(
      "SAX.setDocumentLocator()\n"
      "SAX.startDocument()\n"
      "SAX.startElement(r, xmlns:p='urn:p', p:a='x', b='longvalue')\n"
      "SAX.processingInstruction(pi, data)\n"
      "SAX.pcdata(cdata here, 10)\n"
      "SAX.comment(k)\n"
      "SAX.startElement(p:s)\n"
      "SAX.endElement(p:s)\n"
      "SAX.characters(012345678901234567890123456789, 40)\n"
      "SAX.endElement(r)\n"
      "SAX.endDocument()\n",
      r.out));
}

// The root element carries no attribute of its own. The 1, 1 in its start event means one
// attribute, one of them defaulted: v was filled in from the ATTLIST, with the length 4 of dflt.
// The declarations come between internalSubset and externalSubset, in document order.
TEST_F(XmlcheckReaderTest, SaxTraceShowsDeclarations) {
  RunResult r = run({"--sax", write("d.xml",
                                    "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r v CDATA \"dflt\">"
                                    "<!ENTITY e \"ent\"><!NOTATION n SYSTEM \"s\">]><r/>")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(BytesEqual("SAX.setDocumentLocator()\n"
                         "SAX.startDocument()\n"
                         "SAX.internalSubset(r, , )\n"
                         "SAX.elementDecl(r, 2, ...)\n"
                         "SAX.attributeDecl(r, v, 1, 1, dflt, ...)\n"
                         "SAX.entityDecl(e, 1, (null), (null), ent)\n"
                         "SAX.getEntity(e)\n"
                         "SAX.notationDecl(n, (null), s)\n"
                         "SAX.externalSubset(r, , )\n"
                         "SAX.startElementNs(r, NULL, NULL, 0, 1, 1, v='dflt...', 4)\n"
                         "SAX.endElementNs(r, NULL, NULL)\n"
                         "SAX.endDocument()\n",
                         r.out));
}

// The same input as in the two traces above, so the silence is due to --noout and not to a lack of
// events.
TEST_F(XmlcheckReaderTest, SaxTraceIsSilentWithoutOutput) {
  RunResult r = run({"--sax", "--noout", write("t.xml", kTraced)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// A broken file gives 4 here, in pull and in push mode alike, where the streaming reader gives 1.
// With --recover the same file counts as a success.
TEST_F(XmlcheckReaderTest, SaxRunFailsOnBrokenOrMissingInput) {
  std::string bad = write("bad.xml", kMalformedDoc);
  EXPECT_EQ(run({"--sax", "--noout", bad}).status, 4);
  EXPECT_EQ(run({"--sax", "--noout", "--push", bad}).status, 4);
  EXPECT_EQ(run({"--sax", "--noout", path("missing.xml")}).status, 4);
  EXPECT_EQ(run({"--sax", "--noout", "--recover", bad}).status, 0);
  EXPECT_EQ(run({"--sax", "--noout", write("good.xml", kSimpleDoc)}).status, 0);
}

// The schema declares doc without a type, so any content is accepted and the verdict is positive.
// With --repeat the status stays 0 but no verdict is printed.
TEST_F(XmlcheckReaderTest, SaxSchemaVerdictOnlyWithoutRepeat) {
  write("s.xsd",
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"doc\"/></xs:schema>");
  std::string doc = write("g.xml", "<doc/>");
  RunResult once = run({"--sax", "--noout", "--schema", "s.xsd", doc});
  EXPECT_EQ(once.status, 0);
  EXPECT_EQ(once.err, doc + " validates\n");
  RunResult repeated = run({"--sax", "--noout", "--repeat", "--schema", "s.xsd", doc});
  EXPECT_EQ(repeated.status, 0);
  EXPECT_EQ(repeated.err, "");
}

// The missing file comes first to show that the run goes on: the second file is still validated
// and reported, and its success does not reset the status of 4.
TEST_F(XmlcheckReaderTest, SaxSchemaRunFailsOnAMissingInput) {
  write("s.xsd",
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"doc\"/></xs:schema>");
  RunResult r = run({"--sax", "--noout", "--schema", "s.xsd", path("missing.xml"), write("g.xml", "<doc/>")});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "Can't open " + path("missing.xml") + "\n" + path("g.xml") + " validates\n");
}

}  // namespace
}  // namespace xmlcheck::test
