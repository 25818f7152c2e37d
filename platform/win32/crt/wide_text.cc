/*
 * Converts text between UTF-8 and UTF-16 without losing malformed bytes, quotes single arguments,
 * and splits a command line back into arguments by two different sets of rules. Widening decodes
 * one sequence at a time and maps a byte it cannot decode to a lone low surrogate, which narrowing
 * recognises and turns back. Quoting writes backslashes in the form both splitters read, so its
 * rules and theirs must change together. The functions share no state and return new strings.
 */
#include "wide_text.h"

namespace win32 {

namespace {

// The length of a valid UTF-8 sequence at text[i], or 0.
size_t sequence_length(std::string_view text, size_t i, char32_t *code) {
  // A plain char may be signed, which would make bytes from 0x80 up negative and break the shifts
  // and comparisons below.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // The high bits of the lead give the length: 0xE2 >> 4 is 14, so 3 bytes. Continuation bytes
  // (0x80 to 0xBF) and leads from 0xF8 up match no case and give 0.
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(i + k) & 0x3F);
  }
  // The smallest code each length may carry, indexed by length. It rejects overlong forms: C0 80
  // decodes to 0, below 0x80. Accepting them would lose the original bytes, since narrowing writes
  // the shortest form.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return 0;
  *code = value;
  return length;
}

// Expects a code up to 0x10FFFF that is no surrogate; narrow_lossless replaces lone surrogates
// before calling. U+20AC becomes E2 82 AC.
void append_utf8(std::string &out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::u16string widen_lossless(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    size_t length = sequence_length(text, i, &code);
    if (length == 0) {
      // Only this one byte is consumed, and decoding resumes at the next: E2 82 41 gives DCE2,
      // DC82, 0041. Bytes below 0x80 always decode, so the result lies in DC80 to DCFF.
      out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += length;
  }
  return out;
}

std::string narrow_lossless(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    // Pairs are tested before lone surrogates, or the low half of a real pair could be mistaken
    // for a raw byte. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xDC80 && code < 0xDD00) {
      out += static_cast<char>(code - 0xDC00);  // a byte that was not UTF-8
      continue;
    } else if (code >= 0xD800 && code < 0xE000) {
      // A surrogate that is neither paired nor a stored byte has no UTF-8 form, so this case does
      // not survive the round trip.
      code = 0xFFFD;
    }
    append_utf8(out, code);
  }
  return out;
}

std::u16string quote_argument(std::u16string_view argument) {
  bool quote = argument.empty() || argument.find_first_of(u" \t") != std::u16string_view::npos;
  std::u16string out = quote ? u"\"" : u"";
  size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
    } else {
      // The n backslashes before the quote are already in out; n + 1 more make 2n + 1, which the
      // splitters read as n backslashes and a literal quote.
      if (c == u'"') out.append(backslashes + 1, u'\\');
      backslashes = 0;
    }
    out += c;
  }
  if (quote) {
    // Doubles trailing backslashes so that the closing quote is not read as escaped. Without
    // quotes around the argument they stay literal and need no doubling.
    out.append(backslashes, u'\\');
    out += u'"';
  }
  return out;
}

std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  size_t i = 0;
  // The program: up to the first blank outside quotes, no escapes.
  std::u16string program;
  bool quoted = false;
  for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
    if (line[i] == u'"') {
      quoted = !quoted;
    } else {
      program += line[i];
    }
  }
  // Added even when empty, so the result has at least one entry, also for an empty line.
  arguments.push_back(program);
  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) return arguments;
    std::u16string argument;
    quoted = false;
    while (i < line.size() && (quoted || !is_blank(line[i]))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == u'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == u'"') {
        argument.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          argument += u'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          argument += u'"';  // "" inside quotes
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, u'\\');
        // The line may have ended after the backslashes, or a blank may end the argument here;
        // that blank is left for the outer loop.
        if (i < line.size() && (quoted || !is_blank(line[i]))) argument += line[i++];
      }
    }
    arguments.push_back(argument);
  }
}

// The program ends at the quote that closes it when it starts with one, else
// at the first blank; quotes inside an unquoted program are its own.
size_t shell_program_end(std::u16string_view line, std::u16string &program) {
  if (!line.empty() && line[0] == u'"') {
    size_t close = line.find(u'"', 1);
    // An unclosed quote takes the rest of the line. Text right after the closing quote starts the
    // next argument: "a"b gives a and b, where split_command_line gives ab.
    program = line.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1);
    return close == std::u16string_view::npos ? line.size() : close + 1;
  }
  size_t end = 0;
  while (end < line.size() && !is_blank(line[end])) ++end;
  program = line.substr(0, end);
  return end;
}

std::vector<std::u16string> split_shell_command_line(std::u16string_view line) {
  std::vector<std::u16string> arguments(1);
  size_t i = shell_program_end(line, arguments[0]);
  for (;;) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) return arguments;
    std::u16string argument;
    // Quotes seen in the current run, the opening one included: the third of
    // a run is a literal quote and starts the count again, and a run that
    // ends on the second leaves the quoted part.
    int quotes = 0;
    while (i < line.size() && (quotes != 0 || !is_blank(line[i]))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == u'\\') {
        ++backslashes;
        ++i;
      }
      if (i >= line.size() || line[i] != u'"') {
        argument.append(backslashes, u'\\');
        if (i < line.size() && (quotes != 0 || !is_blank(line[i]))) argument += line[i++];
        continue;
      }
      argument.append(backslashes / 2, u'\\');
      ++i;
      if (backslashes % 2 == 1) {
        argument += u'"';
        continue;
      }
      ++quotes;
      for (; i < line.size() && line[i] == u'"'; ++i) {
        if (++quotes == 3) {
          argument += u'"';
          quotes = 0;
        }
      }
      // Between runs the count is therefore 0 (outside quotes) or 1 (inside), which is what the
      // loop conditions test.
      if (quotes == 2) quotes = 0;
    }
    arguments.push_back(argument);
  }
}

}  // namespace win32
