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

size_t gMemoryLimit = 0;
bool gLimitReached = false;

// True when `used` + `wanted` bytes stay within the limit.
bool fitsLimit(size_t used, size_t wanted) {
  return used <= gMemoryLimit && wanted <= gMemoryLimit - used;
}

void *refuse() {
  gLimitReached = true;
  xmlcompat::noteAllocationRefused();
  return nullptr;
}

void *limitedMalloc(size_t size) {
  if (!fitsLimit(xmlcompat::memUsed(), size)) return refuse();
  return xmlcompat::memMalloc(size);
}

void *limitedRealloc(void *block, size_t size) {
  size_t usedWithout = xmlcompat::memUsed() - xmlcompat::memSize(block);
  if (!fitsLimit(usedWithout, size)) return refuse();
  return xmlcompat::memRealloc(block, size);
}

char *limitedStrdup(const char *text) {
  if (text == nullptr) return nullptr;
  size_t length = strlen(text);
  if (length == SIZE_MAX || !fitsLimit(xmlcompat::memUsed(), length + 1)) return static_cast<char *>(refuse());
  auto *copy = static_cast<char *>(xmlcompat::memMalloc(length + 1));
  if (copy != nullptr) memcpy(copy, text, length + 1);
  return copy;
}

void limitedFree(void *block) { xmlcompat::memFree(block); }

}  // namespace

void installMemoryLimit(int limit) {
  gMemoryLimit = static_cast<size_t>(limit);
  gLimitReached = false;
  xmlMemSetup(limitedFree, limitedMalloc, limitedRealloc, limitedStrdup);
}

bool memoryLimitReached() { return gLimitReached; }

// ---- Timer ----

namespace {

// A monotonic clock at millisecond resolution: a wall-clock step must not
// give negative durations.
TimerValue now() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  return TimerValue{ms / 1000, static_cast<int>(ms % 1000) * 1000};
}

}  // namespace

void markStartTime(RunState &state) { state.timerStart = now(); }

void reportElapsed(RunState &state, const char *format, ...) {
  state.timerEnd = now();
  va_list args;
  va_start(args, format);
  vfprintf(state.errorStream, format, args);
  va_end(args);
  auto elapsed = static_cast<int32_t>((state.timerEnd.seconds - state.timerStart.seconds) * 1000 +
                                      (state.timerEnd.microseconds - state.timerStart.microseconds) / 1000);
  fprintf(state.errorStream, " took %ld ms\n", static_cast<long>(elapsed));
}

void startStepTimer(RunState &state) {
  if (state.timing && state.repeat == 1) markStartTime(state);
}

void reportStep(RunState &state, const char *label) {
  if (state.timing && state.repeat == 1) reportElapsed(state, "%s", label);
}

// ---- HTML error output ----

void printHtmlHead(RunState &state, const char *programName) {
  FILE *out = state.errorStream;
  fprintf(out, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"\n");
  fprintf(out, "\t\"http://www.w3.org/TR/REC-html40/loose.dtd\">\n");
  fprintf(out, "<html><head><title>%s output</title></head>\n", programName);
  fprintf(out, "<body bgcolor=\"#ffffff\"><h1 align=\"center\">%s output</h1>\n", programName);
}

void printHtmlTrailer(RunState &state) { fprintf(state.errorStream, "</body></html>\n"); }

namespace {

// The generic error function while an error is formatted: appends to the
// buffer, cutting what does not fit. The buffer stays zero-terminated, so a
// flush never shows stale or uninitialised bytes.
void htmlBufferPrintf(void *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));
void htmlBufferPrintf(void *ctx, const char *format, ...) {
  auto &state = *static_cast<RunState *>(ctx);
  int room = kHtmlBufferSize - state.htmlBufferLength;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(state.htmlBuffer + state.htmlBufferLength, static_cast<size_t>(room), format, args);
  va_end(args);
  if (n > 0) {
    state.htmlBufferLength =
        n > kHtmlBufferSize - 1 - state.htmlBufferLength ? kHtmlBufferSize - 1 : state.htmlBufferLength + n;
  }
  state.htmlBuffer[state.htmlBufferLength] = 0;
}

void flushHtmlBuffer(RunState &state) {
  memset(state.htmlBuffer + kHtmlBufferSize - 4, 0, 4);
  state.htmlBuffer[state.htmlBufferLength] = 0;
  xmlChar *escaped = xmlEncodeEntitiesReentrant(nullptr, reinterpret_cast<const xmlChar *>(state.htmlBuffer));
  if (escaped != nullptr) {
    fprintf(state.errorStream, "%s", reinterpret_cast<const char *>(escaped));
    xmlFree(escaped);
  }
  state.htmlBufferLength = 0;
  state.htmlBuffer[0] = 0;
}

// The input to report: the current one, or the one that included it when the
// current one has no file name.
xmlParserInputPtr reportedInput(xmlParserCtxtPtr ctxt) {
  xmlParserInputPtr input = ctxt->input;
  if (input != nullptr && input->filename == nullptr && ctxt->inputNr > 1) {
    input = ctxt->inputTab[ctxt->inputNr - 2];
  }
  return input;
}

}  // namespace

void htmlOutErrorHandler(void *parserContext, xmlcompat::ErrorRecord error) {
  auto ctxt = static_cast<xmlParserCtxtPtr>(parserContext);
  if (ctxt == nullptr || ctxt->_private == nullptr || error == nullptr) return;
  auto &state = *static_cast<RunState *>(ctxt->_private);
  // The handler stays installed while it writes its report, and escaping the
  // report's own text raises errors of its own (bytes that are not UTF-8 are
  // written as character references and reported): those must not start a
  // report inside the report.
  if (state.htmlBuffer == nullptr || state.reportingHtmlError) return;
  state.reportingHtmlError = true;
  xmlParserInputPtr input = reportedInput(ctxt);

  xmlGenericErrorFunc savedFunction = xmlGenericError;
  void *savedContext = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(&state, htmlBufferPrintf);

  FILE *out = state.errorStream;
  fprintf(out, "<p>");
  if (input != nullptr) xmlParserPrintFileInfo(input);
  flushHtmlBuffer(state);
  bool validity = error->domain == XML_FROM_VALID || error->domain == XML_FROM_DTD;
  fprintf(out, "<b>%s%s</b>: ", validity ? "validity " : "", error->level == XML_ERR_WARNING ? "warning" : "error");
  state.htmlBufferLength = 0;
  htmlBufferPrintf(&state, "%s", error->message != nullptr ? error->message : "");
  flushHtmlBuffer(state);
  fprintf(out, "</p>\n");
  if (input != nullptr) {
    fprintf(out, "<pre>\n");
    xmlParserPrintFileContext(input);
    flushHtmlBuffer(state);
    fprintf(out, "</pre>");
  }
  xmlSetGenericErrorFunc(savedContext, savedFunction);
  state.reportingHtmlError = false;
}

// ---- Resource paths and loader ----

namespace {

bool isPathSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';'; }

}  // namespace

void addResourcePaths(RunState &state, const char *text) {
  if (text == nullptr) return;
  const char *cursor = text;
  while (*cursor != 0) {
    if (state.pathCount >= kMaxPaths) {
      fprintf(state.errorStream, "MAX_PATHS reached: too many paths\n");
      setResult(state, ExitStatus::kFailure);
      return;
    }
    while (*cursor != 0 && isPathSeparator(*cursor)) ++cursor;
    if (*cursor == 0) return;
    const char *end = cursor;
    while (*end != 0 && !isPathSeparator(*end)) ++end;
    xmlChar *copy = xmlStrndup(reinterpret_cast<const xmlChar *>(cursor), static_cast<int>(end - cursor));
    if (copy != nullptr) {
      state.pathsFree = xmlFree;
      state.paths[state.pathCount++] = copy;
    }
    cursor = end;
  }
}

void freeResourcePaths(RunState &state) {
  for (int i = 0; i < state.pathCount; ++i) state.pathsFree(state.paths[i]);
  state.pathCount = 0;
}

namespace {

// The last segment of a URL, or null when it names no file: empty, "." and
// ".." would make a directory or a parent of one the candidate.
const char *lastSegment(const char *url) {
  const char *slash = strrchr(url, '/');
  const char *segment = slash != nullptr ? slash + 1 : url;
  if (*segment == 0 || strcmp(segment, ".") == 0 || strcmp(segment, "..") == 0) return nullptr;
  return segment;
}

xmlParserErrors loadOne(RunState &state, const char *url, const char *publicId, xmlResourceType type,
                        xmlParserInputFlags flags, xmlParserInputPtr *out) {
  if (state.loader != nullptr) return state.loader(nullptr, url, publicId, type, flags, out);
  return xmlNewInputFromUrl(url, flags, out);
}

void traceLoad(RunState &state, xmlParserErrors rc, const char *url, const char *publicId) {
  if (state.loadTrace && rc == XML_ERR_OK) {
    fprintf(state.errorStream, "Loaded URL=\"%s\" ID=\"%s\"\n", url, publicId != nullptr ? publicId : "(null)");
  }
}

}  // namespace

xmlParserErrors pathResourceLoader(void *ctxt, const char *url, const char *publicId, xmlResourceType type,
                                   xmlParserInputFlags flags, xmlParserInputPtr *out) {
  auto &state = *static_cast<RunState *>(ctxt);
  // --nonet holds for every load, whichever context asked for it.
  if (state.parseOptions & XML_PARSE_NONET) flags = static_cast<xmlParserInputFlags>(flags & ~XML_INPUT_NETWORK);
  const char *segment = state.pathCount > 0 && url != nullptr ? lastSegment(url) : nullptr;

  xmlParserErrors rc = loadOne(state, url, publicId, type, flags, out);
  if (rc != XML_IO_ENOENT || segment == nullptr) {
    traceLoad(state, rc, url, publicId);
    return rc;
  }
  for (int i = 0; i < state.pathCount; ++i) {
    xmlChar *candidate = xmlStrdup(state.paths[i]);
    if (candidate == nullptr) continue;
    candidate = xmlStrcat(candidate, BAD_CAST "/");
    if (candidate != nullptr) candidate = xmlStrcat(candidate, BAD_CAST segment);
    if (candidate == nullptr) continue;
    const char *path = reinterpret_cast<const char *>(candidate);
    rc = loadOne(state, path, publicId, type, flags, out);
    if (rc != XML_IO_ENOENT) {
      traceLoad(state, rc, path, publicId);
      xmlFree(candidate);
      return rc;
    }
    xmlFree(candidate);
  }
  return XML_IO_ENOENT;
}

}  // namespace xmlcheck
