// The process heap.
#pragma once

#include "minwindef.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares allocation and release calls that both name their heap by handle.
HANDLE GetProcessHeap(void);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);

#ifdef __cplusplus
}
#endif
