/*
 * On a library older than 2.14, this emulates the newer resource-loader and pattern calls; on
 * every version it supplies the xmlcompat helpers. The setters all end in register_loader, which
 * puts serve_request in place as the process-wide entity loader. Each request then goes through
 * catalog resolution to the registered loader, which may call xmlNewInputFromUrl to reach the
 * library's saved loader. That path shares g_registration, so forget_resource_loader has to run
 * before the loader's data goes away. Separately, allocation hooks feed a refusal counter, and a
 * size-header allocator tracks live bytes.
 */
#include "xml_compat.h"

#include <libxml/catalog.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlmemory.h>

#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Only ever incremented, so a caller detects a refusal by comparing readings taken before and
// after an operation.
std::atomic<unsigned long> g_refused_allocations{0};

}  // namespace

#if LIBXML_VERSION < 21400

namespace {

// The one loader of the process, and the library's own loader that it
// replaced. `gRequestContext` is the parser context of the request being
// served, handed on to the library's loader for its error reports.
struct LoaderRegistration {
  xmlResourceLoader loader = nullptr;
  void *data = nullptr;
  xmlExternalEntityLoader library_loader = nullptr;
  xmlParserCtxtPtr request_context = nullptr;
};

LoaderRegistration g_registration;

bool is_network_url(const char *url) {
  return strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0 ||
         strncmp(url, "ftp://", 6) == 0;
}

// The file a local URL names, or "" for a URL of another scheme.
std::string local_path_of(const char *url) {
  const char *path = nullptr;
  if (strncmp(url, "file://localhost/", 17) == 0) {
    path = url + 16;
  } else if (strncmp(url, "file:///", 8) == 0) {
    path = url + 7;
  } else if (strncmp(url, "file:/", 6) == 0) {
    path = url + 5;
  } else if (strstr(url, "://") == nullptr) {
    return url;
  } else {
    return "";
  }
  char *unescaped = xmlURIUnescapeString(path, 0, nullptr);
  if (unescaped == nullptr) return path;
  std::string result = unescaped;
  xmlFree(unescaped);
  return result;
}

// True as well for URLs that name no local file, since their path is empty; callers therefore read
// false as "a local file that is missing".
bool local_file_exists(const char *url) {
  std::string path = local_path_of(url);
  struct stat info;
  return path.empty() || stat(path.c_str(), &info) == 0;
}

// Catalog resolution happens before the loader sees the URL, so that the
// loader's fallbacks and traces work on the resolved name. Null when the
// catalogs have no answer or the URL is an existing local file.
xmlChar *resolve_through_catalogs(const char *url, const char *public_id, xmlParserCtxtPtr ctxt) {
  xmlCatalogAllow allow = xmlCatalogGetDefaults();
  if (allow == XML_CATA_ALLOW_NONE) return nullptr;
  // A null URL gets past this test, so a request can still be resolved by its public identifier
  // alone.
  if (url != nullptr && !is_network_url(url) && local_file_exists(url)) return nullptr;
  const auto *id = reinterpret_cast<const xmlChar *>(public_id);
  const auto *system = reinterpret_cast<const xmlChar *>(url);
  xmlChar *resolved = nullptr;
  // The document's own catalogs are asked before the global ones, and the URI entries last, each
  // only while nothing has been found and the defaults permit it. The caller frees the result with
  // xmlFree.
  if (ctxt != nullptr && ctxt->catalogs != nullptr &&
      (allow == XML_CATA_ALLOW_ALL || allow == XML_CATA_ALLOW_DOCUMENT)) {
    resolved = xmlCatalogLocalResolve(ctxt->catalogs, id, system);
  }
  if (resolved == nullptr && (allow == XML_CATA_ALLOW_ALL || allow == XML_CATA_ALLOW_GLOBAL)) {
    resolved = xmlCatalogResolve(id, system);
  }
  if (resolved == nullptr && system != nullptr &&
      (allow == XML_CATA_ALLOW_ALL || allow == XML_CATA_ALLOW_GLOBAL)) {
    resolved = xmlCatalogResolveURI(system);
  }
  return resolved;
}

xmlParserInputPtr serve_request(const char *url, const char *public_id, xmlParserCtxtPtr ctxt) {
  // With the loader cleared, serve_request stays installed and simply passes requests through.
  if (g_registration.loader == nullptr) return g_registration.library_loader(url, public_id, ctxt);
  xmlChar *resolved = resolve_through_catalogs(url, public_id, ctxt);
  const char *target = resolved != nullptr ? reinterpret_cast<const char *>(resolved) : url;
  int flags = XML_INPUT_UNZIP;
  if (ctxt == nullptr || (ctxt->options & XML_PARSE_NONET) == 0) flags |= XML_INPUT_NETWORK;

  // Saved and put back below, so that a request arriving while another is being served does not
  // leave the outer one with the wrong context.
  xmlParserCtxtPtr outer = g_registration.request_context;
  g_registration.request_context = ctxt;
  xmlParserInputPtr input = nullptr;
  xmlParserErrors rc = g_registration.loader(g_registration.data, target, public_id, XML_RESOURCE_UNKNOWN,
                                            static_cast<xmlParserInputFlags>(flags), &input);
  if (rc == XML_IO_ENOENT) {
    // Missing everywhere: the library's loader reports the missing resource
    // in its usual words (and finds nothing).
    input = g_registration.library_loader(target, public_id, ctxt);
  } else if (rc != XML_ERR_OK && input != nullptr) {
    xmlFreeInputStream(input);
    input = nullptr;
  }
  g_registration.request_context = outer;
  if (resolved != nullptr) xmlFree(resolved);
  return input;
}

void register_loader(xmlResourceLoader loader, void *data) {
  // The library's loader is captured once. A second capture would fetch serve_request itself,
  // which would then fall back on itself without end.
  if (g_registration.library_loader == nullptr) {
    g_registration.library_loader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(serve_request);
  }
  g_registration.loader = loader;
  g_registration.data = data;
}

}  // namespace

void xmlCtxtSetResourceLoader(xmlParserCtxtPtr, xmlResourceLoader loader, void *data) {
  register_loader(loader, data);
}

void xmlRelaxNGSetResourceLoader(xmlRelaxNGParserCtxtPtr, xmlResourceLoader loader, void *data) {
  register_loader(loader, data);
}

void xmlSchemaSetResourceLoader(xmlSchemaParserCtxtPtr, xmlResourceLoader loader, void *data) {
  register_loader(loader, data);
}

void xmlXIncludeSetResourceLoader(xmlXIncludeCtxtPtr, xmlResourceLoader loader, void *data) {
  register_loader(loader, data);
}

void xmlTextReaderSetResourceLoader(xmlTextReaderPtr, xmlResourceLoader loader, void *data) {
  register_loader(loader, data);
}

xmlParserErrors xmlNewInputFromUrl(const char *url, xmlParserInputFlags flags, xmlParserInputPtr *out) {
  *out = nullptr;
  if (url == nullptr) return XML_IO_ENOENT;
  if (is_network_url(url) && (flags & XML_INPUT_NETWORK) == 0) {
    // The library's own refusal prints its message and sets the error.
    xmlNoNetExternalEntityLoader(url, nullptr, g_registration.request_context);
    return XML_IO_NETWORK_ATTEMPT;
  }
  if (!local_file_exists(url)) return XML_IO_ENOENT;
  // The saved loader is used because, once serve_request is installed, asking the library for its
  // current loader would return serve_request, and a loader calling this function would re-enter
  // itself.
  xmlExternalEntityLoader load =
      g_registration.library_loader != nullptr ? g_registration.library_loader : xmlGetExternalEntityLoader();
  *out = load(url, nullptr, g_registration.request_context);
  return *out != nullptr ? XML_ERR_OK : XML_IO_LOAD_ERROR;
}

int xmlCtxtSetMaxAmplification(xmlParserCtxtPtr, unsigned) { return 0; }

int xmlTextReaderSetMaxAmplification(xmlTextReaderPtr, unsigned) { return 0; }

void xmlCtxtSetErrorHandler(xmlParserCtxtPtr, xmlStructuredErrorFunc handler, void *data) {
  // The data pointer is dropped along with the handler, so the library keeps no pointer to a
  // finished context.
  xmlSetStructuredErrorFunc(handler != nullptr ? data : nullptr, handler);
}

int xmlPatternCompileSafe(const xmlChar *pattern, xmlDict *dict, int flags, const xmlChar **namespaces,
                          xmlPatternPtr *out) {
  // A null result is classified by the counter: 3 before and 4 after gives -1, while 3 and 3 gives
  // 1. Only refusals reported through note_allocation_refused count.
  unsigned long refused_before = g_refused_allocations.load();
  *out = xmlPatterncompile(pattern, dict, flags, namespaces);
  if (*out != nullptr) return 0;
  return g_refused_allocations.load() != refused_before ? -1 : 1;
}

#endif

namespace xmlcompat {

// Leaves library_loader set, so a later registration takes effect without installing the hook
// again.
void forget_resource_loader() {
#if LIBXML_VERSION < 21400
  g_registration.loader = nullptr;
  g_registration.data = nullptr;
#endif
}

void note_allocation_refused() { ++g_refused_allocations; }

unsigned long allocations_refused() { return g_refused_allocations.load(); }

#if LIBXML_VERSION >= 21400

int save_compressed_to_standard_output(xmlDocPtr doc, bool html) {
  return html ? htmlSaveFile("-", doc) : xmlSaveFile("-", doc);
}

#else

int save_compressed_to_standard_output(xmlDocPtr doc, bool html) {
  xmlChar *bytes = nullptr;
  int size = 0;
  if (html) {
    htmlDocDumpMemory(doc, &bytes, &size);
  } else {
    xmlDocDumpMemory(doc, &bytes, &size);
  }
  if (bytes == nullptr) return -1;
  char mode[8];
  // Level 6, for example, gives the mode "wb6".
  snprintf(mode, sizeof mode, "wb%d", xmlGetDocCompressMode(doc));
  // The compressed bytes bypass stdio, so text still buffered there must go out first to keep its
  // place in the output.
  fflush(stdout);
  // The stream owns a descriptor of its own, so closing it leaves standard
  // output open for what follows.
  int fd = dup(STDOUT_FILENO);
  gzFile out = fd >= 0 ? gzdopen(fd, mode) : nullptr;
  if (out == nullptr) {
    // The descriptor belongs to the stream only once gzdopen succeeds; until then it must be
    // closed here.
    if (fd >= 0) close(fd);
    xmlFree(bytes);
    return -1;
  }
  bool written = size == 0 || gzwrite(out, bytes, static_cast<unsigned>(size)) == size;
  // Closing flushes what zlib still holds, so a write error may first show here. It runs even
  // after a failed write, to release the stream and its descriptor.
  bool closed = gzclose(out) == Z_OK;
  xmlFree(bytes);
  return written && closed ? size : -1;
}

#endif

#if LIBXML_VERSION >= 21400

// The library's allocator already keeps sizes and totals, so these only forward.
void *mem_malloc(size_t size) { return xmlMemMalloc(size); }
void *mem_realloc(void *block, size_t size) { return xmlMemRealloc(block, size); }
void mem_free(void *block) { xmlMemFree(block); }
size_t mem_size(const void *block) { return xmlMemSize(const_cast<void *>(block)); }
size_t mem_used() { return static_cast<size_t>(xmlMemUsed()); }

#else

namespace {

// Each block is preceded by a header holding its size; the header is as
// large as the strictest alignment so the block stays aligned.
constexpr size_t kHeaderSize = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t)
                                                                         : sizeof(size_t);
// Counts the requested sizes, without the headers.
std::atomic<size_t> g_used{0};

void *header_of(const void *block) {
  return static_cast<char *>(const_cast<void *>(block)) - kHeaderSize;
}

// Passes null through, so a failed malloc or realloc reaches the caller as null. With a 16-byte
// header, a request for 100 bytes allocates 116 and returns the address 16 bytes in.
void *with_header(void *raw, size_t size) {
  if (raw == nullptr) return nullptr;
  memcpy(raw, &size, sizeof size);
  return static_cast<char *>(raw) + kHeaderSize;
}

}  // namespace

void *mem_malloc(size_t size) {
  // Without this check the sum would wrap round to a tiny allocation.
  if (size > SIZE_MAX - kHeaderSize) return nullptr;
  void *block = with_header(malloc(size + kHeaderSize), size);
  if (block != nullptr) g_used += size;
  return block;
}

void *mem_realloc(void *block, size_t size) {
  if (block == nullptr) return mem_malloc(size);
  if (size > SIZE_MAX - kHeaderSize) return nullptr;
  // Read before realloc, which may move or release the old header. If realloc fails, the old block
  // stays valid and the total is unchanged.
  size_t old = mem_size(block);
  void *grown = with_header(realloc(header_of(block), size + kHeaderSize), size);
  if (grown != nullptr) {
    g_used -= old;
    g_used += size;
  }
  return grown;
}

void mem_free(void *block) {
  if (block == nullptr) return;
  // The size lives inside the allocation, so it has to be read before the free.
  g_used -= mem_size(block);
  free(header_of(block));
}

size_t mem_size(const void *block) {
  if (block == nullptr) return 0;
  size_t size;
  memcpy(&size, header_of(block), sizeof size);
  return size;
}

size_t mem_used() { return g_used.load(); }

#endif

}  // namespace xmlcompat
