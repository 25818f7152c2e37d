/*
 * Answers shell completion for a partly typed command line by printing candidate words to stdout,
 * and runs the start-up that the commands share with it. start_command takes an option still
 * waiting for its value off the end of the arguments, parses the rest, opens the connection, then
 * either calls the command's complete function or hands the connection back. The complete
 * functions work through endpoint, destination, object path and member in that order, since each
 * query needs the values settled before it. Candidates come from synchronous queries to the bus or
 * to the object itself, and their errors go to stderr, apart from the candidates. word_at_point
 * and word_before only cut text and need no connection.
 */
#include "completion.h"

#include <set>

#include "commands.h"

namespace busline {

namespace {

// Applies to each call, not to the whole completion: list_object_paths makes one call per object,
// so a slow service can hold the shell for longer than this.
constexpr int kQueryTimeoutMs = 3000;

// Completion runs on every TAB: its queries must never start a service.
constexpr GDBusCallFlags kQueryFlags = G_DBUS_CALL_FLAGS_NO_AUTO_START;

// The ASCII test ignores the locale and is false for bytes above 127, so a multi-byte UTF-8
// character is not split between two words.
bool is_blank(char c) { return g_ascii_isspace(c); }

// The object's introspection data, or nullptr after printing why not.
GDBusNodeInfo *introspect_for_completion(GDBusConnection *connection, const char *name,
                                         const char *path) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, name, path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
      G_VARIANT_TYPE("(s)"), kQueryFlags, kQueryTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    g_printerr("Error: %s\n", error->message);
    return nullptr;
  }
  // "&s" borrows the string from reply, so the XML must be parsed before reply is released on
  // return. The node is a separate structure that the caller has to free.
  const char *xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(xml, &error);
  if (node == nullptr) g_printerr("Error parsing introspection XML: %s\n", error->message);
  return node;
}

// Adds the names one bus query returns; false after printing its error.
bool collect_names(GDBusConnection *connection, const char *method, std::set<std::string> &names) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      method, nullptr, G_VARIANT_TYPE("(as)"), kQueryFlags, kQueryTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    g_printerr("Error: %s\n", error->message);
    return false;
  }
  g_autoptr(GVariantIter) iter = nullptr;
  g_variant_get(reply, "(as)", &iter);
  // The iterator lends each name without a copy; the set makes its own, which outlives reply.
  const char *name = nullptr;
  while (g_variant_iter_next(iter, "&s", &name)) names.insert(name);
  return true;
}

// Merges the names now on the bus with those it could start, so a service that is not running is
// offered too, and one found in both lists appears once. Both queries must succeed before anything
// is printed.
void list_bus_names(GDBusConnection *connection, bool include_unique) {
  std::set<std::string> names;  // byte order, no duplicates
  if (!collect_names(connection, "ListNames", names) ||
      !collect_names(connection, "ListActivatableNames", names))
    return;
  for (const auto &name : names) {
    // Unique names such as ":1.42" start with a colon. They are left out unless the user has
    // already begun to type one.
    if (name[0] == ':' && !include_unique) continue;
    g_print("%s \n", name.c_str());
  }
}

// Walks the object tree depth first, with one Introspect call per node. A node that fails prints
// its error and ends only its own branch; the caller's loop goes on with the next sibling.
void list_object_paths(GDBusConnection *connection, const char *name, const char *path) {
  if (!g_dbus_is_name(name)) {
    g_printerr("Error: %s is not a valid name\n", name);
    return;
  }
  // Also guards the recursion: a child that reports an absolute path such as "/a" under "/x"
  // becomes "/x//a", which is refused here.
  if (!g_variant_is_object_path(path)) {
    g_printerr("Error: %s is not a valid object path\n", path);
    return;
  }
  g_autoptr(GDBusNodeInfo) node = introspect_for_completion(connection, name, path);
  if (node == nullptr) return;
  // A node without interfaces only leads to others, so it is not offered itself, but its children
  // are still visited.
  if (node->interfaces != nullptr && node->interfaces[0] != nullptr) g_print("%s \n", path);
  for (GDBusNodeInfo **child = node->nodes; child != nullptr && *child != nullptr; ++child) {
    if ((*child)->path == nullptr) continue;
    // The root already ends in a slash: "/" and "org" give "/org", while "/org" and "a" give
    // "/org/a".
    g_autofree gchar *child_path = g_strcmp0(path, "/") == 0
                                       ? g_strdup_printf("/%s", (*child)->path)
                                       : g_strdup_printf("%s/%s", path, (*child)->path);
    list_object_paths(connection, name, child_path);
  }
}

// Prints the full "interface.member" form. The two flags sit in the loop conditions, so a kind
// that was not asked for ends its loop before the first entry.
void list_interface_members(GDBusConnection *connection, const char *name, const char *path,
                            bool methods, bool signals) {
  g_autoptr(GDBusNodeInfo) node = introspect_for_completion(connection, name, path);
  if (node == nullptr) return;
  for (GDBusInterfaceInfo **i = node->interfaces; i != nullptr && *i != nullptr; ++i) {
    for (GDBusMethodInfo **m = (*i)->methods; methods && m != nullptr && *m != nullptr; ++m)
      g_print("%s.%s \n", (*i)->name, (*m)->name);
    for (GDBusSignalInfo **s = (*i)->signals; signals && s != nullptr && *s != nullptr; ++s)
      g_print("%s.%s \n", (*i)->name, (*s)->name);
  }
}

// The object path cut after its last '/' (a leading '/' stays), for
// completing a partly typed path.
std::string path_prefix(const char *object_path) {
  // "/org/fr" becomes "/org", "/org" becomes "/", and text without a slash comes back unchanged,
  // for list_object_paths to reject. Cutting back to the parent makes the query go to an object
  // that can exist rather than to half a name.
  std::string prefix(object_path);
  size_t slash = prefix.rfind('/');
  if (slash != std::string::npos) prefix.resize(slash == 0 ? 1 : slash);
  return prefix;
}

// Without a connection the endpoint options are the answer.
bool complete_connection(GDBusConnection *connection, const Completion &completion) {
  // Has to run before the other steps, because they pass the connection on without checking it for
  // null.
  if (connection != nullptr) return false;
  if (completion.previous == "--address")
    g_print("unix:\ntcp:\nnonce-tcp:\n");
  else
    g_print("--system \n--session \n--address \n");
  return true;
}

// The destination and object path steps of call, introspect and monitor.
// Each returns true when it printed the answer.
bool complete_destination(GDBusConnection *connection, const BusOptions &options,
                          const CompletionMarks &marks, const Completion &completion) {
  // The mark means --dest was the last word and had no value yet. It was removed before parsing,
  // so options.dest does not show it and the mark has to be tested first.
  if (marks.names) {
    list_bus_names(connection, false);
    return true;
  }
  if (!options.dest.given()) {
    g_print("--dest \n");
    return true;
  }
  if (completion.previous == "--dest") {
    // The value is only partly typed here; a leading colon shows that a unique name is wanted.
    list_bus_names(connection, options.dest.value[0] == ':');
    return true;
  }
  return false;
}

bool complete_object_path(GDBusConnection *connection, const BusOptions &options,
                          const CompletionMarks &marks, const Completion &completion) {
  // Relies on complete_destination having returned false first, which guarantees that a
  // destination is there to query.
  if (marks.paths) {
    list_object_paths(connection, options.dest.value, "/");
    return true;
  }
  if (!options.object_path.given()) {
    g_print("--object-path \n");
    return true;
  }
  if (completion.previous == "--object-path") {
    list_object_paths(connection, options.dest.value, path_prefix(options.object_path.value).c_str());
    return true;
  }
  return false;
}

}  // namespace

std::optional<WordAtPoint> word_at_point(std::string_view text, size_t cursor) {
  if (text.empty()) return std::nullopt;
  // Handles a cursor on a blank with no word touching it on the left. With "a b" and cursor 1 the
  // blank follows "a", so this is passed over and the word is "a", starting at 0.
  if (cursor < text.size() && is_blank(text[cursor]) && (cursor == 0 || is_blank(text[cursor - 1])))
    return WordAtPoint{"", cursor};
  // Goes back to the word's start, then forward to its end, so the part after the cursor belongs
  // to the word too. In "call --dest" with cursor 7, begin is 5 and the word is "--dest". At the
  // end of "call " both stop at 5 and the word is empty.
  size_t begin = cursor;
  while (begin > 0 && !is_blank(text[begin - 1])) --begin;
  size_t end = begin;
  while (end < text.size() && !is_blank(text[end])) ++end;
  return WordAtPoint{std::string(text.substr(begin, end - begin)), begin};
}

std::string word_before(std::string_view text, size_t start) {
  // For "call --dest org" and start 12, index 11 is blank and index 10 is the "t" of "--dest", so
  // that word is returned. The dereference holds because the text has at least one character once
  // the loop body runs.
  for (size_t i = start; i > 0; --i) {
    if (!is_blank(text[i - 1])) return word_at_point(text, i - 1)->word;
  }
  return "";
}

CompletionMarks take_completion_marks(ArgVector &args, const Completion &completion,
                                      const char *member_option) {
  CompletionMarks marks;
  if (!completion.active) return marks;
  auto take = [&args](const char *option) {
    // The first argument is the command's own name and must stay, hence the count test.
    if (args.count() <= 1 || args.last() != option) return false;
    args.remove(args.count() - 1);
    return true;
  };
  // The marked option has to go because GOption reports an error for a string option without a
  // value, and parsing would then fail before any candidate was printed.
  marks.names = take("--dest");
  marks.paths = take("--object-path");
  marks.members = member_option != nullptr && take(member_option);
  return marks;
}

void complete_call(GDBusConnection *connection, const BusOptions &options,
                   const CompletionMarks &marks, const Completion &completion) {
  // The short-circuit order matters: each step may assume that the earlier ones found their value,
  // and the member queries below need both destination and path.
  if (complete_connection(connection, completion) ||
      complete_destination(connection, options, marks, completion) ||
      complete_object_path(connection, options, marks, completion))
    return;
  if (marks.members) {
    list_interface_members(connection, options.dest.value, options.object_path.value, true, false);
  } else if (!options.member.given()) {
    g_print("--method \n");
  } else if (completion.previous == "--method") {
    list_interface_members(connection, options.dest.value, options.object_path.value, true, false);
  }
}

void complete_emit(GDBusConnection *connection, const BusOptions &options,
                   const CompletionMarks &marks, const Completion &completion) {
  if (complete_connection(connection, completion)) return;
  // Unlike for call, the destination may be missing, and then there is no object to ask. Each
  // query below therefore tests dest first, and without it only option names are offered.
  const bool dest = options.dest.given();
  const bool path = options.object_path.given();
  if (marks.names) {
    list_bus_names(connection, false);
    return;
  }
  if (dest && completion.previous == "--dest") {
    list_bus_names(connection, options.dest.value[0] == ':');
    return;
  }
  // The destination is optional: offer it, and go on.
  if (!dest && !path) g_print("--dest \n");
  if (dest && marks.paths) {
    list_object_paths(connection, options.dest.value, "/");
    return;
  }
  if (!path) {
    g_print("--object-path \n");
    return;
  }
  if (dest && completion.previous == "--object-path") {
    list_object_paths(connection, options.dest.value, path_prefix(options.object_path.value).c_str());
    return;
  }
  if (dest && marks.members) {
    list_interface_members(connection, options.dest.value, options.object_path.value, false, true);
    return;
  }
  if (!options.member.given()) {
    // Straight after --signal the user is typing its value, so offering the option again would be
    // wrong.
    if (completion.previous != "--signal") g_print("--signal \n");
    return;
  }
  if (dest && completion.previous == "--signal")
    list_interface_members(connection, options.dest.value, options.object_path.value, false, true);
}

void complete_introspect(GDBusConnection *connection, const BusOptions &options,
                         const CompletionMarks &marks, const Completion &completion) {
  if (complete_connection(connection, completion) ||
      complete_destination(connection, options, marks, completion) ||
      complete_object_path(connection, options, marks, completion))
    return;
  // Both options are independent of each other, so whichever is still unused is offered.
  if (!options.recurse) g_print("--recurse \n");
  if (!options.only_properties) g_print("--only-properties \n");
}

void complete_monitor(GDBusConnection *connection, const BusOptions &options,
                      const CompletionMarks &marks, const Completion &completion) {
  if (complete_connection(connection, completion)) return;
  // A peer-to-peer connection has no unique name, and run_monitor refuses such a connection, so
  // there is nothing to offer.
  if (g_dbus_connection_get_unique_name(connection) == nullptr) return;
  if (complete_destination(connection, options, marks, completion)) return;
  complete_object_path(connection, options, marks, completion);
}

void complete_wait(GDBusConnection *connection, const BusOptions &, const CompletionMarks &,
                   const Completion &completion) {
  complete_connection(connection, completion);
}

// Returns a connection the caller owns, or nullptr with ok telling why: true when completion was
// answered, false when parsing or connecting failed. Callers can therefore return ok as their
// result.
GDBusConnection *start_command(ArgVector &args, BusOptions &options, const Completion &completion,
                               const CommandSetup &setup, bool &ok) {
  ok = false;
  args.name_command(setup.name);
  g_autoptr(GOptionContext) context = new_command_context(
      options, setup.parameter, setup.summary, setup.entries, completion.active);
  // Must come before parsing, which would stumble over the dangling option, and the marks must be
  // kept, since they are its only trace.
  const CompletionMarks marks = take_completion_marks(args, completion, setup.member_option);
  if (!parse_command_options(context, args, completion.active)) return nullptr;

  // Read after parsing, because it depends on whether --dest was given.
  const bool message_bus = setup.needs_message_bus_without_dest || options.dest.given();
  g_autoptr(GError) error = nullptr;
  GDBusConnection *connection = get_connection(options, message_bus, &error);
  if (completion.active) {
    // Called even when connecting failed: a null connection makes complete_connection offer the
    // endpoint options, and the error is dropped unprinted.
    setup.complete(connection, options, marks, completion);
    if (connection != nullptr) g_object_unref(connection);
    ok = true;
    return nullptr;
  }
  if (connection == nullptr) print_connection_error(error);
  return connection;
}

void print_command_words() { g_print("help \nemit \ncall \nintrospect \nmonitor \nwait \n"); }

}  // namespace busline
