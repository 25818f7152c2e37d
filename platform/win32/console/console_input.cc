// Console input over a terminal: key records decoded from its bytes (see
// key_decoder.h), the terminal in raw mode while they are read (see
// terminal_mode.h).
#include "console_input.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <type_traits>

#include "consoleapi.h"
#include "errhandlingapi.h"
#include "kernel_object.h"
#include "key_decoder.h"
#include "terminal_mode.h"
#include "winerror.h"

namespace {

using win32::console::decode_key;

// Records taken from the terminal by a peek and not yet read. Trivially
// destructible, so that a reader thread still running while the process
// exits finds it intact.
struct DecodedRecords {
  std::mutex mutex;
  std::array<INPUT_RECORD, 64> ring;
  size_t first = 0;
  size_t count = 0;

  void push(const INPUT_RECORD &record) {
    ring[(first + count) % ring.size()] = record;
    ++count;
  }
  INPUT_RECORD pop() {
    INPUT_RECORD record = ring[first];
    first = (first + 1) % ring.size();
    --count;
    return record;
  }
  const INPUT_RECORD &at(size_t i) const { return ring[(first + i) % ring.size()]; }
  bool full() const { return count == ring.size(); }
};
static_assert(std::is_trivially_destructible_v<DecodedRecords>);

DecodedRecords decoded;

// Bytes of the terminal, one read each, so that whatever the decoder has not
// asked for stays in the terminal and keeps the handle signalled.
class TerminalBytes {
 public:
  explicit TerminalBytes(int fd) : fd_(fd) {}

  int next(int wait_ms) {
    pollfd descriptor{fd_, POLLIN, 0};
    int ready;
    do {
      ready = poll(&descriptor, 1, wait_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return fail(errno);
    if (ready == 0) return -1;
    unsigned char byte = 0;
    ssize_t n;
    do {
      n = read(fd_, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(errno);
    if (n == 0) return fail(ERROR_BROKEN_PIPE);  // the terminal hung up
    return byte;
  }

  // The error that ended the input, 0 while it goes on.
  int error() const { return error_; }

 private:
  int fail(int error) {
    error_ = error;
    return -1;
  }

  int fd_;
  int error_ = 0;
};

INPUT_RECORD key_record(const KEY_EVENT_RECORD &key) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent = key;
  return record;
}

// The terminal of a console input handle, in raw mode; -1 with the last
// error set when the handle is not a terminal or raw mode failed.
int console_terminal(HANDLE console) {
  win32::KernelObject *object = win32::object_of(console);
  if (object == nullptr) return -1;
  if (object->kind != win32::ObjectKind::File || !isatty(object->fd)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  if (!win32::console::enter_raw_mode(object->fd)) {
    SetLastError(errno != 0 ? errno : ERROR_INVALID_HANDLE);
    return -1;
  }
  return object->fd;
}

// Decodes keys into the ring until it holds wanted records or the terminal
// has no more bytes; the first waits up to first_wait_ms. FALSE with the last
// error set when the terminal failed before anything was decoded.
BOOL decode_waiting(int fd, size_t wanted, int first_wait_ms) {
  TerminalBytes bytes(fd);
  const win32::console::ByteSource next = [&bytes](int wait_ms) { return bytes.next(wait_ms); };
  int wait_ms = first_wait_ms;
  while (decoded.count < wanted && !decoded.full()) {
    const auto key = decode_key(next, wait_ms);
    if (!key) break;
    decoded.push(key_record(*key));
    wait_ms = 0;
  }
  if (decoded.count == 0 && bytes.error() != 0) {
    SetLastError(bytes.error());
    return FALSE;
  }
  return TRUE;
}

void wait_for_bytes(int fd) {
  pollfd descriptor{fd, POLLIN, 0};
  while (poll(&descriptor, 1, -1) < 0 && errno == EINTR) {
  }
}

void report_count(LPDWORD count, size_t value) {
  if (count != nullptr) *count = static_cast<DWORD>(value);
}

}  // namespace

extern "C" {

BOOL PeekConsoleInputA(HANDLE console, PINPUT_RECORD records, DWORD length, LPDWORD count) {
  report_count(count, 0);
  const int fd = console_terminal(console);
  if (fd < 0) return FALSE;
  std::lock_guard lock(decoded.mutex);
  if (!decode_waiting(fd, length, 0)) return FALSE;
  const size_t copied = std::min<size_t>(length, decoded.count);
  for (size_t i = 0; i < copied; ++i) records[i] = decoded.at(i);
  report_count(count, copied);
  return TRUE;
}

BOOL ReadConsoleInputA(HANDLE console, PINPUT_RECORD records, DWORD length, LPDWORD count) {
  report_count(count, 0);
  if (length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int fd = console_terminal(console);
  if (fd < 0) return FALSE;
  for (;;) {
    {
      std::lock_guard lock(decoded.mutex);
      if (!decode_waiting(fd, length, 0)) return FALSE;
      if (decoded.count > 0) {
        const size_t taken = std::min<size_t>(length, decoded.count);
        for (size_t i = 0; i < taken; ++i) records[i] = decoded.pop();
        report_count(count, taken);
        return TRUE;
      }
    }
    // Waiting unlocked, so that a peek or a release elsewhere goes on.
    wait_for_bytes(fd);
  }
}

BOOL tlx_win32_console_input_acquire(HANDLE console) { return console_terminal(console) >= 0; }

void tlx_win32_console_input_release(HANDLE) {
  {
    std::lock_guard lock(decoded.mutex);
    decoded.first = 0;
    decoded.count = 0;
  }
  win32::console::leave_raw_mode();
}

}  // extern "C"
