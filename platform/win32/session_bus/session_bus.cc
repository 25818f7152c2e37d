// The session bus of g_win32_run_session_bus, run by the system's message
// bus daemon. A stop request (SIGTERM, SIGINT, SIGHUP) ends the bus and the
// call returns; should the caller die anyway, the bus is told to end too.
#include "gio_win32.h"

#ifndef G_OS_WIN32

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

volatile sig_atomic_t bus_pid = 0;

// A request to stop is passed on to the bus, which is then waited for.
void stop_bus(int) {
  if (bus_pid > 0) kill(bus_pid, SIGTERM);
}

}  // namespace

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
  bus_pid = child;
  struct sigaction action = {};
  action.sa_handler = stop_bus;
  sigemptyset(&action.sa_mask);
  struct sigaction previous[3];
  const int signals[3] = {SIGTERM, SIGINT, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &action, &previous[i]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &previous[i], nullptr);
  bus_pid = 0;
}

#endif
