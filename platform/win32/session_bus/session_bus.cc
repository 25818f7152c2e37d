// The session bus of g_win32_run_session_bus, run by the system's message
// bus daemon.
#include "gio_win32.h"

#ifndef G_OS_WIN32

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void WINAPI g_win32_run_session_bus(void *, void *, const char *, int) {
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    g_printerr("Failed to start bus: %s\n", g_strerror(errno));
    return;
  }
  if (child == 0) {
    // The bus lives exactly as long as the process that asked for it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
           static_cast<char *>(nullptr));
    g_printerr("Failed to start bus: %s\n", g_strerror(errno));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

#endif
