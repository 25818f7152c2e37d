/*
 * Turns parsed D-Bus introspection data into indented, optionally coloured text, appended to a
 * string. print_node writes a node's heading, its interfaces and then its children; each interface
 * lists methods, signals and properties. When a remote object is supplied, print_interface first
 * asks it for its current property values, so printing can block on the bus. Children are either
 * printed from the data at hand or passed by full path to the caller's visitor, which may call
 * print_node again on the same string.
 */
#include "introspection_printer.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace busline {

// Tests stdout itself, so output sent to a file or a pipe gets the default palette instead of
// escape codes.
Palette Palette::for_stdout() {
  return g_log_writer_supports_color(STDOUT_FILENO) ? coloured() : Palette{};
}

// The codes are ANSI terminal sequences matched to the fields by position, so their order must
// follow the order in which Palette takes them.
Palette Palette::coloured() {
  return Palette{"\033[0m", "\033[33m", "\033[4m", "\033[34m", "\033[32m", "\033[35m"};
}

namespace {

// "%*s" with an empty string pads to the given width: an indent of 4 writes four blanks and 0
// writes none. Only this annotation's own line can go unindented; nested ones start new lines, two
// columns deeper.
void print_annotation(GString *out, const Palette &c, const GDBusAnnotationInfo *annotation,
                      int indent, bool first_line_unindented) {
  g_string_append_printf(out, "%*s%s@%s(\"%s\")%s\n", first_line_unindented ? 0 : indent, "",
                         c.reset, annotation->key, annotation->value, c.reset);
  for (GDBusAnnotationInfo **a = annotation->annotations; a != nullptr && *a != nullptr; ++a)
    print_annotation(out, c, *a, indent + 2, false);
}

void print_annotations(GString *out, const Palette &c, GDBusAnnotationInfo **annotations,
                       int indent) {
  for (GDBusAnnotationInfo **a = annotations; a != nullptr && *a != nullptr; ++a)
    print_annotation(out, c, *a, indent, false);
}

// One argument of a method or signal. The first argument continues the line
// after the opening parenthesis, so its first line is not indented.
void print_argument(GString *out, const Palette &c, const GDBusArgInfo *arg, int indent,
                    const char *direction, bool first, bool more_follow) {
  // Whatever comes first continues the open line: the first annotation if there is one, otherwise
  // the argument itself.
  bool unindented = first;
  for (GDBusAnnotationInfo **a = arg->annotations; a != nullptr && *a != nullptr; ++a) {
    print_annotation(out, c, *a, indent, unindented);
    unindented = false;
  }
  // The last argument ends without a newline, so that the ");" written by print_member closes on
  // the same line.
  g_string_append_printf(out, "%*s%s%s%s%s%s%s %s%s", unindented ? 0 : indent, "", c.reset,
                         direction, c.reset, c.signature, arg->signature, c.reset, arg->name,
                         more_follow ? ",\n" : "");
}

// A null list counts as empty, as it does in the loops that print.
int count_arguments(GDBusArgInfo **args) {
  int n = 0;
  for (GDBusArgInfo **a = args; a != nullptr && *a != nullptr; ++a) ++n;
  return n;
}

// Prints "name(" then the argument lists in order, aligned after the
// parenthesis, then ");".
void print_member(GString *out, const Palette &c, const char *name,
                  GDBusAnnotationInfo **annotations, int indent,
                  std::initializer_list<std::pair<GDBusArgInfo **, const char *>> lists) {
  print_annotations(out, c, annotations, indent);
  g_string_append_printf(out, "%*s%s%s%s(", indent, "", c.member, name, c.reset);
  // The column after the parenthesis: a method "Get" at indent 6 puts its further arguments at 6 +
  // 3 + 1 = 10. Colour codes take up no columns and are not counted.
  const int arg_indent = indent + static_cast<int>(std::strlen(name)) + 1;
  // The total over all lists is needed beforehand, to know which argument is last. With two in and
  // one out the total is 3, index runs 0, 1, 2 across both lists, and commas follow 0 and 1 only.
  // Without arguments the result is "Name();".
  int total = 0;
  for (const auto &[args, direction] : lists) total += count_arguments(args);
  int index = 0;
  for (const auto &[args, direction] : lists) {
    for (GDBusArgInfo **a = args; a != nullptr && *a != nullptr; ++a, ++index)
      print_argument(out, c, *a, arg_indent, direction, index == 0, index != total - 1);
  }
  g_string_append(out, ");\n");
}

const char *access_word(GDBusPropertyInfoFlags flags) {
  // The cast is there because readable and writable combined is a value with no enumerator of its
  // own.
  switch (static_cast<int>(flags)) {
    case G_DBUS_PROPERTY_INFO_FLAGS_READABLE:
      return "readonly";
    case G_DBUS_PROPERTY_INFO_FLAGS_WRITABLE:
      return "writeonly";
    case G_DBUS_PROPERTY_INFO_FLAGS_READABLE | G_DBUS_PROPERTY_INFO_FLAGS_WRITABLE:
      return "readwrite";
    default:
      // GIO's parser gives one of the three for every property.
      g_assert_not_reached();
  }
}

// Without a value the line ends after the name, which is how a property that could not be read, or
// was not asked for, appears. The value stays owned by the caller.
void print_property(GString *out, const Palette &c, const GDBusPropertyInfo *property,
                    int indent, GVariant *value) {
  const char *access = access_word(property->flags);
  print_annotations(out, c, property->annotations, indent);
  if (value != nullptr) {
    // FALSE leaves out type annotations, because the signature already stands on the line:
    // "readonly u Count = 5;".
    g_autofree gchar *text = g_variant_print(value, FALSE);
    g_string_append_printf(out, "%*s%s %s%s%s %s%s%s = %s;\n", indent, "", access, c.signature,
                           property->signature, c.reset, c.property, property->name, c.reset,
                           text);
  } else {
    g_string_append_printf(out, "%*s%s %s %s;\n", indent, "", access, property->signature,
                           property->name);
  }
}

// Treats a null list and a list holding just its terminator alike.
template <typename T>
bool has_entries(T **list) {
  return list != nullptr && list[0] != nullptr;
}

// Limits each call, and the fallback makes one per property: an object with four properties that
// never answers costs 1 + 4 calls, 15 seconds in all.
constexpr int kCallTimeoutMs = 3000;

// Asks the object for the interface's property values: all at once, or one
// by one when that fails. Properties that can't be read get no value.
GHashTable *fetch_property_values(const RemoteObject &remote, const GDBusInterfaceInfo *info) {
  // The table frees its keys and releases its values, so each insert must hand over a copied name
  // and a reference of its own.
  GHashTable *values =
      g_hash_table_new_full(g_str_hash, g_str_equal, g_free, (GDestroyNotify)g_variant_unref);
  // No reply type is demanded, so a reply of the wrong type is not an error; it is checked below
  // and yields an empty table. The null error pointer keeps failures silent, since the fallback
  // follows.
  g_autoptr(GVariant) all = g_dbus_connection_call_sync(
      remote.connection, remote.destination, remote.path, "org.freedesktop.DBus.Properties",
      "GetAll", g_variant_new("(s)", info->name), nullptr, G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, nullptr);
  if (all != nullptr) {
    if (g_variant_is_of_type(all, G_VARIANT_TYPE("(a{sv})"))) {
      g_autoptr(GVariantIter) iter = nullptr;
      g_variant_get(all, "(a{sv})", &iter);
      const char *name = nullptr;
      // The iterator lends the name but gives a new reference to each value, so only the name is
      // copied on insert.
      GVariant *value = nullptr;
      while (g_variant_iter_next(iter, "{&sv}", &name, &value))
        g_hash_table_insert(values, g_strdup(name), value);
    }
    // Any reply ends the search, even one without properties; only a failed call leads to the
    // single queries.
    return values;
  }
  // Needs a non-null list, which print_interface ensures by testing has_entries before calling.
  for (GDBusPropertyInfo **p = info->properties; *p != nullptr; ++p) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        remote.connection, remote.destination, remote.path, "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", info->name, (*p)->name), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (reply == nullptr) continue;
    // Unpacking "(v)" yields the value inside the variant, with a reference that passes to the
    // table.
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_hash_table_insert(values, g_strdup((*p)->name), value);
  }
  return values;
}

// The fetched values belong to the table and live until this function returns; print_property only
// borrows them.
void print_interface(GString *out, const PrintStyle &style, const GDBusInterfaceInfo *info,
                     int indent, const RemoteObject *remote) {
  const Palette &c = style.colours;
  g_autoptr(GHashTable) values = nullptr;
  // Without a complete remote no call is made, and neither is one for an interface without
  // properties.
  if (remote != nullptr && remote->connection != nullptr && remote->destination != nullptr &&
      remote->path != nullptr && has_entries(info->properties))
    values = fetch_property_values(*remote, info);

  print_annotations(out, c, info->annotations, indent);
  g_string_append_printf(out, "%*s%sinterface %s%s {\n", indent, "", c.interface, info->name,
                         c.reset);
  if (!style.only_properties && info->methods != nullptr) {
    g_string_append_printf(out, "%*s  %smethods%s:\n", indent, "", c.section, c.reset);
    // "in  " and "out " are padded to the same width, so that the signatures line up. Signals have
    // no direction and pass an empty one.
    for (GDBusMethodInfo **m = info->methods; *m != nullptr; ++m)
      print_member(out, c, (*m)->name, (*m)->annotations, indent + 4,
                   {{(*m)->in_args, "in  "}, {(*m)->out_args, "out "}});
  }
  if (!style.only_properties && info->signals != nullptr) {
    g_string_append_printf(out, "%*s  %ssignals%s:\n", indent, "", c.section, c.reset);
    for (GDBusSignalInfo **s = info->signals; *s != nullptr; ++s)
      print_member(out, c, (*s)->name, (*s)->annotations, indent + 4, {{(*s)->args, ""}});
  }
  if (info->properties != nullptr) {
    g_string_append_printf(out, "%*s  %sproperties%s:\n", indent, "", c.section, c.reset);
    for (GDBusPropertyInfo **p = info->properties; *p != nullptr; ++p) {
      // The introspection data decides what is listed: a fetched property missing from it is not
      // shown, and a listed one without a fetched value gets null.
      GVariant *value =
          values != nullptr ? static_cast<GVariant *>(g_hash_table_lookup(values, (*p)->name))
                            : nullptr;
      print_property(out, c, *p, indent + 4, value);
    }
  }
  g_string_append_printf(out, "%*s};\n", indent, "");
}

// The full path of a child node named relative to its parent.
std::string child_path(const char *parent, const char *name) {
  // The root needs no second slash: "/" and "a" give "/a", "/org" and "a" give "/org/a".
  if (std::strcmp(parent, "/") == 0) return std::string("/") + name;
  return std::string(parent) + "/" + name;
}

void print_child(GString *out, const PrintStyle &style, const GDBusNodeInfo *child,
                 int indent, const char *parent_path, const ChildVisitor &visit_child) {
  // No visitor means no recursion over the bus: the child is shown from its parent's data, and
  // with a null remote its properties have no values.
  if (!visit_child) {
    print_node(out, style, child, indent, nullptr, nullptr);
    return;
  }
  // An unknown parent path becomes empty, which every absolute child path has as its prefix.
  const char *parent = parent_path != nullptr ? parent_path : "";
  // A visitor needs a path to introspect, so a nameless child is left out.
  if (child->path == nullptr) return;
  // A child path that is already absolute is used as it stands; a relative one such as "a" is no
  // object path and is joined to its parent below. Under "/org", "/org/a" is visited, but "/org"
  // itself is not longer than its parent and is skipped with a note.
  if (g_variant_is_object_path(child->path)) {
    // Only a child strictly below its parent is followed: anything else
    // (the parent itself included) could lead round in a loop.
    if (g_str_has_prefix(child->path, parent) && std::strlen(child->path) > std::strlen(parent))
      visit_child(child->path, indent);
    else
      g_string_append_printf(out, "Skipping path %s that is not enclosed by parent %s\n",
                             child->path, parent);
    return;
  }
  // The temporary string lives until the end of this statement, so the pointer stays valid
  // throughout the visit.
  visit_child(child_path(parent, child->path).c_str(), indent);
}

}  // namespace

void print_node(GString *out, const PrintStyle &style, const GDBusNodeInfo *node, int indent,
                const RemoteObject *remote, const ChildVisitor &visit_child) {
  const Palette &c = style.colours;
  const char *remote_path = remote != nullptr ? remote->path : nullptr;
  // The path in the data comes first; the root node of a reply often has none, and then the path
  // that was asked for is shown.
  const char *shown = node->path != nullptr ? node->path : remote_path;
  print_annotations(out, c, node->annotations, indent);
  g_string_append_printf(out, "%*s%snode %s%s", indent, "", c.reset,
                         shown != nullptr ? shown : "(not set)", c.reset);
  const bool interfaces = has_entries(node->interfaces);
  const bool children = has_entries(node->nodes);
  // A node with nothing inside stays on one line, without braces.
  if (!interfaces && !children) {
    g_string_append(out, "\n");
    return;
  }
  g_string_append(out, " {\n");
  for (GDBusInterfaceInfo **i = node->interfaces; i != nullptr && *i != nullptr; ++i) {
    // With only properties wanted, an interface without any would print as an empty block. The
    // node's own heading has been written already and stays.
    if (style.only_properties && !has_entries((*i)->properties))
      continue;
    print_interface(out, style, *i, indent + 2, remote);
  }
  // Children come after the interfaces, and remote_path rather than the shown path is the parent
  // that their paths are joined to or checked against.
  for (GDBusNodeInfo **n = node->nodes; n != nullptr && *n != nullptr; ++n)
    print_child(out, style, *n, indent + 2, remote_path, visit_child);
  g_string_append_printf(out, "%*s};\n", indent, "");
}

}  // namespace busline
