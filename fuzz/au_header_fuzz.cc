// The Sun AU header reader on any bytes: what it accepts has a data offset
// inside the bytes' claims, a known encoding, and channels and a rate in
// range.
#include <cstdio>
#include <cstdlib>

#include "au_format.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  tlx::au::Header header;
  std::string error;
  if (!tlx::au::parse_header({data, size}, &header, &error)) {
    if (error.empty()) {
      std::fprintf(stderr, "a refused header without a reason\n");
      std::abort();
    }
    return 0;
  }
  if (header.data_offset < tlx::au::kHeaderSize || tlx::au::sample_bytes(header.encoding) == 0 ||
      header.channels == 0 || header.channels > 64 || header.rate == 0) {
    std::fprintf(stderr, "an accepted header out of range\n");
    std::abort();
  }
  return 0;
}
