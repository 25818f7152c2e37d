#include "sax_trace.h"

#include <libxml/SAX2.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "document.h"

namespace xmlcheck {

namespace {

constexpr int kTextShown = 30;   // bytes of character data shown
constexpr int kCdataShown = 20;  // bytes of a CDATA block shown
constexpr int kValueShown = 4;   // bytes of an attribute value shown

// Every callback gets the run state as its user data and prints only when
// output is on.
bool tracing(void *ctx) { return !static_cast<RunState *>(ctx)->noOutput; }

const char *text(const xmlChar *value) { return reinterpret_cast<const char *>(value); }
const char *orNull(const xmlChar *value) { return value != nullptr ? text(value) : "(null)"; }

void printSubset(const char *event, const xmlChar *name, const xmlChar *externalId, const xmlChar *systemId) {
  printf("SAX.%s(%s,", event, text(name));
  if (externalId == nullptr) printf(" ,");
  else printf(" %s,", text(externalId));
  if (systemId == nullptr) printf(" )\n");
  else printf(" %s)\n", text(systemId));
}

void internalSubsetTrace(void *ctx, const xmlChar *name, const xmlChar *externalId, const xmlChar *systemId) {
  if (tracing(ctx)) printSubset("internalSubset", name, externalId, systemId);
}

void externalSubsetTrace(void *ctx, const xmlChar *name, const xmlChar *externalId, const xmlChar *systemId) {
  if (tracing(ctx)) printSubset("externalSubset", name, externalId, systemId);
}

int isStandaloneTrace(void *ctx) {
  if (tracing(ctx)) printf("SAX.isStandalone()\n");
  return 0;
}

int hasInternalSubsetTrace(void *ctx) {
  if (tracing(ctx)) printf("SAX.hasInternalSubset()\n");
  return 0;
}

int hasExternalSubsetTrace(void *ctx) {
  if (tracing(ctx)) printf("SAX.hasExternalSubset()\n");
  return 0;
}

xmlParserInputPtr resolveEntityTrace(void *ctx, const xmlChar *publicId, const xmlChar *systemId) {
  if (!tracing(ctx)) return nullptr;
  printf("SAX.resolveEntity(");
  if (publicId != nullptr) printf("%s", text(publicId));
  else printf(" ");
  if (systemId != nullptr) printf(", %s)\n", text(systemId));
  else printf(", )\n");
  return nullptr;
}

xmlEntityPtr getEntityTrace(void *ctx, const xmlChar *name) {
  if (tracing(ctx)) printf("SAX.getEntity(%s)\n", text(name));
  return nullptr;
}

xmlEntityPtr getParameterEntityTrace(void *ctx, const xmlChar *name) {
  if (tracing(ctx)) printf("SAX.getParameterEntity(%s)\n", text(name));
  return nullptr;
}

void entityDeclTrace(void *ctx, const xmlChar *name, int type, const xmlChar *publicId, const xmlChar *systemId,
                     xmlChar *content) {
  if (tracing(ctx)) {
    printf("SAX.entityDecl(%s, %d, %s, %s, %s)\n", orNull(name), type, orNull(publicId), orNull(systemId),
           orNull(content));
  }
}

void attributeDeclTrace(void *ctx, const xmlChar *element, const xmlChar *name, int type, int def,
                        const xmlChar *defaultValue, xmlEnumerationPtr tree) {
  if (tracing(ctx)) {
    if (defaultValue == nullptr) {
      printf("SAX.attributeDecl(%s, %s, %d, %d, NULL, ...)\n", text(element), text(name), type, def);
    } else {
      printf("SAX.attributeDecl(%s, %s, %d, %d, %s, ...)\n", text(element), text(name), type, def,
             text(defaultValue));
    }
  }
  // The handler owns the enumeration it is handed.
  xmlFreeEnumeration(tree);
}

void elementDeclTrace(void *ctx, const xmlChar *name, int type, xmlElementContentPtr) {
  if (tracing(ctx)) printf("SAX.elementDecl(%s, %d, ...)\n", text(name), type);
}

void notationDeclTrace(void *ctx, const xmlChar *name, const xmlChar *publicId, const xmlChar *systemId) {
  if (tracing(ctx)) printf("SAX.notationDecl(%s, %s, %s)\n", orNull(name), orNull(publicId), orNull(systemId));
}

void unparsedEntityDeclTrace(void *ctx, const xmlChar *name, const xmlChar *publicId, const xmlChar *systemId,
                             const xmlChar *notation) {
  if (tracing(ctx)) {
    printf("SAX.unparsedEntityDecl(%s, %s, %s, %s)\n", orNull(name), orNull(publicId), orNull(systemId),
           orNull(notation));
  }
}

void setDocumentLocatorTrace(void *ctx, xmlSAXLocatorPtr) {
  if (tracing(ctx)) printf("SAX.setDocumentLocator()\n");
}

void startDocumentTrace(void *ctx) {
  if (tracing(ctx)) printf("SAX.startDocument()\n");
}

void endDocumentTrace(void *ctx) {
  if (tracing(ctx)) printf("SAX.endDocument()\n");
}

void startElementTrace(void *ctx, const xmlChar *name, const xmlChar **attributes) {
  if (!tracing(ctx)) return;
  printf("SAX.startElement(%s", text(name));
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
    printf(", %s='", text(attributes[i]));
    if (attributes[i + 1] != nullptr) printf("%s'", text(attributes[i + 1]));
  }
  printf(")\n");
}

void endElementTrace(void *ctx, const xmlChar *name) {
  if (tracing(ctx)) printf("SAX.endElement(%s)\n", text(name));
}

void referenceTrace(void *ctx, const xmlChar *name) {
  if (tracing(ctx)) printf("SAX.reference(%s)\n", text(name));
}

void printTextEvent(const char *event, const xmlChar *chars, int length) {
  int shown = std::clamp(length, 0, kTextShown);
  printf("SAX.%s(%.*s, %d)\n", event, shown, text(chars), length);
}

void charactersTrace(void *ctx, const xmlChar *chars, int length) {
  if (tracing(ctx)) printTextEvent("characters", chars, length);
}

void ignorableWhitespaceTrace(void *ctx, const xmlChar *chars, int length) {
  if (tracing(ctx)) printTextEvent("ignorableWhitespace", chars, length);
}

void processingInstructionTrace(void *ctx, const xmlChar *target, const xmlChar *data) {
  if (!tracing(ctx)) return;
  if (data != nullptr) printf("SAX.processingInstruction(%s, %s)\n", text(target), text(data));
  else printf("SAX.processingInstruction(%s, NULL)\n", text(target));
}

void commentTrace(void *ctx, const xmlChar *value) {
  if (tracing(ctx)) printf("SAX.comment(%s)\n", text(value));
}

void cdataBlockTrace(void *ctx, const xmlChar *value, int length) {
  if (tracing(ctx)) printf("SAX.pcdata(%.*s, %d)\n", std::clamp(length, 0, kCdataShown), text(value), length);
}

void printMessage(void *ctx, const char *prefix, const char *message, va_list args) {
  if (!tracing(ctx)) return;
  printf("%s", prefix);
  vprintf(message, args);
}

void warningTrace(void *ctx, const char *message, ...) __attribute__((format(printf, 2, 3)));
void warningTrace(void *ctx, const char *message, ...) {
  va_list args;
  va_start(args, message);
  printMessage(ctx, "SAX.warning: ", message, args);
  va_end(args);
}

void errorTrace(void *ctx, const char *message, ...) __attribute__((format(printf, 2, 3)));
void errorTrace(void *ctx, const char *message, ...) {
  va_list args;
  va_start(args, message);
  printMessage(ctx, "SAX.error: ", message, args);
  va_end(args);
}

void fatalErrorTrace(void *ctx, const char *message, ...) __attribute__((format(printf, 2, 3)));
void fatalErrorTrace(void *ctx, const char *message, ...) {
  va_list args;
  va_start(args, message);
  printMessage(ctx, "SAX.fatalError: ", message, args);
  va_end(args);
}

void startElementNsTrace(void *ctx, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri,
                         int namespaceCount, const xmlChar **namespaces, int attributeCount, int defaultedCount,
                         const xmlChar **attributes) {
  if (!tracing(ctx)) return;
  printf("SAX.startElementNs(%s", text(localName));
  if (prefix == nullptr) printf(", NULL");
  else printf(", %s", text(prefix));
  if (uri == nullptr) printf(", NULL");
  else printf(", '%s'", text(uri));
  printf(", %d", namespaceCount);
  for (int i = 0; i < namespaceCount; ++i) {
    printf(", xmlns");
    if (namespaces[2 * i] != nullptr) printf(":%s", text(namespaces[2 * i]));
    printf("='%s'", text(namespaces[2 * i + 1]));
  }
  printf(", %d, %d", attributeCount, defaultedCount);
  // Five entries per attribute: local name, prefix, URI, value start, value end.
  for (int i = 0; i < attributeCount; ++i) {
    const xmlChar **attribute = attributes + 5 * i;
    if (attribute[1] != nullptr) printf(", %s:%s='", text(attribute[1]), text(attribute[0]));
    else printf(", %s='", text(attribute[0]));
    int length = static_cast<int>(attribute[4] - attribute[3]);
    printf("%.*s...', %d", std::clamp(length, 0, kValueShown), text(attribute[3]), length);
  }
  printf(")\n");
}

void endElementNsTrace(void *ctx, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri) {
  if (!tracing(ctx)) return;
  printf("SAX.endElementNs(%s", text(localName));
  if (prefix == nullptr) printf(", NULL");
  else printf(", %s", text(prefix));
  if (uri == nullptr) printf(", NULL)\n");
  else printf(", '%s')\n", text(uri));
}

// The callbacks both trace records share.
xmlSAXHandler commonTraceHandler() {
  xmlSAXHandler handler;
  memset(&handler, 0, sizeof handler);
  handler.internalSubset = internalSubsetTrace;
  handler.isStandalone = isStandaloneTrace;
  handler.hasInternalSubset = hasInternalSubsetTrace;
  handler.hasExternalSubset = hasExternalSubsetTrace;
  handler.resolveEntity = resolveEntityTrace;
  handler.getEntity = getEntityTrace;
  handler.entityDecl = entityDeclTrace;
  handler.notationDecl = notationDeclTrace;
  handler.attributeDecl = attributeDeclTrace;
  handler.elementDecl = elementDeclTrace;
  handler.unparsedEntityDecl = unparsedEntityDeclTrace;
  handler.setDocumentLocator = setDocumentLocatorTrace;
  handler.startDocument = startDocumentTrace;
  handler.endDocument = endDocumentTrace;
  handler.reference = referenceTrace;
  handler.characters = charactersTrace;
  handler.ignorableWhitespace = ignorableWhitespaceTrace;
  handler.processingInstruction = processingInstructionTrace;
  handler.comment = commentTrace;
  handler.warning = warningTrace;
  handler.error = errorTrace;
  handler.fatalError = fatalErrorTrace;
  handler.getParameterEntity = getParameterEntityTrace;
  handler.cdataBlock = cdataBlockTrace;
  handler.externalSubset = externalSubsetTrace;
  return handler;
}

const xmlSAXHandler kSilentHandler = [] {
  xmlSAXHandler handler;
  memset(&handler, 0, sizeof handler);
  handler.initialized = XML_SAX2_MAGIC;
  return handler;
}();

const xmlSAXHandler kSax1TraceHandler = [] {
  xmlSAXHandler handler = commonTraceHandler();
  handler.startElement = startElementTrace;
  handler.endElement = endElementTrace;
  handler.initialized = 1;
  return handler;
}();

const xmlSAXHandler kSax2TraceHandler = [] {
  xmlSAXHandler handler = commonTraceHandler();
  handler.startElementNs = startElementNsTrace;
  handler.endElementNs = endElementNsTrace;
  handler.initialized = XML_SAX2_MAGIC;
  return handler;
}();

void validateStreamWithSchema(RunState &state, const char *file) {
  xmlParserInputBufferPtr input = strcmp(file, "-") == 0
                                      ? xmlParserInputBufferCreateFd(0, XML_CHAR_ENCODING_NONE)
                                      : xmlParserInputBufferCreateFilename(file, XML_CHAR_ENCODING_NONE);
  if (input == nullptr) {
    // An input that cannot be read must not pass as one that validates.
    fprintf(state.errorStream, "Can't open %s\n", file);
    setResult(state, ExitStatus::kParseFailure);
    return;
  }
  xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(state.xmlSchema);
  if (context == nullptr) {
    setResult(state, ExitStatus::kOutOfMemory);
    xmlFreeParserInputBuffer(input);
    return;
  }
  xmlSchemaValidateSetFilename(context, file);
  int verdict =
      xmlSchemaValidateStream(context, input, XML_CHAR_ENCODING_NONE, state.parserContext->sax, &state);
  if (state.repeat == 1) reportVerdict(state, file, verdict);
  xmlSchemaFreeValidCtxt(context);
}

}  // namespace

void installSaxHandler(RunState &state, xmlParserCtxtPtr ctxt) {
  const xmlSAXHandler *record = state.noOutput                             ? &kSilentHandler
                                : (state.parseOptions & XML_PARSE_SAX1) ? &kSax1TraceHandler
                                                                        : &kSax2TraceHandler;
  *ctxt->sax = *record;
  ctxt->userData = &state;
}

void runSaxPass(RunState &state, const char *file) {
  if (state.xmlSchema != nullptr) return validateStreamWithSchema(state, file);
  int before = state.result;
  unsigned long refusedBefore = xmlcompat::allocationsRefused();
  xmlDocPtr doc = state.html ? readHtmlInput(state, file) : readXmlInput(state, file);
  if (doc != nullptr) xmlFreeDoc(doc);
  // No document is built to judge the parse by, but a broken or unreadable
  // input must not pass as a good one: the context tells whether an input was
  // opened at all and whether it was well formed.
  xmlParserCtxtPtr ctxt = state.parserContext;
  bool recovering = (state.parseOptions & XML_PARSE_RECOVER) != 0;
  bool unread = ctxt->input == nullptr;
  bool broken = !state.html && !recovering && !ctxt->wellFormed;
  if (state.result == before && (unread || broken)) {
    bool outOfMemory = xmlcompat::allocationsRefused() != refusedBefore;
    setResult(state, outOfMemory ? ExitStatus::kOutOfMemory : ExitStatus::kParseFailure);
  }
}

}  // namespace xmlcheck
