// Test files (".qatest"): the scenario text format, whose first structure,
// "meta", holds the tool's "args" (and optionally a "scenario" and
// "configs"); the lines after it are inline actions that drive the next
// monitored pipeline. "$(name)" stands for a field of the globals.
#include <tlx/qa/utils.h>

#include <cstring>
#include <string>

#include "qa_internal.h"
#include "scenario_internal.h"
#include "scenario_text.h"

namespace {

GMutex test_lock;
TlxStructure *globals = nullptr;
TlxStructure *test_meta = nullptr;  // the loaded test file's meta, kept for the process
std::string *pending_actions = nullptr;  // the inline actions not yet attached

void set_string(TlxStructure *s, const char *field, const char *text) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  g_value_set_string(&value, text);
  tlx_structure_set_value(s, field, &value);
  g_value_unset(&value);
}

TlxStructure *default_globals(gboolean use_fakesinks, const gchar *path) {
  TlxStructure *s = tlx_structure_new_empty("globals");
  set_string(s, "videosink", use_fakesinks ? "fakevideosink" : "autovideosink");
  set_string(s, "audiosink", use_fakesinks ? "fakeaudiosink" : "autoaudiosink");
  g_autofree gchar *dir = g_path_get_dirname(path);
  g_autofree gchar *base = g_path_get_basename(path);
  if (gchar *dot = strrchr(base, '.')) *dot = '\0';
  set_string(s, "test_dir", dir);
  set_string(s, "test_name", base);
  return s;
}

// "$(name)" replaced by the globals' string field; unknown names stay.
std::string expand(const std::string &text) {
  std::string out;
  size_t at = 0;
  g_mutex_lock(&test_lock);
  while (true) {
    size_t open = text.find("$(", at);
    size_t close = open == std::string::npos ? open : text.find(')', open);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 2, close - open - 2);
    const gchar *value = globals ? tlx_structure_get_string(globals, name.c_str()) : nullptr;
    out += text.substr(at, open - at);
    out += value ? std::string(value) : text.substr(open, close - open + 1);
    at = close + 1;
  }
  g_mutex_unlock(&test_lock);
  return out + text.substr(at);
}

[[noreturn]] void refuse(const gchar *path, const gchar *why) { tlx_qa_abort("Could not load test file %s: %s", path, why); }

}  // namespace

void tlx_qa_set_globals(TlxStructure *structure) {
  g_mutex_lock(&test_lock);
  if (globals != nullptr) tlx_structure_free(globals);
  globals = structure;
  g_mutex_unlock(&test_lock);
}

const TlxStructure *tlx_qa_setup_test_file(const gchar *path, gboolean use_fakesinks) {
  qa_ensure_init();
  g_autofree gchar *text = nullptr;
  g_autoptr(GError) error = nullptr;
  if (!g_file_get_contents(path, &text, nullptr, &error)) refuse(path, error->message);
  std::vector<std::string> lines = qa_logical_lines(text);
  g_mutex_lock(&test_lock);
  bool have_globals = globals != nullptr;
  g_mutex_unlock(&test_lock);
  if (!have_globals) tlx_qa_set_globals(default_globals(use_fakesinks, path));
  TlxStructure *meta = lines.empty() ? nullptr : tlx_structure_from_string(expand(lines[0]).c_str(), nullptr);
  if (meta == nullptr || g_strcmp0(tlx_structure_get_name(meta), "meta") != 0) {
    if (meta != nullptr) tlx_structure_free(meta);
    refuse(path, lines.empty() ? "the file is empty" : "its first structure is not a 'meta' structure");
  }
  // The meta's scenario and configs reach the next monitor as if named in the environment.
  g_auto(GStrv) named = tlx_qa_utils_get_strv(meta, "scenario");
  g_auto(GStrv) configs = tlx_qa_utils_get_strv(meta, "configs");
  if (named != nullptr || configs != nullptr) {
    g_autofree gchar *joined_configs = configs ? g_strjoinv(":", configs) : nullptr;
    g_autofree gchar *value = named && configs ? g_strjoin(":", named[0], joined_configs, nullptr)
                                               : g_strdup(named ? named[0] : joined_configs);
    g_setenv("TLX_QA_SCENARIO", value, TRUE);
  }
  std::string actions;
  for (size_t i = 1; i < lines.size(); ++i) actions += lines[i] + "\n";
  g_mutex_lock(&test_lock);
  if (test_meta != nullptr) tlx_structure_free(test_meta);
  test_meta = meta;
  delete pending_actions;
  pending_actions = actions.empty() ? nullptr : new std::string("meta\n" + actions);
  g_mutex_unlock(&test_lock);
  return meta;
}

gchar *qa_take_test_file_actions() {
  g_mutex_lock(&test_lock);
  std::string *actions = pending_actions;
  pending_actions = nullptr;
  g_mutex_unlock(&test_lock);
  if (actions == nullptr) return nullptr;
  gchar *text = g_strdup(expand(*actions).c_str());
  delete actions;
  return text;
}
