// The command line: values, failures with their causes, the record form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args.h"

namespace ptp {
namespace {

Result<Args> parse(std::vector<std::string> arguments) { return parse_args(arguments); }

// An empty command line must parse without error; clock_id 0 and ttl 1 are what remains when -c
// and --ttl are absent.
TEST(PtpArgs, NoArgumentsGiveTheDefaults) {
  Result<Args> args = parse({});
  ASSERT_TRUE(args.ok());
  EXPECT_TRUE(args.value().interfaces.empty());
  EXPECT_FALSE(args.value().verbose);
  EXPECT_EQ(args.value().clock_id, 0u);
  EXPECT_EQ(args.value().ttl, 1u);
  EXPECT_FALSE(args.value().pipe_in || args.value().pipe_out || args.value().pipe_err);
}

// An option with a value takes the next argument unseen: -i swallows -v as an interface name, and
// verbose is true because of the last --verbose. Interfaces add up, while a repeated -c or
// --pipe-in keeps the later value. Numbers may have an upper-case 0X, a plus sign and leading
// zeros, so 0x+1f is 31 and +007 is 7.
TEST(PtpArgs, ValuesAreTheNextArgumentWhateverItLooksLike) {
  Result<Args> args = parse({"-i", "-v", "--interface", "eth 1", "-c", "0X00112233445566FF", "-c", "0x+1f",
                             "--ttl", "+007", "--pipe-in", "a", "--pipe-out", "b", "--pipe-err", "c",
                             "--pipe-in", "d", "--verbose"});
  ASSERT_TRUE(args.ok()) << args.error().text();
  EXPECT_EQ(args.value().interfaces, (std::vector<std::string>{"-v", "eth 1"}));
  EXPECT_TRUE(args.value().verbose);
  EXPECT_EQ(args.value().clock_id, 0x1fu);  // a later -c replaces an earlier one
  EXPECT_EQ(args.value().ttl, 7u);
  EXPECT_EQ(args.value().pipe_in, "d");
  EXPECT_EQ(args.value().pipe_out, "b");
  EXPECT_EQ(args.value().pipe_err, "c");
}

// The limit goes by value, not by digit count: four zeros before sixteen F digits still give the
// largest 64-bit number.
TEST(PtpArgs, LargestValuesFit) {
  Result<Args> args = parse({"-c", "0x0000FFFFFFFFFFFFFFFF", "--ttl", "4294967295"});
  ASSERT_TRUE(args.ok()) << args.error().text();
  EXPECT_EQ(args.value().clock_id, UINT64_MAX);
  EXPECT_EQ(args.value().ttl, UINT32_MAX);
}

// A missing value after --interface is reported under the short name -i, and joined forms such as
// --interface=eth0 or -vi count as unknown arguments. The two numbers that are too large are 2^64
// and 2^32, one above the largest that fit.
TEST(PtpArgs, FailuresNameTheProblemAndTheParsersCause) {
  struct Case {
    std::vector<std::string> arguments;
    std::string text;
  } cases[] = {
      {{"-i"}, "No interface following -i\n"},
      {{"--interface"}, "No interface following -i\n"},
      {{"-c"}, "No clock-id following -c\n"},
      {{"--ttl"}, "No TTL following --ttl\n"},
      {{"--pipe-in"}, "No pipe path following --pipe-in\n"},
      {{"--pipe-out"}, "No pipe path following --pipe-out\n"},
      {{"--pipe-err"}, "No pipe path following --pipe-err\n"},
      {{"--interface=eth0"}, "Unknown command-line argument --interface=eth0\n"},
      {{"-vi", "eth0"}, "Unknown command-line argument -vi\n"},
      {{"-c", "1234"}, "Clock ID not starting with 0x\n"},
      {{"-c", "0"}, "Clock ID not starting with 0x\n"},
      {{"-c", "0x"}, "Invalid clock ID\n\nCaused by:\n\n  cannot parse integer from empty string\n"},
      {{"-c", "0x+"}, "Invalid clock ID\n\nCaused by:\n\n  invalid digit found in string\n"},
      {{"-c", "0x12g"}, "Invalid clock ID\n\nCaused by:\n\n  invalid digit found in string\n"},
      {{"-c", "0x10000000000000000"}, "Invalid clock ID\n\nCaused by:\n\n  number too large to fit in target type\n"},
      {{"--ttl", ""}, "Invalid TTL value\n\nCaused by:\n\n  cannot parse integer from empty string\n"},
      {{"--ttl", "-5"}, "Invalid TTL value\n\nCaused by:\n\n  invalid digit found in string\n"},
      {{"--ttl", " 5"}, "Invalid TTL value\n\nCaused by:\n\n  invalid digit found in string\n"},
      {{"--ttl", "4294967296"}, "Invalid TTL value\n\nCaused by:\n\n  number too large to fit in target type\n"},
  };
  for (const Case &c : cases) {
    Result<Args> args = parse(c.arguments);
    // ASSERT ends the test at the first case that parses, because error() below needs a failed
    // result. EXPECT lets the later cases run.
    ASSERT_FALSE(args.ok()) << c.arguments[0];
    EXPECT_EQ(args.error().text(), c.text) << c.arguments[0];
  }
}

// The text is compared whole, down to commas and indentation. Quotes and backslashes come out
// escaped, clock_id is decimal (0x10 shows as 16), and a pipe that was not given shows as None.
TEST(PtpArgs, RecordFormNamesEveryFieldInOrder) {
  Result<Args> args = parse({"-i", "vs", "-i", "a\"b", "--pipe-err", "C:\\x", "-c", "0x10"});
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(to_text(args.value()),
            "Args {\n"
            "    interfaces: [\n"
            "        \"vs\",\n"
            "        \"a\\\"b\",\n"
            "    ],\n"
            "    verbose: false,\n"
            "    clock_id: 16,\n"
            "    ttl: 1,\n"
            "    pipe_in: None,\n"
            "    pipe_out: None,\n"
            "    pipe_err: Some(\"C:\\\\x\"),\n"
            "}");
}

}  // namespace
}  // namespace ptp
