// Helpers for the validation tools.
#include <tlx/qa/utils.h>

#include <tlx/value.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qa_internal.h"
#include <tlx/qa/scenario.h>

gchar **tlx_qa_utils_get_strv(const TlxStructure *structure, const gchar *fieldname) {
  g_return_val_if_fail(structure != nullptr && fieldname != nullptr, nullptr);
  const GValue *value = tlx_structure_get_value(structure, fieldname);
  if (value == nullptr) return nullptr;
  if (G_VALUE_HOLDS_STRING(value)) {
    gchar *one[] = {const_cast<gchar *>(g_value_get_string(value)), nullptr};
    return g_strdupv(one);
  }
  bool list = TLX_VALUE_HOLDS_LIST(value);
  if (!list && !TLX_VALUE_HOLDS_ARRAY(value)) return nullptr;
  guint n = list ? tlx_value_list_get_size(value) : tlx_value_array_get_size(value);
  GPtrArray *out = g_ptr_array_new();
  for (guint i = 0; i < n; ++i) {
    const GValue *item = list ? tlx_value_list_get_value(value, i) : tlx_value_array_get_value(value, i);
    if (!G_VALUE_HOLDS_STRING(item)) {
      g_ptr_array_free(out, TRUE);
      return nullptr;
    }
    g_ptr_array_add(out, g_value_dup_string(item));
  }
  g_ptr_array_add(out, nullptr);
  return reinterpret_cast<gchar **>(g_ptr_array_free(out, FALSE));
}

void tlx_qa_skip_test(const gchar *format, ...) {
  va_list args;
  va_start(args, format);
  g_autofree gchar *reason = g_strdup_vprintf(format, args);
  va_end(args);
  g_print("Test skipped: %s\n", reason);
}

gboolean tlx_qa_fail_on_missing_plugin(void) { return FALSE; }

void tlx_qa_spin_on_fault_signals(void) {}

namespace {

// The scenario files of a folder, sorted.
std::vector<std::string> scenario_files(const char *dir) {
  std::vector<std::string> files;
  g_autoptr(GDir) d = g_dir_open(dir, 0, nullptr);
  if (d == nullptr) return files;
  while (const gchar *name = g_dir_read_name(d))
    if (g_str_has_suffix(name, ".scenario")) {
      g_autofree gchar *path = g_build_filename(dir, name, nullptr);
      files.emplace_back(path);
    }
  std::sort(files.begin(), files.end());
  return files;
}

// One scenario's entry: its name and its meta structure.
bool describe(const std::string &path, GString *out) {
  g_autofree gchar *text = nullptr;
  if (!g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return false;
  g_autofree gchar *base = g_path_get_basename(path.c_str());
  base[strlen(base) - strlen(".scenario")] = '\0';
  // The first line that is neither blank nor a comment is the description.
  g_auto(GStrv) lines = g_strsplit(text, "\n", -1);
  const gchar *meta = "";
  for (gchar **line = lines; *line != nullptr; ++line) {
    gchar *stripped = g_strstrip(*line);
    if (*stripped != '\0' && *stripped != '#') {
      meta = stripped;
      break;
    }
  }
  g_string_append_printf(out, "%s: %s\n", base, meta);
  return true;
}

}  // namespace

gint tlx_qa_list_scenarios(gchar **names, gint n_names, const gchar *output_file) {
  qa_ensure_init();
  std::vector<std::string> paths;
  gint failures = 0;
  if (n_names > 0) {
    for (gint i = 0; i < n_names; ++i) {
      g_autofree gchar *path = tlx_qa_scenario_find(names[i]);
      if (path == nullptr) {
        g_printerr("Could not find scenario %s\n", names[i]);
        ++failures;
      } else {
        paths.emplace_back(path);
      }
    }
  } else {
    for (const char *dir : {TLX_QA_SCENARIO_DIR, "."})
      for (auto &p : scenario_files(dir)) paths.push_back(std::move(p));
  }
  GString *out = g_string_new("Scenarios:\n");
  for (const auto &path : paths)
    if (!describe(path, out)) ++failures;
  g_print("%s", out->str);
  if (output_file != nullptr) {
    g_autoptr(GError) error = nullptr;
    if (!g_file_set_contents(output_file, out->str, -1, &error)) {
      g_printerr("Could not write %s: %s\n", output_file, error->message);
      ++failures;
    }
  }
  g_string_free(out, TRUE);
  return failures;
}
