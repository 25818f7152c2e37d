// exec-relay and exec-relay-console: started by the spawn code of a parent
// process with a fixed argument list, they set up a child's standard
// handles, inherited descriptors and working directory in their own
// process, start the child, report the outcome on a pipe and wait for one
// byte from the parent before they exit.
//
// Arguments (position 0 is the relay itself):
//    1  report descriptor, decimal; a trailing "#" means the child's
//       arguments start at 12 instead of 11
//    2  sync descriptor
//  3-5  standard input, output, error: "-" keeps it, "z" is the null
//       device, otherwise a descriptor
//    6  working directory, or exactly "-" for none
//    7  "y": close every other descriptor
//    8  "y": search a program name without a directory part on the search
//       path (PATH) only, never in the current directory
//    9  "w": wait for the child to end
//   10  descriptor map "source:target,..." or "-"
//   11  the program
//  11/12 onward  the child's arguments, its argument 0 first
//
// The report is two 64-bit little-endian words: a code (0 started, 1
// directory, 2 spawn, 3 no such program, 4 descriptor) and the spawn result
// (the child's exit status in wait mode, its process in no-wait mode) or the
// C runtime's errno.
#include <errno.h>
#include <glib.h>
#include <stdio.h>
#include <stdlib.h>

#include <windows.h>
#include <direct.h>
#include <io.h>
#include <process.h>
#include <shellapi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay_arguments.h"
#include "search_path.h"
#include "spawn_private.h"

namespace {

using spawn_relay::parse_descriptor;
using spawn_relay::parse_map;
using spawn_relay::parse_stream;
using spawn_relay::StreamSetting;

enum class ExitStatus {
  kSuccess = 0,
  kFailure = 1,            // after a failure record
  kInvalidInvocation = 1,  // nothing started, nothing written
};

enum class ReportCode : int64_t {
  kStarted = 0,
  kDirectoryFailed = 1,
  kSpawnFailed = 2,
  kNoSuchProgram = 3,
  kDescriptorFailed = 4,
};

constexpr int kMinArguments = 11;
constexpr int kProgramPosition = 11;
constexpr int kLastClosedDescriptor = 999;

// The parsed argument list; the vectors are freed when it goes (a failure
// report ends the process at once and leaves that to the system).
struct Invocation {
  LPWSTR *wide = nullptr;   // the arguments as the command line gives them
  int count = 0;
  gchar **utf8 = nullptr;   // positions 0 to 10 in UTF-8, closed by NULL
  int report_fd = -1;
  int sync_fd = -1;
  int child_start = kProgramPosition;  // 11, or 12 with "#"
  StreamSetting streams[3];
  bool has_directory = false;
  bool close_others = false;
  bool search_path = false;
  bool wait = false;
  GHashTable *map = nullptr;  // target descriptor -> source descriptor

  Invocation() = default;
  Invocation(const Invocation &) = delete;
  Invocation &operator=(const Invocation &) = delete;
  ~Invocation() {
    if (wide != nullptr) LocalFree(wide);
    g_strfreev(utf8);
    if (map != nullptr) g_hash_table_unref(map);
  }
};

// --- the argument protocol -------------------------------------------------

// Reads the command line. False for an invalid invocation: too few
// arguments, a position that is not text, or a malformed number or map.
bool read_invocation(Invocation &invocation) {
  invocation.wide = CommandLineToArgvW(GetCommandLineW(), &invocation.count);
  if (invocation.wide == nullptr || invocation.count < kMinArguments) return false;
  invocation.utf8 = g_new0(gchar *, kMinArguments + 1);
  for (int i = 0; i < kMinArguments; ++i) {
    invocation.utf8[i] = g_utf16_to_utf8(reinterpret_cast<const gunichar2 *>(invocation.wide[i]), -1, nullptr,
                                         nullptr, nullptr);
    if (invocation.utf8[i] == nullptr) return false;
  }
  gchar **a = invocation.utf8;
  std::string_view report = a[1];
  if (!report.empty() && report.back() == '#') {
    invocation.child_start = kProgramPosition + 1;
    report.remove_suffix(1);
  }
  std::optional<int> report_fd = parse_descriptor(report);
  std::optional<int> sync_fd = parse_descriptor(a[2]);
  if (!report_fd || !sync_fd || invocation.count <= invocation.child_start) return false;
  invocation.report_fd = *report_fd;
  invocation.sync_fd = *sync_fd;
  for (int stream = 0; stream < 3; ++stream) {
    std::optional<StreamSetting> setting = parse_stream(a[3 + stream]);
    if (!setting) return false;
    invocation.streams[stream] = *setting;
  }
  invocation.has_directory = std::string_view(a[6]) != "-";
  invocation.close_others = a[7][0] == 'y';
  invocation.search_path = a[8][0] == 'y';
  invocation.wait = a[9][0] == 'w';
  invocation.map = g_hash_table_new(g_direct_hash, g_direct_equal);
  return parse_map(a[10], invocation.map);
}

// --- reporting -------------------------------------------------------------

void put_le64(unsigned char *out, int64_t value) {
  auto bits = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

void write_report(int fd, ReportCode code, int64_t value) {
  unsigned char words[16];
  put_le64(words, static_cast<int64_t>(code));
  put_le64(words + 8, value);
  // The parent reads the words or end of file; nothing else can be done
  // about a write that fails here.
  (void)!_write(fd, words, 8);
  (void)!_write(fd, words + 8, 8);
}

[[noreturn]] void report_failure_and_exit(int report_fd, ReportCode code) {
  int error = errno;
  write_report(report_fd, code, error);
  _exit(static_cast<int>(ExitStatus::kFailure));
}

void checked_dup2(int source, int target, int report_fd) {
  if (source == target) return;
  if (_dup2(source, target) != 0) report_failure_and_exit(report_fd, ReportCode::kDescriptorFailed);
}

// --- setting up the child's descriptors ---------------------------------------

void set_up_stream(const StreamSetting &setting, int target, int report_fd) {
  if (setting.kind == StreamSetting::kKeep) return;
  if (setting.kind == StreamSetting::kDescriptor) {
    checked_dup2(setting.fd, target, report_fd);
    return;
  }
  int null_device = _open("NUL:", target == 0 ? _O_RDONLY : _O_WRONLY);
  if (null_device < 0) report_failure_and_exit(report_fd, ReportCode::kDescriptorFailed);
  checked_dup2(null_device, target, report_fd);
  if (null_device != target) _close(null_device);
}

// A non-inheritable copy of standard error, so that the relay's own later
// output still reaches it; -1 when the runtime's stderr is elsewhere or the
// relay was started without one.
int keep_standard_error(int report_fd) {
  if (_fileno(stderr) != 2 || _get_osfhandle(2) == -1) return -1;
  int copy = _dup(2);
  if (copy >= 0) copy = spawn_relay::reopen_noinherit(copy, _O_WRONLY);
  if (copy < 0) report_failure_and_exit(report_fd, ReportCode::kDescriptorFailed);
  return copy;
}

void change_directory(const Invocation &invocation) {
  if (!invocation.has_directory) return;
  if (_wchdir(invocation.wide[6]) < 0) report_failure_and_exit(invocation.report_fd, ReportCode::kDirectoryFailed);
}

int highest_descriptor(const Invocation &invocation, int stderr_copy) {
  int highest = MAX(2, MAX(invocation.report_fd, MAX(invocation.sync_fd, stderr_copy)));
  GHashTableIter iter;
  gpointer target, source;
  g_hash_table_iter_init(&iter, invocation.map);
  while (g_hash_table_iter_next(&iter, &target, &source)) {
    highest = MAX(highest, MAX(GPOINTER_TO_INT(target), GPOINTER_TO_INT(source)));
  }
  return highest;
}

// Copies fd to target and closes fd, so that the old number does not reach
// the child.
int move_descriptor(int fd, int target, int report_fd) {
  checked_dup2(fd, target, report_fd);
  _close(fd);
  return target;
}

// Moves every map source out of the way first, so that a map can exchange
// descriptors (3 onto 4 together with 4 onto 3), then copies each onto its
// target and closes the temporary copies.
void apply_map(GHashTable *map, int first_free, int report_fd) {
  GHashTableIter iter;
  gpointer target, source;
  int next = first_free;
  g_hash_table_iter_init(&iter, map);
  while (g_hash_table_iter_next(&iter, &target, &source)) {
    checked_dup2(GPOINTER_TO_INT(source), next, report_fd);
    g_hash_table_iter_replace(&iter, GINT_TO_POINTER(next));
    ++next;
  }
  g_hash_table_iter_init(&iter, map);
  while (g_hash_table_iter_next(&iter, &target, &source)) {
    checked_dup2(GPOINTER_TO_INT(source), GPOINTER_TO_INT(target), report_fd);
  }
  for (int fd = first_free; fd < next; ++fd) _close(fd);
}

void close_other_descriptors(GHashTable *keep) {
  spawn_relay::InvalidParameterHandlerState state;
  spawn_relay::push_empty_invalid_parameter_handler(&state);
  int last = MIN(kLastClosedDescriptor, spawn_relay::descriptor_limit() - 1);
  for (int fd = 3; fd <= last; ++fd) {
    if (!g_hash_table_contains(keep, GINT_TO_POINTER(fd)) && _get_osfhandle(fd) != -1) _close(fd);
  }
  spawn_relay::pop_invalid_parameter_handler(&state);
}

// --- starting the child ------------------------------------------------------

// One argument quoted for the child's command-line parser: in double quotes
// when it holds a blank or a tab or is empty (so that it is not lost);
// n backslashes before a double quote become 2n + 1; when quoted, the
// backslashes that end it are doubled.
std::u16string quote_argument(const WCHAR *argument) {
  std::u16string_view text(reinterpret_cast<const char16_t *>(argument));
  bool quote = text.empty() || text.find_first_of(u" \t") != std::u16string_view::npos;
  std::u16string out;
  out.reserve(text.size() * 2 + 3);
  if (quote) out += u'"';
  size_t backslashes = 0;
  for (char16_t c : text) {
    if (c == u'"') {
      out.append(backslashes + 1, u'\\');
    }
    backslashes = c == u'\\' ? backslashes + 1 : 0;
    out += c;
  }
  if (quote) {
    out.append(backslashes, u'\\');
    out += u'"';
  }
  return out;
}

// The child's argument vector; storage keeps the quoted texts alive.
std::vector<const WCHAR *> quote_wide_argv(int count, LPWSTR *arguments, std::vector<std::u16string> &storage) {
  storage.clear();
  for (int i = 0; i < count; ++i) storage.push_back(quote_argument(arguments[i]));
  std::vector<const WCHAR *> vector;
  for (const std::u16string &argument : storage) vector.push_back(reinterpret_cast<const WCHAR *>(argument.c_str()));
  vector.push_back(nullptr);
  return vector;
}

// The PATH variable's value; empty when it is not set.
std::u16string search_path_value() {
  const auto *name = reinterpret_cast<const WCHAR *>(u"PATH");
  std::u16string value;
  // The first call gives the size the value needs; it may grow in between.
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  while (size > value.size()) {
    value.resize(size);
    size = GetEnvironmentVariableW(name, reinterpret_cast<WCHAR *>(value.data()), static_cast<DWORD>(value.size()));
  }
  value.resize(size);
  return value;
}

// The child started without waiting; -1 with errno when it did not start.
intptr_t start_program(const WCHAR *program, const WCHAR *const *argv) {
  return _wspawnv(_P_NOWAIT, program, argv);
}

// A bare name is started from the first PATH entry that has it and never
// from the current directory, which is already the child's working
// directory and may hold anything. The search goes on only past entries
// that do not have the program (ENOENT).
intptr_t start_from_search_path(std::u16string_view name, const WCHAR *const *argv) {
  std::vector<std::u16string> entries = spawn_relay::platform_paths::split_search_path(search_path_value());
  errno = ENOENT;  // also when there are no entries
  for (const std::u16string &entry : entries) {
    std::u16string path = spawn_relay::platform_paths::join_path(entry, name);
    intptr_t child = start_program(reinterpret_cast<const WCHAR *>(path.c_str()), argv);
    if (child != -1 || errno != ENOENT) return child;
  }
  return -1;
}

// What starting the child gave: errno when it failed, else the child's
// process (no-wait mode) or exit status (wait mode).
struct SpawnOutcome {
  bool failed = false;
  int64_t value = 0;
};

// The child is always started without waiting and, in wait mode, waited for
// afterwards: that way a child's exit status of -1 can never pass for a
// failed start, nor send the search on to start another program.
SpawnOutcome spawn_child(const Invocation &invocation) {
  std::vector<std::u16string> storage;
  std::vector<const WCHAR *> argv =
      quote_wide_argv(invocation.count - invocation.child_start, invocation.wide + invocation.child_start, storage);
  const WCHAR *program = invocation.wide[kProgramPosition];
  std::u16string_view name(reinterpret_cast<const char16_t *>(program));
  bool search = invocation.search_path && !name.empty() && !spawn_relay::platform_paths::has_directory_part(name);
  intptr_t child = search ? start_from_search_path(name, argv.data()) : start_program(program, argv.data());
  if (child == -1) return {true, errno};
  if (!invocation.wait) return {false, static_cast<int64_t>(child)};
  int status = 0;
  if (_cwait(&status, child, _WAIT_CHILD) == -1) return {true, errno};
  return {false, status};
}

ExitStatus run() {
  Invocation invocation;
  if (!read_invocation(invocation)) return ExitStatus::kInvalidInvocation;
  int report_fd = invocation.report_fd;
  set_up_stream(invocation.streams[0], 0, report_fd);
  set_up_stream(invocation.streams[1], 1, report_fd);
  int stderr_copy = keep_standard_error(report_fd);
  set_up_stream(invocation.streams[2], 2, report_fd);
  change_directory(invocation);

  int highest = highest_descriptor(invocation, stderr_copy);
  report_fd = move_descriptor(report_fd, highest + 1, report_fd);
  int sync_fd = move_descriptor(invocation.sync_fd, highest + 2, report_fd);
  if (stderr_copy >= 0) stderr_copy = move_descriptor(stderr_copy, highest + 3, report_fd);
  apply_map(invocation.map, highest + (stderr_copy >= 0 ? 4 : 3), report_fd);

  g_hash_table_add(invocation.map, GINT_TO_POINTER(report_fd));
  g_hash_table_add(invocation.map, GINT_TO_POINTER(sync_fd));
  if (stderr_copy >= 0) g_hash_table_add(invocation.map, GINT_TO_POINTER(stderr_copy));
  if (invocation.close_others) close_other_descriptors(invocation.map);

  int reopened = spawn_relay::reopen_noinherit(report_fd, _O_WRONLY);
  if (reopened < 0) report_failure_and_exit(report_fd, ReportCode::kDescriptorFailed);
  report_fd = reopened;
  sync_fd = spawn_relay::reopen_noinherit(sync_fd, _O_RDONLY);
  if (sync_fd < 0) report_failure_and_exit(report_fd, ReportCode::kDescriptorFailed);
  // Moving the copy of standard error made it inheritable again.
  if (stderr_copy >= 0) {
    stderr_copy = spawn_relay::reopen_noinherit(stderr_copy, _O_WRONLY);
    if (stderr_copy < 0) report_failure_and_exit(report_fd, ReportCode::kDescriptorFailed);
  }

  SpawnOutcome outcome = spawn_child(invocation);
  if (stderr_copy >= 0) _dup2(stderr_copy, 2);
  if (outcome.failed) {
    errno = static_cast<int>(outcome.value);
    report_failure_and_exit(report_fd, errno == ENOENT ? ReportCode::kNoSuchProgram : ReportCode::kSpawnFailed);
  }
  write_report(report_fd, ReportCode::kStarted, outcome.value);
  // The parent answers once it holds the child; end of file does as well.
  char sync_byte;
  (void)!_read(sync_fd, &sync_byte, 1);
  return ExitStatus::kSuccess;
}

}  // namespace

#if defined(EXEC_RELAY_GUI) && defined(_WIN32)
int WINAPI WinMain(HINSTANCE, HINSTANCE, char *, int) { return static_cast<int>(run()); }
#else
int main() { return static_cast<int>(run()); }
#endif
