// Quieting GLib in a fuzz target: its log messages and what g_print and
// g_printerr print are dropped (the parsers report every bad input through
// them), and criticals do not abort. Only libFuzzer and the sanitizers then
// write to standard error, so that a finding's report stays readable.
// Inline, so that it uses whichever GLib the target links.
#pragma once

#include <glib.h>

#include "fuzz_support.h"

namespace fuzz {

inline void quiet_glib_output() {
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FLAG_RECURSION | G_LOG_LEVEL_ERROR));
  if (verbose()) return;
  g_set_print_handler([](const gchar *) {});
  g_set_printerr_handler([](const gchar *) {});
  g_log_set_default_handler([](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
  g_log_set_writer_func([](GLogLevelFlags, const GLogField *, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
                        nullptr, nullptr);
}

}  // namespace fuzz
