// System message texts, local memory, thread priorities.
#pragma once

#include <stdarg.h>

#include "minwindef.h"

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u

// CreateFileA flags for a named pipe client: the server may learn who the
// client is but not act as it. Here they are accepted as they are; the check
// that a pipe's server runs as the same user stands in for them (fileapi.h).
#define SECURITY_IDENTIFICATION 0x00010000u
#define SECURITY_SQOS_PRESENT 0x00100000u

#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15

#ifdef __cplusplus
extern "C" {
#endif

// FROM_SYSTEM only: the text of a system error code, ending in "\r\n" as
// Windows' texts do. With ALLOCATE_BUFFER, buffer is a LPWSTR* that receives
// a LocalAlloc'ed string. Returns the length in characters, 0 on failure; a
// code the system has no text for is ERROR_MR_MID_NOT_FOUND.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id,
                     LPWSTR buffer, DWORD size, va_list *arguments);
HLOCAL LocalFree(HLOCAL memory);

#ifdef __cplusplus
}
#endif
