/*
 * Supplies what a run needs around parsing: a cap on the library's memory, step timing, error
 * reports as HTML and a search for resources along given paths. The allocation hooks share two
 * process-wide variables that install_memory_limit sets, while the other parts keep their data in
 * the RunState. The library calls html_out_error_handler and path_resource_loader back, and both
 * find the state through a context pointer. Report text collects in state.html_buffer, which a
 * flush escapes, writes and empties.
 */
#include "services.h"

#include <libxml/entities.h>
#include <libxml/globals.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlmemory.h>
#include <libxml/xmlstring.h>

#include <chrono>
#include <cstdarg>
#include <cstring>

namespace xmlcheck {

// ---- Memory limit ----
// Process-wide because the library's allocation hooks carry no context.

namespace {

size_t g_memory_limit = 0;
bool g_limit_reached = false;

// True when `used` + `wanted` bytes stay within the limit.
bool fits_limit(size_t used, size_t wanted) {
  // Subtracting avoids the overflow that used + wanted could have, and the first test keeps the
  // subtraction from wrapping. With a limit of 1000 and 900 used, 100 more bytes fit and 101 do
  // not.
  return used <= g_memory_limit && wanted <= g_memory_limit - used;
}

void *refuse() {
  g_limit_reached = true;
  xmlcompat::note_allocation_refused();
  return nullptr;
}

void *limited_malloc(size_t size) {
  if (!fits_limit(xmlcompat::mem_used(), size)) return refuse();
  return xmlcompat::mem_malloc(size);
}

void *limited_realloc(void *block, size_t size) {
  // The old block is left out of the sum because the new one replaces it: with a limit of 1000,
  // 900 used and a block of 300, it may grow to 400. On refusal the old block stays valid and the
  // caller's, as after a failed realloc.
  size_t used_without = xmlcompat::mem_used() - xmlcompat::mem_size(block);
  if (!fits_limit(used_without, size)) return refuse();
  return xmlcompat::mem_realloc(block, size);
}

char *limited_strdup(const char *text) {
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  // The first test keeps length + 1 from wrapping to 0.
  if (length == SIZE_MAX || !fits_limit(xmlcompat::mem_used(), length + 1)) return static_cast<char *>(refuse());
  auto *copy = static_cast<char *>(xmlcompat::mem_malloc(length + 1));
  if (copy != nullptr) memcpy(copy, text, length + 1);
  return copy;
}

void limited_free(void *block) { xmlcompat::mem_free(block); }

}  // namespace

// A limit of 0 would refuse any request above 0 bytes, although max_memory uses 0 for none, so a
// run without a limit must not call this.
void install_memory_limit(int limit) {
  g_memory_limit = static_cast<size_t>(limit);
  g_limit_reached = false;
  // Blocks from the previous hooks must not reach the new ones, so this belongs before the
  // library's first allocation.
  xmlMemSetup(limited_free, limited_malloc, limited_realloc, limited_strdup);
}

bool memory_limit_reached() { return g_limit_reached; }

// ---- Timer ----

namespace {

// A monotonic clock at millisecond resolution: a wall-clock step must not
// give negative durations.
TimerValue now() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  // 12345 ms becomes 12 seconds and 345000 microseconds.
  return TimerValue{ms / 1000, static_cast<int>(ms % 1000) * 1000};
}

}  // namespace

void mark_start_time(RunState &state) { state.timer_start = now(); }

void report_elapsed(RunState &state, const char *format, ...) {
  state.timer_end = now();
  va_list args;
  va_start(args, format);
  vfprintf(state.error_stream, format, args);
  va_end(args);
  // A negative microsecond difference needs no special case: from 12 s 900000 to 14 s 100000 is
  // 2000 - 800 = 1200 ms.
  auto elapsed = static_cast<int32_t>((state.timer_end.seconds - state.timer_start.seconds) * 1000 +
                                      (state.timer_end.microseconds - state.timer_start.microseconds) / 1000);
  fprintf(state.error_stream, " took %ld ms\n", static_cast<long>(elapsed));
}

// The condition matches the one in report_step, so no step is reported without its start having
// been marked.
void start_step_timer(RunState &state) {
  if (state.timing && state.repeat == 1) mark_start_time(state);
}

void report_step(RunState &state, const char *label) {
  if (state.timing && state.repeat == 1) report_elapsed(state, "%s", label);
}

// ---- HTML error output ----

void print_html_head(RunState &state, const char *program_name) {
  FILE *out = state.error_stream;
  fprintf(out, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"\n");
  fprintf(out, "\t\"http://www.w3.org/TR/REC-html40/loose.dtd\">\n");
  fprintf(out, "<html><head><title>%s output</title></head>\n", program_name);
  fprintf(out, "<body bgcolor=\"#ffffff\"><h1 align=\"center\">%s output</h1>\n", program_name);
}

void print_html_trailer(RunState &state) { fprintf(state.error_stream, "</body></html>\n"); }

namespace {

// The generic error function while an error is formatted: appends to the
// buffer, cutting what does not fit. The buffer stays zero-terminated, so a
// flush never shows stale or uninitialised bytes.
void html_buffer_printf(void *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));
void html_buffer_printf(void *ctx, const char *format, ...) {
  auto &state = *static_cast<RunState *>(ctx);
  int room = kHtmlBufferSize - state.html_buffer_length;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(state.html_buffer + state.html_buffer_length, static_cast<size_t>(room), format, args);
  va_end(args);
  if (n > 0) {
    // vsnprintf returns the length it wanted, not the one it wrote, so the sum is capped just
    // before the terminator: at 49990, a 25-byte text keeps 9 bytes and the length becomes 49999.
    state.html_buffer_length =
        n > kHtmlBufferSize - 1 - state.html_buffer_length ? kHtmlBufferSize - 1 : state.html_buffer_length + n;
  }
  state.html_buffer[state.html_buffer_length] = 0;
}

void flush_html_buffer(RunState &state) {
  // Clearing the last four bytes costs a completely full buffer the three bytes before its
  // terminator.
  memset(state.html_buffer + kHtmlBufferSize - 4, 0, 4);
  state.html_buffer[state.html_buffer_length] = 0;
  xmlChar *escaped = xmlEncodeEntitiesReentrant(nullptr, reinterpret_cast<const xmlChar *>(state.html_buffer));
  // When escaping fails the text is dropped, but the buffer is still emptied for the next part of
  // the report.
  if (escaped != nullptr) {
    fprintf(state.error_stream, "%s", reinterpret_cast<const char *>(escaped));
    xmlFree(escaped);
  }
  state.html_buffer_length = 0;
  state.html_buffer[0] = 0;
}

// The input to report: the current one, or the one that included it when the
// current one has no file name.
xmlParserInputPtr reported_input(xmlParserCtxtPtr ctxt) {
  xmlParserInputPtr input = ctxt->input;
  if (input != nullptr && input->filename == nullptr && ctxt->inputNr > 1) {
    // The current input is at inputNr - 1, so this is the one below it; the test for more than one
    // input keeps the index from going negative.
    input = ctxt->inputTab[ctxt->inputNr - 2];
  }
  return input;
}

}  // namespace

void html_out_error_handler(void *parser_context, xmlcompat::ErrorRecord error) {
  auto ctxt = static_cast<xmlParserCtxtPtr>(parser_context);
  if (ctxt == nullptr || ctxt->_private == nullptr || error == nullptr) return;
  auto &state = *static_cast<RunState *>(ctxt->_private);
  // The handler stays installed while it writes its report, and escaping the
  // report's own text raises errors of its own (bytes that are not UTF-8 are
  // written as character references and reported): those must not start a
  // report inside the report.
  if (state.html_buffer == nullptr || state.reporting_html_error) return;
  state.reporting_html_error = true;
  xmlParserInputPtr input = reported_input(ctxt);

  xmlGenericErrorFunc saved_function = xmlGenericError;
  void *saved_context = xmlGenericErrorContext;
  // The library's print functions write through the generic error function. Pointing it at the
  // buffer lets their text be escaped, while the tags go straight to the stream. A return between
  // here and the restore would leave the redirection in force.
  xmlSetGenericErrorFunc(&state, html_buffer_printf);

  FILE *out = state.error_stream;
  fprintf(out, "<p>");
  if (input != nullptr) xmlParserPrintFileInfo(input);
  flush_html_buffer(state);
  bool validity = error->domain == XML_FROM_VALID || error->domain == XML_FROM_DTD;
  fprintf(out, "<b>%s%s</b>: ", validity ? "validity " : "", error->level == XML_ERR_WARNING ? "warning" : "error");
  state.html_buffer_length = 0;
  // Passed as an argument, since a percent sign in the message would otherwise be read as a
  // format.
  html_buffer_printf(&state, "%s", error->message != nullptr ? error->message : "");
  flush_html_buffer(state);
  fprintf(out, "</p>\n");
  if (input != nullptr) {
    fprintf(out, "<pre>\n");
    xmlParserPrintFileContext(input);
    flush_html_buffer(state);
    fprintf(out, "</pre>");
  }
  xmlSetGenericErrorFunc(saved_context, saved_function);
  state.reporting_html_error = false;
}

// ---- Resource paths and loader ----

namespace {

bool is_path_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';'; }

}  // namespace

// Adds to the paths already there. Runs of separators count as one, so "a;; b" gives a and b, and
// paths taken before the limit is met stay in use.
void add_resource_paths(RunState &state, const char *text) {
  if (text == nullptr) return;
  const char *cursor = text;
  while (*cursor != 0) {
    if (state.path_count >= kMaxPaths) {
      fprintf(state.error_stream, "MAX_PATHS reached: too many paths\n");
      set_result(state, ExitStatus::kFailure);
      return;
    }
    while (*cursor != 0 && is_path_separator(*cursor)) ++cursor;
    if (*cursor == 0) return;
    const char *end = cursor;
    while (*end != 0 && !is_path_separator(*end)) ++end;
    xmlChar *copy = xmlStrndup(reinterpret_cast<const xmlChar *>(cursor), static_cast<int>(end - cursor));
    if (copy != nullptr) {
      // The library's hooks may change after the copy, so the matching deallocator is kept for
      // free_resource_paths.
      state.paths_free = xmlFree;
      state.paths[state.path_count++] = copy;
    }
    cursor = end;
  }
}

void free_resource_paths(RunState &state) {
  for (int i = 0; i < state.path_count; ++i) state.paths_free(state.paths[i]);
  // With the count at 0 a second call does nothing; paths_free can be null only while no path was
  // copied, and then the loop does not run.
  state.path_count = 0;
}

namespace {

// The last segment of a URL, or null when it names no file: empty, "." and
// ".." would make a directory or a parent of one the candidate.
const char *last_segment(const char *url) {
  // The result points into url and is not to be freed: dtd/x.dtd gives x.dtd, and dtd/ gives null.
  const char *slash = strrchr(url, '/');
  const char *segment = slash != nullptr ? slash + 1 : url;
  if (*segment == 0 || strcmp(segment, ".") == 0 || strcmp(segment, "..") == 0) return nullptr;
  return segment;
}

xmlParserErrors load_one(RunState &state, const char *url, const char *public_id, xmlResourceType type,
                        xmlParserInputFlags flags, xmlParserInputPtr *out) {
  // An outside loader gets a null context, not the run state.
  if (state.loader != nullptr) return state.loader(nullptr, url, public_id, type, flags, out);
  return xmlNewInputFromUrl(url, flags, out);
}

void trace_load(RunState &state, xmlParserErrors rc, const char *url, const char *public_id) {
  if (state.load_trace && rc == XML_ERR_OK) {
    fprintf(state.error_stream, "Loaded URL=\"%s\" ID=\"%s\"\n", url, public_id != nullptr ? public_id : "(null)");
  }
}

}  // namespace

xmlParserErrors path_resource_loader(void *ctxt, const char *url, const char *public_id, xmlResourceType type,
                                   xmlParserInputFlags flags, xmlParserInputPtr *out) {
  auto &state = *static_cast<RunState *>(ctxt);
  // --nonet holds for every load, whichever context asked for it.
  if (state.parse_options & XML_PARSE_NONET) flags = static_cast<xmlParserInputFlags>(flags & ~XML_INPUT_NETWORK);
  const char *segment = state.path_count > 0 && url != nullptr ? last_segment(url) : nullptr;

  xmlParserErrors rc = load_one(state, url, public_id, type, flags, out);
  // Only a resource that was not found starts the search; another error is returned as it is, so a
  // file in a search path cannot hide it.
  if (rc != XML_IO_ENOENT || segment == nullptr) {
    trace_load(state, rc, url, public_id);
    return rc;
  }
  // Paths are tried in the order they were added: for dtd/x.dtd with paths a and b, first a/x.dtd,
  // then b/x.dtd. An error other than not found ends the search just as a success does.
  for (int i = 0; i < state.path_count; ++i) {
    xmlChar *candidate = xmlStrdup(state.paths[i]);
    if (candidate == nullptr) continue;
    candidate = xmlStrcat(candidate, BAD_CAST "/");
    if (candidate != nullptr) candidate = xmlStrcat(candidate, BAD_CAST segment);
    if (candidate == nullptr) continue;
    const char *path = reinterpret_cast<const char *>(candidate);
    rc = load_one(state, path, public_id, type, flags, out);
    if (rc != XML_IO_ENOENT) {
      trace_load(state, rc, path, public_id);
      xmlFree(candidate);
      return rc;
    }
    xmlFree(candidate);
  }
  return XML_IO_ENOENT;
}

}  // namespace xmlcheck
