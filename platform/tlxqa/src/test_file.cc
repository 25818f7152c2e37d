// Test files (".qatest"): the scenario text format, whose first structure,
// "meta", holds the tool's "args".
#include <tlx/qa/utils.h>

#include "qa_internal.h"
#include "scenario_text.h"

namespace {

GMutex globals_lock;
TlxStructure *globals = nullptr;
TlxStructure *test_meta = nullptr;  // the loaded test file's meta, kept for the process

TlxStructure *default_globals(gboolean use_fakesinks) {
  TlxStructure *s = tlx_structure_new_empty("globals");
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  g_value_set_static_string(&value, use_fakesinks ? "fakevideosink" : "autovideosink");
  tlx_structure_set_value(s, "videosink", &value);
  g_value_set_static_string(&value, use_fakesinks ? "fakeaudiosink" : "autoaudiosink");
  tlx_structure_set_value(s, "audiosink", &value);
  g_value_unset(&value);
  return s;
}

}  // namespace

void tlx_qa_set_globals(TlxStructure *structure) {
  g_mutex_lock(&globals_lock);
  if (globals != nullptr) tlx_structure_free(globals);
  globals = structure;
  g_mutex_unlock(&globals_lock);
}

const TlxStructure *tlx_qa_setup_test_file(const gchar *path, gboolean use_fakesinks) {
  qa_ensure_init();
  g_autofree gchar *text = nullptr;
  g_autoptr(GError) error = nullptr;
  if (!g_file_get_contents(path, &text, nullptr, &error)) tlx_qa_abort("Could not load test file %s: %s", path, error->message);
  std::vector<std::string> lines = qa_logical_lines(text);
  TlxStructure *meta = lines.empty() ? nullptr : tlx_structure_from_string(lines[0].c_str(), nullptr);
  if (meta == nullptr || g_strcmp0(tlx_structure_get_name(meta), "meta") != 0) {
    if (meta != nullptr) tlx_structure_free(meta);
    tlx_qa_abort("Could not load test file %s: %s", path, "the first structure must be 'meta'");
  }
  g_mutex_lock(&globals_lock);
  bool have_globals = globals != nullptr;
  g_mutex_unlock(&globals_lock);
  if (!have_globals) tlx_qa_set_globals(default_globals(use_fakesinks));
  if (test_meta != nullptr) tlx_structure_free(test_meta);
  test_meta = meta;
  return meta;
}
