/*
 * Parses what a client sends on an RTSP connection, requests and interleaved binary frames alike,
 * and formats the responses. The parser keeps no state: it is given the input from the start of a
 * message and returns a request, a frame to step over, an error with its status code, or an
 * untouched result while the message is incomplete. The caller then calls again with the same
 * bytes and more behind them. Within a request the order is fixed: request line, header lines up
 * to an empty one, CSeq, Content-Length, body. The helpers for single lines return an empty
 * optional on success and a finished error result otherwise.
 */
#include "rtsp_message.h"

#include <algorithm>
#include <charconv>

namespace tlx::rtsp {

namespace {

constexpr char kInterleavedMark = '$';
constexpr std::size_t kInterleavedHeader = 4;  // '$', channel, 16-bit length
constexpr std::string_view kVersion = "RTSP/1.0";
constexpr std::string_view kVersionPrefix = "RTSP/";

// Changes only A to Z and does not depend on the locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// RFC 2616 token characters: printable ASCII except separators.
bool is_token(std::string_view s) {
  constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
    // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above
    // 0x7f.
    return c > 0x20 && c < 0x7f && kSeparators.find(c) == std::string_view::npos;
  });
}

bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control bytes; UTF-8 text has to pass.
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
  });
}

bool is_decimal(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// cseq stays empty for errors found before the CSeq header has been read.
ParseResult fail(int code, std::string error, std::optional<std::string> cseq = std::nullopt) {
  ParseResult r;
  r.status = ParseStatus::kError;
  r.error_code = code;
  r.error = std::move(error);
  r.cseq = std::move(cseq);
  return r;
}

// Lines of the head: the next line starting at pos, without its line end.
struct Line {
  // A view into the input, valid only as long as that is.
  std::string_view text;
  std::size_t next = 0;  // where the following line starts
};
std::optional<Line> next_line(std::string_view input, std::size_t pos) {
  const std::size_t lf = input.find('\n', pos);
  if (lf == std::string_view::npos) return std::nullopt;
  std::string_view text = input.substr(pos, lf - pos);
  // A line may end in CR LF or in LF alone. Only one CR is removed; another before it stays in the
  // text.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return Line{text, lf + 1};
}

ParseResult parse_interleaved(std::string_view input) {
  ParseResult r;
  if (input.size() < kInterleavedHeader) return r;
  // The length is big-endian, and the casts keep bytes from 0x80 up from turning negative: 0x05
  // 0xB4 gives 5 * 256 + 180 = 1460, so 1464 bytes are consumed.
  const std::size_t length =
      static_cast<std::size_t>(static_cast<unsigned char>(input[2])) << 8 | static_cast<unsigned char>(input[3]);
  // The subtraction cannot wrap, as the header is known to be there. Until the whole frame has
  // arrived nothing is consumed.
  if (length > input.size() - kInterleavedHeader) return r;
  r.status = ParseStatus::kInterleaved;
  r.consumed = kInterleavedHeader + length;
  return r;
}

// "METHOD URI VERSION", one space apart.
std::optional<ParseResult> parse_request_line(std::string_view line, Request &request) {
  const std::size_t a = line.find(' ');
  const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
  // Exactly two spaces are accepted. A third one, or a doubled one, makes the line malformed.
  if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos) {
    return fail(400, "the request line is not a method, a URI and a version");
  }
  request.method = line.substr(0, a);
  request.uri = line.substr(a + 1, b - a - 1);
  request.version = line.substr(b + 1);
  if (!is_token(request.method)) return fail(400, "the method is not a token");
  if (request.uri.empty() || has_control(request.uri)) return fail(400, "the request URI is empty or holds control bytes");
  // Another RTSP version gets 505, so that the client can tell it from a malformed line, which
  // gets 400.
  if (request.version != kVersion) {
    if (request.version.starts_with(kVersionPrefix)) return fail(505, "version " + request.version + " is not 1.0");
    return fail(400, "the version is not RTSP");
  }
  return std::nullopt;
}

std::optional<ParseResult> parse_header_line(std::string_view line, Request &request) {
  // front() needs a line that is not empty; parse_request leaves its loop at the empty line before
  // it would come here.
  if (line.front() == ' ' || line.front() == '\t') return fail(400, "a folded header line");
  // The first colon ends the name, so a value such as "npt=0:01:02-" keeps its own. A blank before
  // the colon is refused, because it is no token character.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
    return fail(400, "a header line is not a name and a value");
  }
  const std::string_view value = trim_blanks(line.substr(colon + 1));
  if (has_control(value)) return fail(400, "a header value holds control bytes");
  // Repeated names are all kept, in the order received.
  request.headers.emplace_back(line.substr(0, colon), value);
  return std::nullopt;
}

// The body length: no header means no body; several must agree.
std::optional<ParseResult> read_content_length(const Request &request, const Limits &limits, std::size_t &length) {
  length = 0;
  std::optional<std::string_view> seen;
  for (const auto &[name, value] : request.headers) {
    if (!equal_ignoring_case(name, "Content-Length")) continue;
    // Repeated values are compared as text, so "5" and "05" do not agree.
    if (!is_decimal(value) || (seen && *seen != value)) return fail(400, "a bad Content-Length");
    seen = value;
  }
  if (!seen) return std::nullopt;
  // Nine digits are at most 999999999, which fits size_t even at 32 bits, so the from_chars below
  // cannot overflow and its result needs no check.
  if (seen->size() > 9) return fail(413, "Content-Length " + std::string(*seen) + " is too large");
  std::from_chars(seen->data(), seen->data() + seen->size(), length);
  if (length > limits.max_content_length) return fail(413, "Content-Length " + std::string(*seen) + " is too large");
  return std::nullopt;
}

}  // namespace

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Gives the first header of that name, or null. The pointer leads into headers and is valid only
// while they are unchanged.
const std::string *Request::header(std::string_view name) const {
  for (const auto &[key, value] : headers) {
    if (equal_ignoring_case(key, name)) return &value;
  }
  return nullptr;
}

ParseResult parse_request(std::string_view input, const Limits &limits) {
  if (!input.empty() && input.front() == kInterleavedMark) return parse_interleaved(input);
  // Empty lines between requests are allowed and skipped; they count
  // towards the head's bound.
  std::size_t start = 0;
  while (start < input.size() && (input[start] == '\r' || input[start] == '\n')) ++start;
  if (start > limits.max_head) return fail(400, "the request head is too long");
  // Only line ends so far: the request itself has yet to come.
  if (start == input.size()) return ParseResult{};

  Request request;
  std::size_t pos = start;
  bool first = true;
  while (true) {
    std::optional<Line> line = next_line(input, pos);
    if (!line) {
      // The bounds hold for an unfinished line too, so that input without a line end cannot grow
      // without limit while its end is awaited.
      if (input.size() - pos > limits.max_line) return fail(400, "a line is too long");
      if (input.size() - start > limits.max_head) return fail(400, "the request head is too long");
      return ParseResult{};
    }
    if (line->text.size() > limits.max_line) return fail(400, "a line is too long");
    // The head is measured from the request line on, with line ends and the closing empty line
    // included.
    if (line->next - start > limits.max_head) return fail(400, "the request head is too long");
    pos = line->next;
    if (first) {
      if (auto error = parse_request_line(line->text, request)) return std::move(*error);
      first = false;
      continue;
    }
    if (line->text.empty()) break;
    // Tested before a line is added and after the empty line has left the loop, so exactly
    // max_headers lines are accepted.
    if (request.headers.size() == limits.max_headers) return fail(400, "too many header lines");
    if (auto error = parse_header_line(line->text, request)) return std::move(*error);
  }

  const std::string *cseq = request.header("CSeq");
  std::optional<std::string> cseq_text;
  // Kept as text, so that format_response can return the digits just as they came, leading zeros
  // included.
  if (cseq && is_decimal(*cseq) && cseq->size() <= 10) cseq_text = *cseq;
  if (!cseq_text) return fail(400, cseq ? "a CSeq that is not a number" : "no CSeq");
  std::size_t length = 0;
  if (auto error = read_content_length(request, limits, length)) {
    // The CSeq is known by now, so this error can be matched to its request, unlike those above.
    error->cseq = cseq_text;
    return std::move(*error);
  }
  // pos is never past the end of the input, so the subtraction cannot wrap. While body bytes are
  // missing the parsed head is thrown away and read again on the next call.
  if (length > input.size() - pos) return ParseResult{};
  request.body = input.substr(pos, length);
  ParseResult r;
  r.status = ParseStatus::kRequest;
  // Counted from the start of the input, skipped empty lines included; what follows belongs to the
  // next message.
  r.consumed = pos + length;
  r.request = std::move(request);
  return r;
}

const char *reason_phrase(int code) {
  switch (code) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Request Entity Too Large";
    case 453: return "Not Enough Bandwidth";
    case 454: return "Session Not Found";
    case 455: return "Method Not Valid in This State";
    case 457: return "Invalid Range";
    case 459: return "Aggregate Operation Not Allowed";
    case 461: return "Unsupported Transport";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "RTSP Version Not Supported";
    case 551: return "Option not supported";
    // A code not listed still gets a phrase, so the result is never null and can be joined to a
    // string.
    default: return "Unknown";
  }
}

// Without a cseq, as after an error in the request line, the CSeq line is left out.
std::string format_response(int code, const std::optional<std::string> &cseq,
                            const std::vector<std::pair<std::string, std::string>> &headers, std::string_view body) {
  std::string out = "RTSP/1.0 " + std::to_string(code) + " " + reason_phrase(code) + "\r\n";
  if (cseq) out += "CSeq: " + *cseq + "\r\n";
  for (const auto &[name, value] : headers) out += name + ": " + value + "\r\n";
  // The length comes from body itself, so headers should not hold a Content-Length. An empty body
  // gets none, which parse_request likewise reads as no body.
  if (!body.empty()) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

}  // namespace tlx::rtsp
