#include "poller.h"

#include <algorithm>

#include <windows.h>

#include "defect.h"
#include "log.h"

namespace ptp {

// What the reader thread and the main thread share, under the mutex.
struct StdinReader::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  HANDLE event = nullptr;        // auto-reset; signalled when a byte (or an error) is held
  uint8_t byte = 0;
  bool buffer_filled = false;    // a byte or an error is held
  // Starts true, like reading, because the thread begins with a read before anyone has called
  // arm().
  bool fill_buffer = true;       // the thread is asked to read (or is reading)
  bool shutdown = false;
  bool reading = true;           // the thread is inside its one-byte read
  std::optional<Error> pending;  // the error of the last read

  // The StdinReader and its thread each hold a share, so the event handle stays valid until the
  // later of the two lets go, even after a detach.
  ~Shared() {
    if (event != nullptr) CloseHandle(event);
  }
};

namespace {

const char kEndOfInput[] = "failed to fill whole buffer";

// ReadFile, with a pipe's end taken as the end of input: a pipe reports its
// writer's end as ERROR_BROKEN_PIPE, never as a read of nothing.
BOOL read_input(HANDLE handle, void *buffer, DWORD size, DWORD *count) {
  if (ReadFile(handle, buffer, size, count, nullptr)) return TRUE;
  if (GetLastError() != ERROR_BROKEN_PIPE) return FALSE;
  *count = 0;
  return TRUE;
}

void stdin_reader_loop(HANDLE handle, std::shared_ptr<StdinReader::Shared> shared) {
  for (;;) {
    uint8_t byte = 0;
    DWORD count = 0;
    BOOL ok = read_input(handle, &byte, 1, &count);
    DWORD error = GetLastError();
    std::unique_lock lock(shared->mutex);
    shared->reading = false;
    if (shared->shutdown) return;
    shared->buffer_filled = true;
    shared->fill_buffer = false;
    if (!ok) {
      shared->pending = Error::system(error);
    } else if (count == 0) {
      shared->pending = Error(kEndOfInput);
    } else {
      shared->byte = byte;
    }
    SetEvent(shared->event);
    shared->wake.wait(lock, [&] { return shared->shutdown || shared->fill_buffer; });
    if (shared->shutdown) return;
    shared->reading = true;
  }
}

// A pipe is used as it is, a console after its output processing is off.
Status check_output_type(HANDLE handle) {
  // A disk file (type 1) is refused, and so is a character device that is not a console, such as
  // NUL, because SetConsoleMode fails on it.
  DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_PIPE) return success();
  if (type == FILE_TYPE_CHAR && SetConsoleMode(handle, 0)) return success();
  return Error(format_text("Unsupported stdout handle type {}", type));
}

// GetStdHandle has two bad results: INVALID_HANDLE_VALUE for a failed call and null for a process
// that has no such handle. The handle belongs to the process, so it is passed on as not owned.
Result<std::unique_ptr<StdinReader>> standard_input() {
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE) return Error("Can't get stdin handle", Error::last_system_error());
  if (handle == nullptr) return Error("No stdin handle set");
  return StdinReader::create(handle, false);
}

Result<StdoutWriter> standard_output() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE) return Error("Can't get stdout handle", Error::last_system_error());
  if (handle == nullptr) return Error("No stdout handle set");
  Status type = check_output_type(handle);
  if (!type.ok()) return type.take_error();
  return StdoutWriter(handle, false);
}

Result<HANDLE> open_named_pipe(std::string_view path, DWORD access, std::string_view invalid_message,
                               std::string_view open_message) {
  // CreateFileA stops at the first NUL, so a path with one inside would open a different name than
  // the one given.
  Status valid = check_no_nul(path, invalid_message);
  if (!valid.ok()) return valid.take_error();
  std::string name(path);
  // Whoever serves the pipe may identify the relay, never act as it.
  HANDLE handle = CreateFileA(name.c_str(), access, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Error(format_text(open_message, name), Error::last_system_error());
  }
  return handle;
}

Result<std::unique_ptr<StdinReader>> named_pipe_input(std::string_view path) {
  Result<HANDLE> handle = open_named_pipe(path, GENERIC_READ, "Invalid named pipe path for stdin",
                                          "Failed to open named pipe for reading: {}");
  if (!handle.ok()) return handle.take_error();
  Result<std::unique_ptr<StdinReader>> reader = StdinReader::create(handle.value(), true);
  // A failed create() leaves the handle with its caller, so it is closed here, and just once.
  if (!reader.ok()) CloseHandle(handle.value());
  return reader;
}

Result<StdoutWriter> named_pipe_output(std::string_view path) {
  Result<HANDLE> handle = open_named_pipe(path, GENERIC_WRITE, "Invalid named pipe path for stdout",
                                          "Failed to open named pipe for writing: {}");
  if (!handle.ok()) return handle.take_error();
  // The writer takes the handle before the type check, so that its destructor closes the pipe when
  // the type is refused.
  StdoutWriter writer(handle.value(), true);
  Status type = check_output_type(handle.value());
  if (!type.ok()) return type.take_error();
  return writer;
}

// The order of the pushes fixes the wait indexes: interface 0 gets 0 (event) and 1 (general),
// interface 1 gets 2 and 3. An early return closes the events made so far as the vector goes.
Result<std::vector<SocketEvent>> create_event_pairs(const std::vector<SocketPair> &sockets) {
  std::vector<SocketEvent> events;
  for (const SocketPair &pair : sockets) {
    for (const UdpSocket *socket : {&pair.event, &pair.general}) {
      SocketEvent event(WSACreateEvent());
      if (event.get() == WSA_INVALID_EVENT) return Error("Failed creating WSA event", Error::last_socket_error());
      // Besides linking FD_READ to the event, this call puts the socket into non-blocking mode.
      if (WSAEventSelect(socket->get(), event.get(), FD_READ) != 0) {
        const char *message = socket == &pair.event ? "Failed selecting for read events on event socket"
                                                    : "Failed selecting for read events on general socket";
        return Error(message, Error::last_socket_error());
      }
      events.push_back(std::move(event));
    }
  }
  return events;
}

}  // namespace

std::string_view kind_word(SocketType type) { return type == SocketType::kEventSocket ? "event" : "general"; }

StdoutWriter::StdoutWriter(StdoutWriter &&other) noexcept : handle_(other.handle_), owned_(other.owned_) {
  other.handle_ = nullptr;
  other.owned_ = false;
}

StdoutWriter::~StdoutWriter() {
  if (owned_ && handle_ != nullptr) CloseHandle(handle_);
}

// If 4 of 10 bytes are accepted, the next pass offers the remaining 6. An empty span succeeds
// without a write.
Status StdoutWriter::write_all(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      return Error::last_system_error();
    }
    // Without this check, a write that keeps accepting nothing would loop forever.
    if (written == 0) return Error("failed to write whole buffer");
    bytes = bytes.subspan(written);
  }
  return success();
}

// The reader owns the handle only on success. Each failure path clears owned_ first, so that the
// destructor of the half-made reader does not close a handle the caller still holds.
Result<std::unique_ptr<StdinReader>> StdinReader::create(HANDLE handle, bool owned) {
  DWORD type = GetFileType(handle);
  std::unique_ptr<StdinReader> reader(new StdinReader(handle, owned));
  if (type == FILE_TYPE_PIPE) {
    auto shared = std::make_shared<Shared>();
    // Auto-reset and initially unsignalled: the wait that reports the input also clears the
    // signal.
    shared->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (shared->event == nullptr) {
      reader->owned_ = false;
      return Error("Failed creating event handle", Error::last_system_error());
    }
    reader->shared_ = shared;
    // The thread gets its own share of the state, which lets it outlive this object.
    reader->thread_ = std::thread(stdin_reader_loop, handle, std::move(shared));
    return reader;
  }
  if (type == FILE_TYPE_CHAR) {
    // No line input, no echo, no processed input: the bytes as they come.
    if (!SetConsoleMode(handle, 0) || !FlushConsoleInputBuffer(handle)) {
      reader->owned_ = false;
      return Error("Failed setting stdin console mode", Error::last_system_error());
    }
    return reader;
  }
  reader->owned_ = false;
  return Error(format_text("unhandled stdin handle type {}", type));
}

// Setting shutdown and sampling reading under one lock settles the choice: a parked thread wakes,
// sees shutdown and can be joined, while one inside its read might never return and is detached.
StdinReader::~StdinReader() {
  bool detach = false;
  if (shared_) {
    std::lock_guard lock(shared_->mutex);
    shared_->shutdown = true;
    // A thread blocked in its read returns only when a byte comes or the pipe
    // breaks; it is left to end with the process, holding its own share.
    detach = shared_->reading;
    shared_->wake.notify_all();
  }
  if (thread_.joinable()) {
    if (detach) {
      thread_.detach();
    } else {
      // Joined after the lock is released, because the thread needs the mutex to leave its wait.
      thread_.join();
    }
  }
  // A detached thread is still using the handle in ReadFile, so it is left open.
  if (owned_ && !detach) CloseHandle(handle_);
}

// A console handle can be waited on directly; it is signalled while its input buffer holds unread
// events.
HANDLE StdinReader::wait_handle() const { return shared_ ? shared_->event : handle_; }

void StdinReader::arm() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  // A held byte must be read before another is fetched, or the new one would overwrite it.
  if (shared_->buffer_filled || shared_->fill_buffer) return;
  shared_->fill_buffer = true;
  shared_->reading = true;
  // Clears a signal left over when the byte was read without a wait in between; otherwise the next
  // wait would report input that is not there. The lock ensures that the signal for the new byte
  // comes later.
  ResetEvent(shared_->event);
  shared_->wake.notify_all();
}

Result<size_t> StdinReader::read_directly(std::span<uint8_t> buffer) {
  DWORD count = 0;
  if (!read_input(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), &count)) {
    return Error::last_system_error();
  }
  return static_cast<size_t>(count);
}

// For a pipe, the held byte or error comes first and the rest straight from the pipe. With a
// 5-byte buffer, the held byte goes to buffer[0], up to 4 more follow, and the result is 1 plus
// that count.
Result<size_t> StdinReader::read(std::span<uint8_t> buffer) {
  if (buffer.empty()) return size_t{0};
  if (!shared_) return read_directly(buffer);
  std::unique_lock lock(shared_->mutex);
  // While fill_buffer is set the thread may be inside ReadFile on the same handle, and two readers
  // would split the stream between them.
  if (shared_->fill_buffer) report_defect("stdin read while the reader thread is reading");
  // Nothing is held once the first byte of a record has been taken. The thread stays parked until
  // the next arm(), so the pipe can be read without the lock.
  if (!shared_->buffer_filled) {
    lock.unlock();
    return read_directly(buffer);
  }
  shared_->buffer_filled = false;
  if (shared_->pending) {
    Error error = std::move(*shared_->pending);
    // The thread does not clear an old error, so one left here would hide the next byte.
    shared_->pending.reset();
    return error;
  }
  buffer[0] = shared_->byte;
  lock.unlock();
  // Asking the pipe for more here could block, although the request is already met.
  if (buffer.size() == 1) return size_t{1};
  Result<size_t> rest = read_directly(buffer.subspan(1));
  if (!rest.ok()) return rest;
  return 1 + rest.value();
}

Status StdinReader::read_exact(std::span<uint8_t> buffer) {
  while (!buffer.empty()) {
    Result<size_t> count = read(buffer);
    if (!count.ok()) return count.take_error();
    if (count.value() == 0) return Error(kEndOfInput);
    buffer = buffer.subspan(count.value());
  }
  return success();
}

SocketEvent::~SocketEvent() {
  if (handle_ != nullptr) WSACloseEvent(handle_);
}

// yielded_ is sized from the member events_, as the parameter has been moved from by then. This
// depends on events_ being declared before yielded_. The input has no flag and so cannot be passed
// over.
Poller::Poller(std::vector<SocketPair> sockets, std::vector<SocketEvent> events, std::unique_ptr<StdinReader> input,
               StdoutWriter output)
    : input_(std::move(input)),
      output_(std::move(output)),
      events_(std::move(events)),
      sockets_(std::move(sockets)),
      yielded_(events_.size(), false) {}

Poller::~Poller() {
  // Sockets first (event, then general, per interface), then their events,
  // then the input.
  for (SocketPair &pair : sockets_) {
    pair.event = UdpSocket();
    pair.general = UdpSocket();
  }
  events_.clear();
  // The output is closed after this body, when the members are destroyed.
  input_.reset();
}

Result<std::unique_ptr<Poller>> Poller::create(std::vector<SocketPair> sockets) {
  Result<std::unique_ptr<StdinReader>> input = context(standard_input(), "Failure acquiring stdin handle");
  if (!input.ok()) return input.take_error();
  Result<StdoutWriter> output = context(standard_output(), "Failed acquiring stdout handle");
  // Returning here destroys the input reader too, which stops or detaches its thread.
  if (!output.ok()) return output.take_error();
  return from_handles(std::move(sockets), std::move(input.value()), std::move(output.value()));
}

Result<std::unique_ptr<Poller>> Poller::create_with_named_pipes(std::vector<SocketPair> sockets,
                                                                std::string_view input_path,
                                                                std::string_view output_path) {
  Result<std::unique_ptr<StdinReader>> input =
      context(named_pipe_input(input_path), "Failed opening named pipe for stdin");
  if (!input.ok()) return input.take_error();
  Result<StdoutWriter> output = context(named_pipe_output(output_path), "Failed opening named pipe for stdout");
  if (!output.ok()) return output.take_error();
  return from_handles(std::move(sockets), std::move(input.value()), std::move(output.value()));
}

Result<std::unique_ptr<Poller>> Poller::from_handles(std::vector<SocketPair> sockets,
                                                     std::unique_ptr<StdinReader> input, StdoutWriter output) {
  // On failure everything made so far, and the sockets, are released here.
  Result<std::vector<SocketEvent>> events = create_event_pairs(sockets);
  if (!events.ok()) return events.take_error();
  return std::unique_ptr<Poller>(
      new Poller(std::move(sockets), std::move(events.value()), std::move(input), std::move(output)));
}

void Poller::yield_turn(const ReadySocket &socket) {
  // Relies on the enum values 0 and 1: the general socket of interface 1 is 2 * 1 + 1 = 3.
  yielded_[2 * socket.interface + static_cast<size_t>(socket.type)] = true;
}

// Leaving out yielded sockets shifts positions, so wait_indexes_ maps them back. With two
// interfaces and index 0 yielded, the handles are those of 1, 2, 3 and 4 (the input), and a result
// of WAIT_OBJECT_0 means index 1. Nothing is returned when the time runs out.
Result<std::optional<size_t>> Poller::wait(DWORD milliseconds) {
  wait_handles_.clear();
  wait_indexes_.clear();
  size_t input_index = events_.size();
  for (size_t i = 0; i <= input_index; ++i) {
    if (i < input_index && yielded_[i]) continue;
    wait_handles_.push_back(i < input_index ? events_[i].get() : input_->wait_handle());
    wait_indexes_.push_back(i);
  }
  // When several handles are signalled the lowest position is returned, and the others keep their
  // signals for a later wait. The call takes at most 64 handles, so 31 interfaces and the input
  // (63) fit.
  DWORD result = WaitForMultipleObjects(static_cast<DWORD>(wait_handles_.size()), wait_handles_.data(), FALSE,
                                        milliseconds);
  if (result == WAIT_FAILED) return Error("Failed waiting for events", Error::last_system_error());
  if (result == WAIT_TIMEOUT && milliseconds != INFINITE) return std::optional<size_t>();
  // The subtraction is unsigned, so any value outside the handle range lands here, including a
  // timeout of an infinite wait.
  if (result - WAIT_OBJECT_0 >= wait_handles_.size()) {
    report_defect(format_text("Unexpected WaitForMultipleObjects() return value {}", result));
  }
  return std::optional<size_t>(wait_indexes_[result - WAIT_OBJECT_0]);
}

Result<PollResult> Poller::poll() {
  // A pipe's signal is used up by the wait that reports it. After an input report the caller must
  // therefore read before polling again, or the held byte is not announced a second time.
  input_->arm();
  std::optional<size_t> index;
  if (std::find(yielded_.begin(), yielded_.end(), true) != yielded_.end()) {
    // A zero timeout only asks whether anything else is ready now; if not, the infinite wait below
    // covers every handle.
    Result<std::optional<size_t>> others = wait(0);
    if (!others.ok()) return others.take_error();
    index = others.value();
    // Cleared whatever the outcome, so a yield lasts for one poll and the wait below includes the
    // yielded sockets again.
    std::fill(yielded_.begin(), yielded_.end(), false);
  }
  if (!index) {
    Result<std::optional<size_t>> any = wait(INFINITE);
    if (!any.ok()) return any.take_error();
    index = any.value();
  }
  if (*index == events_.size()) return PollResult{std::nullopt, true};
  return socket_ready(*index);
}

Result<PollResult> Poller::socket_ready(size_t wait_index) {
  size_t interface = wait_index / 2;
  SocketType type = wait_index % 2 == 0 ? SocketType::kEventSocket : SocketType::kGeneralSocket;
  const SocketPair &pair = sockets_[interface];
  SOCKET socket = type == SocketType::kEventSocket ? pair.event.get() : pair.general.get();
  WSANETWORKEVENTS events;
  if (WSAEnumNetworkEvents(socket, events_[wait_index].get(), &events) != 0) {
    return Error(format_text("Failed enumerating network events on {} socket for interface {}", kind_word(type),
                             interface),
                 Error::last_socket_error());
  }
  if (events.lNetworkEvents & FD_READ) {
    if (int code = events.iErrorCode[FD_READ_BIT]; code != 0) {
      return Error(format_text("Error on {} socket for interface {} while waiting for events", kind_word(type),
                               interface),
                   Error::system(static_cast<uint32_t>(code)));
    }
  } else {
    PTP_DEBUG(kModuleIo, "Socket {} woke up but has neither an error nor a FD_READ event", wait_index);
  }
  return PollResult{ReadySocket{interface, type, socket}, false};
}

}  // namespace ptp
