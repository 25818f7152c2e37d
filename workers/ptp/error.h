// The relay's error value: a message and an optional cause, printed with its
// chain of causes. Every fallible operation returns a Result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>


namespace ptp {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_unique<Error>(std::move(cause))) {}

  // The system's text for a system error code, as "<text> (os error <code>)".
  static Error system(uint32_t code);
  static Error last_system_error();  // GetLastError()
  static Error last_socket_error();  // WSAGetLastError()

  const std::string &message() const { return message_; }
  const Error *cause() const { return cause_.get(); }

  // The message and a line feed, then for each cause, outermost first, a
  // blank line, "Caused by:", a blank line and the cause's lines indented by
  // two blanks.
  std::string text() const;

 private:
  std::string message_;
  std::unique_ptr<Error> cause_;
};

// A value or the Error that kept it from being made.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  T &value() { return std::get<0>(state_); }
  const T &value() const { return std::get<0>(state_); }
  Error &error() { return std::get<1>(state_); }
  Error take_error() { return std::move(std::get<1>(state_)); }

 private:
  std::variant<T, Error> state_;
};

using Status = Result<std::monostate>;
inline Status success() { return std::monostate{}; }

// A failed result gets a new Error with the message, caused by the failure;
// a successful one passes unchanged.
template <class T>
Result<T> context(Result<T> result, std::string_view message) {
  if (result.ok()) return result;
  return Error(std::string(message), result.take_error());
}

// Same, with the message made only on failure.
template <class T, class MakeMessage>
  requires std::is_invocable_r_v<std::string, MakeMessage>
Result<T> context_with(Result<T> result, MakeMessage make_message) {
  if (result.ok()) return result;
  return Error(make_message(), result.take_error());
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::u16string_view text);

}  // namespace ptp
