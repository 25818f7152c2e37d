// Log records to the parent, on the log channel: the pipe given with
// --pipe-err, else standard error when it is a pipe or a console, else
// nowhere (records are assembled and dropped).
#pragma once

#include <cstdint>
#include <string_view>

#include "error.h"
#include "records.h"
#include "text_format.h"

namespace ptp {

// Module paths written into records.
inline constexpr std::string_view kModuleMain = "tlx_time_relay";
inline constexpr std::string_view kModuleArgs = "tlx_time_relay::args";
inline constexpr std::string_view kModuleIo = "tlx_time_relay::io::imp";
inline constexpr std::string_view kModuleNet = "tlx_time_relay::net::imp";

// TRACE records are made only when this is set (-v).
void set_trace_enabled(bool enabled);
bool trace_enabled();

// Assembles one record and writes it whole to the log output; failures to
// write are dropped. Records from different threads never interleave.
void write_log_record(LogLevel level, std::string_view file, std::string_view module, uint32_t line,
                      std::string_view text);

// Opens the named pipe for writing and makes it the log output. Must come
// before the first record.
Status set_stderr_pipe(std::string_view path);

// An embedded zero byte makes a path unusable: Error with the position.
Status check_no_nul(std::string_view path, std::string_view message);

}  // namespace ptp

#define PTP_LOG(level, module, ...) \
  ::ptp::write_log_record(level, __FILE__, module, __LINE__, ::ptp::format_text(__VA_ARGS__))
#define PTP_ERROR(module, ...) PTP_LOG(::ptp::LogLevel::kError, module, __VA_ARGS__)
#define PTP_WARNING(module, ...) PTP_LOG(::ptp::LogLevel::kWarning, module, __VA_ARGS__)
#define PTP_INFO(module, ...) PTP_LOG(::ptp::LogLevel::kInfo, module, __VA_ARGS__)
#define PTP_DEBUG(module, ...) PTP_LOG(::ptp::LogLevel::kDebug, module, __VA_ARGS__)
// The test comes first, so that nothing is formatted without -v.
#define PTP_TRACE(module, ...)                                       \
  do {                                                               \
    if (::ptp::trace_enabled()) {                                    \
      PTP_LOG(::ptp::LogLevel::kTrace, module, __VA_ARGS__);          \
    }                                                                \
  } while (0)
