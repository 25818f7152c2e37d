// The basic Windows types, for the POSIX implementations in platform/win32.
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

// Gives Windows type names fixed meanings on POSIX, so that code written for Windows keeps its
// integer widths. DWORD, LONG and ULONG are 32 bits even where the system's long has 64, and WCHAR
// is a 16-bit unit whatever the size of wchar_t.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t ULONG64;
typedef unsigned int UINT;
typedef void *HANDLE;
typedef void *LPVOID;
typedef void *PVOID;
typedef const void *LPCVOID;
typedef char CHAR;
typedef char16_t WCHAR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef DWORD *LPDWORD;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef size_t SIZE_T;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define WINAPI

// All bits set, not null, so a null test does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

typedef unsigned long long UINT_PTR;
typedef char *PCHAR;
typedef WCHAR *PWCHAR;
typedef ULONG *PULONG;
typedef BYTE *PBYTE;
typedef BYTE *PUCHAR;
typedef LONG NTSTATUS;
typedef void *HLOCAL;
typedef void *HMODULE;

typedef union _LARGE_INTEGER {
  LONGLONG QuadPart;
} LARGE_INTEGER;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// No body is given here: code seeing only this header can pass a pointer, but not create an
// object.
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;
