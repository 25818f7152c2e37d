// RTSP/1.0 requests as they arrive on a connection, and the responses the
// server writes.
//
// A request is a request line ("METHOD URI RTSP/1.0"), header lines
// ("Name: value"), an empty line, and Content-Length bytes of body. Lines
// end in CRLF; a bare LF is taken too. Between requests a client may send
// interleaved binary data: '$', a channel byte and a 16-bit big-endian
// length, then that many bytes; the parser skips them.
//
// Every size is bounded (Limits), so that no input makes the server hold
// more than a few kilobytes per connection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tlx::rtsp {

struct Limits {
  std::size_t max_line = 4096;           // bytes of one line, CRLF excluded
  std::size_t max_headers = 64;          // header lines of one request
  std::size_t max_head = 16384;          // request line and headers together
  std::size_t max_content_length = 65536;
};

struct Request {
  std::string method;
  std::string uri;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed
  std::string body;

  // The value of the first header of that name (case-insensitive), or
  // nullptr.
  const std::string *header(std::string_view name) const;
};

enum class ParseStatus {
  kIncomplete,   // more bytes are needed; nothing consumed
  kRequest,      // a whole request, in request
  kInterleaved,  // a frame of interleaved data to skip
  kError,        // the input is not a request; the connection ends after the reply
};

struct ParseResult {
  ParseStatus status = ParseStatus::kIncomplete;
  std::size_t consumed = 0;  // bytes of input the request or frame took
  Request request;
  int error_code = 0;        // the status to answer a kError with (400, 413, 505)
  std::string error;         // what was wrong, for the log
  std::optional<std::string> cseq;  // of a faulty request, when it could be read
};

// Text helpers the header readers share: blanks (spaces and tabs) off
// both ends, and ASCII comparison without case.
std::string_view trim_blanks(std::string_view s);
bool equal_ignoring_case(std::string_view a, std::string_view b);

// Parses the first request (or interleaved frame) at the start of input.
ParseResult parse_request(std::string_view input, const Limits &limits = {});

// The reason phrase of an RTSP status code ("OK", "Session Not Found"...).
const char *reason_phrase(int code);

// A whole response: status line, CSeq (when known), the headers in order,
// Content-Length when there is a body, an empty line and the body.
std::string format_response(int code, const std::optional<std::string> &cseq,
                            const std::vector<std::pair<std::string, std::string>> &headers,
                            std::string_view body = {});

}  // namespace tlx::rtsp
