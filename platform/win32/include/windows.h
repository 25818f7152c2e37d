// The umbrella header of the Windows calls implemented in platform/win32:
// it includes each facility header that exists.
#pragma once

#include "minwindef.h"

#if __has_include("winerror.h")
#include "winerror.h"
#endif
#if __has_include("handleapi.h")
#include "handleapi.h"
#endif
#if __has_include("synchapi.h")
#include "synchapi.h"
#endif
#if __has_include("processenv.h")
#include "processenv.h"
#endif
#if __has_include("fileapi.h")
#include "fileapi.h"
#endif
#if __has_include("consoleapi.h")
#include "consoleapi.h"
#endif
#if __has_include("namedpipeapi.h")
#include "namedpipeapi.h"
#endif
#if __has_include("processthreadsapi.h")
#include "processthreadsapi.h"
#endif
#if __has_include("errhandlingapi.h")
#include "errhandlingapi.h"
#endif
#if __has_include("profileapi.h")
#include "profileapi.h"
#endif
#if __has_include("timeapi.h")
#include "timeapi.h"
#endif
#if __has_include("libloaderapi.h")
#include "libloaderapi.h"
#endif
#if __has_include("winuser.h")
#include "winuser.h"
#endif
#if __has_include("wincon.h")
#include "wincon.h"
#endif
#if __has_include("heapapi.h")
#include "heapapi.h"
#endif
#if __has_include("winbase.h")
#include "winbase.h"
#endif
