// The C runtime's spawn calls and the process's command line.
#include <errno.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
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

bool is_executable_file(const std::string &path) {
  struct stat info{};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program's path: a name with a slash as it is, else the first match in
// the PATH entries (an empty entry names nothing). errno is ENOENT when
// nothing matches.
std::string search_path(const std::string &file) {
  if (file.find('/') != std::string::npos) return file;
  const char *path = std::getenv("PATH");
  std::string entries = path != nullptr ? path : "/bin:/usr/bin";
  size_t start = 0;
  for (;;) {
    size_t end = entries.find(':', start);
    std::string entry = entries.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!entry.empty()) {
      std::string candidate = entry + "/" + file;
      if (is_executable_file(candidate)) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  errno = ENOENT;
  return {};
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
    errno = result;
    return -1;
  }
  if (mode == _P_NOWAIT) return pid;
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
  std::string program = search_path(win32::narrow_lossless(file));
  if (program.empty()) return -1;
  return spawn(mode, program, argv);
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
  std::vector<std::u16string> arguments = win32::split_command_line(command_line);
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
