// A Windows parent for the time relay's tests. It serves the relay's three
// channels as Windows pipes and carries the bytes between its own standard
// streams and them, so that a test on the other side of Wine reads and
// writes the records as it would over the relay's own standard streams.
//
// Usage: relay-parent MODE REPORT RELAY [ARGUMENT...]
// MODE "named": named pipes, given to the relay as --pipe-in, --pipe-out and
// --pipe-err after the arguments; the parent checks that the relay opened
// each so that the server may identify it but never act as it.
// MODE "streams": anonymous pipes as the relay's standard streams;
// "streams-without-input" and "streams-without-output" start the relay with
// no standard input or no standard output handle at all.
// REPORT is a file for the parent's own findings (one line each). The exit
// status is the relay's, or 3 when a check failed.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kBufferSize = 65536;
constexpr int kCheckFailed = 3;

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

class Report {
 public:
  explicit Report(const char *path) : file_(std::fopen(path, "w")) {}
  ~Report() {
    if (file_) std::fclose(file_);
  }
  void line(const std::string &text) {
    if (!file_) return;
    std::fprintf(file_, "%s\n", text.c_str());
    std::fflush(file_);
  }

 private:
  std::FILE *file_;
};

std::string system_text(DWORD code) { return "system error " + std::to_string(code); }

// The relay writes on "out" and "err" and reads on "in".
struct Channel {
  const char *name;
  DWORD direction;
  std::string path;
  Handle pipe;
};

bool create_pipe(Channel &channel, Report &report) {
  channel.path = "\\\\.\\pipe\\tlx-relay-test-" + std::to_string(GetCurrentProcessId()) + "-" + channel.name;
  HANDLE pipe = CreateNamedPipeA(channel.path.c_str(), channel.direction | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                 kBufferSize, kBufferSize, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    report.line(std::string("CreateNamedPipe ") + channel.name + ": " + system_text(GetLastError()));
    return false;
  }
  channel.pipe.reset(pipe);
  return true;
}

// The command line of the relay, each argument quoted as the C runtime
// splits it again.
std::string quoted(const std::string &argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string text = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    text.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, '\\');
  return text + "\"";
}

// The relay's standard handles, inheritable.
struct StandardHandles {
  HANDLE input, output, error;
};

Handle start_relay(const std::vector<std::string> &arguments, const StandardHandles &standard, Report &report) {
  std::string command;
  for (const std::string &argument : arguments) {
    if (!command.empty()) command += ' ';
    command += quoted(argument);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = standard.input;
  startup.hStdOutput = standard.output;
  startup.hStdError = standard.error;
  PROCESS_INFORMATION process{};
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    report.line("CreateProcess: " + system_text(GetLastError()));
    return nullptr;
  }
  CloseHandle(process.hThread);
  return Handle(process.hProcess);
}

bool wait_for_client(Channel &channel, Report &report) {
  if (ConnectNamedPipe(channel.pipe.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) return true;
  report.line(std::string("ConnectNamedPipe ") + channel.name + ": " + system_text(GetLastError()));
  return false;
}

// The level at which a pipe's client lets the server impersonate it, or
// nothing when the system cannot say.
std::optional<SECURITY_IMPERSONATION_LEVEL> client_level(HANDLE pipe, std::string &failure) {
  if (!ImpersonateNamedPipeClient(pipe)) {
    failure = "ImpersonateNamedPipeClient: " + system_text(GetLastError());
    return std::nullopt;
  }
  HANDLE raw_token = nullptr;
  SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
  DWORD size = 0;
  bool read = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &raw_token) &&
              GetTokenInformation(raw_token, TokenImpersonationLevel, &level, sizeof level, &size);
  DWORD error = GetLastError();
  Handle token(raw_token);
  RevertToSelf();
  if (!read) {
    failure = "impersonation token: " + system_text(error);
    return std::nullopt;
  }
  return level;
}

// Whether this system reports the level a client asked for: a client of our
// own asks for delegation, which no server gets unless the client says so.
// Wine, for one, hands every server the same level.
bool levels_are_reported(Report &report) {
  Channel probe{"probe", PIPE_ACCESS_INBOUND, {}, nullptr};
  if (!create_pipe(probe, report)) return false;
  Handle client(CreateFileA(probe.path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            SECURITY_SQOS_PRESENT | SECURITY_DELEGATION, nullptr));
  if (client.get() == INVALID_HANDLE_VALUE || !wait_for_client(probe, report)) return false;
  std::string failure;
  std::optional<SECURITY_IMPERSONATION_LEVEL> level = client_level(probe.pipe.get(), failure);
  return level && *level == SecurityDelegation;
}

bool check_identification_level(Channel &channel, bool reported, Report &report) {
  std::string failure;
  std::optional<SECURITY_IMPERSONATION_LEVEL> level = client_level(channel.pipe.get(), failure);
  if (!level) {
    report.line(std::string("relay on ") + channel.name + ": " + failure);
    return false;
  }
  if (!reported) return true;
  if (*level != SecurityIdentification) {
    report.line(std::string("relay opened ") + channel.name + " at impersonation level " + std::to_string(*level) +
                ", not identification");
    return false;
  }
  return true;
}

// Copies until the source ends or the destination refuses more.
void copy(HANDLE from, HANDLE to) {
  std::vector<char> buffer(kBufferSize);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, buffer.data(), kBufferSize, &got, nullptr) || got == 0) return;
    for (DWORD offset = 0; offset < got;) {
      DWORD put = 0;
      if (!WriteFile(to, buffer.data() + offset, got - offset, &put, nullptr) || put == 0) return;
      offset += put;
    }
  }
}

// A destination handed over is closed at the end (after the far side has
// read everything), so that the far side sees the end of its input and not
// a pipe taken away.
void pump(HANDLE from, HANDLE to, bool close_to) {
  copy(from, to);
  if (close_to) {
    FlushFileBuffers(to);
    CloseHandle(to);
  }
}

// Waits for the relay and the pumps that carry its output; the input pump
// is not waited for: it may sit in a read of our standard input after the
// relay has gone.
// A channel the relay was started without has no pump.
int carry(HANDLE relay, HANDLE to_input, HANDLE from_output, HANDLE from_error, Report &report) {
  if (to_input != nullptr) std::thread(pump, GetStdHandle(STD_INPUT_HANDLE), to_input, true).detach();
  std::thread output;
  if (from_output != nullptr) output = std::thread(pump, from_output, GetStdHandle(STD_OUTPUT_HANDLE), false);
  std::thread log(pump, from_error, GetStdHandle(STD_ERROR_HANDLE), false);
  WaitForSingleObject(relay, INFINITE);
  if (output.joinable()) output.join();
  log.join();
  DWORD status = 0;
  GetExitCodeProcess(relay, &status);
  report.line("relay exit " + std::to_string(status));
  return static_cast<int>(status);
}

int serve_named_pipes(Report &report, const std::vector<std::string> &relay_arguments) {
  Channel channels[] = {{"in", PIPE_ACCESS_OUTBOUND, {}, nullptr},
                        {"out", PIPE_ACCESS_INBOUND, {}, nullptr},
                        {"err", PIPE_ACCESS_INBOUND, {}, nullptr}};
  std::vector<std::string> arguments = relay_arguments;
  for (Channel &channel : channels) {
    if (!create_pipe(channel, report)) return kCheckFailed;
    arguments.push_back(std::string("--pipe-") + channel.name);
    arguments.push_back(channel.path);
  }
  const bool reported = levels_are_reported(report);
  report.line(reported ? "impersonation levels checked" : "impersonation levels not reported by this system");
  // The relay must not reach the parent's standard streams: they stay ours.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle null_device(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr));
  HANDLE null = null_device.get();
  Handle relay = start_relay(arguments, {null, null, null}, report);
  if (!relay) return kCheckFailed;
  for (Channel &channel : channels) {
    if (!wait_for_client(channel, report) || !check_identification_level(channel, reported, report)) {
      TerminateProcess(relay.get(), kCheckFailed);
      return kCheckFailed;
    }
  }
  return carry(relay.get(), channels[0].pipe.release(), channels[1].pipe.get(), channels[2].pipe.get(), report);
}

// One anonymous pipe; the end the relay gets is inheritable, ours is not.
bool create_anonymous_pipe(Handle &read_end, Handle &write_end, bool relay_reads, Report &report) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE reader = nullptr, writer = nullptr;
  if (!CreatePipe(&reader, &writer, &inherit, 0)) {
    report.line("CreatePipe: " + system_text(GetLastError()));
    return false;
  }
  read_end.reset(reader);
  write_end.reset(writer);
  return SetHandleInformation(relay_reads ? writer : reader, HANDLE_FLAG_INHERIT, 0) != 0;
}

enum class Missing { kNothing, kInput, kOutput };

int serve_standard_streams(Report &report, const std::vector<std::string> &arguments, Missing missing) {
  Handle input_read, input_write, output_read, output_write, error_read, error_write;
  if ((missing != Missing::kInput && !create_anonymous_pipe(input_read, input_write, true, report)) ||
      (missing != Missing::kOutput && !create_anonymous_pipe(output_read, output_write, false, report)) ||
      !create_anonymous_pipe(error_read, error_write, false, report)) {
    return kCheckFailed;
  }
  Handle relay = start_relay(arguments, {input_read.get(), output_write.get(), error_write.get()}, report);
  if (!relay) return kCheckFailed;
  // Only the relay holds its ends now, so that each pipe ends with it.
  input_read.reset();
  output_write.reset();
  error_write.reset();
  return carry(relay.get(), input_write.release(), output_read.get(), error_read.get(), report);
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool named = mode == "named";
  const Missing missing = mode == "streams-without-input"    ? Missing::kInput
                          : mode == "streams-without-output" ? Missing::kOutput
                                                             : Missing::kNothing;
  if (argc < 4 || (!named && mode != "streams" && missing == Missing::kNothing)) {
    std::fprintf(stderr, "usage: relay-parent named|streams[-without-input|-without-output] REPORT RELAY "
                         "[ARGUMENT...]\n");
    return 2;
  }
  Report report(argv[2]);
  std::vector<std::string> relay_arguments(argv + 3, argv + argc);
  int status = named ? serve_named_pipes(report, relay_arguments)
                     : serve_standard_streams(report, relay_arguments, missing);
  // The detached input pump may still hold a read: end the process here.
  std::fflush(nullptr);
  ExitProcess(static_cast<UINT>(status));
}
