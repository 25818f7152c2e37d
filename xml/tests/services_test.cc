// The memory limit, the timing lines, the HTML error report and resource
// loading with fallback directories, traces and refused network loads.
#include <filesystem>
#include <regex>

#include "checker.h"
#include "support/files.h"

namespace xmlcheck::test {
namespace {

using tlx::test::BytesEqual;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class XmlcheckServicesTest : public CheckerTest {};

TEST_F(XmlcheckServicesTest, TightMemoryLimitFailsTheFileAndNamesTheLimit) {
  RunResult r = run({"--maxmem", "2000", write("a.xml", kSimpleDoc)});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.out, "");
  std::string_view tail = "Maximum memory exceeded (2000 bytes)\n";
  // Without this guard a shorter error text would make the subtraction below wrap and substr
  // throw. The comparison covers just the end of the text, since parser messages may come before
  // the limit line.
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  EXPECT_EQ(r.err.find("Out-of-memory error reported"), std::string::npos);
}

// Wherever the limit cuts in, a refused allocation never passes for
// success; a document that could not be read or a reader that could not be
// made for lack of memory fails with the out-of-memory code. (The limits
// start above the parser context's creation, whose failure the library
// mishandles.)
TEST_F(XmlcheckServicesTest, EveryRefusalFailsTheRun) {
  std::string file = write("a.xml", kSimpleDoc);
  for (const char *mode : {"--noout", "--sax", "--stream"}) {
    // Seventeen limits in each of three modes give 51 runs, so the refusal lands at different
    // points of the parse.
    for (int limit = 8000; limit <= 40000; limit += 2000) {
      RunResult r = run({mode, "--maxmem", std::to_string(limit), file});
      std::string trace = std::string(mode) + " " + std::to_string(limit) + "\n" + r.err;
      // The limit message is the sign that an allocation was refused. Where it is absent the limit
      // was high enough, and the run has to succeed like an unlimited one.
      if (r.err.find("Maximum memory exceeded (") == std::string::npos) {
        EXPECT_EQ(r.status, 0) << trace;
      } else if (std::string_view(mode) == "--stream") {
        // A reader that runs out of memory while reading fails its parse.
        EXPECT_TRUE(r.status == 9 || r.status == 1) << trace;
        // Lack of memory must not be reported as a file that cannot be opened.
        EXPECT_EQ(r.err.find("Unable to open"), std::string::npos) << trace;
      } else {
        EXPECT_EQ(r.status, 9) << trace;
      }
    }
  }
}

// The same mode is run with and without the limit and the outputs are compared, so counting the
// memory may not alter what is printed. The empty error text shows that the limit was not reached.
TEST_F(XmlcheckServicesTest, GenerousMemoryLimitChangesNothing) {
  std::string file = write("a.xml", kSimpleDoc);
  for (const char *mode : {"--format", "--stream", "--sax"}) {
    RunResult limited = run({"--maxmem", "50000000", mode, file});
    RunResult free = run({mode, file});
    EXPECT_EQ(limited.status, 0) << mode;
    EXPECT_EQ(limited.out, free.out) << mode;
    EXPECT_EQ(limited.err, "") << mode;
  }
}

TEST_F(XmlcheckServicesTest, TimingPrintsOneLinePerStep) {
  write("d.dtd", "<!ELEMENT doc (b)>\n<!ELEMENT b (#PCDATA)>\n");
  RunResult r = run({"--timing", "--noout", "--dtdvalid", "d.dtd", write("g.xml", "<doc><b>x</b></doc>")});
  EXPECT_EQ(r.status, 0);
  // The pattern must match the whole error text, so an extra, missing or reordered line fails. The
  // durations vary between runs and are matched as digits alone. With --noout there is no line for
  // saving.
  std::regex lines(
      "Parsing took [0-9]+ ms\nParsing DTD took [0-9]+ ms\nValidating against DTD took [0-9]+ ms\n"
      "Freeing took [0-9]+ ms\n");
  EXPECT_TRUE(std::regex_match(r.err, lines)) << r.err;
}

TEST_F(XmlcheckServicesTest, TimingWithRepeatShowsOnlyIterationsAndCopyLines) {
  RunResult r = run({"--timing", "--repeat", "--copy", "--noout", "--auto", write("a.xml", "<a/>")});
  EXPECT_EQ(r.status, 0);
  // The parentheses make the pair of lines one group, so that {100} repeats both lines together
  // and not just the last character.
  std::string copy_lines = "(Copying took [0-9]+ ms\nFreeing original took [0-9]+ ms\n)";
  // The 100 iterations give 100 pairs before the summary line, and one more pair follows it
  // outside the repeat, 101 in all.
  std::regex lines(copy_lines + "{100}100 iterations took [0-9]+ ms\n" + copy_lines);
  EXPECT_TRUE(std::regex_match(r.err, lines)) << r.err.substr(0, 400);
}

// Builds the expected start of the page. The program name goes into both the title and the
// heading, so callers pass the name under which the checker was run.
std::string html_head(const std::string &program) {
  return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"\n"
         "\t\"http://www.w3.org/TR/REC-html40/loose.dtd\">\n"
         "<html><head><title>" + program + " output</title></head>\n"
         "<body bgcolor=\"#ffffff\"><h1 align=\"center\">" + program + " output</h1>\n";
}

TEST_F(XmlcheckServicesTest, HtmlOutputWrapsEachEscapedError) {
  write("bad.xml", "<a>&lt;</b>\n");
  RunResult r = run({"--htmlout", "--noout", "bad.xml"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  // The context line is escaped but the caret is placed by the unescaped text: the source line has
  // 3 + 4 + 4 = 11 characters, hence 11 spaces. The entity already in the source is escaped once
  // more, so its ampersand becomes &amp;. The page ends directly after the closing pre tag, with
  // no newline between them.
  EXPECT_TRUE(BytesEqual(html_head(program()) +
                             "<p>bad.xml:1: <b>error</b>: Opening and ending tag mismatch: a line 1 and b\n</p>\n"
                             "<pre>\n&lt;a&gt;&amp;lt;&lt;/b&gt;\n           ^\n</pre>"
                             "</body></html>\n",
                         r.err));
}

TEST_F(XmlcheckServicesTest, HtmlOutputMarksValidityErrorsAndCanLeaveOutTheWrapper) {
  write("i.xml", kInvalidDoc);
  RunResult r = run({"--htmlout", "--nowrap", "--valid", "--noout", "i.xml"});
  EXPECT_EQ(r.status, 3);
  // One undeclared element gives two reports: one for the element itself and one for its parent's
  // content. The carets stand after 9 characters, the end of the c element, and after 15, the end
  // of the doc element. With --nowrap neither page head nor page end is printed.
  EXPECT_TRUE(BytesEqual("<p>i.xml:6: <b>validity error</b>: No declaration for element c\n</p>\n"
                         "<pre>\n&lt;doc&gt;&lt;c/&gt;&lt;/doc&gt;\n         ^\n</pre>"
                         "<p>i.xml:6: <b>validity error</b>: Element doc content does not follow the DTD, "
                         "expecting (b), got (c)\n</p>\n"
                         "<pre>\n&lt;doc&gt;&lt;c/&gt;&lt;/doc&gt;\n               ^\n</pre>",
                         r.err));
}

// A byte that is not UTF-8 in the context lines is escaped as a character
// reference; the escaping's own complaint starts no second report.
TEST_F(XmlcheckServicesTest, HtmlOutputEscapesBytesThatAreNotUtf8) {
  write("bad.xml", "<a>\xb1</a>");
  RunResult r = run({"--htmlout", "--nowrap", "--noout", "bad.xml"});
  EXPECT_EQ(r.status, 4);
  // 0xB1 is 177 in decimal, hence the reference. The four bytes listed are the bad one and the
  // three that follow it, and the caret stands after the 3 characters of the opening tag.
  EXPECT_TRUE(BytesEqual("<p>bad.xml:1: <b>error</b>: Input is not proper UTF-8, indicate encoding !\n"
                         "Bytes: 0xB1 0x3C 0x2F 0x61\n</p>\n"
                         "<pre>\n&lt;a&gt;&#177;&lt;/a&gt;\n   ^\n</pre>",
                         r.err));
}

// The page goes to the error stream and the document to standard output, unescaped, so a run
// without errors leaves a page with an empty body.
TEST_F(XmlcheckServicesTest, HtmlOutputOfAGoodRunIsTheBarePage) {
  RunResult r = run({"--htmlout", write("a.xml", kSimpleDoc)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kSimpleDoc);
  EXPECT_EQ(r.err, html_head(program()) + "</body></html>\n");
}

class XmlcheckPathTest : public CheckerTest {
 protected:
  // The document names x.dtd relative to its own directory, where no such file exists. The DTD is
  // in second alone, and first stays empty so that a search has one directory to pass over.
  void SetUp() override {
    std::filesystem::create_directories(path("docs"));
    std::filesystem::create_directories(path("first"));
    std::filesystem::create_directories(path("second"));
    write("second/x.dtd", "<!ELEMENT doc (#PCDATA)>\n");
    write("docs/d.xml", "<!DOCTYPE doc SYSTEM \"x.dtd\">\n<doc>t</doc>\n");
  }
};

TEST_F(XmlcheckPathTest, MissingDtdIsFoundInTheFallbackDirectories) {
  RunResult r = run({"--noout", "--valid", "--load-trace", "--path", "first;second", "docs/d.xml"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The trace lists the successful loads alone: the misses in docs and first leave no line, and
  // the DTD appears under the path where it was found.
  EXPECT_EQ(r.err, "Loaded URL=\"docs/d.xml\" ID=\"(null)\"\nLoaded URL=\"second/x.dtd\" ID=\"(null)\"\n");
}

// The DTD lies in the directory named last, so the run would fail if a second --path were ignored
// once a first had been given.
TEST_F(XmlcheckPathTest, PathOptionsAddUp) {
  RunResult r = run({"--noout", "--valid", "--path", "first", "--path", "second", "docs/d.xml"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// Searching first alone finds nothing. The document itself is well formed, so the status is that
// of a failed validation, the same 3 as for an invalid document.
TEST_F(XmlcheckPathTest, WithoutFallbackTheDtdIsMissing) {
  RunResult r = run({"--noout", "--valid", "--path", "first", "docs/d.xml"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("failed to load external entity"), std::string::npos) << r.err;
}

// No test here reaches the network: each load below is refused before any
// connection, which is what --nonet must guarantee for every kind of load.
TEST_F(XmlcheckServicesTest, NonetRefusesNetworkLoadsOfEveryKind) {
  std::string doc = write("g.xml", "<doc/>");
  write("net.rng",
        "<grammar xmlns=\"http://relaxng.org/ns/structure/1.0\"><start>"
        "<externalRef href=\"http://example.invalid/x.rng\"/></start></grammar>");
  write("net.xsd",
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
        "<xs:include schemaLocation=\"http://example.invalid/x.xsd\"/><xs:element name=\"doc\"/></xs:schema>");
  write("net.xml", "<!DOCTYPE doc SYSTEM \"http://example.invalid/x.dtd\"><doc/>");
  write("inc.xml",
        "<doc xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"http://example.invalid/x.xml\"/></doc>");
  // The arguments leave out --nonet and --noout, which the loop puts in front of every row.
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // The rows reach the network by different routes: a reference inside a Relax NG schema, a DTD
  // named on the command line, the document's own DTD through the tree parser and through the
  // reader, and an XInclude. The status depends on what the missing resource was needed for.
  const Case cases[] = {
      {{"--relaxng", "net.rng", doc}, 5},
      {{"--dtdvalid", "http://example.invalid/x.dtd", doc}, 2},
      {{"--valid", "net.xml"}, 3},
      {{"--xinclude", "inc.xml"}, 1},
      {{"--stream", "--valid", "net.xml"}, 3},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"--nonet", "--noout"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << r.err;
    // The status alone would not prove the refusal, because a failed connection could end the same
    // way. The message shows that the load was stopped by --nonet.
    EXPECT_NE(r.err.find("Attempt to load network entity http://example.invalid/"), std::string::npos)
        << c.args[0] << "\n" << r.err;
  }
  // The include in the W3C schema is checked by its message alone, with no claim about the status.
  RunResult xsd = run({"--nonet", "--noout", "--schema", "net.xsd", doc});
  EXPECT_NE(xsd.err.find("Attempt to load network entity http://example.invalid/x.xsd"), std::string::npos)
      << xsd.err;
  RunResult shell = run_with_input({"--nonet", "--shell", doc}, "load http://example.invalid/x.xml\nls\n");
  // The refused load prints nothing on standard output and leaves the old document in place, so ls
  // still shows doc, with its 0 children.
  EXPECT_EQ(shell.out, "/ > / > ---        0 doc\n/ > ");
  EXPECT_NE(shell.err.find("Attempt to load network entity"), std::string::npos);
}

}  // namespace
}  // namespace xmlcheck::test
