// busline run against a private message bus with a python3-gi service.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/dbus_daemon.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using tlx::test::BackgroundProgram;
using tlx::test::DBusDaemon;
using tlx::test::RunOptions;
using tlx::test::RunResult;

// The build supplies the path of the program through the PROGRAM_BUSLINE macro, so the tests run
// the built binary as a separate process and see only its output and its exit status.
constexpr const char *kBusline = PROGRAM_BUSLINE;
constexpr const char *kPython = "/usr/bin/python3";
constexpr const char *kObject = "/org/example/Busline";
constexpr const char *kName = "org.example.Busline";

// Splits output into a set, for answers whose order is not fixed. Repeated lines collapse into
// one, and the blank that ends a completion candidate stays: "a \nb \n" gives {"a ", "b "}.
std::set<std::string> lines_of(const std::string &text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// A bus with the test service on it; the service also is activatable under a
// second name that nothing has started.
class BusTest : public testing::Test {
 protected:
  // Reading "ready" makes each test wait until the service has reported itself, and it also
  // consumes that line, so that a later read_line() on the service returns what a signal made it
  // print.
  void SetUp() override {
    ASSERT_TRUE(bus_.running());
    service_.emplace(kPython, std::vector<std::string>{BUS_SERVICE, bus_.address()});
    ASSERT_EQ(service_->read_line(), "ready") << service_->stop().err;
  }

  // Points DBUS_SESSION_BUS_ADDRESS at the private bus, so --session reaches the test service and
  // not the bus of the user who runs the tests. The time limit ends a command that hangs, such as
  // a wait that never sees its name.
  RunResult busline(std::vector<std::string> args) {
    RunOptions options;
    options.env["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
    options.timeout = std::chrono::seconds(30);
    return tlx::test::run_program(kBusline, args, options);
  }

  // busline call --session on the service's main object.
  RunResult call(const std::string &method, std::vector<std::string> args = {}) {
    // The extra words follow the method name. GLib's parser takes options among the arguments too,
    // so a caller can pass "-t", "1" in args as well as parameters.
    std::vector<std::string> words{"call",   "--session", "--dest", kName, "--object-path",
                                   kObject, "--method",  method};
    words.insert(words.end(), args.begin(), args.end());
    return busline(words);
  }

  // Asks the bus itself who owns the test name and cuts the unique name out of the printed tuple.
  // For (':1.5',) the name starts at index 2, after the bracket and the quote. The closing quote
  // is found at index 6, and 6 - 2 gives the four characters of ":1.5".
  std::string service_unique_name() {
    RunResult r = busline({"call", "--session", "-d", "org.freedesktop.DBus", "-o",
                           "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.GetNameOwner",
                           kName});
    EXPECT_EQ(r.status, 0) << r.err;
    // ('<name>',)
    return r.out.substr(2, r.out.find('\'', 2) - 2);
  }

  // The pair names an activatable service and the command line the bus starts it with. The service
  // gets "-" where the one started by SetUp gets the bus address, then the name to use. The bus is
  // declared before service_, so it is destroyed after it and the service never outlives its bus.
  DBusDaemon bus_{{{"org.example.Activated",
                    std::string(kPython) + " " + BUS_SERVICE + " - org.example.Activated"}}};
  // Empty until SetUp fills it, because the service's command line needs the address of a bus
  // already known to run.
  std::optional<BackgroundProgram> service_;
};

// All three runs must give the same usage text. They differ in stream and status: "help" was asked
// for and succeeds on standard output, while a missing or unknown command fails on standard error.
TEST(BuslineUsage, GoesToStandardErrorUnlessAskedFor) {
  const RunResult help = tlx::test::run_program(kBusline, {"help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 can match only at the very start, so this is a prefix test. The program
  // shows up as "busline", without its directory.
  EXPECT_EQ(help.out.rfind("Usage:\n  busline COMMAND\n\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Commands:\n"
                          "  help         Shows this information\n"
                          "  introspect   Introspect a remote object\n"
                          "  monitor      Monitor a remote object\n"
                          "  call         Invoke a method on a remote object\n"
                          "  emit         Emit a signal\n"
                          "  wait         Wait for a bus name to appear\n"
                          "\n"
                          "Use “busline COMMAND --help” to get help on each command.\n"),
            std::string::npos)
      << help.out;

  const RunResult none = tlx::test::run_program(kBusline, {});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  // Comparing with the output of help, rather than with a second copy of the text, ties the two
  // streams to one wording.
  EXPECT_EQ(none.err, help.out);

  const RunResult unknown = tlx::test::run_program(kBusline, {"frob"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  // The message about the word comes first and the full usage follows it.
  EXPECT_EQ(unknown.err, "Unknown command 'frob'\n" + help.out);
}

// The command contexts have GLib's own help switched off, so --help is just an option the parser
// does not know. The parse failure then prints the context's help on standard error and the
// command fails with status 1.
TEST(BuslineUsage, CommandHelpIsAnOptionErrorOnStandardError) {
  const RunResult r = tlx::test::run_program(kBusline, {"call", "--help"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // "busline call" appears as the program name because the command word is folded into the first
  // word before the options are parsed.
  EXPECT_EQ(r.err.rfind("Usage:\n  busline call [OPTION…]\n\nInvoke a method on a remote object.\n", 0),
            0u)
      << r.err;
  for (const char *text : {"Connection Endpoint Options:", "--address=ADDRESS", "--dest",
                           "--interactive", "Allow interactive authorization"})
    EXPECT_NE(r.err.find(text), std::string::npos) << text;

  // Of the commands tried here, wait has a parameter text, BUS-NAME, which GLib puts at the end of
  // the usage line.
  const RunResult wait = tlx::test::run_program(kBusline, {"wait", "--help"});
  EXPECT_EQ(wait.status, 1);
  EXPECT_NE(wait.err.find("BUS-NAME\n\nWait for a bus name to appear.\n"), std::string::npos)
      << wait.err;
}

// Each command stops at its first failed check. The connection is opened before names and paths
// are looked at, so even the cases about a missing destination need the running bus.
TEST_F(BusTest, RefusesBadCommandLinesWithOneMessage) {
  struct Case {
    std::vector<std::string> args;
    const char *err;
  };
  // The cases follow the order of the checks: endpoint, destination, object path, member name. A
  // member is split at its last '.', so "a.b" gives interface "a", refused because an interface
  // name needs two elements. ".Echo" gives an empty interface, hence the two blanks in its
  // message, and "org.t.Svc." an empty member. The monitor case without an endpoint fails although
  // DBUS_SESSION_BUS_ADDRESS is set: the variable alone selects nothing.
  const Case cases[] = {
      {{"call", "--session", "--system"},
       "Error connecting: Multiple connection endpoints specified\n"},
      {{"introspect", "--session", "--address", "unix:path=/nowhere"},
       "Error connecting: Multiple connection endpoints specified\n"},
      {{"monitor", "-d", kName}, "Error connecting: No connection endpoint specified\n"},
      {{"call", "--session"}, "Error: Destination is not specified\n"},
      {{"call", "--session", "-d", "no name"}, "Error: no name is not a valid bus name\n"},
      {{"call", "--session", "-d", kName}, "Error: Object path is not specified\n"},
      {{"call", "--session", "-d", kName, "-o", "org/x"}, "Error: org/x is not a valid object path\n"},
      {{"call", "--session", "-d", kName, "-o", kObject}, "Error: Method name is not specified\n"},
      {{"call", "--session", "-d", kName, "-o", kObject, "-m", "Echo", "x"},
       "Error: Method name “Echo” is invalid\n"},
      // Invalid parts are refused before GIO sees them.
      {{"call", "--session", "-d", kName, "-o", kObject, "-m", "a.b"}, "Error: a is not a valid interface name\n"},
      {{"call", "--session", "-d", kName, "-o", kObject, "-m", ".Echo"}, "Error:  is not a valid interface name\n"},
      {{"call", "--session", "-d", kName, "-o", kObject, "-m", "org.t.Svc."},
       "Error:  is not a valid member name\n"},
      {{"call", "--session", "-d", kName, "-o", kObject, "-m", "org..t.Echo"},
       "Error: org..t is not a valid interface name\n"},
      {{"call", "--session", "-d", kName, "-o", kObject, "-m", "org.t.Svc.Echo-x"},
       "Error: Echo-x is not a valid member name\n"},
      {{"emit", "--session", "-d", kName, "-o", "/x", "-s", "a.b.C"},
       "Error: org.example.Busline is not a valid unique bus name.\n"},
      {{"emit", "--session", "-s", "a.b.C"}, "Error: Object path is not specified\n"},
      {{"emit", "--session", "-o", "/x"}, "Error: Signal name is not specified\n"},
      {{"emit", "--session", "-o", "/x", "-s", "Hit"}, "Error: Signal name “Hit” is invalid\n"},
      {{"emit", "--session", "-o", "/x", "-s", "1a.Hit"}, "Error: 1a is not a valid interface name\n"},
      {{"emit", "--session", "-o", "/x", "-s", "a.b.1Hit"}, "Error: 1Hit is not a valid member name\n"},
      {{"introspect", "--session", "-d", kName}, "Error: Object path is not specified\n"},
      {{"monitor", "--session"}, "Error: Destination is not specified\n"},
      {{"monitor", "--session", "-d", kName, "-o", "x"}, "Error: x is not a valid object path\n"},
      {{"wait", "--session"}, "Error: A service to wait for must be specified.\n"},
      {{"wait", "--session", "--activate"}, "Error: A service to activate for must be specified.\n"},
      {{"wait", "--session", "a.b", "c.d"}, "Error: Too many arguments.\n"},
      {{"wait", "--session", ":1.7"}, "Error: :1.7 is not a valid well-known bus name.\n"},
      {{"wait", "--session", "--activate=:1.7", "a.b"},
       "Error: :1.7 is not a valid well-known bus name.\n"},
  };
  for (const auto &c : cases) {
    // The command and its last word are enough to find the failing row in the table.
    SCOPED_TRACE(testing::Message() << c.args[0] << " " << c.args.back());
    const RunResult r = busline(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The whole of standard error is compared, so a second message or a usage text after the first
    // would fail the case.
    EXPECT_EQ(r.err, c.err);
  }
}

// The types come from the service's introspection data. Each word is parsed as the type at its
// position, and a word that fails is tried once more as a quoted string.
TEST_F(BusTest, CallReadsArgumentsAsTheIntrospectedTypes) {
  struct Case {
    const char *method;
    std::vector<std::string> args;
    const char *reply;
  };
  // The text C:\new\path does not parse as a string variant, so it is quoted with its backslashes
  // escaped and arrives unchanged; printing the reply escapes them again, hence the doubled ones.
  // With two "--" words, the first is skipped as the separator and the second is the argument. The
  // reply of Count starts with uint32 because replies are printed with type annotations, which a
  // plain int32 such as 42 does without.
  const Case cases[] = {
      {"org.example.Busline.Echo", {"hello"}, "('hello',)\n"},  // plain word taken as a string
      {"org.example.Busline.Echo", {"'quoted'"}, "('quoted',)\n"},
      {"org.example.Busline.Echo", {"C:\\new\\path"}, "('C:\\\\new\\\\path',)\n"},
      {"org.example.Busline.Echo", {"--", "--"}, "('--',)\n"},
      {"org.example.Busline.Add", {"2", "40"}, "(42,)\n"},
      {"org.example.Busline.Count", {"['a', 'b']", "{'k': <1>}"}, "(uint32 3,)\n"},
      {"org.example.Busline.Ping", {}, "()\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.method);
    const RunResult r = call(c.method, c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    // An empty standard error also shows that no warning about surplus words was printed.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.reply);
  }
}

// The limit is G_MAXINT / 1000 = 2147483 seconds; 3000000 lies above it and becomes G_MAXINT
// milliseconds. Negative values are turned into -1 before any multiplication, so the smallest int
// can't overflow either.
TEST_F(BusTest, CallTakesLongTimeoutsWithoutOverflow) {
  // 3,000,000 s in milliseconds is more than an int holds: capped, not wrapped.
  // A negative one other than -1 means GIO's default too, as -1 does.
  for (const char *seconds : {"1", "3000000", "-1", "-5", "-2147483648"}) {
    // A word such as "-5" is read as the value of -t, although it starts with a dash, because the
    // option takes the next word whatever it looks like.
    const RunResult r = call("org.example.Busline.Echo", {"-t", seconds, "x"});
    EXPECT_EQ(r.status, 0) << seconds << ": " << r.err;
    EXPECT_EQ(r.out, "('x',)\n");
  }
}

// Writing to /dev/full fails with "no space left". The call itself succeeds, so the failure can
// come only from main, which closes standard output after the command and replaces its status.
TEST_F(BusTest, AReplyThatStandardOutputRefusedIsAFailure) {
  RunOptions options;
  options.env["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
  // The word after the -c script becomes $0 and the rest become $@, so the shell runs busline with
  // its arguments intact. With exec it replaces itself, and the status seen is that of busline.
  const RunResult r = tlx::test::run_program(
      "/bin/sh", {"-c", "exec \"$0\" \"$@\" > /dev/full", kBusline, "call", "--session", "-d", kName, "-o", kObject,
                  "-m", "org.example.Busline.Echo", "x"},
      options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error writing output\n");
}

// Three kinds of mismatch: too many words are still sent, with a warning, and the service refuses
// them; a word of the wrong type stops the command before the call; and without introspection data
// no hint can be given.
TEST_F(BusTest, CallExplainsArgumentMismatches) {
  const RunResult extra = call("org.example.Busline.Add", {"1", "2", "3"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_EQ(extra.out, "");
  // The start and the end are tested apart, because the text between them is the service's own
  // error message.
  EXPECT_EQ(extra.err.rfind("Warning: Introspection data indicates 2 parameters but more was "
                            "passed\nError: GDBus.Error:org.freedesktop.DBus.Error.InvalidArgs: ",
                            0),
            0u)
      << extra.err;
  // The hint joins the types of the "in" arguments: Add takes two of type i, which gives 'ii'.
  EXPECT_TRUE(extra.err.ends_with("\n(According to introspection data, you need to pass 'ii')\n"))
      << extra.err;

  // Here introspection succeeded and found no arguments, which is not the same as having no data:
  // the hint is still printed, in its other wording.
  const RunResult none = call("org.example.Busline.Ping", {"1"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.err.ends_with("(According to introspection data, you need to pass no arguments)\n"))
      << none.err;

  // Neither x nor "x" in quotes reads as an int32, so both attempts fail. Parameters are counted
  // from 1 in the message.
  const RunResult bad = call("org.example.Busline.Add", {"1", "x"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err.rfind("Error parsing parameter 2 of type “i”: ", 0), 0u) << bad.err;

  // Without introspection data the words are read untyped and no hint follows.
  const RunResult unknown = call("org.example.Missing.Frob", {"hello"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err.rfind("Error: GDBus.Error:org.freedesktop.DBus.Error.UnknownMethod", 0), 0u)
      << unknown.err;
  EXPECT_EQ(unknown.err.find("According"), std::string::npos);
}

// The command flushes its connection before it exits, but that says nothing about delivery, so the
// test reads the line the service prints on receipt.
TEST_F(BusTest, EmitReachesTheService) {
  RunResult r = busline({"emit", "--session", "-o", "/org/example/Probe", "-s",
                         "org.example.Probe.Hit", "1", "hello"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  // Signals are read without introspected types: 1 becomes an int32 by GLib's default, and the
  // plain word hello falls back to a string.
  EXPECT_EQ(service_->read_line(), "signal /org/example/Probe org.example.Probe.Hit (1, 'hello')");

  // Sent to the service alone, by its unique name.
  r = busline({"emit", "--session", "--dest", service_unique_name(), "-o", "/p", "-s",
               "org.example.Probe.Direct", "--", "[1, 2]"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(service_->read_line(), "signal /p org.example.Probe.Direct ([1, 2],)");
}

// The peer listens by itself, with no bus daemon between. A signal without a destination asks for
// no message bus and gets through, while monitor asks for one and must fail to connect.
TEST(BuslinePeer, WorksWithoutAMessageBus) {
  tlx::test::TempDir dir;
  // The peer is declared after the directory it is given, so it is stopped before the directory is
  // removed.
  BackgroundProgram peer(kPython, {BUS_SERVICE, "--peer", dir.path().string()});
  const auto ready = peer.read_line();
  ASSERT_TRUE(ready && ready->starts_with("ready ")) << peer.stop().err;
  // The line is "ready " and then the address; the prefix is 6 characters long.
  const std::string address = ready->substr(6);

  RunResult r = tlx::test::run_program(
      kBusline, {"emit", "--address", address, "-o", "/q", "-s", "org.example.Probe.Peer", "true"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(peer.read_line(), "signal /q org.example.Probe.Peer (true,)");

  r = tlx::test::run_program(kBusline, {"monitor", "--address", address, "-d", kName});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Asked for a message bus, the peer's server refuses the connection.
  EXPECT_EQ(r.err.rfind("Error connecting: ", 0), 0u) << r.err;
}

// With -p only interfaces that have properties are printed, so the standard ones do not show.
// Secret has no value because it can't be read. The child appears by name alone, since without
// --recurse it is printed from the parent's data.
TEST_F(BusTest, IntrospectPrintsPropertiesWithTheirValues) {
  const RunResult r = busline({"introspect", "--session", "-d", kName, "-o", kObject, "-p"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(tlx::test::BytesEqual("node /org/example/Busline {\n"
                                    "  @org.example.Level(\"top\")\n"
                                    "  interface org.example.Busline {\n"
                                    "    properties:\n"
                                    "      readonly s Name = 'busline-test';\n"
                                    "      readwrite u Level = 7;\n"
                                    "      writeonly s Secret;\n"
                                    "  };\n"
                                    "  node child\n"
                                    "};\n",
                                    r.out));
}

// Only a stretch of the output is compared, from the annotation to the first property. Later
// arguments line up under the first one, and "in " is padded to the width of "out".
TEST_F(BusTest, IntrospectPrintsMethodsAndSignals) {
  const RunResult r = busline({"introspect", "--session", "-d", kName, "-o", kObject});
  EXPECT_EQ(r.status, 0) << r.err;
  const char *expected =
      "  @org.example.Level(\"top\")\n"
      "  interface org.example.Busline {\n"
      "    methods:\n"
      "      @org.example.Note(\"plain\")\n"
      "      Echo(in  s text,\n"
      "           out s echoed);\n"
      "      Add(in  i a,\n"
      "          in  i b,\n"
      "          out i sum);\n"
      "      Count(in  as words,\n"
      "            in  a{sv} extra,\n"
      "            out u count);\n"
      "      Ping();\n"
      "      EmitChanged(in  s word);\n"
      "    signals:\n"
      "      Changed(s word,\n"
      "              u count);\n"
      "    properties:\n"
      "      readonly s Name = 'busline-test';\n";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  // Without -p the standard interfaces are printed too, even those that have no properties.
  EXPECT_NE(r.out.find("  interface org.freedesktop.DBus.Peer {\n"), std::string::npos);
}

// When recursing, each child is asked for its own data and shown under its full path, indented one
// level below its parent.
TEST_F(BusTest, IntrospectRecursesIntoChildren) {
  RunResult r = busline({"introspect", "--session", "-d", kName, "-o", "/org/example/Busline/child",
                         "--recurse", "--only-properties"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto child = [](const std::string &id) {
    return "  node /org/example/Busline/child/" + id + " {\n"
           "    interface org.example.Child {\n"
           "      properties:\n"
           "        readonly s Id = '" + id + "';\n"
           "    };\n"
           "  };\n";
  };
  // The service lists its children in no fixed order.
  const std::string children = r.out.find("/child/a") < r.out.find("/child/b")
                                   ? child("a") + child("b")
                                   : child("b") + child("a");
  // If one child were missing, find would return npos and some order would still be picked, but
  // this comparison of the whole text would then fail.
  EXPECT_TRUE(tlx::test::BytesEqual("node /org/example/Busline/child {\n" + children + "};\n", r.out));

  // A child given by an absolute path outside the object is not followed.
  r = busline({"introspect", "--session", "-d", kName, "-o", "/org/example/Odd", "-r"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The note goes to standard output, in the middle of the outline and without indentation. The
  // relative child "inner" is still followed, and having nothing in it, it is printed without
  // braces.
  EXPECT_TRUE(tlx::test::BytesEqual(
      "node /org/example/Odd {\n"
      "Skipping path /elsewhere/x that is not enclosed by parent /org/example/Odd\n"
      "  node /org/example/Odd/inner\n"
      "};\n",
      r.out));
}

// In XML mode the received text is printed as it stands: the absolute child name stays in, and -r
// and -p change nothing.
TEST_F(BusTest, IntrospectXmlIsTheDataAsReceived) {
  const RunResult plain = busline({"introspect", "--session", "-d", kName, "-o", "/org/example/Odd", "-x"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "<node>\n  <node name=\"/elsewhere/x\"/>\n  <node name=\"inner\"/>\n</node>\n");
  const RunResult recursive =
      busline({"introspect", "--session", "-d", kName, "-o", "/org/example/Odd", "-x", "-r", "-p"});
  EXPECT_EQ(recursive.out, plain.out);

  // Nobody owns this name and the bus can't start it, so the error comes from the bus itself, and
  // only after the command line has passed its checks.
  const RunResult missing = busline({"introspect", "--session", "-d", "org.example.Nobody", "-o", "/"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err.rfind("Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown", 0), 0u)
      << missing.err;
}

// The program's output on a terminal.
std::string run_on_terminal(const std::vector<std::string> &args, const std::string &bus) {
  // forkpty starts the child on a new terminal that serves as its standard input, output and
  // error, so busline sees a terminal where a pipe would switch its colours off.
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    std::vector<char *> argv{const_cast<char *>(kBusline)};
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(kBusline, argv.data());
    // Reached only when execv failed. _exit leaves without running the exit handlers and buffers
    // copied from the test process.
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  // The loop ends on 0 or on an error alike: on Linux, reading the master side fails with EIO once
  // the child has closed the terminal, which is the normal end here.
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(master);
  // Collects the child so that it does not stay behind as a zombie.
  waitpid(pid, nullptr, 0);
  return out;
}

TEST_F(BusTest, IntrospectColoursATerminal) {
  const std::string out =
      run_on_terminal({"introspect", "--session", "-d", kName, "-o", kObject, "-p"}, bus_.address());
  // The terminal turns line feeds into CR LF.
  EXPECT_NE(out.find("  \033[33minterface org.example.Busline\033[0m {\r\n"
                     "    \033[4mproperties\033[0m:\r\n"
                     "      readonly \033[32ms\033[0m \033[35mName\033[0m = 'busline-test';\r\n"),
            std::string::npos)
      << out;
}

// The lines are read in step with the events that cause them. Both opening lines are awaited
// before the signal is triggered, since one sent before the monitor listens would be lost.
TEST_F(BusTest, MonitorFollowsTheNameAndItsSignals) {
  BackgroundProgram monitor(kBusline, {"monitor", "--session", "-d", kName, "-o", kObject},
                            {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}});
  EXPECT_EQ(monitor.read_line(),
            "Monitoring signals on object /org/example/Busline owned by org.example.Busline");
  // Must be asked while the service runs; once it has stopped, the name has no owner to report.
  const std::string owner = service_unique_name();
  EXPECT_EQ(monitor.read_line(), "The name org.example.Busline is owned by " + owner);
  EXPECT_EQ(call("org.example.Busline.EmitChanged", {"hello"}).status, 0);
  EXPECT_EQ(monitor.read_line(), "/org/example/Busline: org.example.Busline.Changed ('hello', uint32 5)");
  // Stopping the service closes its connection, so the bus releases the name and the monitor
  // reports it.
  service_->stop();
  EXPECT_EQ(monitor.read_line(), "The name org.example.Busline does not have an owner");
  // The monitor outlasts the loss of the name and runs until it is stopped here.
  const RunResult r = monitor.stop();
  EXPECT_EQ(r.err, "");
}

// An owner that is already there counts, so the first wait ends at once and needs no timeout.
TEST_F(BusTest, WaitEndsWhenTheNameHasAnOwner) {
  RunResult r = busline({"wait", "--session", kName});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");

  // Activation starts the service that is then waited for.
  r = busline({"wait", "--session", "--activate", "org.example.Activated"});
  EXPECT_EQ(r.status, 0) << r.err;
  // This wait does not activate anything. It succeeds within its second because the service
  // started by the previous command still holds the name.
  EXPECT_EQ(busline({"wait", "--session", "--timeout", "1", "org.example.Activated"}).status, 0);

  // Nobody comes: silent failure once the time is up.
  r = busline({"wait", "--session", "--timeout", "1", "org.example.Nobody"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out + r.err, "");
}

// The options are offered step by step: first an endpoint, then the destination, the object path
// and the member. The shared prefix is a call line that lacks only its method.
TEST_F(BusTest, CompletionAnswersEachPosition) {
  const std::string call = "busline call --session --dest org.example.Busline --object-path "
                           "/org/example/Busline ";
  struct Case {
    std::string line;
    const char *out;
  };
  // "busline ca" lists every command, as the program leaves the matching of prefixes to the shell.
  // The address prefixes end without the usual blank, because the address goes on right after
  // them. For emit the destination is optional, so --object-path is offered next to it; and
  // --signal without a destination gives nothing, as there is no object to ask.
  const Case cases[] = {
      {"busline ", "help \nemit \ncall \nintrospect \nmonitor \nwait \n"},
      {"busline ca", "help \nemit \ncall \nintrospect \nmonitor \nwait \n"},
      {"busline complete ", "help \nemit \ncall \nintrospect \nmonitor \nwait \n"},
      {"busline help ", ""},
      {"busline call ", "--system \n--session \n--address \n"},
      {"busline call --address ", "unix:\ntcp:\nnonce-tcp:\n"},
      {"busline call --session ", "--dest \n"},
      {"busline call --session --dest ",
       "org.example.Activated \norg.example.Busline \norg.freedesktop.DBus \n"},
      {"busline call --session --dest org.example.Busline ", "--object-path \n"},
      {call, "--method \n"},
      {call + "--method Echo ", ""},  // no '.': nothing is sent or printed
      {"busline introspect --session -d org.example.Busline -o /org ", "--recurse \n--only-properties \n"},
      {"busline introspect --session -d org.example.Busline -o /org -r ", "--only-properties \n"},
      {"busline emit --session ", "--dest \n--object-path \n"},
      {"busline emit --session -o /x ", "--signal \n"},
      {"busline emit --session -o /x --signal ", ""},
      {"busline monitor --session ", "--dest \n"},
      {"busline monitor --session --dest org.example.Busline ", "--object-path \n"},
      {"busline wait --session ", ""},
      {"busline wait ", "--system \n--session \n--address \n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    // The point is the length of the line, so the cursor sits at its end, after the blank if there
    // is one.
    const RunResult r = busline({"complete", c.line, std::to_string(c.line.size())});
    // A completion request succeeds even when the line, run as a command, would be refused as
    // incomplete: the command's own result is not used.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
  // Listing names never starts the activatable service.
  EXPECT_EQ(busline({"wait", "--session", "--timeout", "1", "org.example.Activated"}).status, 1);
}

// Paths and members are read from the running service by introspection. Paths are compared as sets
// because the service lists its children in no fixed order.
TEST_F(BusTest, CompletionListsPathsAndMembers) {
  const std::string dest = "busline call --session --dest org.example.Busline ";
  // The line is 64 characters long, so point 80 lies past its end and is taken as 64.
  RunResult r = busline({"complete", dest + "--object-path ", "80"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines_of(r.out), (std::set<std::string>{"/org/example/Busline ",
                                                     "/org/example/Busline/child/a ",
                                                     "/org/example/Busline/child/b "}));

  // The cursor is inside a path begun with "ch", yet the same paths are expected as for an empty
  // word.
  const std::string partial = dest + "--object-path /org/example/Busline/ch";
  r = busline({"complete", partial, std::to_string(partial.size())});
  EXPECT_EQ(lines_of(r.out), (std::set<std::string>{"/org/example/Busline ",
                                                     "/org/example/Busline/child/a ",
                                                     "/org/example/Busline/child/b "}));

  const std::string methods = dest + "--object-path /org/example/Busline --method ";
  r = busline({"complete", methods, std::to_string(methods.size())});
  // The two methods must follow each other in the order of the introspection data; what stands
  // around them is left open.
  EXPECT_NE(r.out.find("org.example.Busline.Echo \norg.example.Busline.Add \n"), std::string::npos)
      << r.out;
  // After --method the object's signals must not be offered, and after --signal, below, its
  // methods must not be.
  EXPECT_EQ(r.out.find("org.example.Busline.Changed "), std::string::npos);

  // emit accepts only a unique name as its destination, so the line is built with the one the
  // service has now.
  const std::string signals = "busline emit --session --dest " + service_unique_name() +
                              " --object-path /org/example/Busline --signal ";
  r = busline({"complete", signals, std::to_string(signals.size())});
  EXPECT_NE(r.out.find("org.example.Busline.Changed \n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Echo"), std::string::npos);

  // A unique name being typed lists unique names too.
  const std::string unique = "busline call --session --dest :";
  r = busline({"complete", unique, std::to_string(unique.size())});
  EXPECT_NE(r.out.find(service_unique_name() + " \n"), std::string::npos) << r.out;
}

// A request that can't be read fails without a word, as a message would land in the middle of the
// user's prompt. No bus is needed: the refused lines never reach a command, and the accepted one
// lists only the command words.
TEST(BuslineCompletion, RefusesAnUnreadablePointOrLine) {
  struct Case {
    const char *line;
    const char *point;
    int status;
    const char *out;
  };
  // "8x" leaves an "x" after the number, "" holds no number and "-1" is below zero. The line with
  // the open quote can't be split by the shell's rules, and neither can the empty one, although
  // its point 0 is valid.
  const Case cases[] = {
      {"busline ", "8x", 1, ""},
      {"busline ", "", 1, ""},
      {"busline ", "-1", 1, ""},
      {"busline 'open", "5", 1, ""},
      {"", "0", 1, ""},
      // A point past the end is the end of the line.
      {"busline ", "99", 0, "help \nemit \ncall \nintrospect \nmonitor \nwait \n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << " @" << c.point);
    const RunResult r = tlx::test::run_program(kBusline, {"complete", c.line, c.point});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// The command prints the address of the bus it started as its first line, and the bus lasts only
// while the command runs. The call in between therefore has to come before stop().
TEST(BuslineSessionBus, RunsABusForAsLongAsTheCommandRuns) {
  BackgroundProgram bus(kBusline, {"_win32_run_session_bus"});
  const auto address = bus.read_line();
  ASSERT_TRUE(address && address->starts_with("unix:")) << bus.stop().err;
  const RunResult r = tlx::test::run_program(
      kBusline, {"call", "--address", *address, "-d", "org.freedesktop.DBus", "-o",
                 "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.NameHasOwner",
                 "org.freedesktop.DBus"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The bus is asked about its own name, which it always owns, so the answer needs no other
  // service on this bus.
  EXPECT_EQ(r.out, "(true,)\n");
  // Asked to stop, the command ends its bus and then itself.
  EXPECT_EQ(bus.stop().status, 0);
}

}  // namespace
