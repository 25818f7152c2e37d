// System error codes. On this platform a system error code is the errno value
// of the call that failed; the names Windows callers test for carry the errno
// value of the same meaning. ERROR_BUFFER_OVERFLOW keeps its Windows value: it
// is only ever a return value of GetAdaptersAddresses, never a last error.
#pragma once

#include <errno.h>

#include "minwindef.h"

#define ERROR_SUCCESS 0
#define NO_ERROR 0
#define ERROR_FILE_NOT_FOUND ENOENT
#define ERROR_ACCESS_DENIED EACCES
#define ERROR_INVALID_HANDLE EBADF
#define ERROR_NOT_ENOUGH_MEMORY ENOMEM
#define ERROR_INVALID_PARAMETER EINVAL
#define ERROR_BROKEN_PIPE EPIPE
#define ERROR_NOT_SUPPORTED ENOTSUP
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_NO_DATA ENODATA
#define ERROR_MR_MID_NOT_FOUND ENOMSG
#define ERROR_ENVVAR_NOT_FOUND ENOKEY
