// Writing and reading the YUV4MPEG2 header line.
#include "y4m_format.h"

#include <charconv>

namespace tlx::y4m {
namespace {

// Turns a Header into its text line and back, and computes the bytes of one frame. Both directions
// share the two tables below, so reader and writer agree on names and letters. parse_header cuts
// the line at spaces and gives each word to parse_parameter, which fills one field of a local
// Header or sets the error. No state is kept between calls.
struct ChromaName {
  Chroma chroma;
  std::string_view name;
};
// The first name of a kind is the one written.
constexpr ChromaName kChromaNames[] = {
    {Chroma::k420, "420jpeg"}, {Chroma::k420, "420"}, {Chroma::k420, "420mpeg2"}, {Chroma::k420, "420paldv"},
    {Chroma::k422, "422"},     {Chroma::k444, "444"}, {Chroma::kMono, "mono"},
};

// Indexed by the value of Interlace, so the order must follow the enum: kTopFirst is 1 and gives
// 't'.
constexpr char kInterlaceLetters[] = {'p', 't', 'b', 'm'};

std::string_view chroma_name(Chroma chroma) {
  for (const ChromaName &c : kChromaNames) {
    // The first match wins, so a stream read as "420mpeg2" is written again as "420jpeg".
    if (c.chroma == chroma) return c.name;
  }
  return "420jpeg";
}

// A whole decimal in [min, max].
bool parse_int(std::string_view text, int min, int *value) {
  const char *end = text.data() + text.size();
  // from_chars reports overflow and skips neither blanks nor a plus sign; with the check on ptr,
  // "", "+5", "25x" and "2147483648" all fail.
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && *value >= min;
}

bool parse_ratio(std::string_view text, int min, int *n, int *d) {
  const std::size_t colon = text.find(':');
  // A second colon stays in the denominator and fails there, as in "1:2:3".
  return colon != std::string_view::npos && parse_int(text.substr(0, colon), min, n) &&
         parse_int(text.substr(colon + 1), min, d);
}

// The word must not be empty, since its first character is read at once. A repeated letter
// overwrites the earlier value.
bool parse_parameter(std::string_view word, Header *h, std::string *error) {
  const char letter = word[0];
  const std::string_view value = word.substr(1);
  bool ok = true;
  switch (letter) {
    case 'W': ok = parse_int(value, 1, &h->width); break;
    case 'H': ok = parse_int(value, 1, &h->height); break;
    case 'F': ok = parse_ratio(value, 1, &h->fps_n, &h->fps_d); break;
    case 'A': ok = parse_ratio(value, 0, &h->par_n, &h->par_d); break;
    case 'I': {
      ok = value.size() == 1;
      bool known = false;
      // Testing ok first keeps value[0] from being read when the word is a bare "I".
      for (int i = 0; ok && i < 4; ++i) {
        if (value[0] == kInterlaceLetters[i]) {
          h->interlace = static_cast<Interlace>(i);
          known = true;
        }
      }
      ok = ok && known;
      break;
    }
    case 'C': {
      ok = false;
      for (const ChromaName &c : kChromaNames) {
        if (c.name == value) {
          h->chroma = c.chroma;
          ok = true;
        }
      }
      if (!ok) {
        *error = "colour space '" + std::string(value) + "' is not supported";
        return false;
      }
      break;
    }
    case 'X': h->comment = std::string(value); break;
    default: *error = "unknown header parameter '" + std::string(word) + "'"; return false;
  }
  if (!ok) *error = "bad value in header parameter '" + std::string(word) + "'";
  return ok;
}

}  // namespace

std::string write_header(const Header &h) {
  std::string line(kMagic);
  line += " W" + std::to_string(h.width) + " H" + std::to_string(h.height);
  line += " F" + std::to_string(h.fps_n) + ":" + std::to_string(h.fps_d);
  line += " I";
  line += kInterlaceLetters[static_cast<int>(h.interlace)];
  line += " A" + std::to_string(h.par_n) + ":" + std::to_string(h.par_d);
  line += " C" + std::string(chroma_name(h.chroma));
  if (!h.comment.empty()) line += " X" + h.comment;
  line += "\n";
  return line;
}

std::string frame_header() { return std::string(kFrameMagic) + "\n"; }

bool parse_header(std::string_view line, Header *header, std::string *error) {
  if (line.substr(0, kMagic.size()) != kMagic || (line.size() > kMagic.size() && line[kMagic.size()] != ' ')) {
    *error = "not a YUV4MPEG2 header";
    return false;
  }
  // Filled locally, so a failed parse leaves *header untouched.
  Header h;
  std::string_view rest = line.substr(kMagic.size());
  while (!rest.empty()) {
    // At the top of each round rest starts with a space; the cut below keeps the next one in
    // place.
    rest.remove_prefix(1);  // the space before each parameter
    const std::size_t end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    // Two spaces in a row or one at the end of the line lead here.
    if (word.empty()) {
      *error = "empty header parameter";
      return false;
    }
    if (!parse_parameter(word, &h, error)) return false;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  // Parsed values are at least 1, so 0 means the parameter was not given.
  if (h.width == 0 || h.height == 0 || h.fps_n == 0) {
    *error = "header lacks W, H or F";
    return false;
  }
  *header = h;
  return true;
}

std::uint64_t frame_size(const Header &h) {
  const std::uint64_t w = static_cast<std::uint64_t>(h.width), ht = static_cast<std::uint64_t>(h.height);
  const std::uint64_t luma = w * ht;  // below 2^62 for int sizes
  // Odd sizes round up: 5x3 in 4:2:0 has 3x2 chroma, so 15 + 2 * 6 = 27 bytes.
  const std::uint64_t half_w = (w + 1) / 2, half_h = (ht + 1) / 2;
  switch (h.chroma) {
    case Chroma::k420: return luma + 2 * half_w * half_h;
    case Chroma::k422: return luma + 2 * half_w * ht;
    case Chroma::k444: return 3 * luma;
    case Chroma::kMono: return luma;
  }
  return 0;
}

}  // namespace tlx::y4m
