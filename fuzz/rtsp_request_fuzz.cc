// RTSP requests as the server reads them from a connection: parsed one
// after another as the connection does, with the header fields the server
// reads from each request (Transport, Session, Range, the request path).
#include <cstdlib>

#include "fuzz_support.h"
#include "rtsp_fields.h"
#include "rtsp_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  while (true) {
    tlx::rtsp::ParseResult r = tlx::rtsp::parse_request(input);
    if (r.status == tlx::rtsp::ParseStatus::kIncomplete || r.status == tlx::rtsp::ParseStatus::kError) break;
    // A request or frame takes at least one byte and no more than there is.
    if (r.consumed == 0 || r.consumed > input.size()) std::abort();
    input.remove_prefix(r.consumed);
    if (r.status != tlx::rtsp::ParseStatus::kRequest) continue;
    const tlx::rtsp::Request &request = r.request;
    if (!request.header("CSeq")) std::abort();
    if (const std::string *transport = request.header("Transport")) {
      (void)tlx::rtsp::choose_transport(*transport, "127.0.0.1");
    }
    if (const std::string *session = request.header("Session")) (void)tlx::rtsp::session_id(*session);
    if (const std::string *range = request.header("Range")) {
      // A range read has an end after its start.
      auto npt = tlx::rtsp::parse_range(*range);
      if (npt && npt->end_ns && *npt->end_ns <= npt->start_ns.value_or(0)) std::abort();
    }
    (void)tlx::rtsp::split_stream(tlx::rtsp::request_path(request.uri));
    (void)tlx::rtsp::format_response(200, *request.header("CSeq"), request.headers, request.body);
  }
  return 0;
}
