// The last error of each thread and the texts of system error codes.
#include <string.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "errhandlingapi.h"
#include "winbase.h"
#include "winerror.h"

namespace {

thread_local DWORD t_last_error = NO_ERROR;

// UTF-8 to UTF-16; the system texts are plain ASCII in the C locale, but a
// translated text may not be.
std::u16string widen(const char *text) {
  std::u16string out;
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  while (*bytes != 0) {
    char32_t code = *bytes;
    int extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
    if (extra > 0) code &= 0x3F >> extra;
    ++bytes;
    for (; extra > 0 && (*bytes & 0xC0) == 0x80; --extra, ++bytes) code = code << 6 | (*bytes & 0x3F);
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
  }
  return out;
}

}  // namespace

extern "C" {

DWORD GetLastError(void) { return t_last_error; }

void SetLastError(DWORD code) { t_last_error = code; }

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPWSTR buffer, DWORD size,
                     va_list *) {
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Windows has no text for a code it does not know, where the C library
  // would make one up ("Unknown error N").
  if (message_id > static_cast<DWORD>(INT32_MAX) || strerrorname_np(static_cast<int>(message_id)) == nullptr) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  char text[256];
  // The GNU form returns the text, which may or may not be in our buffer.
  const char *message = strerror_r(static_cast<int>(message_id), text, sizeof text);
  std::u16string wide = widen(message) + u"\r\n";
  WCHAR *target = buffer;
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    target = static_cast<WCHAR *>(std::malloc((wide.size() + 1) * sizeof(WCHAR)));
    if (target == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    *reinterpret_cast<WCHAR **>(buffer) = target;
  } else if (wide.size() + 1 > size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  wide.copy(target, wide.size());
  target[wide.size()] = 0;
  return static_cast<DWORD>(wide.size());
}

HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

}  // extern "C"
