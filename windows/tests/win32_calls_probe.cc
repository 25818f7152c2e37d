// Asks the Windows calls the tools make the questions whose answers the tools
// rely on, and prints one line per question. Built for Windows against the
// system's calls and for Linux against our stand-ins in platform/win32, from
// this one file: the two outputs must agree line by line. Error codes are
// printed by name, since the stand-ins' numbers are the POSIX ones.
//
// Usage: win32-calls-probe EXISTING_FILE MISSING_FILE PORT
// EXISTING_FILE holds the three bytes "xyz"; PORT is a free UDP port on the
// loopback interface.
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <iphlpapi.h>
#undef interface
#include <shellapi.h>
#include <io.h>
#include <process.h>
#ifdef _WIN32
#include <fcntl.h>
#endif
#include <errno.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include "kernel_object.h"
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using Names = std::initializer_list<std::pair<DWORD, const char *>>;

// The list is searched in order, so if two entries carried the same number the earlier name would
// be printed. A code that no entry carries still gives a usable line, for example "code 1234".
std::string name_of(DWORD code, Names names) {
  for (const auto &[value, name] : names) {
    if (value == code) return name;
  }
  return "code " + std::to_string(code);
}

// Reads the calling thread's last error at this moment, so it has to run before another system
// call can replace the code. Most questions call SetLastError(0) first; without that, a call that
// sets no code would be reported with a leftover from an earlier question.
std::string system_error() {
  return name_of(GetLastError(), {{ERROR_SUCCESS, "ERROR_SUCCESS"},
                                  {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND"},
                                  {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED"},
                                  {ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE"},
                                  {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER"},
                                  {ERROR_BROKEN_PIPE, "ERROR_BROKEN_PIPE"},
                                  {ERROR_NO_DATA, "ERROR_NO_DATA"},
                                  {ERROR_NOT_SUPPORTED, "ERROR_NOT_SUPPORTED"},
                                  {ERROR_MR_MID_NOT_FOUND, "ERROR_MR_MID_NOT_FOUND"},
                                  {ERROR_ENVVAR_NOT_FOUND, "ERROR_ENVVAR_NOT_FOUND"}});
}

std::string socket_error() {
  return name_of(static_cast<DWORD>(WSAGetLastError()),
                 {{0, "0"}, {WSAEINVAL, "WSAEINVAL"}, {WSAEWOULDBLOCK, "WSAEWOULDBLOCK"}, {WSAEMSGSIZE, "WSAEMSGSIZE"}});
}

// WAIT_FAILED and WAIT_TIMEOUT are tested first because the subtraction at the end would otherwise
// turn them into meaningless indexes. What is left is the position of the handle that ended the
// wait.
std::string wait_result(DWORD result) {
  if (result == WAIT_FAILED) return "WAIT_FAILED " + system_error();
  if (result == WAIT_TIMEOUT) return "WAIT_TIMEOUT";
  return "WAIT_OBJECT_0+" + std::to_string(result - WAIT_OBJECT_0);
}

// The error code is read only on failure, since a successful call need not reset it.
std::string outcome(BOOL ok) { return ok ? "TRUE" : "FALSE " + system_error(); }

// The count is printed on failure too. Callers preset it to 7 where it matters, so a printed 0 was
// stored by the call and a printed 7 means the call left it alone.
std::string transfer(BOOL ok, DWORD count) { return outcome(ok) + " count " + std::to_string(count); }

void answer(const char *question, const std::string &text) { std::printf("%s: %s\n", question, text.c_str()); }

// A pipe's two ends, made the platform's way.
struct Pipe {
  // Both ends stay null if the pipe cannot be made; make_pipe does not report that separately.
  HANDLE read = nullptr, write = nullptr;
};

// The caller owns both handles and closes each one itself, as the order of closing is part of what
// ask_pipes tests.
Pipe make_pipe() {
  Pipe pipe;
#ifdef _WIN32
  CreatePipe(&pipe.read, &pipe.write, nullptr, 0);
#else
  // POSIX puts the reading end first and the writing end second, the same order as the two output
  // arguments of CreatePipe.
  int ends[2];
  if (::pipe(ends) == 0) {
    pipe.read = win32::handle_for_descriptor(ends[0]);
    pipe.write = win32::handle_for_descriptor(ends[1]);
  }
#endif
  return pipe;
}

HANDLE open_null_device() {
#ifdef _WIN32
  return CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
#else
  return win32::handle_for_descriptor(open("/dev/null", O_RDWR));
#endif
}

// OPEN_EXISTING never creates the file, so a missing path stays missing and fails. The share mode
// of 0 asks for sole use while the handle is open.
HANDLE open_existing(const char *path) {
  return CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Most waits here use a timeout of 0, which only polls the state, so a handle that is not
// signalled gives WAIT_TIMEOUT at once instead of holding up the run.
void ask_waits() {
  HANDLE null_handle[] = {nullptr};
  SetLastError(0);
  answer("wait on a null handle", wait_result(WaitForMultipleObjects(1, null_handle, FALSE, 0)));
  HANDLE thread[] = {GetCurrentThread()};
  answer("wait on the current thread", wait_result(WaitForMultipleObjects(1, thread, FALSE, 0)));
  // INVALID_HANDLE_VALUE is the same value as the pseudo handle GetCurrentProcess returns, which
  // is why the question speaks of the current process.
  HANDLE process[] = {INVALID_HANDLE_VALUE};
  answer("wait on the current process", wait_result(WaitForMultipleObjects(1, process, FALSE, 10)));
  HANDLE signalled = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  // The set event stands second, which separates two cases: if the thread handle is accepted but
  // not signalled the answer is WAIT_OBJECT_0+1, and if it is refused the whole call fails
  // although the event is set.
  HANDLE mixed[] = {GetCurrentThread(), signalled};
  answer("wait on the current thread and a set event", wait_result(WaitForMultipleObjects(2, mixed, FALSE, 0)));
  CloseHandle(signalled);

  std::vector<HANDLE> many;
  // The "<=" is deliberate: it makes 65 events, one more than the 64 that a single wait accepts.
  for (DWORD i = 0; i <= MAXIMUM_WAIT_OBJECTS; ++i) many.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  // Sets index 63, the last one inside the limit, so the 64-handle wait should report
  // WAIT_OBJECT_0+63. The events are manual-reset, so the 65-handle call before it cannot use up
  // the signal.
  SetEvent(many[MAXIMUM_WAIT_OBJECTS - 1]);
  SetLastError(0);
  answer("wait on 65 handles", wait_result(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, 0)));
  answer("wait on 64 handles, the last set",
         wait_result(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0)));
  for (HANDLE handle : many) CloseHandle(handle);

  HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE automatic = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // With both events set, the first wait reports the lowest index, 0, and leaves the automatic
  // event set. Once the manual one is reset, the second wait reports 1 and thereby resets the
  // automatic event, so the third finds nothing: "WAIT_OBJECT_0+0, WAIT_OBJECT_0+1, WAIT_TIMEOUT".
  HANDLE events[] = {manual, automatic};
  SetEvent(automatic);
  SetEvent(manual);
  std::string order = wait_result(WaitForMultipleObjects(2, events, FALSE, 0));
  // Without this reset the manual event would stay signalled and hide the automatic one behind
  // index 0 in both later waits.
  ResetEvent(manual);
  order += ", " + wait_result(WaitForMultipleObjects(2, events, FALSE, 0));
  order += ", " + wait_result(WaitForMultipleObjects(2, events, FALSE, 0));
  answer("waits on a manual and an automatic event, both set", order);
  CloseHandle(manual);
  CloseHandle(automatic);
}

void ask_handles() {
  // The handles for the current thread and process are constants, not entries the program owns, so
  // closing them does not end or disturb either one.
  answer("close the current thread", outcome(CloseHandle(GetCurrentThread())));
  answer("close the current process", outcome(CloseHandle(INVALID_HANDLE_VALUE)));
  SetLastError(0);
  answer("close a null handle", outcome(CloseHandle(nullptr)));
  SetLastError(0);
  answer("set the current thread as an event", outcome(SetEvent(GetCurrentThread())));
  SetLastError(0);
  // The standard selectors are -10, -11 and -12, so -20 names no stream. The answer prints the
  // error code whichever value comes back.
  HANDLE bad = GetStdHandle(static_cast<DWORD>(-20));
  answer("standard handle of an unknown selector",
         std::string(bad == INVALID_HANDLE_VALUE ? "INVALID_HANDLE_VALUE " : "a handle ") + system_error());
}

void ask_pipes() {
  char buffer[8];
  DWORD count = 7;
  // The reading end is closed before anything is written, so the write meets a pipe that nobody
  // can ever read.
  Pipe readerless = make_pipe();
  CloseHandle(readerless.read);
  SetLastError(0);
  BOOL ok = WriteFile(readerless.write, "x", 1, &count, nullptr);
  answer("write to a pipe without reader", transfer(ok, count));
  answer("type of a pipe", std::to_string(GetFileType(readerless.write) == FILE_TYPE_PIPE));
  CloseHandle(readerless.write);

  // Two bytes are left in the pipe when its writer closes. The first read must still deliver them,
  // with count 2, and only the second read meets the end of the pipe.
  Pipe ended = make_pipe();
  WriteFile(ended.write, "ab", 2, &count, nullptr);
  CloseHandle(ended.write);
  ok = ReadFile(ended.read, buffer, sizeof buffer, &count, nullptr);
  answer("read from a pipe with data", transfer(ok, count));
  count = 7;
  SetLastError(0);
  ok = ReadFile(ended.read, buffer, sizeof buffer, &count, nullptr);
  answer("read from a pipe whose writer is gone", transfer(ok, count));
  CloseHandle(ended.read);
}

void ask_files(const char *existing, const char *missing) {
  HANDLE null_device = open_null_device();
  answer("type of the null device", std::to_string(GetFileType(null_device) == FILE_TYPE_CHAR));
  SetLastError(0);
  // The logger in log.cc keeps a character device as its output only if this same call succeeds on
  // it, so this answer decides whether the null device is taken for a console.
  answer("set the console mode of the null device", outcome(SetConsoleMode(null_device, 0)));
  DWORD mode = 0;
  SetLastError(0);
  answer("get the console mode of the null device", outcome(GetConsoleMode(null_device, &mode)));
  CloseHandle(null_device);

  HANDLE file = open_existing(existing);
  answer("type of a disk file", std::to_string(GetFileType(file) == FILE_TYPE_DISK));
  char buffer[8];
  DWORD count = 7;
  // Asks for eight bytes of a three-byte file, so a short read with count 3 is expected. The next
  // read starts at the end of the file, which ReadFile reports as success with count 0, unlike a
  // pipe whose writer is gone.
  BOOL ok = ReadFile(file, buffer, sizeof buffer, &count, nullptr);
  std::string reads = transfer(ok, count);
  count = 7;
  ok = ReadFile(file, buffer, sizeof buffer, &count, nullptr);
  reads += ", " + transfer(ok, count);
  answer("reads of a three-byte file", reads);
  CloseHandle(file);
  SetLastError(0);
  HANDLE absent = open_existing(missing);
  answer("open a missing file", std::string(absent == INVALID_HANDLE_VALUE ? "INVALID_HANDLE_VALUE " : "a handle ") +
                                    system_error());
}

void ask_texts_clock_and_random() {
  WCHAR *text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the buffer argument, hence the cast of a pointer to the pointer. LocalFree releases
  // it. IGNORE_INSERTS keeps insert marks in the text from being expanded, as no arguments are
  // passed.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  // The length leaves out the terminator, so the last two characters are at length - 2 and length
  // - 1. The check for at least 2 also covers a failed call, which returns 0 and may leave the
  // pointer null.
  bool line_break = length >= 2 && text[length - 2] == u'\r' && text[length - 1] == u'\n';
  answer("system text ends with CR LF", std::to_string(line_break));
  LocalFree(text);
  // Cleared so that, if the next call allocates nothing, the test before the second LocalFree does
  // not see the address already freed.
  text = nullptr;
  SetLastError(0);
  length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                          nullptr, 0x2000FFFF, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  answer("system text of a code the system does not know", std::to_string(length) + " " + system_error());
  if (text != nullptr) LocalFree(text);

  LARGE_INTEGER frequency{}, first{}, second{};
  // Equal readings are accepted, since two calls in a row may fall within one tick of the counter.
  bool counter = QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 && QueryPerformanceCounter(&first) &&
                 QueryPerformanceCounter(&second) && first.QuadPart <= second.QuadPart;
  answer("performance counter runs forward", std::to_string(counter));

  // Both buffers start as zeros, so a generator that reported success without writing would leave
  // them equal and be answered with 0.
  unsigned char a[16] = {}, b[16] = {};
  bool random = BCryptGenRandom(nullptr, a, sizeof a, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0 &&
                BCryptGenRandom(nullptr, b, sizeof b, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0 &&
                std::memcmp(a, b, sizeof a) != 0;
  answer("two random draws differ", std::to_string(random));
}

// A datagram to the socket itself, larger than the buffer it is read into.
void ask_sockets(uint16_t port) {
  WSADATA data;
  // Has to come before every other socket call and is paired with WSACleanup at the end.
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET socket = WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  // The same address is used to bind and to send to, so the socket receives its own datagrams and
  // no second program is needed.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address);
  WSAEVENT event = WSACreateEvent();
  // Besides tying FD_READ to the event, this makes the socket non-blocking. A receive with nothing
  // queued therefore returns an error at once instead of hanging the probe.
  WSAEventSelect(socket, event, FD_READ);
  // The datagram is 808 bytes longer than the buffer: 9000 against 8192.
  std::vector<char> big(9000, 'y'), buffer(8192);
  sendto(socket, big.data(), static_cast<int>(big.size()), 0, reinterpret_cast<const sockaddr *>(&address),
         sizeof address);
  HANDLE events[] = {event};
  answer("wait on a socket event with a datagram waiting", wait_result(WaitForMultipleObjects(1, events, FALSE, 1000)));
  WSANETWORKEVENTS happened{};
  // Copies the recorded events, clears the record and resets the event object in one step, so that
  // later waits show only new signals.
  WSAEnumNetworkEvents(socket, event, &happened);
  answer("network events recorded", std::to_string((happened.lNetworkEvents & FD_READ) != 0));
  int got = recvfrom(socket, buffer.data(), static_cast<int>(buffer.size()), 0, nullptr, nullptr);
  answer("receive a datagram larger than the buffer", std::to_string(got) + " " + socket_error());
  // Shows what became of the 808 bytes that did not fit: a datagram socket drops them, so this
  // receive should find an empty queue.
  got = recvfrom(socket, buffer.data(), static_cast<int>(buffer.size()), 0, nullptr, nullptr);
  answer("receive again", std::to_string(got) + " " + socket_error());

  // When the event is set again: after the record is taken, after a read
  // that leaves data, after the last datagram is read.
  for (int i = 0; i < 2; ++i) {
    sendto(socket, "ab", 2, 0, reinterpret_cast<const sockaddr *>(&address), sizeof address);
  }
  answer("wait with two datagrams waiting", wait_result(WaitForMultipleObjects(1, events, FALSE, 1000)));
  WSAEnumNetworkEvents(socket, event, &happened);
  // Both datagrams are still queued, but the event was just reset and FD_READ is not recorded
  // again until a receive call has been made. The 50 ms give a late signal time to show.
  answer("wait after the events are taken, nothing read", wait_result(WaitForMultipleObjects(1, events, FALSE, 50)));
  // Takes one datagram and leaves one; a receive that leaves data behind is what sets the event
  // again.
  recvfrom(socket, buffer.data(), static_cast<int>(buffer.size()), 0, nullptr, nullptr);
  answer("wait after one of two datagrams is read", wait_result(WaitForMultipleObjects(1, events, FALSE, 50)));
  // Clears the signal of the previous step, so the last wait depends only on the read that empties
  // the queue.
  WSAEnumNetworkEvents(socket, event, &happened);
  recvfrom(socket, buffer.data(), static_cast<int>(buffer.size()), 0, nullptr, nullptr);
  answer("wait after the last datagram is read", wait_result(WaitForMultipleObjects(1, events, FALSE, 50)));
  WSACloseEvent(event);
  closesocket(socket);
  WSACleanup();
}

// Works on single UTF-16 units: each one outside ASCII becomes "?", so a character stored as a
// surrogate pair prints two. This keeps the output plain bytes on both platforms.
std::string narrow_name(const WCHAR *name) {
  if (name == nullptr) return "(none)";
  std::string text;
  for (; *name != 0; ++name) text += *name < 0x80 ? static_cast<char>(*name) : '?';
  return text;
}

std::string first_ipv4(const IP_ADAPTER_ADDRESSES &adapter) {
  for (auto *unicast = adapter.FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
    const sockaddr *address = unicast->Address.lpSockaddr;
    if (address == nullptr || address->sa_family != AF_INET) continue;
    uint32_t value = ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr);
    return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 255) + "." +
           std::to_string((value >> 8) & 255) + "." + std::to_string(value & 255);
  }
  return "(none)";
}

// The machine's adapters as the relay reads them. The adapter name is the
// system's own form on each side, and Wine does not report whether an
// interface can do multicast: both are left out.
void ask_adapters() {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 0;
  // The first call passes no buffer and a size of 0, to learn the size that the second call needs.
  ULONG result = GetAdaptersAddresses(AF_INET, flags, nullptr, nullptr, &size);
  answer("adapter list into no buffer", std::string(result == ERROR_BUFFER_OVERFLOW ? "ERROR_BUFFER_OVERFLOW" : "other") +
                                            (size > 0 ? ", a size" : ", no size"));
  // The division rounds down and the extra element makes up for it: with a four-byte ULONG, a size
  // of 10 gives 3 elements, or 12 bytes. It also keeps the storage from being empty when no size
  // was reported.
  std::vector<ULONG> storage(size / sizeof(ULONG) + 1);
  auto *list = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(storage.data());
  result = GetAdaptersAddresses(AF_INET, flags, nullptr, list, &size);
  answer("adapter list", result == ERROR_SUCCESS ? "ERROR_SUCCESS" : "other");
  if (result != ERROR_SUCCESS) return;
  // The entries are linked by pointers into the storage above, which therefore has to live until
  // the loop ends.
  for (const IP_ADAPTER_ADDRESSES *adapter = list; adapter != nullptr; adapter = adapter->Next) {
    const std::string question = "adapter " + std::to_string(adapter->IfIndex);
    answer(question.c_str(),
           "friendly name " + narrow_name(adapter->FriendlyName) + ", type " + std::to_string(adapter->IfType) +
               ", up " + std::to_string(adapter->OperStatus == IfOperStatusUp) + ", receive only " +
               std::to_string((adapter->Flags & IP_ADAPTER_RECEIVE_ONLY) != 0) + ", IPv4 " +
               std::to_string((adapter->Flags & IP_ADAPTER_IPV4_ENABLED) != 0) + " " + first_ipv4(*adapter) +
               ", hardware address of " + std::to_string(adapter->PhysicalAddressLength) + " bytes");
  }
}

std::string c_error() {
  return name_of(static_cast<DWORD>(errno), {{0, "0"}, {EBADF, "EBADF"}, {EINVAL, "EINVAL"}, {EPIPE, "EPIPE"},
                                            {ENOENT, "ENOENT"}, {EMFILE, "EMFILE"}, {ECHILD, "ECHILD"}});
}

// The C runtime's descriptors over the null device.
void ask_descriptors() {
  // Opened here with a trailing colon and further down without it, so both spellings of the device
  // name are tried.
  int fd = _open("NUL:", _O_WRONLY);
  answer("open the null device as NUL:", std::to_string(fd >= 0));
  answer("write to it", std::to_string(_write(fd, "x", 1)));
  answer("its system handle", std::to_string(_get_osfhandle(fd) != -1));
  int copy = _dup(fd);
  answer("a copy of it", std::to_string(copy >= 0 && copy != fd));
  errno = 0;
  // The C runtime's _dup2 returns 0 on success, where POSIX dup2 returns the new descriptor.
  answer("copy it onto descriptor 40", std::to_string(_dup2(fd, 40)) + " " + c_error());
  answer("write to descriptor 40", std::to_string(_write(40, "y", 1)));
  _close(40);
  _close(copy);
  answer("close it", std::to_string(_close(fd)));
  errno = 0;
  // Uses the number of the descriptor just closed. Nothing may be opened between that close and
  // these questions, or the number could be in use again.
  intptr_t closed = _get_osfhandle(fd);
  answer("system handle of a closed descriptor", std::to_string(closed) + " " + c_error());
  errno = 0;
  answer("close it again", std::to_string(_close(fd)) + " " + c_error());
  int reader = _open("NUL", _O_RDONLY);
  char byte = 0;
  answer("read from the null device as NUL", std::to_string(reader >= 0) + " " + std::to_string(_read(reader, &byte, 1)));
  _close(reader);
}

std::vector<WCHAR> wide_text(const std::string &text) { return std::vector<WCHAR>(text.begin(), text.end() + 1); }

// This program's own path, to start it again as a child.
std::vector<WCHAR> own_path() {
#ifdef _WIN32
  std::vector<WCHAR> path(MAX_PATH + 1);
  // The returned length leaves out the terminator, so one is added to keep it in the vector, which
  // is later passed on as a C string.
  path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH) + 1);
  return path;
#else
  char path[4096];
  // readlink writes no terminator, so the string is built from the returned length; a failure
  // gives an empty path.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return wide_text(std::string(path, length > 0 ? static_cast<size_t>(length) : 0));
#endif
}

// The child: its arguments as its C runtime split them, and status 7.
int run_child(int argc, char **argv) {
  // Starts at index 2, behind the program name and the word "child". The brackets make empty
  // arguments and inner blanks visible.
  std::string split;
  for (int i = 2; i < argc; ++i) split += std::string("[") + argv[i] + "]";
  answer("child arguments", std::to_string(argc - 2) + " " + split);
  return 7;
}

// The arguments go as they are: the spawn calls join them with blanks and
// quote nothing, so that the callers quote what needs it.
void ask_spawns() {
  // Joined with blanks and split again by the child, the texts after "child" should arrive as
  // seven arguments: [plain][a][b][c d][say "hi"][xy][]. The unquoted "a b" falls apart, the
  // quoted "c d" holds together, and the bare pair of quotes becomes an empty argument.
  std::vector<std::vector<WCHAR>> texts = {own_path(), wide_text("child"), wide_text("plain"),
                                           wide_text("a b"), wide_text("\"c d\""), wide_text("\"say \\\"hi\\\"\""),
                                           wide_text("x\"\"y"), wide_text("\"\"")};
  std::vector<const WCHAR *> argv;
  // These pointers lead into the vectors in texts, so texts must stay unchanged until both spawns
  // are done. The null pointer added afterwards marks the end of the list.
  for (const auto &text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  // The child writes to the same output. Without the flush, lines still buffered here could appear
  // after the child's line and upset the line-by-line comparison.
  std::fflush(stdout);
  answer("spawn and wait", std::to_string(_wspawnv(_P_WAIT, texts[0].data(), argv.data())));
  std::fflush(stdout);
  // Returns as soon as the child is started and gives its process handle, which _cwait then uses
  // to collect the exit status, 7 from run_child.
  intptr_t child = _wspawnv(_P_NOWAIT, texts[0].data(), argv.data());
  int status = -1;
  std::fflush(stdout);
  bool waited = _cwait(&status, child, _WAIT_CHILD) == child;
  answer("spawn without waiting, then wait", std::to_string(waited) + " " + std::to_string(status));
}

// TLX_PROBE_VALUE is "abcdef" and TLX_PROBE_EMPTY empty; TLX_PROBE_MISSING
// is not set.
void ask_environment() {
  std::vector<WCHAR> name;
  // The returned pointer leads into the one shared vector and is good only until the next call, so
  // each name is used up within its own query.
  auto wide_name = [&](const char *text) {
    name.assign(text, text + std::strlen(text) + 1);
    return name.data();
  };
  // The "x" is a marker: after the query for the empty variable, a zero in its place proves that
  // the call stored a terminator.
  WCHAR buffer[16] = {u'x'};
  SetLastError(0);
  DWORD length = GetEnvironmentVariableW(wide_name("TLX_PROBE_MISSING"), buffer, 16);
  answer("environment variable not set", std::to_string(length) + " " + system_error());
  // An empty variable and a missing one both return length 0, so only the last error can tell them
  // apart. It has to be cleared before the call for that to work.
  SetLastError(0);
  length = GetEnvironmentVariableW(wide_name("TLX_PROBE_EMPTY"), buffer, 16);
  answer("environment variable set empty", std::to_string(length) + " " + system_error() + " " +
                                                std::to_string(buffer[0] == 0));
  SetLastError(0);
  // Four characters cannot hold "abcdef" and its terminator, so the call returns the size needed,
  // 7 with the terminator. The next call has room and returns 6, the length without it.
  length = GetEnvironmentVariableW(wide_name("TLX_PROBE_VALUE"), buffer, 4);
  answer("environment variable into a short buffer", std::to_string(length) + " " + system_error());
  length = GetEnvironmentVariableW(wide_name("TLX_PROBE_VALUE"), buffer, 16);
  answer("environment variable", std::to_string(length) + " " + narrow_name(buffer));
}

// Command lines split into arguments, shown with brackets around each.
void ask_command_lines() {
  // The first word of a line follows simpler rules than the rest: backslashes there are plain
  // characters and a quote ends a quoted name. In later words a backslash can escape a quote, so
  // three backslashes and a quote between a and b give one backslash and a literal quote.
  const char *lines[] = {
      "\"C:\\Program Files\\x.exe\" a", "p a\\\\\\\"b", "p \"a\"\"b\"", "p \"a\"\"b c\" d",
      "p \"\"\"\"", "p a\\b\\\\ \"c d\"e", "p   \t", "\"a\\\"b\" c", "p \"\"", "p \"",
      "p \"a b", "p a\"b c\"d", "p \"\"\"a b\"\"\"", "p \\\\\"a b\"", "p\ta\tb",
      "a\"b c\" d",
  };
  for (const char *line : lines) {
    std::vector<WCHAR> wide(line, line + std::strlen(line) + 1);
    int count = 0;
    // The pointer array and its strings come as one block, so the single LocalFree below releases
    // them all.
    LPWSTR *arguments = CommandLineToArgvW(wide.data(), &count);
    std::string split;
    // A failed split returns null, and the line then shows the count with no brackets after it.
    for (int i = 0; arguments != nullptr && i < count; ++i) split += "[" + narrow_name(arguments[i]) + "]";
    answer(("split " + std::string(line)).c_str(), std::to_string(count) + " " + split);
    LocalFree(arguments);
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Tested before the argument count, because the child is started with other arguments than the
  // probe. It must answer only for itself, or it would ask everything again and spawn further
  // children.
  if (argc >= 2 && std::strcmp(argv[1], "child") == 0) return run_child(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: win32-calls-probe EXISTING_FILE MISSING_FILE PORT\n");
    return 2;
  }
  ask_waits();
  ask_handles();
  ask_pipes();
  ask_files(argv[1], argv[2]);
  ask_texts_clock_and_random();
  ask_sockets(static_cast<uint16_t>(std::atoi(argv[3])));
  ask_adapters();
  ask_command_lines();
  ask_environment();
  ask_descriptors();
  ask_spawns();
  // The exit status says only that the questions were asked; whether the answers are right shows
  // in comparing the two outputs.
  return 0;
}
