// The C runtime's spawn calls and the process's command line.
#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"
#include "processenv.h"
#include "shellapi.h"
#include "wide_text.h"

extern char **environ;

namespace {

// What the child's C runtime would see: the arguments joined with blanks,
// then split again.
std::vector<std::string> child_arguments(const WCHAR *const *argv) {
  std::u16string line;
  for (const WCHAR *const *argument = argv; *argument != nullptr; ++argument) {
    if (argument != argv) line += u' ';
    line += *argument;
  }
  std::vector<std::string> arguments;
  for (const std::u16string &argument : win32::split_command_line(line)) {
    arguments.push_back(win32::narrow_lossless(argument));
  }
  return arguments;
}

// A name with a slash in it names its own directory; any other non-empty
// name is tried in the current directory first and then along the search
// path.
bool has_directory_part(const std::string &file) { return file.find('/') != std::string::npos; }

// The PATH entries in order; an empty entry names nothing. No PATH, no
// entries.
std::vector<std::string> search_path_entries() {
  std::vector<std::string> entries;
  const char *path = std::getenv("PATH");
  if (path == nullptr) return entries;
  std::string_view rest = path;
  for (;;) {
    size_t end = rest.find(':');
    std::string_view entry = rest.substr(0, end);
    if (!entry.empty()) entries.emplace_back(entry);
    if (end == std::string_view::npos) return entries;
    rest.remove_prefix(end + 1);
  }
}

// The child's status as the wait calls give it.
int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The status of the child, or -1 with errno when it cannot be waited for.
int wait_for(pid_t pid, int *status) {
  int raw;
  while (waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  *status = exit_status(raw);
  return 0;
}

intptr_t spawn(int mode, const std::string &program, const WCHAR *const *argv) {
  if ((mode != _P_WAIT && mode != _P_NOWAIT) || argv == nullptr || argv[0] == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::vector<std::string> arguments = child_arguments(argv);
  std::vector<char *> pointers;
  for (std::string &argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  // The child starts with every signal at its default and none blocked,
  // whatever this process set for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid;
  int result = posix_spawn(&pid, program.c_str(), nullptr, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    // Windows reports a missing directory on the way as a missing file.
    errno = result == ENOTDIR || result == ENAMETOOLONG ? ENOENT : result;
    return -1;
  }
  if (mode == _P_NOWAIT) return pid;
  int status;
  return wait_for(pid, &status) < 0 ? -1 : status;
}

}  // namespace

extern "C" {

intptr_t _wspawnv(int mode, const WCHAR *path, const WCHAR *const *argv) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return spawn(mode, win32::narrow_lossless(path), argv);
}

intptr_t _wspawnvp(int mode, const WCHAR *file, const WCHAR *const *argv) {
  if (file == nullptr) {
    errno = EINVAL;
    return -1;
  }
  std::string name = win32::narrow_lossless(file);
  intptr_t result = spawn(mode, name, argv);
  if (result != -1 || errno != ENOENT || name.empty() || has_directory_part(name)) return result;
  for (const std::string &entry : search_path_entries()) {
    result = spawn(mode, entry.back() == '/' ? entry + name : entry + "/" + name, argv);
    if (result != -1 || errno != ENOENT) return result;
  }
  errno = ENOENT;
  return -1;
}

intptr_t _cwait(int *status, intptr_t process, int) {
  int child_status;
  if (wait_for(static_cast<pid_t>(process), &child_status) < 0) return -1;
  if (status != nullptr) *status = child_status;
  return process;
}

LPWSTR GetCommandLineW(void) {
  static const std::u16string line = [] {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::u16string joined;
    size_t start = 0;
    while (start < contents.size()) {
      size_t end = contents.find('\0', start);
      if (end == std::string::npos) end = contents.size();
      if (!joined.empty() || start > 0) joined += u' ';
      joined += win32::quote_argument(win32::widen_lossless(std::string_view(contents).substr(start, end - start)));
      start = end + 1;
    }
    return joined;
  }();
  return const_cast<LPWSTR>(line.c_str());
}

LPWSTR *CommandLineToArgvW(LPCWSTR command_line, int *count) {
  if (command_line == nullptr || count == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  std::vector<std::u16string> arguments = win32::split_shell_command_line(command_line);
  // One block: the pointer vector, then the strings.
  size_t pointers = (arguments.size() + 1) * sizeof(LPWSTR);
  size_t size = pointers;
  for (const std::u16string &argument : arguments) size += (argument.size() + 1) * sizeof(WCHAR);
  auto *block = static_cast<char *>(std::malloc(size));
  if (block == nullptr) return nullptr;
  auto *vector = reinterpret_cast<LPWSTR *>(block);
  auto *text = reinterpret_cast<WCHAR *>(block + pointers);
  for (size_t i = 0; i < arguments.size(); ++i) {
    vector[i] = text;
    std::memcpy(text, arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(WCHAR));
    text += arguments[i].size() + 1;
  }
  vector[arguments.size()] = nullptr;
  *count = static_cast<int>(arguments.size());
  return vector;
}

}  // extern "C"
