// Windows: a non-inheritable duplicate of the descriptor's handle becomes a
// new descriptor; the invalid-parameter handler is the thread's own; paths
// take "\" or "/" and may start with a drive, and search path entries are
// separated by ";" outside double quotes.
#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include <cstdint>

#include "spawn_private.h"

namespace spawn_relay {

namespace {

// The C runtime's limit on low-level descriptors.
constexpr int kCrtDescriptorLimit = 8192;

void empty_invalid_parameter_handler(const wchar_t *, const wchar_t *, const wchar_t *, unsigned int, uintptr_t) {}

}  // namespace

int reopen_noinherit(int fd, int mode) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  HANDLE copy = nullptr;
  if (handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return -1;
  }
  _close(fd);
  return _open_osfhandle(reinterpret_cast<intptr_t>(copy), mode | _O_NOINHERIT);
}

void push_empty_invalid_parameter_handler(InvalidParameterHandlerState *state) {
  state->previous = reinterpret_cast<void *>(_set_thread_local_invalid_parameter_handler(empty_invalid_parameter_handler));
}

void pop_invalid_parameter_handler(InvalidParameterHandlerState *state) {
  _set_thread_local_invalid_parameter_handler(reinterpret_cast<_invalid_parameter_handler>(state->previous));
}

int descriptor_limit() { return kCrtDescriptorLimit; }

bool has_directory_part(std::u16string_view name) {
  return name.find_first_of(u"\\/") != std::u16string_view::npos || (name.size() >= 2 && name[1] == u':');
}

// The quotes only group: "C:\Program Files;x" is one entry, without them.
std::vector<std::u16string> split_search_path(std::u16string_view value) {
  std::vector<std::u16string> entries;
  std::u16string entry;
  bool quoted = false;
  for (char16_t c : value) {
    if (c == u'"') {
      quoted = !quoted;
    } else if (c == u';' && !quoted) {
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  if (!entry.empty()) entries.push_back(entry);
  return entries;
}

std::u16string join_path(std::u16string_view directory, std::u16string_view name) {
  std::u16string path(directory);
  if (path.back() != u'\\' && path.back() != u'/') path += u'\\';
  return path += name;
}

}  // namespace spawn_relay
