// Standard handles, file kinds, opening named pipes, reading and writing,
// and console modes over terminals.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "kernel_object.h"
#include "processenv.h"
#include "wincon.h"
#include "winerror.h"

namespace {

using win32::KernelObject;
using win32::ObjectKind;

// A write to a closed pipe must come back as an error, as on Windows, not as
// a signal that ends the process before it can report anything.
void ignore_broken_pipe_signal() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

KernelObject *file_object(HANDLE handle) {
  KernelObject *object = win32::object_of(handle);
  if (object != nullptr && object->kind != ObjectKind::File) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

// The terminal settings a console had before SetConsoleMode first changed
// them, put back when the process exits.
struct SavedTerminal {
  int fd = -1;
  termios settings{};
};
constexpr int kMaxSavedTerminals = 3;
SavedTerminal g_saved_terminals[kMaxSavedTerminals];
std::mutex g_saved_terminals_mutex;

void restore_terminals() {
  for (const SavedTerminal &saved : g_saved_terminals) {
    if (saved.fd >= 0) tcsetattr(saved.fd, TCSANOW, &saved.settings);
  }
}

void remember_terminal(int fd, const termios &settings) {
  std::lock_guard lock(g_saved_terminals_mutex);
  for (SavedTerminal &saved : g_saved_terminals) {
    if (saved.fd == fd) return;
  }
  for (SavedTerminal &saved : g_saved_terminals) {
    if (saved.fd < 0) {
      if (&saved == &g_saved_terminals[0]) std::atexit(restore_terminals);
      saved.fd = fd;
      saved.settings = settings;
      return;
    }
  }
}

// Connects to a listening local stream socket: the pipe server's end. The
// server must run as this process's user, so no one else can pose as it.
int connect_local_socket(const char *path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::strcpy(address.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) < 0 || peer.uid != geteuid()) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

int open_existing(const char *path, DWORD access) {
  struct stat info{};
  if (stat(path, &info) == 0 && S_ISSOCK(info.st_mode)) return connect_local_socket(path);
  int mode = (access & GENERIC_READ) && (access & GENERIC_WRITE) ? O_RDWR
             : (access & GENERIC_WRITE)                           ? O_WRONLY
                                                                  : O_RDONLY;
  int fd;
  do {
    fd = open(path, mode | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Which of the standard descriptors the process was started with, looked at
// before main runs and before anything can have opened one of them.
bool g_started_with_standard[3] = {true, true, true};

[[gnu::constructor(101)]] void note_standard_descriptors() {
  for (int fd = 0; fd < 3; ++fd) g_started_with_standard[fd] = fcntl(fd, F_GETFD) >= 0;
}

template <class Call>
ssize_t retry_interrupted(Call call) {
  ssize_t result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// The outcome of a read or write as Windows gives it: the count, or FALSE
// with the last error.
BOOL report_transfer(ssize_t result, LPDWORD count) {
  if (count != nullptr) *count = result < 0 ? 0 : static_cast<DWORD>(result);
  if (result < 0) {
    SetLastError(errno);
    return FALSE;
  }
  return TRUE;
}

// The terminal settings behind a console handle; a handle that is not a
// console's is ERROR_INVALID_HANDLE to the console calls, as on Windows.
bool console_settings(int fd, termios &settings) {
  if (tcgetattr(fd, &settings) == 0) return true;
  SetLastError(errno == ENOTTY ? ERROR_INVALID_HANDLE : errno);
  return false;
}

}  // namespace

extern "C" {

HANDLE GetStdHandle(DWORD selector) {
  static KernelObject standard[] = {{ObjectKind::File, 0, false, false},
                                    {ObjectKind::File, 1, false, false},
                                    {ObjectKind::File, 2, false, false}};
  int fd;
  switch (selector) {
    case STD_INPUT_HANDLE: fd = 0; break;
    case STD_OUTPUT_HANDLE: fd = 1; break;
    case STD_ERROR_HANDLE: fd = 2; break;
    default: SetLastError(ERROR_INVALID_HANDLE); return INVALID_HANDLE_VALUE;
  }
  // A process started without one of its standard descriptors has no handle,
  // even once a socket or file it opens later takes that number.
  if (!g_started_with_standard[fd] || fcntl(fd, F_GETFD) < 0) return nullptr;
  return &standard[fd];
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD, HANDLE) {
  (void)share_mode;  // a descriptor is never locked against other openers here
  if (disposition != OPEN_EXISTING) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  int fd = open_existing(path, access);
  if (fd < 0) {
    SetLastError(errno);
    return INVALID_HANDLE_VALUE;
  }
  return win32::handle_for_descriptor(fd);
}

namespace {

bool is_pipe_or_socket(int fd) {
  struct stat info{};
  return fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

}  // namespace

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD read_count, LPOVERLAPPED) {
  KernelObject *file = file_object(handle);
  if (file == nullptr) return FALSE;
  const ssize_t got = retry_interrupted([&] { return read(file->fd, buffer, count); });
  // Windows never reports the end of a pipe as a read of nothing: a pipe
  // whose writer has gone fails with ERROR_BROKEN_PIPE. Files and devices
  // end with a read of nothing, as here.
  if (got == 0 && count > 0 && is_pipe_or_socket(file->fd)) {
    if (read_count != nullptr) *read_count = 0;
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  return report_transfer(got, read_count);
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED) {
  ignore_broken_pipe_signal();
  KernelObject *file = file_object(handle);
  if (file == nullptr) return FALSE;
  if (report_transfer(retry_interrupted([&] { return write(file->fd, buffer, count); }), written)) return TRUE;
  // Windows names a pipe whose reader has gone "being closed" to its writer.
  if (GetLastError() == EPIPE) SetLastError(ERROR_NO_DATA);
  return FALSE;
}

DWORD GetFileType(HANDLE handle) {
  KernelObject *file = file_object(handle);
  struct stat info{};
  if (file == nullptr || fstat(file->fd, &info) < 0) {
    if (file != nullptr) SetLastError(errno);
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(NO_ERROR);
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FILE_TYPE_PIPE;
  if (S_ISCHR(info.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || S_ISBLK(info.st_mode)) return FILE_TYPE_DISK;
  return FILE_TYPE_UNKNOWN;
}

BOOL GetConsoleMode(HANDLE handle, LPDWORD mode) {
  KernelObject *file = file_object(handle);
  termios settings{};
  if (file == nullptr) return FALSE;
  if (!console_settings(file->fd, settings)) return FALSE;
  // Only "raw" (0) and "as set up" are told apart here.
  bool raw = (settings.c_lflag & (ICANON | ECHO)) == 0;
  if (mode != nullptr) *mode = raw ? 0 : 0x7;
  return TRUE;
}

BOOL SetConsoleMode(HANDLE handle, DWORD mode) {
  KernelObject *file = file_object(handle);
  termios settings{};
  if (file == nullptr) return FALSE;
  if (!console_settings(file->fd, settings)) return FALSE;
  if (mode != 0) return TRUE;
  remember_terminal(file->fd, settings);
  // Input: bytes as typed, one at a time, nothing echoed, no signal keys.
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  // Output: no line-feed translation.
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (tcsetattr(file->fd, TCSANOW, &settings) < 0) {
    SetLastError(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL FlushConsoleInputBuffer(HANDLE handle) {
  KernelObject *file = file_object(handle);
  if (file == nullptr) return FALSE;
  if (tcflush(file->fd, TCIFLUSH) < 0) {
    SetLastError(errno == ENOTTY ? ERROR_INVALID_HANDLE : errno);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
