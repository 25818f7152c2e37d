// The printers tlx-run calls for tag and table-of-contents messages, and its
// periodic position line.
#pragma once

#include <glib.h>
#include <tlx/tlx.h>

namespace tlx::run {

// Callback of tlx_tag_list_foreach over a tag message's list: one line per
// value, the tag's nick on the first only.
void print_tag(const TlxTagList *list, const gchar *tag, gpointer unused);

// Callback of g_list_foreach over table-of-contents entries; depth is an
// unsigned integer in the pointer.
void print_toc_entry(gpointer entry, gpointer depth);

// Callback of tlx_tag_list_foreach over an entry's tags; depth as above.
void print_toc_tag(const TlxTagList *list, const gchar *tag, gpointer depth);

// The 100 ms timeout: prints position and duration, ending the line with a
// carriage return when data is 1 and a newline when it is 0. Keeps the timer.
gboolean query_pipeline_position(gpointer data);

}  // namespace tlx::run
