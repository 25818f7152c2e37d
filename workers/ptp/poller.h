// One wait over every socket and the parent's input channel, and the
// channels themselves. A pipe cannot be waited on for data, so a pipe input
// gets a reader thread that reads the first byte of each record ahead and
// signals an event; the main thread reads the rest itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "error.h"
#include "net.h"

namespace ptp {

enum class SocketType { kEventSocket = 0, kGeneralSocket = 1 };

// "event" or "general".
std::string_view kind_word(SocketType type);

// The parent's output channel.
class StdoutWriter {
 public:
  StdoutWriter(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
  StdoutWriter(StdoutWriter &&other) noexcept;
  StdoutWriter &operator=(StdoutWriter &&) = delete;
  ~StdoutWriter();

  // Writes all bytes, repeating for the rest after a short write; a write
  // that accepts nothing is "failed to write whole buffer".
  Status write_all(std::span<const uint8_t> bytes);

 private:
  HANDLE handle_;
  bool owned_;
};

// The parent's input channel.
class StdinReader {
 public:
  // By the handle's kind: a pipe gets the reader thread, a console is made
  // raw and flushed, anything else is refused.
  static Result<std::unique_ptr<StdinReader>> create(HANDLE handle, bool owned);
  ~StdinReader();

  // Reads up to buffer.size() bytes (at least 1 unless the input ended).
  Result<size_t> read(std::span<uint8_t> buffer);
  // Reads exactly buffer.size() bytes; an early end is "failed to fill whole buffer".
  Status read_exact(std::span<uint8_t> buffer);

  // What a wait on the input waits on.
  HANDLE wait_handle() const;
  // Pipe input: asks the thread for the next byte unless one is held or
  // being fetched. Main thread only, before each wait.
  void arm();

  struct Shared;

 private:
  StdinReader(HANDLE handle, bool owned) : handle_(handle), owned_(owned) {}
  Result<size_t> read_directly(std::span<uint8_t> buffer);

  HANDLE handle_;
  bool owned_;
  std::shared_ptr<Shared> shared_;  // pipe input only
  std::thread thread_;
};

struct ReadySocket {
  size_t interface;  // position in the socket list
  SocketType type;
  SOCKET socket;
};

struct PollResult {
  std::optional<ReadySocket> socket;
  bool input_ready = false;
};

// A manual-reset socket event object, closed when it goes.
class SocketEvent {
 public:
  SocketEvent() = default;
  explicit SocketEvent(HANDLE handle) : handle_(handle) {}
  SocketEvent(SocketEvent &&other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  SocketEvent &operator=(SocketEvent &&) = delete;
  ~SocketEvent();
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

class Poller {
 public:
  // Over the process's standard input and output.
  static Result<std::unique_ptr<Poller>> create(std::vector<SocketPair> sockets);
  static Result<std::unique_ptr<Poller>> create_with_named_pipes(std::vector<SocketPair> sockets,
                                                                 std::string_view input_path,
                                                                 std::string_view output_path);
  static Result<std::unique_ptr<Poller>> from_handles(std::vector<SocketPair> sockets,
                                                      std::unique_ptr<StdinReader> input, StdoutWriter output);
  ~Poller();

  // Waits for one socket or the input. When several are ready the lowest
  // wait index wins: interface 0 first, the event socket before the general
  // socket, the input last; except that a socket passed to yield_turn is
  // passed over while anything else is ready.
  Result<PollResult> poll();

  // Lets the other sockets and the input go first at the next poll: for a
  // socket that still has data after a bounded drain.
  void yield_turn(const ReadySocket &socket);

  StdinReader &input() { return *input_; }
  StdoutWriter &output() { return output_; }
  size_t interface_count() const { return sockets_.size(); }
  const SocketPair &sockets(size_t interface) const { return sockets_[interface]; }

 private:
  Poller(std::vector<SocketPair> sockets, std::vector<SocketEvent> events, std::unique_ptr<StdinReader> input,
         StdoutWriter output);
  // Waits on every handle not yielded; wait indexes are those of the full list.
  Result<std::optional<size_t>> wait(DWORD milliseconds);
  Result<PollResult> socket_ready(size_t wait_index);

  std::unique_ptr<StdinReader> input_;
  StdoutWriter output_;
  std::vector<SocketEvent> events_;  // 2i: event socket of interface i, 2i + 1: general socket
  std::vector<SocketPair> sockets_;
  std::vector<bool> yielded_;        // by wait index
  std::vector<HANDLE> wait_handles_;
  std::vector<size_t> wait_indexes_;
};

}  // namespace ptp
