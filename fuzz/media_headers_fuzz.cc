// The header records the WAV and Y4M readers check, on any bytes, apart
// from the pipeline (whose threads make media_reader's runs differ from run
// to run): the first byte picks the WAV fmt chunk or the Y4M header line.
// What is refused says why; what is accepted is in range, and a Y4M header
// written back reads as the same header.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "wav_format.h"
#include "y4m_format.h"

namespace {

[[noreturn]] void fail(const char *what, std::string_view input) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

void check_wav_fmt(std::span<const std::uint8_t> payload) {
  tlx::wav::Format format;
  std::string error;
  if (!tlx::wav::parse_fmt(payload, &format, &error)) {
    if (error.empty()) fail("a refused fmt chunk without a reason", "");
    return;
  }
  if (format.channels == 0 || format.rate == 0 || format.bits == 0) fail("an accepted fmt chunk out of range", "");
}

void check_y4m_header(std::string_view line) {
  tlx::y4m::Header header;
  std::string error;
  if (!tlx::y4m::parse_header(line, &header, &error)) {
    if (error.empty()) fail("a refused header line without a reason", line);
    return;
  }
  if (header.width < 1 || header.height < 1 || header.fps_n < 1 || header.fps_d < 1) {
    fail("an accepted header line out of range", line);
  }
  (void)tlx::y4m::frame_size(header);
  std::string written = tlx::y4m::write_header(header);
  if (written.empty() || written.back() != '\n') fail("a written header line without its end", written);
  written.pop_back();
  tlx::y4m::Header again;
  if (!tlx::y4m::parse_header(written, &again, &error) || !(again == header)) {
    fail("a header line does not read back as the same header", written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    check_wav_fmt(rest);
  } else {
    std::string_view line = fuzz::as_text(rest.data(), rest.size());
    line = line.substr(0, line.find('\n'));
    check_y4m_header(line);
  }
  return 0;
}
