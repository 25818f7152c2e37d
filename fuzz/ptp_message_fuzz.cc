// PTP messages as the time relay receives them from the network: parsed,
// and written as the text its trace records show.
#include <span>

#include "fuzz_support.h"
#include "ptp_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ptp::Result<ptp::PtpMessage> message = ptp::PtpMessage::parse(std::span<const std::uint8_t>(data, size));
  if (message.ok()) (void)ptp::to_text(message.value());
  return 0;
}
