// The process's environment variables, in the wide form.
#include <cstdlib>
#include <cstring>
#include <string>

#include "errhandlingapi.h"
#include "processenv.h"
#include "wide_text.h"
#include "winerror.h"

extern "C" {

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char *value = std::getenv(win32::narrow_lossless(name).c_str());
  if (value == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::u16string wide = win32::widen_lossless(value);
  if (wide.empty()) {
    // An empty value is an empty string in the buffer, and length 0.
    if (buffer != nullptr && size > 0) buffer[0] = 0;
    SetLastError(ERROR_SUCCESS);
    return 0;
  }
  // Too small a buffer is left alone and the size it needs is returned.
  if (buffer == nullptr || size <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(wide.size());
}

}  // extern "C"
