// The printers tlx-run calls for tag and table-of-contents messages, and its
// periodic position line.
#pragma once

#include <glib.h>
#include <tlx/tlx.h>
#include <tlx/toc.h>

#include "tlx-run-state.h"

namespace tlx::run {

// Callback of tlx_tag_list_foreach over a tag message's list: one line per
// value, the tag's nick on the first only. data is the LaunchState.
void print_tag(const TlxTagList *list, const gchar *tag, gpointer data);

// The entries of a table of contents, each indented under its parent, with
// their tags.
void print_toc(const LaunchState &state, TlxToc *toc);

// What the position timer reports on.
struct PositionReport {
  const LaunchState &state;
  bool line_end_is_return;  // a terminal: the line is rewritten in place
};

// The 100 ms timeout: prints position and duration, ending the line with a
// carriage return or a newline as data, a PositionReport, says. Keeps the
// timer.
gboolean query_pipeline_position(gpointer data);

}  // namespace tlx::run
