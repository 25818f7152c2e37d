/*
 * Prints parser events as lines on standard output, or streams a file through a compiled schema,
 * without building a tree. install_sax_handler copies one of three constant records into a parser
 * context and sets the run state as user data; the trace functions then read no_output from that
 * state. run_sax_pass takes one file through the schema validator or through a plain parse, and
 * leaves a failure in state.result. The schema branch takes its callbacks from
 * state.parser_context, so the record must be installed there beforehand.
 */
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

// The three limits count bytes, so a cut can fall inside a multi-byte UTF-8 character.
constexpr int kTextShown = 30;   // bytes of character data shown
constexpr int kCdataShown = 20;  // bytes of a CDATA block shown
constexpr int kValueShown = 4;   // bytes of an attribute value shown

// Every callback gets the run state as its user data and prints only when
// output is on.
bool tracing(void *ctx) { return !static_cast<RunState *>(ctx)->no_output; }

const char *text(const xmlChar *value) { return reinterpret_cast<const char *>(value); }
// Null for %s is undefined in printf, so identifiers that a declaration may lack go through this.
const char *or_null(const xmlChar *value) { return value != nullptr ? text(value) : "(null)"; }

// A missing identifier leaves a blank and keeps its comma: name doc, no external id and system id
// doc.dtd give SAX.internalSubset(doc, , doc.dtd).
void print_subset(const char *event, const xmlChar *name, const xmlChar *external_id, const xmlChar *system_id) {
  printf("SAX.%s(%s,", event, text(name));
  if (external_id == nullptr) printf(" ,");
  else printf(" %s,", text(external_id));
  if (system_id == nullptr) printf(" )\n");
  else printf(" %s)\n", text(system_id));
}

void internal_subset_trace(void *ctx, const xmlChar *name, const xmlChar *external_id, const xmlChar *system_id) {
  if (tracing(ctx)) print_subset("internalSubset", name, external_id, system_id);
}

void external_subset_trace(void *ctx, const xmlChar *name, const xmlChar *external_id, const xmlChar *system_id) {
  if (tracing(ctx)) print_subset("externalSubset", name, external_id, system_id);
}

// The parser gets the answer 0 whether or not a line is printed; this query and the two below have
// no document to look it up in.
int is_standalone_trace(void *ctx) {
  if (tracing(ctx)) printf("SAX.isStandalone()\n");
  return 0;
}

int has_internal_subset_trace(void *ctx) {
  if (tracing(ctx)) printf("SAX.hasInternalSubset()\n");
  return 0;
}

int has_external_subset_trace(void *ctx) {
  if (tracing(ctx)) printf("SAX.hasExternalSubset()\n");
  return 0;
}

xmlParserInputPtr resolve_entity_trace(void *ctx, const xmlChar *public_id, const xmlChar *system_id) {
  if (!tracing(ctx)) return nullptr;
  printf("SAX.resolveEntity(");
  if (public_id != nullptr) printf("%s", text(public_id));
  else printf(" ");
  if (system_id != nullptr) printf(", %s)\n", text(system_id));
  else printf(", )\n");
  return nullptr;
}

// No declaration seen by entity_decl_trace is stored, so the lookup returns null even for an
// entity the document declares.
xmlEntityPtr get_entity_trace(void *ctx, const xmlChar *name) {
  if (tracing(ctx)) printf("SAX.getEntity(%s)\n", text(name));
  return nullptr;
}

xmlEntityPtr get_parameter_entity_trace(void *ctx, const xmlChar *name) {
  if (tracing(ctx)) printf("SAX.getParameterEntity(%s)\n", text(name));
  return nullptr;
}

void entity_decl_trace(void *ctx, const xmlChar *name, int type, const xmlChar *public_id, const xmlChar *system_id,
                     xmlChar *content) {
  if (tracing(ctx)) {
    printf("SAX.entityDecl(%s, %d, %s, %s, %s)\n", or_null(name), type, or_null(public_id), or_null(system_id),
           or_null(content));
  }
}

// The enumeration is freed outside the tracing test, so a silenced callback does not leak it;
// xmlFreeEnumeration accepts the null of an attribute without a value list.
void attribute_decl_trace(void *ctx, const xmlChar *element, const xmlChar *name, int type, int def,
                        const xmlChar *default_value, xmlEnumerationPtr tree) {
  if (tracing(ctx)) {
    if (default_value == nullptr) {
      printf("SAX.attributeDecl(%s, %s, %d, %d, NULL, ...)\n", text(element), text(name), type, def);
    } else {
      printf("SAX.attributeDecl(%s, %s, %d, %d, %s, ...)\n", text(element), text(name), type, def,
             text(default_value));
    }
  }
  // The handler owns the enumeration it is handed.
  xmlFreeEnumeration(tree);
}

// The content model stays the parser's and must not be freed here, unlike the enumeration in
// attribute_decl_trace.
void element_decl_trace(void *ctx, const xmlChar *name, int type, xmlElementContentPtr) {
  if (tracing(ctx)) printf("SAX.elementDecl(%s, %d, ...)\n", text(name), type);
}

void notation_decl_trace(void *ctx, const xmlChar *name, const xmlChar *public_id, const xmlChar *system_id) {
  if (tracing(ctx)) printf("SAX.notationDecl(%s, %s, %s)\n", or_null(name), or_null(public_id), or_null(system_id));
}

void unparsed_entity_decl_trace(void *ctx, const xmlChar *name, const xmlChar *public_id, const xmlChar *system_id,
                             const xmlChar *notation) {
  if (tracing(ctx)) {
    printf("SAX.unparsedEntityDecl(%s, %s, %s, %s)\n", or_null(name), or_null(public_id), or_null(system_id),
           or_null(notation));
  }
}

void set_document_locator_trace(void *ctx, xmlSAXLocatorPtr) {
  if (tracing(ctx)) printf("SAX.setDocumentLocator()\n");
}

void start_document_trace(void *ctx) {
  if (tracing(ctx)) printf("SAX.startDocument()\n");
}

void end_document_trace(void *ctx) {
  if (tracing(ctx)) printf("SAX.endDocument()\n");
}

// SAX1 passes names and values alternately in one array that ends at a null name. The array itself
// is null for an element without attributes, so it is tested before the first read.
void start_element_trace(void *ctx, const xmlChar *name, const xmlChar **attributes) {
  if (!tracing(ctx)) return;
  printf("SAX.startElement(%s", text(name));
  for (int i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
    printf(", %s='", text(attributes[i]));
    if (attributes[i + 1] != nullptr) printf("%s'", text(attributes[i + 1]));
  }
  printf(")\n");
}

void end_element_trace(void *ctx, const xmlChar *name) {
  if (tracing(ctx)) printf("SAX.endElement(%s)\n", text(name));
}

void reference_trace(void *ctx, const xmlChar *name) {
  if (tracing(ctx)) printf("SAX.reference(%s)\n", text(name));
}

// printf takes a negative precision as none at all and would then read on to a zero byte, which
// the parser's text need not have; hence the lower bound. A 45-byte text prints its first 30 bytes
// and then the full length, 45.
void print_text_event(const char *event, const xmlChar *chars, int length) {
  int shown = std::clamp(length, 0, kTextShown);
  printf("SAX.%s(%.*s, %d)\n", event, shown, text(chars), length);
}

void characters_trace(void *ctx, const xmlChar *chars, int length) {
  if (tracing(ctx)) print_text_event("characters", chars, length);
}

void ignorable_whitespace_trace(void *ctx, const xmlChar *chars, int length) {
  if (tracing(ctx)) print_text_event("ignorableWhitespace", chars, length);
}

void processing_instruction_trace(void *ctx, const xmlChar *target, const xmlChar *data) {
  if (!tracing(ctx)) return;
  if (data != nullptr) printf("SAX.processingInstruction(%s, %s)\n", text(target), text(data));
  else printf("SAX.processingInstruction(%s, NULL)\n", text(target));
}

void comment_trace(void *ctx, const xmlChar *value) {
  if (tracing(ctx)) printf("SAX.comment(%s)\n", text(value));
}

void cdata_block_trace(void *ctx, const xmlChar *value, int length) {
  if (tracing(ctx)) printf("SAX.pcdata(%.*s, %d)\n", std::clamp(length, 0, kCdataShown), text(value), length);
}

// Uses up the argument list, so a caller must start a new one before passing it again; va_end
// stays with the caller.
void print_message(void *ctx, const char *prefix, const char *message, va_list args) {
  if (!tracing(ctx)) return;
  printf("%s", prefix);
  vprintf(message, args);
}

void warning_trace(void *ctx, const char *message, ...) __attribute__((format(printf, 2, 3)));
void warning_trace(void *ctx, const char *message, ...) {
  va_list args;
  va_start(args, message);
  print_message(ctx, "SAX.warning: ", message, args);
  va_end(args);
}

void error_trace(void *ctx, const char *message, ...) __attribute__((format(printf, 2, 3)));
void error_trace(void *ctx, const char *message, ...) {
  va_list args;
  va_start(args, message);
  print_message(ctx, "SAX.error: ", message, args);
  va_end(args);
}

void fatal_error_trace(void *ctx, const char *message, ...) __attribute__((format(printf, 2, 3)));
void fatal_error_trace(void *ctx, const char *message, ...) {
  va_list args;
  va_start(args, message);
  print_message(ctx, "SAX.fatalError: ", message, args);
  va_end(args);
}

void start_element_ns_trace(void *ctx, const xmlChar *local_name, const xmlChar *prefix, const xmlChar *uri,
                         int namespace_count, const xmlChar **namespaces, int attribute_count, int defaulted_count,
                         const xmlChar **attributes) {
  if (!tracing(ctx)) return;
  printf("SAX.startElementNs(%s", text(local_name));
  if (prefix == nullptr) printf(", NULL");
  else printf(", %s", text(prefix));
  if (uri == nullptr) printf(", NULL");
  else printf(", '%s'", text(uri));
  printf(", %d", namespace_count);
  // Declarations come in pairs, prefix at 2 * i and URI at 2 * i + 1. A null prefix is the default
  // namespace and prints as plain xmlns.
  for (int i = 0; i < namespace_count; ++i) {
    printf(", xmlns");
    if (namespaces[2 * i] != nullptr) printf(":%s", text(namespaces[2 * i]));
    printf("='%s'", text(namespaces[2 * i + 1]));
  }
  printf(", %d, %d", attribute_count, defaulted_count);
  // Five entries per attribute: local name, prefix, URI, value start, value end.
  for (int i = 0; i < attribute_count; ++i) {
    const xmlChar **attribute = attributes + 5 * i;
    if (attribute[1] != nullptr) printf(", %s:%s='", text(attribute[1]), text(attribute[0]));
    else printf(", %s='", text(attribute[0]));
    // The value is not zero-terminated, so its length comes from the two pointers. The dots follow
    // even when nothing was cut: hello prints as hell...', 5 and ab as ab...', 2.
    int length = static_cast<int>(attribute[4] - attribute[3]);
    printf("%.*s...', %d", std::clamp(length, 0, kValueShown), text(attribute[3]), length);
  }
  printf(")\n");
}

void end_element_ns_trace(void *ctx, const xmlChar *local_name, const xmlChar *prefix, const xmlChar *uri) {
  if (!tracing(ctx)) return;
  printf("SAX.endElementNs(%s", text(local_name));
  if (prefix == nullptr) printf(", NULL");
  else printf(", %s", text(prefix));
  if (uri == nullptr) printf(", NULL)\n");
  else printf(", '%s')\n", text(uri));
}

// The callbacks both trace records share.
xmlSAXHandler common_trace_handler() {
  xmlSAXHandler handler;
  // Callbacks not set below stay null, among them those for elements, which the SAX1 and SAX2
  // records add in their own form.
  memset(&handler, 0, sizeof handler);
  handler.internalSubset = internal_subset_trace;
  handler.isStandalone = is_standalone_trace;
  handler.hasInternalSubset = has_internal_subset_trace;
  handler.hasExternalSubset = has_external_subset_trace;
  handler.resolveEntity = resolve_entity_trace;
  handler.getEntity = get_entity_trace;
  handler.entityDecl = entity_decl_trace;
  handler.notationDecl = notation_decl_trace;
  handler.attributeDecl = attribute_decl_trace;
  handler.elementDecl = element_decl_trace;
  handler.unparsedEntityDecl = unparsed_entity_decl_trace;
  handler.setDocumentLocator = set_document_locator_trace;
  handler.startDocument = start_document_trace;
  handler.endDocument = end_document_trace;
  handler.reference = reference_trace;
  handler.characters = characters_trace;
  handler.ignorableWhitespace = ignorable_whitespace_trace;
  handler.processingInstruction = processing_instruction_trace;
  handler.comment = comment_trace;
  handler.warning = warning_trace;
  handler.error = error_trace;
  handler.fatalError = fatal_error_trace;
  handler.getParameterEntity = get_parameter_entity_trace;
  handler.cdataBlock = cdata_block_trace;
  handler.externalSubset = external_subset_trace;
  return handler;
}

// With null callbacks the parser still checks the input but passes no events on, so nothing is
// traced or built.
const xmlSAXHandler kSilentHandler = [] {
  xmlSAXHandler handler;
  memset(&handler, 0, sizeof handler);
  handler.initialized = XML_SAX2_MAGIC;
  return handler;
}();

const xmlSAXHandler kSax1TraceHandler = [] {
  xmlSAXHandler handler = common_trace_handler();
  handler.startElement = start_element_trace;
  handler.endElement = end_element_trace;
  // A value other than XML_SAX2_MAGIC keeps the library on the SAX1 element callbacks, which get
  // the name as written and no namespace data.
  handler.initialized = 1;
  return handler;
}();

const xmlSAXHandler kSax2TraceHandler = [] {
  xmlSAXHandler handler = common_trace_handler();
  handler.startElementNs = start_element_ns_trace;
  handler.endElementNs = end_element_ns_trace;
  handler.initialized = XML_SAX2_MAGIC;
  return handler;
}();

// The validator runs its own parse and passes the events on to the trace record, so trace and
// verdict come from one pass over the input. Needs a compiled schema and a parser context.
void validate_stream_with_schema(RunState &state, const char *file) {
  xmlParserInputBufferPtr input = strcmp(file, "-") == 0
                                      ? xmlParserInputBufferCreateFd(0, XML_CHAR_ENCODING_NONE)
                                      : xmlParserInputBufferCreateFilename(file, XML_CHAR_ENCODING_NONE);
  if (input == nullptr) {
    // An input that cannot be read must not pass as one that validates.
    fprintf(state.error_stream, "Can't open %s\n", file);
    set_result(state, ExitStatus::kParseFailure);
    return;
  }
  xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(state.xml_schema);
  if (context == nullptr) {
    set_result(state, ExitStatus::kOutOfMemory);
    // The buffer still belongs to this function here. Once xmlSchemaValidateStream has it, the
    // validator's parse frees it, so the normal path must not.
    xmlFreeParserInputBuffer(input);
    return;
  }
  // The input buffer carries no name, so the validator has to be told the one its messages should
  // show.
  xmlSchemaValidateSetFilename(context, file);
  int verdict =
      xmlSchemaValidateStream(context, input, XML_CHAR_ENCODING_NONE, state.parser_context->sax, &state);
  if (state.repeat == 1) report_verdict(state, file, verdict);
  xmlSchemaFreeValidCtxt(context);
}

}  // namespace

void install_sax_handler(RunState &state, xmlParserCtxtPtr ctxt) {
  // no_output comes first, so XML_PARSE_SAX1 has no effect on a silent run. The chosen record is
  // copied by value, because the context frees its own sax block and the constants are shared.
  const xmlSAXHandler *record = state.no_output                             ? &kSilentHandler
                                : (state.parse_options & XML_PARSE_SAX1) ? &kSax1TraceHandler
                                                                        : &kSax2TraceHandler;
  *ctxt->sax = *record;
  // The callbacks cast this pointer to RunState without a check, so the state must outlive the
  // parse.
  ctxt->userData = &state;
}

void run_sax_pass(RunState &state, const char *file) {
  if (state.xml_schema != nullptr) return validate_stream_with_schema(state, file);
  // The state carries over results and refusals from earlier files; these two marks let the end of
  // the pass tell what happened during it.
  int before = state.result;
  unsigned long refused_before = xmlcompat::allocations_refused();
  xmlDocPtr doc = state.html ? read_html_input(state, file) : read_xml_input(state, file);
  // The trace records build no tree, so null is the usual case; a document that comes back all the
  // same is owned here.
  if (doc != nullptr) xmlFreeDoc(doc);
  // No document is built to judge the parse by, but a broken or unreadable
  // input must not pass as a good one: the context tells whether an input was
  // opened at all and whether it was well formed.
  xmlParserCtxtPtr ctxt = state.parser_context;
  bool recovering = (state.parse_options & XML_PARSE_RECOVER) != 0;
  bool unread = ctxt->input == nullptr;
  // HTML is not judged by wellFormed, and recovery mode accepts damage: wellFormed 0 with
  // XML_PARSE_RECOVER set leaves broken false. An input that was not opened counts as a failure in
  // both cases.
  bool broken = !state.html && !recovering && !ctxt->wellFormed;
  // A code set while reading is kept: if the result went from 0 to 9, nothing is overwritten. If
  // it stayed 0 for a broken document, it becomes 9 when allocations were refused meanwhile,
  // otherwise 4.
  if (state.result == before && (unread || broken)) {
    bool out_of_memory = xmlcompat::allocations_refused() != refused_before;
    set_result(state, out_of_memory ? ExitStatus::kOutOfMemory : ExitStatus::kParseFailure);
  }
}

}  // namespace xmlcheck
