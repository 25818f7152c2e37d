// The outline form of introspection data: nodes, interfaces with their
// methods, signals and properties (with current values when the object can
// be asked), and annotations, indented and optionally coloured.
#pragma once

#include <gio/gio.h>

#include <functional>

namespace busline {

// Colour escapes; every one is "" when colour is off.
struct Palette {
  const char *reset = "";
  const char *interface = "";
  const char *section = "";
  const char *member = "";     // method and signal names
  const char *signature = "";
  const char *property = "";

  // Colours when standard output supports them, else none.
  static Palette for_stdout();
  static Palette coloured();
};

struct PrintStyle {
  Palette colours;
  bool only_properties = false;  // print only interfaces with properties, and only those
};

// The object whose data is printed, when it can be asked for property values.
struct RemoteObject {
  GDBusConnection *connection = nullptr;
  const char *destination = nullptr;
  const char *path = nullptr;
};

// Called for each child node when recursing: its full object path and the
// indent to print it at. Empty when children are printed from the parent's
// data alone.
using ChildVisitor = std::function<void(const char *child_path, int indent)>;

// Appends the node to out. remote (may be null) supplies property values and
// the path to show when the node names none; visit_child, when set, is
// called for the child nodes instead of printing their own data; a child
// named by an absolute path outside the node is skipped with a note.
void print_node(GString *out, const PrintStyle &style, const GDBusNodeInfo *node, int indent,
                const RemoteObject *remote, const ChildVisitor &visit_child);

}  // namespace busline
