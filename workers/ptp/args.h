// The relay's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error.h"

namespace ptp {

struct Args {
  std::vector<std::string> interfaces;  // -i selectors in order; empty: every usable interface
  bool verbose = false;                 // emit TRACE records
  uint64_t clock_id = 0;                // -c; 0: not given
  uint32_t ttl = 1;                     // unicast and multicast time-to-live
  std::optional<std::string> pipe_in;
  std::optional<std::string> pipe_out;
  std::optional<std::string> pipe_err;
};

// Parses the arguments after the program's own name. Each option is one
// whole argument; an option's value is the next argument, whatever it is.
Result<Args> parse_args(std::span<const std::string> arguments);

// The integer parser's rules: an optional "+" and one or more digits of the
// base, fitting 64 bits (leading zeros are free). Failures carry the texts
// "cannot parse integer from empty string", "invalid digit found in string"
// and "number too large to fit in target type".
Result<uint64_t> parse_unsigned(std::string_view text, unsigned base, uint64_t max);

// The multi-line form of the "Running with arguments" record.
std::string to_text(const Args &args);

}  // namespace ptp
