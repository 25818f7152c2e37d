// Graph dumps: a bin and everything in it as a dot graph, written to
// TLX_DEBUG_DUMP_DOT_DIR.
#include <tlx/bin.h>
#include <tlx/debug.h>
#include <tlx/pad.h>

#include <string>

#include "core/init_internal.h"

#include "core/object_list.h"

namespace {

// Builds the name from the object's address, so the node and the edges that mention it agree
// without a lookup table. Characters other than letters and digits become underscores, which keeps
// the name a valid unquoted dot identifier.
std::string node_id(gpointer object) {
  gchar *id = g_strdup_printf("node_%p", object);
  std::string text = id;
  g_free(id);
  for (char &c : text) {
    if (!g_ascii_isalnum(c)) c = '_';
  }
  return text;
}

// The text inside a dot string: quotes and backslashes escaped.
std::string escaped(const gchar *text) {
  // The text a"b becomes a\"b, and NULL gives an empty string.
  std::string out;
  for (const gchar *p = text ? text : ""; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out;
}

std::string quoted(const gchar *text) {
  std::string out = "\"";
  out += escaped(text);
  out += '"';
  return out;
}

std::string indent(int depth) { return std::string(2 * depth, ' '); }

void write_element(std::string *dot, TlxElement *element, TlxDebugGraphDetails details, int depth,
                   std::string *edges);

void write_pads(std::string *dot, TlxElement *element, int depth, std::string *edges) {
  TLX_OBJECT_LOCK(element);
  // The pads are copied under the lock and handled after it, so names and peers can be read
  // without holding the element lock.
  GList *pads = tlx::ref_list_copy(element->pads);
  TLX_OBJECT_UNLOCK(element);
  for (GList *l = pads; l; l = l->next) {
    TlxPad *pad = TLX_PAD(l->data);
    gchar *name = tlx_object_get_name(TLX_OBJECT(pad));
    *dot += indent(depth) + node_id(pad) + " [shape=box, label=" + quoted(name) + "];\n";
    g_free(name);
    TlxPad *peer = tlx_pad_get_peer(pad);
    // Just the source pad writes the edge, so a link appears once although both ends are visited.
    // Edges are collected apart because a node named first outside its cluster's block could be
    // placed wrongly by dot.
    if (peer && TLX_PAD_IS_SRC(pad)) *edges += "  " + node_id(pad) + " -> " + node_id(peer) + ";\n";
    if (peer) tlx_object_unref(peer);
  }
  g_list_free_full(pads, tlx_object_unref);
}

// Writes one cluster per element and calls itself for the children of a bin, so the nesting of
// clusters follows that of the bins. All levels append to the same edges string.
void write_element(std::string *dot, TlxElement *element, TlxDebugGraphDetails details, int depth,
                   std::string *edges) {
  gchar *name = tlx_object_get_name(TLX_OBJECT(element));
  // Element names come from descriptions: escaped, they cannot end the label.
  std::string label = std::string(G_OBJECT_TYPE_NAME(element)) + "\\n" + escaped(name);
  g_free(name);
  if (details & TLX_DEBUG_GRAPH_SHOW_STATES) {
    TlxState state, pending;
    // The zero timeout asks for the state as it stands, because a dump should not wait for a state
    // change to finish.
    tlx_element_get_state(element, &state, &pending, 0);
    // The line break is dot's own escape and is added after the name was escaped; escaping the
    // finished label would turn it into visible text.
    label += std::string("\\n[") + tlx_state_get_name(state);
    if (pending != TLX_STATE_VOID_PENDING) label += std::string(" -> ") + tlx_state_get_name(pending);
    label += "]";
  }
  *dot += indent(depth) + "subgraph cluster_" + node_id(element) + " {\n";
  *dot += indent(depth + 1) + "label=\"" + label + "\";\n";
  write_pads(dot, element, depth + 1, edges);
  if (TLX_IS_BIN(element)) {
    // The list comes with references, released together after the children are written.
    GList *children = tlx_bin_get_sorted_children(TLX_BIN(element));
    for (GList *l = children; l; l = l->next) write_element(dot, TLX_ELEMENT(l->data), details, depth + 1, edges);
    g_list_free_full(children, tlx_object_unref);
  }
  // An empty cluster is dropped by dot: give it an invisible point.
  *dot += indent(depth + 1) + node_id(element) + "_anchor [shape=point, style=invis];\n";
  *dot += indent(depth) + "}\n";
}

// The stem must name a file inside the dump directory.
bool acceptable_stem(const gchar *stem) {
  // Besides path separators this refuses NULL, an empty name and the two directory names, so "a/b"
  // and ".." produce no dump.
  return stem && *stem && !strchr(stem, '/') && !strchr(stem, '\\') && strcmp(stem, "..") != 0 &&
         strcmp(stem, ".") != 0;
}

void write_dump(TlxBin *bin, TlxDebugGraphDetails details, const gchar *file_name, bool timestamp) {
  const gchar *dir = g_getenv("TLX_DEBUG_DUMP_DOT_DIR");
  // Without the environment variable dumping is off and the call returns before any graph is
  // built.
  if (!dir || !*dir || !TLX_IS_BIN(bin) || !acceptable_stem(file_name)) return;
  gchar *name;
  // The elapsed time in front keeps repeated dumps with the same stem apart. Without it, a new
  // dump replaces the previous file.
  if (timestamp) {
    TlxClockTime elapsed = _tlx_debug_elapsed();
    name = g_strdup_printf("%u.%02u.%02u.%09u-%s.dot", TLX_TIME_ARGS(elapsed), file_name);
  } else {
    name = g_strdup_printf("%s.dot", file_name);
  }
  gchar *path = g_build_filename(dir, name, nullptr);
  gchar *data = tlx_debug_bin_to_dot_data(bin, details);
  // Written under a temporary name and renamed: dumps from several threads
  // never interleave.
  g_file_set_contents(path, data, -1, nullptr);
  g_free(data);
  g_free(path);
  g_free(name);
}

}  // namespace

// Joins the header, the nested clusters and then the collected edges. The result is a copy the
// caller frees with g_free.
gchar *tlx_debug_bin_to_dot_data(TlxBin *bin, TlxDebugGraphDetails details) {
  g_return_val_if_fail(TLX_IS_BIN(bin), nullptr);
  std::string dot = "digraph pipeline {\n  rankdir=LR;\n  fontname=\"sans\";\n  node [style=filled];\n";
  std::string edges;
  write_element(&dot, TLX_ELEMENT(bin), details, 1, &edges);
  dot += edges + "}\n";
  return g_strdup(dot.c_str());
}

void tlx_debug_bin_to_dot_file(TlxBin *bin, TlxDebugGraphDetails details, const gchar *file_name) {
  write_dump(bin, details, file_name, false);
}

void tlx_debug_bin_to_dot_file_with_ts(TlxBin *bin, TlxDebugGraphDetails details, const gchar *file_name) {
  write_dump(bin, details, file_name, true);
}
