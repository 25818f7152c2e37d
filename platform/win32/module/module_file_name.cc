/*
 * Gives the running executable's path as UTF-16, read from /proc/self/exe; a non-null module
 * yields 0.
 */
#include "libloaderapi.h"

#include <glib.h>

extern "C" DWORD GetModuleFileNameW(HMODULE module, LPWSTR filename, DWORD size) {
  if (module != nullptr || size == 0) return 0;
  gchar *path = g_file_read_link("/proc/self/exe", nullptr);
  if (path == nullptr) return 0;
  glong length = 0;
  gunichar2 *wide = g_utf8_to_utf16(path, -1, nullptr, &length, nullptr);
  g_free(path);
  if (wide == nullptr) return 0;
  // One unit is kept for the terminator: a 10-unit path with size 10 copies 9 and returns 10.
  DWORD copied = static_cast<DWORD>(length) < size ? static_cast<DWORD>(length) : size - 1;
  for (DWORD i = 0; i < copied; ++i) filename[i] = static_cast<WCHAR>(wide[i]);
  filename[copied] = 0;
  g_free(wide);
  return static_cast<DWORD>(length) < size ? copied : size;
}
