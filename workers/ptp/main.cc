// tlx-time-relay: carries PTP packets between the network and the
// framework's PTP clock, its parent, over framed records, and reports a
// clock identity. The parent does all clock computation.
#include <string>
#include <vector>

#include "args.h"
#include "clock.h"
#include "clock_id.h"
#include "defect.h"
#include "log.h"
#include "net.h"
#include "poller.h"
#include "relay_loop.h"

namespace ptp {
namespace {

// A reported failure ends with 0 as well: the parent learns of it from the
// log record, and a nonzero status is kept for the abort of a defect.
enum class ExitStatus { kFinished = 0 };

// The program's own name is skipped, and with argc 0 the range is empty, so parse_args then sees
// no arguments.
Result<Args> parse_command_line(int argc, char **argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return context(parse_args(arguments), "Failed parsing commandline parameters");
}

// Without the option this succeeds and the log falls back to standard error. It has to run before
// anything is logged, because the first record settles the output for good.
Status open_log_pipe(const Args &args) {
  if (!args.pipe_err) return success();
  return context(set_stderr_pipe(*args.pipe_err), "Failed initializing stderr named pipe");
}

// Keeps the interfaces that match a selector; an empty selection keeps all.
Status apply_selection(std::vector<Interface> &interfaces, const std::vector<std::string> &selectors) {
  // With no selectors the list stays as found, and the count check below is not reached.
  if (selectors.empty()) return success();
  std::erase_if(interfaces, [&](const Interface &interface) {
    if (interface_selected(interface, selectors)) return false;
    PTP_INFO(kModuleMain, "Interface {} filtered out", interface.name);
    return true;
  });
  if (interfaces.empty()) return Error("None of the selected network interfaces found");
  // This compares counts, not names. Two selectors that match the same adapter, say its name and
  // its address, leave one interface against two selectors and end in this error.
  if (interfaces.size() != selectors.size()) return Error("Not all selected network interfaces found");
  return success();
}

// A failure replaces the result and makes the later steps pass over it, so query, empty list and
// selection errors all leave through the one context call at the end.
Result<std::vector<Interface>> find_interfaces(const Args &args) {
  Result<std::vector<Interface>> interfaces = context(query_interfaces(), "Failed to query network interfaces");
  if (interfaces.ok() && interfaces.value().empty()) {
    interfaces = Error("No suitable network interfaces for PTP found");
  }
  if (interfaces.ok()) {
    Status selected = apply_selection(interfaces.value(), args.interfaces);
    if (!selected.ok()) interfaces = selected.take_error();
  }
  return context(std::move(interfaces), "Failed listing interfaces");
}

// Both sockets must exist and have joined the multicast group before the pair is handed out. On an
// early return the sockets made so far close themselves, and a failed first join skips the second.
Result<SocketPair> open_interface_sockets(const Interface &interface, uint32_t ttl) {
  PTP_INFO(kModuleMain, "Binding to interface {}", interface.name);
  Result<UdpSocket> event = context(create_socket(kEventPort, interface, ttl), "Failed creating event socket");
  if (!event.ok()) return event.take_error();
  Result<UdpSocket> general = context(create_socket(kGeneralPort, interface, ttl), "Failed creating general socket");
  if (!general.ok()) return general.take_error();
  Status joined = join_multicast_v4(event.value(), interface);
  if (joined.ok()) joined = join_multicast_v4(general.value(), interface);
  if (!joined.ok()) return Error("Failed to join multicast group", joined.take_error());
  return SocketPair{std::move(event.value()), std::move(general.value())};
}

// One interface that fails ends the whole attempt; the pairs already opened close as the vector is
// destroyed.
Result<std::vector<SocketPair>> open_sockets(const std::vector<Interface> &interfaces, uint32_t ttl) {
  std::vector<SocketPair> sockets;
  for (const Interface &interface : interfaces) {
    Result<SocketPair> pair = open_interface_sockets(interface, ttl);
    if (!pair.ok()) return pair.take_error();
    sockets.push_back(std::move(pair.value()));
  }
  return sockets;
}

// A given id wins, then the first interface in list order that has a hardware address, then random
// bytes. Since 0 means not given, an id of 0 cannot be requested. The list is the one left after
// selection, so the selectors can change the identity.
ClockIdentity settle_clock_identity(const Args &args, const std::vector<Interface> &interfaces) {
  if (args.clock_id != 0) return clock_id_from_u64(args.clock_id);
  for (const Interface &interface : interfaces) {
    if (interface.hw_addr) return clock_id_from_mac(*interface.hw_addr);
  }
  return random_u64();
}

std::string identity_text(const ClockIdentity &identity) {
  std::string text = "[";
  for (size_t i = 0; i < identity.size(); ++i) text += format_text(i == 0 ? "{}" : ", {}", identity[i]);
  return text + "]";
}

Result<std::unique_ptr<Poller>> create_poller(const Args &args, std::vector<SocketPair> sockets) {
  // Named pipes are used only as a pair; with one or neither given, the poller is made by
  // Poller::create.
  if (args.pipe_in && args.pipe_out) {
    return context(Poller::create_with_named_pipes(std::move(sockets), *args.pipe_in, *args.pipe_out),
                   "Failed creating poller with named pipes");
  }
  return context(Poller::create(std::move(sockets)), "Failed creating poller");
}

// Start-up, then the relay loop; returns the error that ended the relay.
Error run(int argc, char **argv) {
  Result<Args> parsed = parse_command_line(argc, argv);
  if (!parsed.ok()) return parsed.take_error();
  const Args &args = parsed.value();
  // Comes before the first record below. If opening the pipe fails, no pipe has been stored, and
  // the error that main logs goes to standard error where that is usable.
  Status log_pipe = open_log_pipe(args);
  if (!log_pipe.ok()) return log_pipe.take_error();
  set_trace_enabled(args.verbose);
  PTP_INFO(kModuleArgs, "Running with arguments {}", to_text(args));

  Result<std::vector<Interface>> interfaces = find_interfaces(args);
  if (!interfaces.ok()) return interfaces.take_error();
  Result<std::vector<SocketPair>> sockets = open_sockets(interfaces.value(), args.ttl);
  if (!sockets.ok()) return sockets.take_error();
  ClockIdentity identity = settle_clock_identity(args, interfaces.value());
  PTP_INFO(kModuleMain, "Using clock ID {}", identity_text(identity));

  // Applies to the calling thread, which is the main thread and the one that goes on to run the
  // relay loop.
  Status priority = context(set_thread_priority(), "Failed to set thread priority");
  if (!priority.ok()) return priority.take_error();
  Result<std::unique_ptr<Poller>> poller = create_poller(args, std::move(sockets.value()));
  if (!poller.ok()) return poller.take_error();
  // The identity record is written before the loop starts, so it precedes whatever the loop sends
  // on this output.
  Status announced = context(poller.value()->output().write_all(clock_id_record(identity)), "Failed writing to stdout");
  if (!announced.ok()) return announced.take_error();
  // The loop hands back an Error and has no success value, so every return from run carries a
  // reason for main to log.
  return run_relay_loop(*poller.value(), identity);
}

}  // namespace
}  // namespace ptp

int main(int argc, char **argv) {
  ptp::install_defect_hook();
  ptp::Error error = ptp::run(argc, argv);
  PTP_ERROR(ptp::kModuleMain, "Exited with error: {}", error.text());
  return static_cast<int>(ptp::ExitStatus::kFinished);
}
