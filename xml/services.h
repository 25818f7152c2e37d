// Services the checker's steps share: the --maxmem allocation limit, the
// timer behind --timing, the HTML error report of --htmlout and the resource
// loader with its --path fallback directories and --load-trace line.
#pragma once

#include <libxml/parser.h>

#include "run_state.h"
#include "xml_compat.h"

namespace xmlcheck {

// Installs the limited allocator hooks with `limit` bytes; the limit itself
// may be reached exactly.
void install_memory_limit(int limit);
bool memory_limit_reached();

void mark_start_time(RunState &state);
// Prints the formatted message and " took %ld ms\n" on the error stream.
void report_elapsed(RunState &state, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Under --timing with one repetition: the same two calls, else nothing.
void start_step_timer(RunState &state);
void report_step(RunState &state, const char *label);

// The page head and trailer of --htmlout.
void print_html_head(RunState &state, const char *program_name);
void print_html_trailer(RunState &state);
// Structured error handler for parser contexts whose private data is the run
// state.
void html_out_error_handler(void *parser_context, xmlcompat::ErrorRecord error);

// Adds the directories of one --path value (blanks and ';' separate them).
void add_resource_paths(RunState &state, const char *text);
void free_resource_paths(RunState &state);

// The loader for every document, DTD, entity, schema and XInclude resource;
// `ctxt` is the run state.
xmlParserErrors path_resource_loader(void *ctxt, const char *url, const char *public_id, xmlResourceType type,
                                   xmlParserInputFlags flags, xmlParserInputPtr *out);

}  // namespace xmlcheck
