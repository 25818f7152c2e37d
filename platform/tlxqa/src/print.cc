// Output helpers for tools and actions.
#include <tlx/object.h>

#include <cstdio>
#include <cstdlib>

#include "qa_internal.h"

namespace {

// The name a source puts in front of its lines, or NULL.
const gchar *source_name(gpointer source) {
  if (source == nullptr || !G_IS_OBJECT(source)) return nullptr;
  if (TLX_QA_IS_REPORTER(source)) return tlx_qa_reporter_get_name(TLX_QA_REPORTER(source));
  if (TLX_IS_OBJECT(source)) return TLX_OBJECT_NAME(source);
  return nullptr;
}

}  // namespace

void tlx_qa_printf(gpointer source, const gchar *format, ...) {
  va_list args;
  va_start(args, format);
  g_autofree gchar *text = g_strdup_vprintf(format, args);
  va_end(args);
  if (const gchar *name = source_name(source))
    g_print("%s: %s", name, text);
  else
    g_print("%s", text);
}

void tlx_qa_abort(const gchar *format, ...) {
  va_list args;
  va_start(args, format);
  g_autofree gchar *text = g_strdup_vprintf(format, args);
  va_end(args);
  fflush(stdout);
  g_printerr("%s\n", text);
  exit(TLX_QA_EXIT_CRITICAL);
}
