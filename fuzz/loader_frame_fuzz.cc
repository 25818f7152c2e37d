// The load worker's stream as the registry reads it: frames read one after
// another from a pipe holding the input, and each DETAILS payload parsed as
// a plug-in record.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_plugin_record.h"
#include "fuzz_support.h"
#include "loader/loader_protocol.h"

namespace {

// What one pipe holds without a reader; longer inputs are cut there.
constexpr std::size_t kMaxInput = 60000;

void read_frames(int fd) {
  for (;;) {
    tlx::loader::Frame frame;
    GError *error = nullptr;
    tlx::loader::ReadStatus status = tlx::loader::read_frame(fd, 1000, &frame, &error);
    g_clear_error(&error);
    if (status != tlx::loader::ReadStatus::kFrame) return;
    if (frame.type == tlx::loader::FrameType::kDetails) {
      GVariant *record = fuzz::variant_from_bytes(TLX_PLUGIN_RECORD_TYPE, frame.payload);
      fuzz::parse_plugin_record(record);
      g_variant_unref(record);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_telixa();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
  fcntl(fds[1], F_SETPIPE_SZ, 65536);
  std::size_t length = size < kMaxInput ? size : kMaxInput;
  if (length > 0 && write(fds[1], data, length) != static_cast<ssize_t>(length)) std::abort();
  close(fds[1]);
  read_frames(fds[0]);
  close(fds[0]);
  return 0;
}
