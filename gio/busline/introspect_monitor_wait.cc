// The commands that read from the bus: introspect prints an object's
// interfaces, monitor prints the signals a name's owner emits, wait blocks
// until a well-known name has an owner.
#include <glib/gi18n.h>

#include <algorithm>

#include "commands.h"
#include "completion.h"
#include "introspection_printer.h"

namespace busline {

namespace {

// Counts for one object; with --recurse every child visited gets its own call and its own limit.
constexpr int kIntrospectTimeoutMs = 3000;

// The state one introspect run carries through its recursion. It owns nothing: connection, options
// and the output string belong to run_introspect and must outlive it.
struct Introspection {
  GDBusConnection *connection;
  const BusOptions &options;
  PrintStyle style;
  GString *out;
};

// Introspects the object at path and appends it at indent (or its XML as
// received); recursing into children when asked. False after printing the
// error.
bool introspect_object(Introspection &run, const char *path, int indent) {
  g_autoptr(GError) error = nullptr;
  // No flag forbids auto-start here, so asking about a service that is not running may start it,
  // unlike the queries made for completion.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      run.connection, run.options.dest.value, path, "org.freedesktop.DBus.Introspectable",
      "Introspect", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kIntrospectTimeoutMs,
      nullptr, &error);
  if (reply == nullptr) {
    g_printerr(_("Error: %s\n"), error->message);
    return false;
  }
  const char *xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  // The XML is passed on unparsed, so this branch also comes before recursion: --recurse has no
  // effect together with --xml, and malformed XML is not reported.
  if (run.options.xml) {
    g_string_append(run.out, xml);
    return true;
  }
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml, &error);
  if (node == nullptr) {
    g_printerr(_("Error parsing introspection XML: %s\n"), error->message);
    return false;
  }
  // Lets print_node ask the live object for its property values. It only borrows its pointers,
  // which stay valid for the duration of the call below.
  const RemoteObject remote{run.connection, run.options.dest.value, path};
  // Left empty without --recurse, which tells print_node to show children from this object's own
  // XML. When set, each child is introspected anew by its full path, so its properties can get
  // values as well.
  ChildVisitor visit_child;
  if (run.options.recurse) {
    // A child that fails has printed its error; the parent still succeeds.
    visit_child = [&run](const char *child, int child_indent) {
      introspect_object(run, child, child_indent);
    };
  }
  // The visitor runs in the middle of this call and appends to the same string, so a child's text
  // lands inside its parent's braces.
  print_node(run.out, run.style, node, indent, &remote, visit_child);
  return true;
}

}  // namespace

// Collects the whole tree in memory and prints it at the end. Errors go to stderr as they occur,
// so those of failing children appear before the tree.
bool run_introspect(ArgVector &args, BusOptions &options, const Completion &completion) {
  // GOption writes through these pointers while start_command parses, so options is filled in by
  // the time the checks below run.
  const GOptionEntry entries[] = {
      {"dest", 'd', 0, G_OPTION_ARG_STRING, &options.dest.value,
       N_("Destination name to introspect"), nullptr},
      {"object-path", 'o', 0, G_OPTION_ARG_STRING, &options.object_path.value,
       N_("Object path to introspect"), nullptr},
      {"xml", 'x', 0, G_OPTION_ARG_NONE, &options.xml, N_("Print XML"), nullptr},
      {"recurse", 'r', 0, G_OPTION_ARG_NONE, &options.recurse, N_("Introspect children"),
       nullptr},
      {"only-properties", 'p', 0, G_OPTION_ARG_NONE, &options.only_properties,
       N_("Only print properties"), nullptr},
      {},  // end of the table
  };
  const CommandSetup setup{"introspect", nullptr, _("Introspect a remote object."), entries,
                           nullptr, complete_introspect};
  bool ok = false;
  g_autoptr(GDBusConnection) connection = start_command(args, options, completion, setup, ok);
  // No connection is not always a failure: after answering a completion request ok is true, and
  // the command ends successfully.
  if (connection == nullptr) return ok;
  // Presence is checked before syntax, so that the syntax check gets a real string and the user
  // gets the more fitting message.
  if (!check_destination_given(options.dest) || !check_bus_name(options.dest.value)) return false;
  if (!check_object_path_given(options.object_path) ||
      !check_object_path(options.object_path.value))
    return false;

  g_autoptr(GString) out = g_string_new(nullptr);
  Introspection run{connection, options, {Palette::for_stdout(), options.only_properties != FALSE},
                    out};
  const bool printed = introspect_object(run, options.object_path.value, 0);
  // Printed whatever the result: when the first object fails, nothing has been appended yet and
  // this prints nothing. The "%s" keeps percent signs in the text from being read as formats.
  g_print("%s", out->str);
  return printed;
}

namespace {

// Shared by the two owner callbacks through their data pointer. It lives on run_monitor's stack,
// which holds because that function stays in its main loop.
struct Monitor {
  const BusOptions &options;
  guint subscription = 0;  // 0 while the name has no owner
};

void print_signal(GDBusConnection *, const char *, const char *object_path,
                  const char *interface_name, const char *signal_name, GVariant *parameters,
                  gpointer) {
  // TRUE adds type annotations where the text alone would be ambiguous: a signal with one unsigned
  // 32-bit 5 prints "(uint32 5,)".
  g_autofree gchar *text = g_variant_print(parameters, TRUE);
  g_print("%s: %s.%s %s\n", object_path, interface_name, signal_name, text);
}

void on_owner_appeared(GDBusConnection *connection, const char *name, const char *owner,
                       gpointer data) {
  // Subscribes to the owner's unique name, so only that connection's signals match, and a later
  // owner gets a subscription of its own. The null interface, member and argument match
  // everything, as does the object path when it is null.
  auto *monitor = static_cast<Monitor *>(data);
  // Subscribed before the line is printed, so that a reader who sees the
  // line may expect the signals that follow.
  monitor->subscription = g_dbus_connection_signal_subscribe(
      connection, owner, nullptr, nullptr, monitor->options.object_path.value, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, print_signal, nullptr, nullptr);
  g_print(_("The name %s is owned by %s\n"), name, owner);
}

void on_owner_vanished(GDBusConnection *connection, const char *name, gpointer data) {
  auto *monitor = static_cast<Monitor *>(data);
  g_print(_("The name %s does not have an owner\n"), name);
  // GLib also calls this at the start when the name has no owner, with no subscription yet to
  // drop, and passes a null connection when the connection has closed.
  if (monitor->subscription != 0 && connection != nullptr)
    g_dbus_connection_signal_unsubscribe(connection, monitor->subscription);
  // Reset so that a second call without a new owner in between does not unsubscribe the same id
  // again.
  monitor->subscription = 0;
}

}  // namespace

// Checks its input, then watches the destination's owner and does the rest from callbacks. The
// object path is optional and narrows the signals to one object.
bool run_monitor(ArgVector &args, BusOptions &options, const Completion &completion) {
  const GOptionEntry entries[] = {
      {"dest", 'd', 0, G_OPTION_ARG_STRING, &options.dest.value,
       N_("Destination name to monitor"), nullptr},
      {"object-path", 'o', 0, G_OPTION_ARG_STRING, &options.object_path.value,
       N_("Object path to monitor"), nullptr},
      {},  // end of the table
  };
  const CommandSetup setup{"monitor", nullptr, _("Monitor a remote object."), entries, nullptr,
                           complete_monitor};
  bool ok = false;
  g_autoptr(GDBusConnection) connection = start_command(args, options, completion, setup, ok);
  if (connection == nullptr) return ok;
  // Watching a name needs a message bus that tracks owners; a peer connection has none, which its
  // missing unique name shows.
  if (g_dbus_connection_get_unique_name(connection) == nullptr) {
    g_printerr(_("Error: can’t monitor a non-message-bus connection\n"));
    return false;
  }
  if (!check_destination_given(options.dest) || !check_bus_name(options.dest.value)) return false;
  if (options.object_path.given() && !check_object_path(options.object_path.value)) return false;

  if (options.object_path.given())
    g_print(_("Monitoring signals on object %s owned by %s\n"), options.object_path.value,
            options.dest.value);
  else
    g_print(_("Monitoring signals from all objects owned by %s\n"), options.dest.value);

  // The callbacks run only inside the main loop, so their first line follows the heading printed
  // above.
  Monitor monitor{options};
  // The auto-start flag asks the bus to launch the service if it is not running. The watcher id is
  // not kept, since the watch lasts as long as the process.
  g_bus_watch_name_on_connection(connection, options.dest.value,
                                 G_BUS_NAME_WATCHER_FLAGS_AUTO_START, on_owner_appeared,
                                 on_owner_vanished, &monitor, nullptr);
  // Runs until the process is stopped.
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return true;
}

namespace {

// Set by the callbacks and read by the loop in run_wait. The callbacks run while that loop
// iterates the main context, so a plain variable is enough.
enum class WaitState { kRunning = 0, kAppeared = 1, kTimedOut = 2 };

// A callback is needed because the option's value is optional: GOption passes null for a bare
// --activate, and activate_given then records that it was there. When the option is repeated the
// last value wins, and the earlier string is freed. The cast needs data to be the command's
// BusOptions.
gboolean on_activate_option(const char *, const char *value, gpointer data, GError **) {
  auto *options = static_cast<BusOptions *>(data);
  options->activate_given = true;
  g_free(options->activate.value);
  options->activate.value = g_strdup(value);
  return TRUE;
}

void on_wait_name_appeared(GDBusConnection *, const char *, const char *, gpointer data) {
  *static_cast<WaitState *>(data) = WaitState::kAppeared;
}

gboolean on_wait_timeout(gpointer data) {
  *static_cast<WaitState *>(data) = WaitState::kTimedOut;
  // Keeps the timer alive until run_wait removes it. If it ended here, g_source_remove would later
  // complain about an unknown id.
  return G_SOURCE_CONTINUE;
}

// The names to activate (may stay empty) and to wait for, from the words
// left after the options; false after printing the error.
bool choose_wait_names(const ArgVector &args, const BusOptions &options, std::string &activate,
                       std::string &wait_for) {
  // The first argument is the command's name and does not count.
  const int left = args.count() - 1;
  if (left > 1) {
    g_printerr(_("Error: Too many arguments.\n"));
    return false;
  }
  // With "--activate=org.a org.b", org.a is started and org.b awaited. With "org.b --activate" the
  // option has no value, so org.b is both started and awaited.
  if (left == 1) {
    wait_for = args[1];
    if (options.activate_given)
      activate = options.activate.given() ? options.activate.value : args[1];
    return true;
  }
  if (!options.activate_given) {
    g_printerr(_("Error: A service to wait for must be specified.\n"));
    return false;
  }
  if (!options.activate.given()) {
    g_printerr(_("Error: A service to activate for must be specified.\n"));
    return false;
  }
  // Only "--activate=org.a" was given, so the one name serves both purposes.
  activate = wait_for = options.activate.value;
  return true;
}

// g_dbus_is_name also accepts unique names such as ":1.5", hence the second test.
bool check_well_known_name(const std::string &name) {
  if (g_dbus_is_name(name.c_str()) && !g_dbus_is_unique_name(name.c_str())) return true;
  g_printerr(_("Error: %s is not a valid well-known bus name.\n"), name.c_str());
  return false;
}

}  // namespace

// Returns true only when the name got an owner; a timeout gives false without a message. A timeout
// of zero or less sets no timer, and the wait then has no limit.
bool run_wait(ArgVector &args, BusOptions &options, const Completion &completion) {
  const GOptionEntry entries[] = {
      {"activate", 'a', G_OPTION_FLAG_OPTIONAL_ARG, G_OPTION_ARG_CALLBACK,
       reinterpret_cast<gpointer>(on_activate_option),
       N_("Service to activate before waiting for the other one (well-known name)"), "[NAME]"},
      {"timeout", 't', 0, G_OPTION_ARG_INT64, &options.wait_timeout,
       N_("Timeout to wait for before exiting with an error (seconds); 0 for no timeout "
          "(default)"),
       "SECS"},
      {},  // end of the table
  };
  const CommandSetup setup{"wait", _("[OPTION…] BUS-NAME"), _("Wait for a bus name to appear."),
                           entries, nullptr, complete_wait};
  bool ok = false;
  g_autoptr(GDBusConnection) connection = start_command(args, options, completion, setup, ok);
  if (connection == nullptr) return ok;
  std::string activate, wait_for;
  if (!choose_wait_names(args, options, activate, wait_for)) return false;
  // Empty means that no activation was asked for, which is not an error.
  if (!activate.empty() && !check_well_known_name(activate)) return false;
  if (!check_well_known_name(wait_for)) return false;

  // Both callbacks write here by address, so the watch and the timer must be gone before this
  // function returns. The loop below blocks between events instead of polling.
  WaitState state = WaitState::kRunning;
  // Watching with auto-start is what starts the service to activate.
  const guint activate_watch =
      activate.empty() ? 0
                       : g_bus_watch_name_on_connection(connection, activate.c_str(),
                                                        G_BUS_NAME_WATCHER_FLAGS_AUTO_START,
                                                        nullptr, nullptr, nullptr, nullptr);
  // Without auto-start, this watch does not launch the awaited name itself. If the name already
  // has an owner, the callback comes in the first iterations and the wait ends at once.
  const guint wait_watch = g_bus_watch_name_on_connection(
      connection, wait_for.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, on_wait_name_appeared,
      nullptr, &state, nullptr);
  // GLib's timer takes an unsigned int of seconds: longer waits are capped.
  const guint timer =
      options.wait_timeout > 0
          ? g_timeout_add_seconds(static_cast<guint>(std::min<gint64>(options.wait_timeout,
                                                                      G_MAXUINT)),
                                  on_wait_timeout, &state)
          : 0;
  while (state == WaitState::kRunning) g_main_context_iteration(nullptr, TRUE);
  // Zero is not a valid id for a watch or a source, so it marks the ones that were not set up.
  if (activate_watch != 0) g_bus_unwatch_name(activate_watch);
  g_bus_unwatch_name(wait_watch);
  if (timer != 0) g_source_remove(timer);
  return state == WaitState::kAppeared;
}

}  // namespace busline
