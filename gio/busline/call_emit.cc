// The commands that send messages: call invokes a method and prints its
// reply, emit sends a signal.
#include <glib/gi18n.h>

#include <optional>
#include <string>
#include <vector>

#include "bus_arguments.h"
#include "commands.h"
#include "completion.h"

namespace busline {

namespace {

// Bounds the introspection query alone; the method call itself waits by call_timeout_ms.
constexpr int kIntrospectTimeoutMs = 3000;

// The interface and member parts of a --method or --signal value; false
// after the message naming the part that is not a valid name.
bool check_interface_and_member(const std::string &interface_name, const std::string &member_name) {
  if (!g_dbus_is_interface_name(interface_name.c_str())) {
    g_printerr(_("Error: %s is not a valid interface name\n"), interface_name.c_str());
    return false;
  }
  if (!g_dbus_is_member_name(member_name.c_str())) {
    g_printerr(_("Error: %s is not a valid member name\n"), member_name.c_str());
    return false;
  }
  return true;
}

// The "in" argument types of the method as the object's introspection data
// gives them, or nothing when it can't be had (the caller then reads its
// arguments without types).
std::optional<std::vector<std::string>> method_in_signature(GDBusConnection *connection,
                                                            const char *destination,
                                                            const char *path,
                                                            const std::string &interface_name,
                                                            const std::string &method_name) {
  // No GError is requested because a failed query only costs the types. Demanding the reply type
  // (s) turns any other reply into an error, which keeps the g_variant_get below valid.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, destination, path, "org.freedesktop.DBus.Introspectable", "Introspect",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kIntrospectTimeoutMs, nullptr,
      nullptr);
  if (reply == nullptr) return std::nullopt;
  const char *xml = nullptr;
  // The & borrows the text from reply, so xml is valid only as long as reply is.
  g_variant_get(reply, "(&s)", &xml);
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml, nullptr);
  if (node == nullptr) return std::nullopt;
  GDBusInterfaceInfo *interface = g_dbus_node_info_lookup_interface(node, interface_name.c_str());
  if (interface == nullptr) return std::nullopt;
  GDBusMethodInfo *method = g_dbus_interface_info_lookup_method(interface, method_name.c_str());
  if (method == nullptr) return std::nullopt;
  // The interface and method found above belong to node, which is freed on return, so the
  // signatures are copied. An empty vector means a method known to take no arguments, and makes
  // build_parameters warn at the first word; nullopt means nothing is known.
  std::vector<std::string> types;
  for (GDBusArgInfo **arg = method->in_args; arg != nullptr && *arg != nullptr; ++arg) {
    // The data comes from the peer: a signature that is not one complete
    // type can't serve as a parse type.
    if (!g_variant_type_string_is_valid((*arg)->signature)) return std::nullopt;
    types.emplace_back((*arg)->signature);
  }
  return types;
}

// GIO's timeout in milliseconds: positive seconds are converted (capped at
// what GIO takes), anything else is passed as given (-1 is GIO's default).
int call_timeout_ms(gint seconds) {
  // -1 selects GIO's default; GIO takes any other negative value as a
  // programming error and fails without an error to report, so those mean
  // the default as well.
  if (seconds < 0) return -1;
  if (seconds == 0) return 0;
  return seconds > G_MAXINT / 1000 ? G_MAXINT : seconds * 1000;
}

// After an invalid-arguments reply, what the introspection data asks for.
void print_expected_arguments(const std::vector<std::string> &types) {
  if (types.empty()) {
    g_printerr("(According to introspection data, you need to pass no arguments)\n");
    return;
  }
  std::string all;
  // Complete types join into one signature: s and i give 'si'.
  for (const auto &type : types) all += type;
  g_printerr("(According to introspection data, you need to pass '%s')\n", all.c_str());
}

// Prints the parse messages; returns the tuple, or nullptr when a word
// did not parse.
GVariant *read_parameters(const ArgVector &args, const std::vector<std::string> *types) {
  Parameters parameters = build_parameters(args, types);
  // A warning does not stop the command: the extra words stay in the tuple.
  if (!parameters.warning.empty()) g_printerr("%s", parameters.warning.c_str());
  if (!parameters.error.empty()) {
    g_printerr("%s", parameters.error.c_str());
    return nullptr;
  }
  // Hands over the sunk reference. As it is no longer floating, the GDBus call that gets the tuple
  // does not consume it, and the caller must unref it.
  return parameters.tuple.release();
}

}  // namespace

bool run_call(ArgVector &args, BusOptions &options, const Completion &completion) {
  const GOptionEntry entries[] = {
      {"dest", 'd', 0, G_OPTION_ARG_STRING, &options.dest.value,
       N_("Destination name to invoke method on"), nullptr},
      {"object-path", 'o', 0, G_OPTION_ARG_STRING, &options.object_path.value,
       N_("Object path to invoke method on"), nullptr},
      {"method", 'm', 0, G_OPTION_ARG_STRING, &options.member.value,
       N_("Method and interface name"), nullptr},
      {"timeout", 't', 0, G_OPTION_ARG_INT, &options.call_timeout, N_("Timeout in seconds"),
       nullptr},
      {"interactive", 'i', 0, G_OPTION_ARG_NONE, &options.interactive,
       N_("Allow interactive authorization"), nullptr},
      {},  // end of the table
  };
  const CommandSetup setup{"call", nullptr, _("Invoke a method on a remote object."), entries,
                           "--method", complete_call};
  bool ok = false;
  g_autoptr(GDBusConnection) connection = start_command(args, options, completion, setup, ok);
  if (connection == nullptr) return ok;
  if (!check_destination_given(options.dest) || !check_bus_name(options.dest.value)) return false;
  if (!check_object_path_given(options.object_path) ||
      !check_object_path(options.object_path.value))
    return false;
  if (!options.member.given()) {
    g_printerr(_("Error: Method name is not specified\n"));
    return false;
  }
  std::string interface_name, method_name;
  if (!split_member(options.member.value, interface_name, method_name)) {
    g_printerr(_("Error: Method name “%s” is invalid\n"), options.member.value);
    return false;
  }
  // GIO takes invalid names as a programming error and fails without
  // setting the error it was given.
  if (!check_interface_and_member(interface_name, method_name)) return false;

  const auto types = method_in_signature(connection, options.dest.value,
                                         options.object_path.value, interface_name, method_name);
  g_autoptr(GVariant) parameters = read_parameters(args, types ? &*types : nullptr);
  if (parameters == nullptr) return false;

  g_autoptr(GError) error = nullptr;
  const GDBusCallFlags flags = options.interactive
                                   ? G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION
                                   : G_DBUS_CALL_FLAGS_NONE;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, options.dest.value, options.object_path.value, interface_name.c_str(),
      method_name.c_str(), parameters, nullptr, flags, call_timeout_ms(options.call_timeout),
      nullptr, &error);
  if (reply == nullptr) {
    g_printerr(_("Error: %s\n"), error->message);
    if (types && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS))
      print_expected_arguments(*types);
    return false;
  }
  g_autofree gchar *text = g_variant_print(reply, TRUE);
  g_print("%s\n", text);
  return true;
}

bool run_emit(ArgVector &args, BusOptions &options, const Completion &completion) {
  const GOptionEntry entries[] = {
      {"dest", 'd', 0, G_OPTION_ARG_STRING, &options.dest.value,
       N_("Optional destination for signal (unique name)"), nullptr},
      {"object-path", 'o', 0, G_OPTION_ARG_STRING, &options.object_path.value,
       N_("Object path to emit signal on"), nullptr},
      {"signal", 's', 0, G_OPTION_ARG_STRING, &options.member.value,
       N_("Signal and interface name"), nullptr},
      {},  // end of the table
  };
  // A signal to no one in particular needs no message bus.
  const CommandSetup setup{"emit", nullptr, _("Emit a signal."), entries, "--signal", complete_emit,
                           false};

  bool ok = false;
  g_autoptr(GDBusConnection) connection = start_command(args, options, completion, setup, ok);
  if (connection == nullptr) return ok;
  if (options.dest.given() && !g_dbus_is_unique_name(options.dest.value)) {
    g_printerr(_("Error: %s is not a valid unique bus name.\n"), options.dest.value);
    return false;
  }
  if (!check_object_path_given(options.object_path) ||
      !check_object_path(options.object_path.value))
    return false;
  if (!options.member.given()) {
    g_printerr(_("Error: Signal name is not specified\n"));
    return false;
  }
  std::string interface_name, signal_name;
  if (!split_member(options.member.value, interface_name, signal_name)) {
    g_printerr(_("Error: Signal name “%s” is invalid\n"), options.member.value);
    return false;
  }
  if (!check_interface_and_member(interface_name, signal_name)) return false;

  g_autoptr(GVariant) parameters = read_parameters(args, nullptr);
  if (parameters == nullptr) return false;
  g_autoptr(GError) error = nullptr;
  if (!g_dbus_connection_emit_signal(connection, options.dest.value, options.object_path.value,
                                     interface_name.c_str(), signal_name.c_str(), parameters,
                                     &error)) {
    g_printerr(_("Error: %s\n"), error->message);
    return false;
  }
  if (!g_dbus_connection_flush_sync(connection, nullptr, &error)) {
    g_printerr(_("Error flushing connection: %s\n"), error->message);
    return false;
  }
  return true;
}

}  // namespace busline
