// POSIX: inheritance is the close-on-exec flag, a descriptor that is not
// open is an ordinary error, not a fault of the runtime, and paths use "/"
// with ":" between search path entries.
#include <fcntl.h>
#include <unistd.h>

#include <climits>

#include "spawn_private.h"

namespace spawn_relay {

int reopen_noinherit(int fd, int) {
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) return -1;
  return fd;
}

void push_empty_invalid_parameter_handler(InvalidParameterHandlerState *) {}

void pop_invalid_parameter_handler(InvalidParameterHandlerState *) {}

int descriptor_limit() {
  long limit = sysconf(_SC_OPEN_MAX);
  return limit > 0 && limit < INT_MAX ? static_cast<int>(limit) : INT_MAX;
}

bool has_directory_part(std::u16string_view name) { return name.find(u'/') != std::u16string_view::npos; }

std::vector<std::u16string> split_search_path(std::u16string_view value) {
  std::vector<std::u16string> entries;
  for (;;) {
    size_t end = value.find(u':');
    std::u16string_view entry = value.substr(0, end);
    if (!entry.empty()) entries.emplace_back(entry);
    if (end == std::u16string_view::npos) return entries;
    value.remove_prefix(end + 1);
  }
}

std::u16string join_path(std::u16string_view directory, std::u16string_view name) {
  std::u16string path(directory);
  if (path.back() != u'/') path += u'/';
  return path += name;
}

}  // namespace spawn_relay
