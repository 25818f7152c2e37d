// The action types scenarios may use: registration, lookup and the pages
// tlx_qa_print_action_types prints.
#include "action_types.h"

#include <map>
#include <string>
#include <vector>

#include "qa_internal.h"

namespace {

// Keeps one process-wide table from type name to a copied registration, with this lock around each
// access to it. Registration copies the caller's strings in, and lookup and printing copy entries
// out, so no reference into the table is used after the lock is released. Lookup and printing make
// sure of the built-ins before they lock, because that registration comes back through
// tlx_qa_register_action_type and takes the same non-recursive lock.
GMutex types_lock;

// Callers hold types_lock for as long as they use the returned reference.
std::map<std::string, QaActionType> &types() {
  static auto *table = new std::map<std::string, QaActionType>;  // lives as long as the process
  return *table;
}

void print_page(const QaActionType &type, GString *out) {
  g_string_append_printf(out, "\nAction type: %s\n  Implementer namespace: %s\n", type.name.c_str(),
                         type.implementer.c_str());
  g_auto(GStrv) lines = g_strsplit(type.description.c_str(), "\n", -1);
  g_string_append(out, "  Description:\n");
  for (gchar **line = lines; *line != nullptr; ++line)
    if (**line != '\0') g_string_append_printf(out, "    %s\n", *line);
  if (type.parameters.empty()) return;
  g_string_append(out, "  Parameters:\n");
  for (const auto &p : type.parameters) {
    g_string_append_printf(out, "    %s:\n      Description: %s\n      Mandatory: %s\n", p.name.c_str(),
                           p.description.c_str(), p.mandatory ? "yes" : "no");
    if (!p.types.empty()) g_string_append_printf(out, "      Possible types: %s\n", p.types.c_str());
    if (!p.def.empty()) g_string_append_printf(out, "      Default: %s\n", p.def.c_str());
  }
}

}  // namespace

void tlx_qa_register_action_type(const gchar *type_name, const gchar *implementer_namespace,
                                 TlxQaExecuteAction function, const TlxQaActionParameter *parameters,
                                 const gchar *description, guint flags) {
  g_return_if_fail(type_name != nullptr && function != nullptr);
  QaActionType type{type_name, implementer_namespace ? implementer_namespace : "", function,
                    description ? description : "", flags, {}};
  // A null table gives a type without parameters; otherwise the first entry with a null name ends
  // the walk, so a table without one would be read past its end.
  for (const TlxQaActionParameter *p = parameters; p != nullptr && p->name != nullptr; ++p)
    type.parameters.push_back({p->name, p->description ? p->description : "", p->mandatory != FALSE,
                               p->types ? p->types : "", p->def ? p->def : ""});
  g_mutex_lock(&types_lock);
  // The last registration of a name wins. Copies handed out earlier keep the old function and
  // flags.
  types()[type_name] = std::move(type);
  g_mutex_unlock(&types_lock);
}

std::optional<QaActionType> qa_find_action_type(std::string_view name) {
  qa_ensure_action_types();
  g_mutex_lock(&types_lock);
  auto it = types().find(std::string(name));
  std::optional<QaActionType> found;
  if (it != types().end()) found = it->second;
  g_mutex_unlock(&types_lock);
  return found;
}

gboolean tlx_qa_print_action_types(const gchar **names, gint n_names) {
  qa_ensure_action_types();
  g_mutex_lock(&types_lock);
  // Printing works on a copy, so the lock is not held during formatting and output.
  std::map<std::string, QaActionType> snapshot = types();
  g_mutex_unlock(&types_lock);
  GString *out = g_string_new(nullptr);
  gboolean all_known = TRUE;
  if (n_names <= 0) {
    g_string_append(out, "Available action types:\n");
    for (const auto &[name, type] : snapshot)
      g_string_append_printf(out, "  %s (%s)\n", name.c_str(), type.implementer.c_str());
  } else {
    for (gint i = 0; i < n_names; ++i) {
      if (g_strcmp0(names[i], "all") == 0) {
        for (const auto &[name, type] : snapshot) print_page(type, out);
      } else if (auto it = snapshot.find(names[i]); it != snapshot.end()) {
        print_page(it->second, out);
      } else {
        // An unknown name does not stop the loop: for "seek" and "nope", the seek page is still
        // printed and the result is FALSE.
        g_printerr("Unknown action type '%s'\n", names[i]);
        all_known = FALSE;
      }
    }
  }
  // The text goes through "%s" because descriptions may contain percent signs.
  g_print("%s", out->str);
  g_string_free(out, TRUE);
  return all_known;
}
