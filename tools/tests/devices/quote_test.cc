// Shell quoting of suggested command lines: every POSIX-quoted value comes
// back byte for byte from a real dash and bash; the command-interpreter and
// PowerShell forms, which no shell here can run, are pinned as texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/run_program.h"
#include "tlx-devices-quote.h"

namespace {

using tlx::devices::quote_for;
using tlx::devices::Shell;

// Blanks, quotes, "$", backticks, "%", line ends, backslashes, "!" and
// non-ASCII text, alone and together.
const std::string kValues[] = {
    "plain",
    "two words",
    "it's",
    "say \"hi\"",
    "$HOME and ${PATH} and $(id -u)",
    "`id -u`",
    "100% %PATH%",
    "line one\nline two\n",
    "back\\slash\\",
    "bang! !!",
    "caf\xc3\xa9 \xe2\x80\x98quoted\xe2\x80\x99 \xe6\x97\xa5\xe6\x9c\xac",
    "'\"$`\\%\n*?[a]~#&;|<>(){}",
    "",
};

// The parameter is the path of the shell binary to run, so each shell gets a test of its own and a
// failure names the shell that broke.
class PosixQuoting : public testing::TestWithParam<const char *> {};

TEST_P(PosixQuoting, ShellGivesBackEveryValueUnchanged) {
  for (const std::string &value : kValues) {
    // The value is an argument of printf, not part of its format, so a "%" in it is printed as it
    // stands and only the quoting is under test.
    const std::string script = "printf '%s\\n' " + quote_for(Shell::kPosix, value);
    tlx::test::RunResult result = tlx::test::run_program(GetParam(), {"-c", script});
    EXPECT_EQ(result.status, 0) << script;
    // Output is compared directly, without a command substitution, which would strip trailing line
    // ends: "line one\nline two\n" has to come back with two of them.
    EXPECT_EQ(result.out, value + "\n") << script;
    EXPECT_EQ(result.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, PosixQuoting, testing::Values("/usr/bin/dash", "/usr/bin/bash"));

TEST(CommandInterpreterQuoting, QuotesDoubledPercentSignsOutsideTheQuotes) {
  // A percent sign closes the quotes, stands as ^% and opens them again, because a caret inside
  // quotes is an ordinary character. "100%" thus gives "100", ^% and an empty pair of quotes.
  const std::pair<std::string, std::string> cases[] = {
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"C:\\dir\\", "\"C:\\\\dir\\\\\""},
      {"100%", "\"100\"^%\"\""},
      {"%PATH%", "\"\"^%\"PATH\"^%\"\""},
      {"it's $HOME", "\"it's $HOME\""},
  };
  for (const auto &[value, quoted] : cases) EXPECT_EQ(quote_for(Shell::kCommandInterpreter, value), quoted) << value;
}

TEST(PowerShellQuoting, DoublesEveryKindOfSingleQuoteAndBackslash) {
  // PowerShell also takes U+2018 to U+201B as single quotes, so each is doubled as itself. The
  // literals are split because a hex escape would swallow a following "a", "b" or "d" as another
  // digit.
  const std::pair<std::string, std::string> cases[] = {
      {"two words", "'two words'"},
      {"it's", "'it''s'"},
      {"\xe2\x80\x98" "a" "\xe2\x80\x99", "'\xe2\x80\x98\xe2\x80\x98" "a" "\xe2\x80\x99\xe2\x80\x99'"},
      {"\xe2\x80\x9a" "b" "\xe2\x80\x9b", "'\xe2\x80\x9a\xe2\x80\x9a" "b" "\xe2\x80\x9b\xe2\x80\x9b'"},
      {"\xe2\x80\x9c" "double" "\xe2\x80\x9d", "'\xe2\x80\x9c" "double" "\xe2\x80\x9d'"},  // not single quotes
      {"a\\b", "'a\\\\b'"},
      {"$HOME `id` \"x\"", "'$HOME `id` \"x\"'"},
  };
  for (const auto &[value, quoted] : cases) EXPECT_EQ(quote_for(Shell::kPowerShell, value), quoted) << value;
}

TEST(ShellDetection, PowerShellByItsModulePathAndPromptIgnoredOffWindows) {
  // An inherited value would decide the first check, so it is removed beforehand.
  unsetenv("PSModulePath");
  setenv("PROMPT", "$P$G", 1);
  EXPECT_EQ(tlx::devices::detect_shell(), Shell::kPosix);
  setenv("PSModulePath", "C:\\modules", 1);
  EXPECT_EQ(tlx::devices::detect_shell(), Shell::kPowerShell);
  unsetenv("PSModulePath");
  unsetenv("PROMPT");
  // The answer must follow the environment at each call; a result remembered from the check before
  // would still be PowerShell.
  EXPECT_EQ(tlx::devices::detect_shell(), Shell::kPosix);
}

}  // namespace
