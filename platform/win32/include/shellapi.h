// Splitting a command line into arguments by the C runtime's rules:
// arguments are separated by blanks and tabs; a double quote starts or ends
// a quoted part (where blanks are kept) and is dropped; 2n backslashes before
// a double quote become n and the quote keeps its meaning, 2n + 1 become n
// and a literal quote; other backslashes are literal; "" inside a quoted part
// is one literal quote. The first argument, the program, ends at the first
// blank outside quotes and knows no escapes.
#pragma once

#include "minwindef.h"

#ifdef __cplusplus
extern "C" {
#endif

// A vector of the arguments, one allocation to be freed with LocalFree.
LPWSTR *CommandLineToArgvW(LPCWSTR command_line, int *count);

#ifdef __cplusplus
}
#endif
