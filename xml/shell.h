// The navigation shell of --shell: a line-oriented command loop on standard
// input that moves through a document like a file system, lists, prints,
// queries, edits, validates, loads and saves.
#pragma once

#include <libxml/tree.h>

#include <cstdio>

#include "run_state.h"

namespace xmlcheck {

// Runs until the user leaves or standard input ends; does nothing without a
// document or a file name. Resources the shell loads go through the run's
// loader (`state` may be none: the library's default loader then). The
// document stays the caller's.
void run_navigator_shell(xmlDocPtr doc, const char *file_name, FILE *output, RunState *state);

// One listing line of ls for the node.
void list_node_line(FILE *output, xmlNodePtr node);

}  // namespace xmlcheck
