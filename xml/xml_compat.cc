/*
 * On an older libxml2, routes external-entity requests through one process-wide hook. The setters
 * store the loader in `gRegistration`; `serveRequest` resolves the name through the catalogs and
 * calls that loader, which can come back through `xmlNewInputFromUrl` to open the resource with
 * the library's own loader. The hook goes in at the first setter call and stays;
 * `forgetResourceLoader` only empties the registration, after which requests pass straight to the
 * library. Allocation hooks and `xmlPatternCompileSafe` share a refusal counter, and the older
 * build keeps its own size header before each memory block.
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

// Only ever grows, so callers compare two readings instead of resetting it.
std::atomic<unsigned long> gRefusedAllocations{0};

}  // namespace

#if LIBXML_VERSION < 21400

namespace {

// The one loader of the process, and the library's own loader that it
// replaced. `gRequestContext` is the parser context of the request being
// served, handed on to the library's loader for its error reports.
struct LoaderRegistration {
  xmlResourceLoader loader = nullptr;
  void *data = nullptr;
  // Null until the hook is installed, so it also tells `registerLoader` whether that has happened.
  xmlExternalEntityLoader libraryLoader = nullptr;
  xmlParserCtxtPtr requestContext = nullptr;
};

LoaderRegistration gRegistration;

bool isNetworkUrl(const char *url) {
  return strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0 ||
         strncmp(url, "ftp://", 6) == 0;
}

// The file a local URL names, or "" for a URL of another scheme.
std::string localPathOf(const char *url) {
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

// A URL of another scheme has no path to test and counts as existing, so `xmlNewInputFromUrl`
// leaves the answer to the library.
bool localFileExists(const char *url) {
  std::string path = localPathOf(url);
  struct stat info;
  return path.empty() || stat(path.c_str(), &info) == 0;
}

// Catalog resolution happens before the loader sees the URL, so that the
// loader's fallbacks and traces work on the resolved name. Null when the
// catalogs have no answer or the URL is an existing local file.
xmlChar *resolveThroughCatalogs(const char *url, const char *publicId, xmlParserCtxtPtr ctxt) {
  xmlCatalogAllow allow = xmlCatalogGetDefaults();
  if (allow == XML_CATA_ALLOW_NONE) return nullptr;
  if (url != nullptr && !isNetworkUrl(url) && localFileExists(url)) return nullptr;
  const auto *id = reinterpret_cast<const xmlChar *>(publicId);
  const auto *system = reinterpret_cast<const xmlChar *>(url);
  xmlChar *resolved = nullptr;
  // The document's own catalogs are asked first, then the global ones by identifier, and last the
  // global URI entries. The caller frees the result with `xmlFree`.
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

xmlParserInputPtr serveRequest(const char *url, const char *publicId, xmlParserCtxtPtr ctxt) {
  if (gRegistration.loader == nullptr) return gRegistration.libraryLoader(url, publicId, ctxt);
  xmlChar *resolved = resolveThroughCatalogs(url, publicId, ctxt);
  const char *target = resolved != nullptr ? reinterpret_cast<const char *>(resolved) : url;
  int flags = XML_INPUT_UNZIP;
  // Network access is allowed unless the context forbids it; a request without a context allows
  // it.
  if (ctxt == nullptr || (ctxt->options & XML_PARSE_NONET) == 0) flags |= XML_INPUT_NETWORK;

  // A loader may start another parse whose requests come back here, so the outer context is saved
  // and put back afterwards.
  xmlParserCtxtPtr outer = gRegistration.requestContext;
  gRegistration.requestContext = ctxt;
  xmlParserInputPtr input = nullptr;
  xmlParserErrors rc = gRegistration.loader(gRegistration.data, target, publicId, XML_RESOURCE_UNKNOWN,
                                            static_cast<xmlParserInputFlags>(flags), &input);
  if (rc == XML_IO_ENOENT) {
    // Missing everywhere: the library's loader reports the missing resource
    // in its usual words (and finds nothing).
    input = gRegistration.libraryLoader(target, publicId, ctxt);
  } else if (rc != XML_ERR_OK && input != nullptr) {
    // An input that came with an error code is dropped, so the parser sees null as for any failed
    // load.
    xmlFreeInputStream(input);
    input = nullptr;
  }
  gRegistration.requestContext = outer;
  // Freed only now because `target` may point into it, and both the loader and the fallback read
  // `target`.
  if (resolved != nullptr) xmlFree(resolved);
  return input;
}

void registerLoader(xmlResourceLoader loader, void *data) {
  // Capturing the library's loader twice would record `serveRequest` itself, which would then call
  // itself without end.
  if (gRegistration.libraryLoader == nullptr) {
    gRegistration.libraryLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(serveRequest);
  }
  gRegistration.loader = loader;
  gRegistration.data = data;
}

}  // namespace

void xmlCtxtSetResourceLoader(xmlParserCtxtPtr, xmlResourceLoader loader, void *data) {
  registerLoader(loader, data);
}

void xmlRelaxNGSetResourceLoader(xmlRelaxNGParserCtxtPtr, xmlResourceLoader loader, void *data) {
  registerLoader(loader, data);
}

void xmlSchemaSetResourceLoader(xmlSchemaParserCtxtPtr, xmlResourceLoader loader, void *data) {
  registerLoader(loader, data);
}

void xmlXIncludeSetResourceLoader(xmlXIncludeCtxtPtr, xmlResourceLoader loader, void *data) {
  registerLoader(loader, data);
}

void xmlTextReaderSetResourceLoader(xmlTextReaderPtr, xmlResourceLoader loader, void *data) {
  registerLoader(loader, data);
}

xmlParserErrors xmlNewInputFromUrl(const char *url, xmlParserInputFlags flags, xmlParserInputPtr *out) {
  *out = nullptr;
  if (url == nullptr) return XML_IO_ENOENT;
  if (isNetworkUrl(url) && (flags & XML_INPUT_NETWORK) == 0) {
    // The library's own refusal prints its message and sets the error.
    xmlNoNetExternalEntityLoader(url, nullptr, gRegistration.requestContext);
    return XML_IO_NETWORK_ATTEMPT;
  }
  if (!localFileExists(url)) return XML_IO_ENOENT;
  // Once the hook is installed, the library's current loader is `serveRequest`; asking for that
  // one here would lead back into the registered loader.
  xmlExternalEntityLoader load =
      gRegistration.libraryLoader != nullptr ? gRegistration.libraryLoader : xmlGetExternalEntityLoader();
  *out = load(url, nullptr, gRegistration.requestContext);
  return *out != nullptr ? XML_ERR_OK : XML_IO_LOAD_ERROR;
}

int xmlCtxtSetMaxAmplification(xmlParserCtxtPtr, unsigned) { return 0; }

int xmlTextReaderSetMaxAmplification(xmlTextReaderPtr, unsigned) { return 0; }

void xmlCtxtSetErrorHandler(xmlParserCtxtPtr, xmlStructuredErrorFunc handler, void *data) {
  xmlSetStructuredErrorFunc(handler != nullptr ? data : nullptr, handler);
}

int xmlPatternCompileSafe(const xmlChar *pattern, xmlDict *dict, int flags, const xmlChar **namespaces,
                          xmlPatternPtr *out) {
  // With a count of 3 before, a null result and 4 after mean a refused allocation (-1); a null
  // result with the count still 3 means a bad pattern (1). This relies on the allocation hooks
  // calling `noteAllocationRefused`.
  unsigned long refusedBefore = gRefusedAllocations.load();
  *out = xmlPatterncompile(pattern, dict, flags, namespaces);
  if (*out != nullptr) return 0;
  return gRefusedAllocations.load() != refusedBefore ? -1 : 1;
}

#endif

namespace xmlcompat {

// Must run before the loader's data is destroyed. The hook stays installed and finds a null
// loader.
void forgetResourceLoader() {
#if LIBXML_VERSION < 21400
  gRegistration.loader = nullptr;
  gRegistration.data = nullptr;
#endif
}

void noteAllocationRefused() { ++gRefusedAllocations; }

unsigned long allocationsRefused() { return gRefusedAllocations.load(); }

#if LIBXML_VERSION >= 21400

int saveCompressedToStandardOutput(xmlDocPtr doc, bool html) {
  return html ? htmlSaveFile("-", doc) : xmlSaveFile("-", doc);
}

#else

// Serialises the whole document in memory first, then writes it through zlib; the result is the
// size before compression.
int saveCompressedToStandardOutput(xmlDocPtr doc, bool html) {
  xmlChar *bytes = nullptr;
  int size = 0;
  if (html) {
    htmlDocDumpMemory(doc, &bytes, &size);
  } else {
    xmlDocDumpMemory(doc, &bytes, &size);
  }
  if (bytes == nullptr) return -1;
  char mode[8];
  // Level 6 gives the mode "wb6".
  snprintf(mode, sizeof mode, "wb%d", xmlGetDocCompressMode(doc));
  // Text still in the stdio buffer must go out first, or it would land after the document, which
  // is written straight to the descriptor.
  fflush(stdout);
  // The stream owns a descriptor of its own, so closing it leaves standard
  // output open for what follows.
  int fd = dup(STDOUT_FILENO);
  gzFile out = fd >= 0 ? gzdopen(fd, mode) : nullptr;
  if (out == nullptr) {
    // A failed `gzdopen` does not take over the descriptor, so it is closed here.
    if (fd >= 0) close(fd);
    xmlFree(bytes);
    return -1;
  }
  bool written = size == 0 || gzwrite(out, bytes, static_cast<unsigned>(size)) == size;
  // Closing writes out what zlib still buffers, so its result counts too. It runs even after a
  // failed write, to release the stream and its descriptor.
  bool closed = gzclose(out) == Z_OK;
  xmlFree(bytes);
  return written && closed ? size : -1;
}

#endif

#if LIBXML_VERSION >= 21400

void *memMalloc(size_t size) { return xmlMemMalloc(size); }
void *memRealloc(void *block, size_t size) { return xmlMemRealloc(block, size); }
void memFree(void *block) { xmlMemFree(block); }
size_t memSize(const void *block) { return xmlMemSize(const_cast<void *>(block)); }
size_t memUsed() { return static_cast<size_t>(xmlMemUsed()); }

#else

namespace {

// Each block is preceded by a header holding its size; the header is as
// large as the strictest alignment so the block stays aligned.
constexpr size_t kHeaderSize = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t)
                                                                         : sizeof(size_t);
// Sum of the requested sizes of live blocks, headers not included.
std::atomic<size_t> gUsed{0};

// Valid only for blocks handed out by this allocator.
void *headerOf(const void *block) {
  return static_cast<char *>(const_cast<void *>(block)) - kHeaderSize;
}

void *withHeader(void *raw, size_t size) {
  if (raw == nullptr) return nullptr;
  memcpy(raw, &size, sizeof size);
  return static_cast<char *>(raw) + kHeaderSize;
}

}  // namespace

void *memMalloc(size_t size) {
  // Without this test the addition could wrap round and allocate far too little.
  if (size > SIZE_MAX - kHeaderSize) return nullptr;
  // With a 16-byte header, a request for 100 allocates 116, returns the address 16 bytes in and
  // adds 100 to `gUsed`. A request for 0 still gets a block, holding just the header.
  void *block = withHeader(malloc(size + kHeaderSize), size);
  if (block != nullptr) gUsed += size;
  return block;
}

void *memRealloc(void *block, size_t size) {
  if (block == nullptr) return memMalloc(size);
  if (size > SIZE_MAX - kHeaderSize) return nullptr;
  // Read before `realloc`, which may release the old block and its header.
  size_t old = memSize(block);
  void *grown = withHeader(realloc(headerOf(block), size + kHeaderSize), size);
  // On failure the old block, its recorded size and the total all stay as they were, and the
  // caller still owns the block. Growing 100 to 150 raises the total by 50.
  if (grown != nullptr) {
    gUsed -= old;
    gUsed += size;
  }
  return grown;
}

void memFree(void *block) {
  if (block == nullptr) return;
  // The size sits in the header, so it must be read before the block is freed.
  gUsed -= memSize(block);
  free(headerOf(block));
}

size_t memSize(const void *block) {
  if (block == nullptr) return 0;
  size_t size;
  // Reads back the size that `withHeader` stored, which is the size asked for, not what `malloc`
  // reserved.
  memcpy(&size, headerOf(block), sizeof size);
  return size;
}

size_t memUsed() { return gUsed.load(); }

#endif

}  // namespace xmlcompat
