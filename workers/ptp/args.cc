/*
 * Turns the command line into an Args record, and such a record back into readable text.
 * parse_args walks the arguments once and stops at the first error; options with a value fetch it
 * through take_value, which moves the shared index. Numbers go through parse_unsigned with a limit
 * set by the caller, and context adds which option was at fault.
 */
#include "args.h"

#include "text_format.h"

namespace ptp {

namespace {

// Other characters give 99, above any base up to 36, so one comparison with the base refuses them.
// In base 16, f is 15 and passes while g is 16 and fails.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// A bare "0x" passes the prefix check and is then refused by parse_unsigned as empty.
Result<uint64_t> parse_clock_id(std::string_view text) {
  if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
    return Error("Clock ID not starting with 0x");
  }
  return context(parse_unsigned(text.substr(2), 16, UINT64_MAX), "Invalid clock ID");
}

// The value of an option: the next argument, or an Error with the message.
Result<std::string> take_value(std::span<const std::string> arguments, size_t &i, std::string_view missing) {
  // The value is taken whatever it looks like: in "-i -v" the interface is "-v" and verbose stays
  // off.
  if (i + 1 >= arguments.size()) return Error(std::string(missing));
  return arguments[++i];
}

void optional_field(RecordText &text, std::string_view name, const std::optional<std::string> &value) {
  if (value) {
    text.field(name, std::string_view("Some(" + quoted(*value) + ")"));
  } else {
    text.field(name, "None");
  }
}

}  // namespace

Result<uint64_t> parse_unsigned(std::string_view text, unsigned base, uint64_t max) {
  if (text.empty()) return Error("cannot parse integer from empty string");
  if (text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return Error("invalid digit found in string");
  uint64_t value = 0;
  // An overflow is only remembered, so that a bad digit further on is still reported in preference
  // to it.
  bool overflow = false;
  for (char c : text) {
    unsigned digit = static_cast<unsigned>(digit_value(c));
    if (digit >= base) return Error("invalid digit found in string");
    // Tests before multiplying, so the value can't wrap. With base 10 and limit 4294967295,
    // 429496729 may take a 5 but not a 6. The limit must be at least base - 1, or the subtraction
    // could wrap.
    if (value > (max - digit) / base) overflow = true;
    if (!overflow) value = value * base + digit;
  }
  if (overflow) return Error("number too large to fit in target type");
  return value;
}

// Repeated interfaces add up in order; for the other options with a value the last one wins.
Result<Args> parse_args(std::span<const std::string> arguments) {
  Args args;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // Stays bound to the option itself after take_value has moved i, which the pipe branch relies
    // on.
    const std::string &option = arguments[i];
    if (option == "-i" || option == "--interface") {
      Result<std::string> value = take_value(arguments, i, "No interface following -i");
      if (!value.ok()) return value.take_error();
      args.interfaces.push_back(value.value());
    } else if (option == "-v" || option == "--verbose") {
      args.verbose = true;
    } else if (option == "-c" || option == "--clock-id") {
      Result<std::string> value = take_value(arguments, i, "No clock-id following -c");
      if (!value.ok()) return value.take_error();
      Result<uint64_t> clock_id = parse_clock_id(value.value());
      if (!clock_id.ok()) return clock_id.take_error();
      args.clock_id = clock_id.value();
    } else if (option == "--ttl") {
      Result<std::string> value = take_value(arguments, i, "No TTL following --ttl");
      if (!value.ok()) return value.take_error();
      Result<uint64_t> ttl = context(parse_unsigned(value.value(), 10, UINT32_MAX), "Invalid TTL value");
      if (!ttl.ok()) return ttl.take_error();
      // The limit given to parse_unsigned ensures that the cast loses nothing.
      args.ttl = static_cast<uint32_t>(ttl.value());
    } else if (option == "--pipe-in" || option == "--pipe-out" || option == "--pipe-err") {
      Result<std::string> value = take_value(arguments, i, "No pipe path following " + option);
      if (!value.ok()) return value.take_error();
      auto &target = option == "--pipe-in" ? args.pipe_in : option == "--pipe-out" ? args.pipe_out : args.pipe_err;
      target = value.value();
    } else {
      return Error(format_text("Unknown command-line argument {}", option));
    }
  }
  return args;
}

std::string to_text(const Args &args) {
  RecordText text("Args");
  if (args.interfaces.empty()) {
    text.field("interfaces", "[]");
  } else {
    text.begin_list("interfaces");
    for (const std::string &selector : args.interfaces) text.string_entry(selector);
    text.end_list();
  }
  text.field("verbose", args.verbose ? "true" : "false");
  text.field("clock_id", args.clock_id);
  text.field("ttl", args.ttl);
  optional_field(text, "pipe_in", args.pipe_in);
  optional_field(text, "pipe_out", args.pipe_out);
  optional_field(text, "pipe_err", args.pipe_err);
  return text.finish();
}

}  // namespace ptp
