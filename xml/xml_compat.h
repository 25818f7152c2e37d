// What the checker needs from the XML library and an older series lacks:
// resource loaders per context, a per-context error handler, pattern
// compilation that tells a syntax error from an allocation failure,
// allocation-size queries and the amplification limit. Built against a
// library that has them, the names below are the library's own and this unit
// adds nothing but the namespace `xmlcompat` helpers.
#pragma once

#include <libxml/parser.h>
#include <libxml/pattern.h>
#include <libxml/relaxng.h>
#include <libxml/xinclude.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlversion.h>

#include <cstddef>

#if LIBXML_VERSION < 21400

// What follows is the newer library's own interface, under its own names.
// NOLINTBEGIN(readability-identifier-naming)

// The kind of resource a loader is asked for. An older library cannot tell,
// so every request arrives as XML_RESOURCE_UNKNOWN.
typedef enum {
  XML_RESOURCE_UNKNOWN = 0,
  XML_RESOURCE_MAIN_DOCUMENT,
  XML_RESOURCE_DTD,
  XML_RESOURCE_GENERAL_ENTITY,
  XML_RESOURCE_PARAMETER_ENTITY,
  XML_RESOURCE_XINCLUDE,
  XML_RESOURCE_XINCLUDE_TEXT,
} xmlResourceType;

// How a resource may be read: XML_INPUT_NETWORK allows network URLs.
typedef enum {
  XML_INPUT_BUF_STATIC = 1 << 1,
  XML_INPUT_BUF_ZERO_TERMINATED = 1 << 2,
  XML_INPUT_UNZIP = 1 << 3,
  XML_INPUT_NETWORK = 1 << 4,
} xmlParserInputFlags;

// A loader returns 0 with *out set, or an error code such as XML_IO_ENOENT.
typedef xmlParserErrors (*xmlResourceLoader)(void *ctxt, const char *url, const char *public_id,
                                             xmlResourceType type, xmlParserInputFlags flags,
                                             xmlParserInputPtr *out);

// The older file readers decompress by themselves, so the bit that asks for
// it is no bit at all there (an unknown bit would be refused).
inline constexpr int XML_PARSE_UNZIP = 0;

// The older library has one loader for the whole process. Each of these
// makes `loader` with `data` that loader; the last call wins, which suits a
// program that hands the same loader and data to every call.
void xmlCtxtSetResourceLoader(xmlParserCtxtPtr ctxt, xmlResourceLoader loader, void *data);
void xmlRelaxNGSetResourceLoader(xmlRelaxNGParserCtxtPtr ctxt, xmlResourceLoader loader, void *data);
void xmlSchemaSetResourceLoader(xmlSchemaParserCtxtPtr ctxt, xmlResourceLoader loader, void *data);
void xmlXIncludeSetResourceLoader(xmlXIncludeCtxtPtr ctxt, xmlResourceLoader loader, void *data);
void xmlTextReaderSetResourceLoader(xmlTextReaderPtr reader, xmlResourceLoader loader, void *data);

// Opens url as a parser input: XML_IO_ENOENT when it names a local file that
// does not exist (nothing is printed then), XML_IO_NETWORK_ATTEMPT for a
// network URL without XML_INPUT_NETWORK, another error code when the library
// could not load it.
xmlParserErrors xmlNewInputFromUrl(const char *url, xmlParserInputFlags flags, xmlParserInputPtr *out);

// The older library has fixed amplification limits; these accept the value
// and change nothing.
int xmlCtxtSetMaxAmplification(xmlParserCtxtPtr ctxt, unsigned max_ampl);
int xmlTextReaderSetMaxAmplification(xmlTextReaderPtr reader, unsigned max_ampl);

// Installs handler with data for errors of the parse that ctxt runs; on the
// older library the handler is the process-wide structured one, so pass a
// null handler once the context is done.
void xmlCtxtSetErrorHandler(xmlParserCtxtPtr ctxt, xmlStructuredErrorFunc handler, void *data);

// 0 and *out set on success; -1 when an allocation failed, 1 when the
// pattern does not compile.
int xmlPatternCompileSafe(const xmlChar *pattern, xmlDict *dict, int flags,
                          const xmlChar **namespaces, xmlPatternPtr *out);

// NOLINTEND(readability-identifier-naming)

#endif

namespace xmlcompat {

// The error record that structured error handlers receive.
#if LIBXML_VERSION >= 21200
using ErrorRecord = const xmlError *;
#else
using ErrorRecord = xmlError *;
#endif

// Stops handing requests to the loader given to the setters above (the
// loader's data is about to go away).
void forget_resource_loader();

// A counting allocator: every block knows its size and the total of live
// bytes is known. Blocks from it must be freed by it.
void *mem_malloc(size_t size);
void *mem_realloc(void *block, size_t size);
void mem_free(void *block);
size_t mem_size(const void *block);  // 0 for a null block
size_t mem_used();

// Saves doc to standard output at its compression level, as the library's
// xmlSaveFile or htmlSaveFile would save it to "-": the number of bytes
// serialised, or -1 when it could not be written. (The older library's
// compressed writer opens standard output for reading and loses the
// document.)
int save_compressed_to_standard_output(xmlDocPtr doc, bool html);

// Called by an allocation hook that refused a request, so that callers that
// only see a null result can tell an allocation failure from other errors.
void note_allocation_refused();
// How many requests the hooks have refused so far.
unsigned long allocations_refused();

}  // namespace xmlcompat
