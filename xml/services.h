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
void installMemoryLimit(int limit);
bool memoryLimitReached();

void markStartTime(RunState &state);
// Prints the formatted message and " took %ld ms\n" on the error stream.
void reportElapsed(RunState &state, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Under --timing with one repetition: the same two calls, else nothing.
void startStepTimer(RunState &state);
void reportStep(RunState &state, const char *label);

// The page head and trailer of --htmlout.
void printHtmlHead(RunState &state, const char *programName);
void printHtmlTrailer(RunState &state);
// Structured error handler for parser contexts whose private data is the run
// state.
void htmlOutErrorHandler(void *parserContext, xmlcompat::ErrorRecord error);

// Adds the directories of one --path value (blanks and ';' separate them).
void addResourcePaths(RunState &state, const char *text);
void freeResourcePaths(RunState &state);

// The loader for every document, DTD, entity, schema and XInclude resource;
// `ctxt` is the run state.
xmlParserErrors pathResourceLoader(void *ctxt, const char *url, const char *publicId, xmlResourceType type,
                                   xmlParserInputFlags flags, xmlParserInputPtr *out);

}  // namespace xmlcheck
