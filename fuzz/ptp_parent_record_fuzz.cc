// Records the time relay reads from its parent: a sequence of headers and
// bodies, each taken through the relay's checks in the relay's order (size,
// type, body size, interface), then the PTP message parsed and written as
// its trace text.
#include <span>

#include "fuzz_support.h"
#include "ptp_message.h"
#include "records.h"

namespace {

// An interface count the relay might have; larger indices are skipped as it skips them.
constexpr std::uint8_t kInterfaces = 4;

void handle_body(std::uint8_t type, std::span<const std::uint8_t> body) {
  if (type != static_cast<std::uint8_t>(ptp::RecordType::kEvent) &&
      type != static_cast<std::uint8_t>(ptp::RecordType::kGeneral)) {
    return;
  }
  if (body.size() < ptp::kMinInputBodySize || body[0] >= kInterfaces) return;
  (void)ptp::get_be64(body.data() + 1);
  ptp::Result<ptp::PtpMessage> message = ptp::PtpMessage::parse(body.subspan(ptp::kPacketPrefixSize));
  if (message.ok()) (void)ptp::to_text(message.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::span<const std::uint8_t> rest(data, size);
  while (rest.size() >= ptp::kHeaderSize) {
    ptp::RecordHeader header = ptp::read_record_header(rest.first<ptp::kHeaderSize>());
    rest = rest.subspan(ptp::kHeaderSize);
    if (header.size > ptp::kMaxInputBodySize || header.size > rest.size()) return 0;
    handle_body(header.type, rest.first(header.size));
    rest = rest.subspan(header.size);
  }
  return 0;
}
