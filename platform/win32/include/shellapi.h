// Splitting a command line into arguments as CommandLineToArgvW does:
// arguments are separated by blanks and tabs; a double quote starts a quoted
// part (where blanks are kept) and is dropped; 2n backslashes before a double
// quote become n and the quote keeps its meaning, 2n + 1 become n and a
// literal quote; other backslashes are literal. Inside a run of quotes the
// third is a literal quote, and a run that ends on its second quote (as ""
// inside a quoted part does) leaves the quoted part. The first argument, the
// program, knows no escapes: when it starts with a quote it ends at the next
// quote, else at the first blank.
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
