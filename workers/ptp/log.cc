#include "log.h"

#include <atomic>
#include <mutex>
#include <string>

#include <windows.h>

namespace ptp {

namespace {

std::atomic<bool> g_trace_enabled{false};

// The log output: settled once, at the first record.
struct LogOutput {
  std::mutex mutex;        // one record is written whole before the next
  HANDLE pipe = nullptr;   // from --pipe-err
  HANDLE handle = nullptr; // the output in use; nullptr for none
  bool settled = false;
};

LogOutput &log_output() {
  static LogOutput output;
  return output;
}

HANDLE choose_log_handle(HANDLE pipe) {
  if (pipe != nullptr) return pipe;
  HANDLE standard_error = GetStdHandle(STD_ERROR_HANDLE);
  if (standard_error == nullptr || standard_error == INVALID_HANDLE_VALUE) return nullptr;
  switch (GetFileType(standard_error)) {
    case FILE_TYPE_PIPE:
      return standard_error;
    case FILE_TYPE_CHAR:
      // A console, once its output processing is off; a character device
      // that is no console (the null device) is no output.
      return SetConsoleMode(standard_error, 0) ? standard_error : nullptr;
    default:
      return nullptr;
  }
}

void write_whole(HANDLE handle, const uint8_t *bytes, size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr) || written == 0) return;
    bytes += written;
    count -= written;
  }
}

}  // namespace

void set_trace_enabled(bool enabled) { g_trace_enabled = enabled; }

bool trace_enabled() { return g_trace_enabled; }

void write_log_record(LogLevel level, std::string_view file, std::string_view module, uint32_t line,
                      std::string_view text) {
  std::array<uint8_t, kMaxLogRecordSize> buffer;
  size_t length = assemble_log_record(buffer, level, file, module, line, text);
  LogOutput &output = log_output();
  std::lock_guard lock(output.mutex);
  if (!output.settled) {
    output.handle = choose_log_handle(output.pipe);
    output.settled = true;
  }
  if (output.handle == nullptr || length == 0) return;
  write_whole(output.handle, buffer.data(), length);
}

Status check_no_nul(std::string_view path, std::string_view message) {
  size_t position = path.find('\0');
  if (position == std::string_view::npos) return success();
  return Error(std::string(message),
               Error(format_text("nul byte found in provided data at position: {}", position)));
}

Status set_stderr_pipe(std::string_view path) {
  Status valid = check_no_nul(path, "Invalid named pipe path for stderr");
  if (!valid.ok()) return valid;
  std::string name(path);
  // Whoever serves the pipe may identify the relay, never act as it.
  HANDLE pipe = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    return Error(format_text("Failed to open named pipe for stderr: {}", name), Error::last_system_error());
  }
  LogOutput &output = log_output();
  std::lock_guard lock(output.mutex);
  output.pipe = pipe;
  return success();
}

}  // namespace ptp
