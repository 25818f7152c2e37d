// The loader client: loads each module the parent names and sends back what
// it registered.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <tlx/loader.h>
#include <tlx/plugin.h>

#include <cerrno>
#include <climits>

#include "loader/loader_protocol.h"
#include "registry/plugin_record.h"

namespace {

using tlx::loader::Frame;
using tlx::loader::FrameType;
using tlx::loader::ReadStatus;

// The descriptor a channel argument names, or -1 unless it is all digits,
// above the standard descriptors, open, and a stream socket.
int open_channel(const gchar *channel) {
  if (channel == nullptr || channel[0] == '\0') {
    return -1;
  }
  // Rules out text that g_ascii_strtoull would let through: it reads "3x" as 3 and accepts a
  // leading sign or blanks.
  for (const gchar *p = channel; *p != '\0'; ++p) {
    if (!g_ascii_isdigit(*p)) {
      return -1;
    }
  }
  // g_ascii_strtoull reports overflow through errno, so a value left by an earlier call has to be
  // cleared first.
  errno = 0;
  guint64 number = g_ascii_strtoull(channel, nullptr, 10);
  // The upper bound keeps the cast below from changing the number: "3" passes, while "4294967299",
  // which would wrap to 3 in a 32-bit int, does not.
  if (errno != 0 || number > INT_MAX || number <= 2) {
    return -1;
  }
  int fd = static_cast<int>(number);
  struct stat info {};
  int type = 0;
  socklen_t type_size = sizeof type;
  if (fcntl(fd, F_GETFD) < 0 || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode) ||
      getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_STREAM) {
    return -1;
  }
  // Modules may start programs of their own; they must not inherit the channel.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

// Sends the version most significant byte first, so version 1 travels as 00 00 00 01. The view is
// given its size because a C string would end at the first zero byte.
gboolean send_hello(int fd) {
  guint8 version[4];
  version[0] = static_cast<guint8>(tlx::loader::kProtocolVersion >> 24);
  version[1] = static_cast<guint8>(tlx::loader::kProtocolVersion >> 16);
  version[2] = static_cast<guint8>(tlx::loader::kProtocolVersion >> 8);
  version[3] = static_cast<guint8>(tlx::loader::kProtocolVersion);
  return tlx::loader::write_frame(fd, FrameType::kHello, 0,
                                  std::string_view(reinterpret_cast<const char *>(version), sizeof version),
                                  nullptr);
}

// Loads one module and sends its record, or the reason it failed.
gboolean answer_load(int fd, const Frame &request) {
  // If this can't be sent, the module is not loaded at all. FALSE from this method means that a
  // reply could not be written; a module that fails to load but is reported still gives TRUE, and
  // the worker goes on to the next request.
  if (!tlx::loader::write_frame(fd, FrameType::kStarting, request.sequence, {}, nullptr)) {
    return FALSE;
  }
  g_autoptr(GError) error = nullptr;
  g_autoptr(TlxPlugin) plugin = tlx_plugin_load_file(request.payload.c_str(), &error);
  if (plugin == nullptr) {
    FrameType type = g_error_matches(error, TLX_PLUGIN_ERROR, TLX_PLUGIN_ERROR_NAME_TAKEN) ? FrameType::kNameTaken
                                                                                           : FrameType::kFailed;
    return tlx::loader::write_frame(fd, type, request.sequence, error->message, nullptr);
  }
  // The view made from the record borrows its bytes, so the record has to live until the frame is
  // written.
  g_autoptr(GVariant) record = g_variant_ref_sink(_tlx_plugin_record_build(plugin));
  std::string_view bytes(static_cast<const char *>(g_variant_get_data(record)), g_variant_get_size(record));
  // write_frame would refuse such a payload and so end the worker; a FAILED reply keeps it running
  // for the next module.
  if (bytes.size() > tlx::loader::kMaxPayload) {
    return tlx::loader::write_frame(fd, FrameType::kFailed, request.sequence,
                                    "the plug-in's description is too large", nullptr);
  }
  return tlx::loader::write_frame(fd, FrameType::kDetails, request.sequence, bytes, nullptr);
}

}  // namespace

gboolean _tlx_plugin_loader_client_run(const gchar *channel) {
  int fd = open_channel(channel);
  if (fd < 0 || !send_hello(fd)) {
    return FALSE;
  }
  for (;;) {
    Frame request;
    // Waits without a limit, since the parent may leave any amount of time between two requests.
    ReadStatus status = tlx::loader::read_frame(fd, -1, &request, nullptr);
    if (status == ReadStatus::kEnd) {
      return TRUE;
    }
    if (status != ReadStatus::kFrame) {
      return FALSE;
    }
    if (request.type == FrameType::kExit) {
      return TRUE;
    }
    // A NUL inside the name would cut it short at c_str(): "/p/a", NUL, "b" would load "/p/a"
    // instead.
    if (request.type != FrameType::kLoad || request.payload.empty() ||
        request.payload.find('\0') != std::string::npos || !answer_load(fd, request)) {
      return FALSE;
    }
  }
}
