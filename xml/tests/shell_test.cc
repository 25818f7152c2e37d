// The navigation shell, driven through its standard input.
#include <algorithm>
#include <filesystem>

#include "checker.h"
#include "support/files.h"

namespace xmlcheck::test {
namespace {

using tlx::test::BytesEqual;
using tlx::test::read_file;

// There is no white space between the children of doc, so it has exactly three: p:item, the
// comment and item. The expected listings depend on this and on the text lengths: the comment
// holds 11 characters, counting its outer spaces, and "second" holds 6.
constexpr std::string_view kShellDoc =
    "<?xml version=\"1.0\"?>\n<doc xmlns:p=\"urn:p\"><p:item id=\"1\">first</p:item><!-- note here -->"
    "<item>second</item></doc>\n";

class XmlcheckShellTest : public CheckerTest {
 protected:
  // Feeds one command per line; a session without quit or bye ends when the input does. The output
  // holds prompts and results but not the commands, so a command that prints nothing shows up as
  // two prompts in a row, and a session ended by end of input has a last prompt with nothing after
  // it.
  RunResult session(const std::string &file, const std::string &commands) {
    return run_with_input({"--shell", file}, commands);
  }
};

TEST_F(XmlcheckShellTest, NavigatesListsAndPrints) {
  std::string file = write("n.xml", kShellDoc);
  // The first cd to p:item fails because the prefix is not yet known to XPath; setrootns takes the
  // bindings from the root element, and the same command then works. The empty line just brings a
  // new prompt, and the slash after item is accepted.
  RunResult r = session(file,
                        "ls\n"
                        "\n"
                        "cd doc\n"
                        "ls\n"
                        "pwd\n"
                        "cd p:item\n"
                        "setrootns\n"
                        "cd p:item\n"
                        "pwd\n"
                        "cd ..\n"
                        "whereis //item\n"
                        "cd //*\n"
                        "cat //item | //p:item\n"
                        "cd item/\n"
                        "ls\n"
                        "cd\n"
                        "du\n"
                        "du //p:item\n"
                        "grep e\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(BytesEqual("/ > --n        3 doc\n"
                         "/ > / > doc > -a-        1 p:item\n"
                         "c--       11 \n"
                         "---        1 item\n"
                         "doc > /doc\n"
                         "doc > p:item: no such node\n"
                         "doc > doc > p:item > /doc/p:item\n"
                         "p:item > doc > /doc/item\n"
                         "doc > //* is a 3 Node Set\n"
                         "doc >  -------\n<p:item id=\"1\">first</p:item>\n -------\n<item>second</item>\n"
                         "doc > item > t--        6 second\n"
                         "item > / > /\ndoc\n  p:item\n  item\n"
                         "/ > p:item\n"
                         "/ > /doc/comment() : c--       11 \n"
                         "/doc/item : t--        6 second\n"
                         "/ > ",
                         r.out));
}

TEST_F(XmlcheckShellTest, ReportsResultsThatAreNoSingleNode) {
  std::string file = write("n.xml", kShellDoc);
  // XPath can yield values that are no nodes, and each kind gets its own message while the
  // position stays where it was. An empty node set is reported by cd but passed over silently by
  // ls.
  RunResult r = session(file,
                        "cd count(//*)\n"
                        "ls true()\n"
                        "ls string(1)\n"
                        "cd nosuch\n"
                        "ls nosuch\n"
                        "cd doc\n"
                        "cd namespace::p\n"
                        "ls\n"
                        "du\n"
                        "base\n"
                        "cd\n");
  EXPECT_EQ(r.status, 0);
  // The refused cd to a namespace node does not keep doc as the position: the prompt turns to a
  // question mark and ls, du and base print NULL. A plain cd brings the session back to the root.
  EXPECT_TRUE(BytesEqual("/ > count(//*) is a number\n"
                         "/ > true() is a Boolean\n"
                         "/ > string(1) is a string\n"
                         "/ > nosuch is a 0 Node Set\n"
                         "/ > / > doc > cannot cd to namespace\n"
                         "? > NULL\n"
                         "? > NULL\n"
                         "? > NULL\n"
                         "? > / > ",
                         r.out));
}

TEST_F(XmlcheckShellTest, RegistersNamespacesAndEvaluatesXPath) {
  std::string file = write("n.xml", kShellDoc);
  // The prefix q is bound to the URI that the document calls p, so the query matches p:item by
  // namespace and not by prefix. The unprefixed item is left out, which makes the count 1. A setns
  // with no argument and one without an equals sign get the same message.
  RunResult r = session(file,
                        "base\n"
                        "setbase http://example.org/x/\n"
                        "base\n"
                        "setns q=urn:p\n"
                        "xpath count(//q:item)\n"
                        "setns\n"
                        "setns broken\n"
                        "xpath\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(BytesEqual("/ > " + file + "\n"
                         "/ > / > http://example.org/x/\n"
                         "/ > / > Object is a number : 1\n"
                         "/ > setns: prefix=[nsuri] required\n"
                         "/ > setns: prefix=[nsuri] required\n"
                         "/ > xpath: expression required\n"
                         "/ > ",
                         r.out));
}

TEST_F(XmlcheckShellTest, EditsValidatesWritesLoadsAndSaves) {
  std::string file = write("e.xml", kShellDoc);
  write("e.dtd", "<!ELEMENT doc (item)>\n<!ELEMENT item (#PCDATA)>\n");
  write("e.rng",
        "<element name=\"doc\" xmlns=\"http://relaxng.org/ns/structure/1.0\"><element name=\"item\"><text/></element>"
        "</element>");
  write("other.xml", "<other><x>1</x></other>");
  // The second set is not well formed and must leave the earlier content alone; the relaxng step
  // then confirms it, since the schema allows a single item. The writes come both from doc and,
  // after the plain cd, from the root, because the two take different forms. The ls after quit
  // must not run.
  RunResult r = session(file,
                        "cd doc\n"
                        "set <item>only</item>\n"
                        "set <broken>\n"
                        "relaxng e.rng\n"
                        "write\n"
                        "write part.xml\n"
                        "write no/dir/x.xml\n"
                        "save\n"
                        "cd\n"
                        "write whole.xml\n"
                        "load other.xml\n"
                        "ls\n"
                        "save copy.xml\n"
                        "load missing.xml\n"
                        "pwd\n"
                        "quit\n"
                        "ls\n");
  EXPECT_EQ(r.status, 0);
  // Loading another document puts the position at its root. The failed load leaves no text on
  // standard output and keeps the current document, so pwd still prints the root path.
  EXPECT_TRUE(BytesEqual("/ > doc > doc > failed to parse content\n"
                         "doc > " + file + " validates\n"
                         "doc > Write command requires a filename argument\n"
                         "doc > doc > Failed to write to no/dir/x.xml\n"
                         "doc > doc > / > / > / > ---        1 other\n"
                         "/ > / > / > /\n"
                         "/ > ",
                         r.out));
  // Only the content of doc was replaced, so the declaration of p remains although nothing uses it
  // any more.
  const std::string edited = "<?xml version=\"1.0\"?>\n<doc xmlns:p=\"urn:p\"><item>only</item></doc>\n";
  EXPECT_EQ(read_file(file), edited);
  EXPECT_EQ(read_file(path("whole.xml")), edited);
  // Writing from an element gives that subtree indented, without an XML declaration or a final
  // newline. Writing from the root gives the whole document as save would, with no indentation
  // added.
  EXPECT_EQ(read_file(path("part.xml")), "<doc xmlns:p=\"urn:p\">\n  <item>only</item>\n</doc>");
  EXPECT_EQ(read_file(path("copy.xml")), "<?xml version=\"1.0\"?>\n<other><x>1</x></other>\n");
}

TEST_F(XmlcheckShellTest, SetReplacesOnlyTheContentOfElementsAndDocuments) {
  std::string file = write("n.xml", kShellDoc);
  // An attribute, a comment and a text node refuse new content, even the plain "z", so the refusal
  // depends on the node and not on what is typed. The element item takes mixed content. setrootns
  // comes first because the path to the attribute uses the prefix p.
  RunResult r = session(file,
                        "setrootns\n"
                        "cd //p:item/@id\n"
                        "set <x/>\n"
                        "cd //comment()\n"
                        "set <y/>\n"
                        "cd //item/text()\n"
                        "set z\n"
                        "cd //item\n"
                        "set <z/>text\n"
                        "cd\n"
                        "save\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "/ > / > id > failed to parse content\n"
                   "id > comment > failed to parse content\n"
                   "comment > text > failed to parse content\n"
                   "text > item > item > / > / > ");
  // The saved file shows that the three refused edits changed nothing: the id, the comment and the
  // first item are as they were.
  EXPECT_EQ(read_file(file), "<?xml version=\"1.0\"?>\n<doc xmlns:p=\"urn:p\"><p:item id=\"1\">first</p:item>"
                             "<!-- note here --><item><z/>text</item></doc>\n");
}

TEST_F(XmlcheckShellTest, SaveAndWriteReportAFullDisk) {
  // On Linux each write to /dev/full fails for lack of space. The data is small and may sit in a
  // buffer until it is flushed, so the error has to be noticed even that late. Saving the
  // document, writing it and writing one element are tried separately.
  RunResult r = session(write("n.xml", kShellDoc), "save /dev/full\nwrite /dev/full\ncd doc\nwrite /dev/full\n");
  EXPECT_EQ(r.out, "/ > Failed to save to /dev/full\n/ > Failed to write to /dev/full\n"
                   "/ > doc > Failed to write to /dev/full\ndoc > ");
}

// A save or write that fails part way (a file size limit, as a full disk
// would) leaves the earlier file whole: save overwrites the very document
// being explored.
TEST_F(XmlcheckShellTest, FailedSaveKeepsTheEarlierFile) {
  // With 5000 characters of text the file exceeds a limit of one block, whether the shell counts
  // blocks of 512 or of 1024 bytes.
  std::string big = "<?xml version=\"1.0\"?>\n<doc>" + std::string(5000, 'x') + "</doc>\n";
  std::string file = write("big.xml", big);
  write("part.xml", "<old/>\n");
  RunOptions options;
  options.stdin_data = "save\nwrite part.xml\ncd doc\nwrite part.xml\n";
  options.cwd = dir.path();
  // Going over the file size limit normally kills the process with SIGXFSZ. An ignored signal
  // stays ignored across exec, so the checker sees a failed write instead and can report it. The
  // word "sh" fills $0, and the program with its arguments becomes "$@".
  RunResult r = tlx::test::run_program(
      "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$@\"", "sh", program(), "--shell", file}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "/ > Failed to save to " + file + "\n/ > Failed to write to part.xml\n"
                   "/ > doc > Failed to write to part.xml\ndoc > ");
  EXPECT_TRUE(BytesEqual(big, read_file(file)));
  EXPECT_EQ(read_file(path("part.xml")), "<old/>\n");
  // The directory is listed to show that a failed save leaves no partial or temporary file behind.
  // The names are sorted because directory iteration has no fixed order.
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"big.xml", "part.xml"}));
}

TEST_F(XmlcheckShellTest, ValidatesAgainstTheNamedDtd) {
  write("e.dtd", "<!ELEMENT doc (item)>\n<!ELEMENT item (#PCDATA)>\n");
  // The DTD allows one item and the document has two. The complaint appears on standard output
  // after the prompt, and the invalid document does not change the exit status of the shell.
  RunResult r = session(write("v.xml", "<doc><item>x</item><item>y</item></doc>"), "validate e.dtd\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("/ > Element doc content does not follow the DTD"), std::string::npos) << r.out;
}

TEST_F(XmlcheckShellTest, DumpsNodesValidatesWithTheDocumentsDtdAndLeaves) {
  write("n.xml", kShellDoc);
  // The relative name keeps the URL line of the dump free of the temporary directory. Without an
  // argument, validate turns to the document's own DTD, and this document has none. The ls after
  // bye gives no output, so bye ends the session as quit does.
  RunResult r = session("n.xml", "dir\ncd doc/item\ndir\nvalidate\nbye\nls\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(BytesEqual("/ > DOCUMENT\nversion=1.0\nURL=n.xml\nstandalone=true\n"
                         "/ > item > ELEMENT item\n"
                         "item > no DTD found!\n"
                         "item > ",
                         r.out));
}

TEST_F(XmlcheckShellTest, HelpListsFreeWhichIsNoCommand) {
  RunResult r = session(write("n.xml", kShellDoc), "help\nfree\nbogus\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("/ > \tbase         display XML base of the node\n"), std::string::npos);
  EXPECT_NE(r.out.find("\tfree         display memory usage\n"), std::string::npos);
  // Joining the grep line to the next prompt also proves that it is the last line of the help
  // text.
  EXPECT_NE(r.out.find("\tgrep string  search for a string in the subtree\n/ > Unknown command free\n"
                       "/ > Unknown command bogus\n/ > "),
            std::string::npos);
}

TEST_F(XmlcheckShellTest, CutsALongCommandWordAndTakesTheRestAsArgument) {
  std::string word(105, 'x');
  RunResult r = session(write("n.xml", kShellDoc), word + "\n");
  // Of the 105 characters 99 are kept as the command and the other 6 become its argument. They are
  // not run as a second command, so there is just one complaint.
  EXPECT_EQ(r.out, "/ > Unknown command " + std::string(99, 'x') + "\n/ > ");
}

TEST_F(XmlcheckShellTest, SavesAnHtmlDocumentAsHtml) {
  // The source is a bare fragment with an unclosed paragraph. The HTML parser supplies the
  // surrounding elements, so the saved file is searched for the edited paragraph, now with its end
  // tag, and not compared as a whole.
  std::string file = write("p.html", "<p>text");
  RunResult r = run_with_input({"--html", "--shell", file}, "cd //p\nset <b>bold</b>\nsave\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "/ > p > p > p > ");
  EXPECT_NE(read_file(file).find("<p><b>bold</b></p>"), std::string::npos);
}

}  // namespace
}  // namespace xmlcheck::test
