// The library calls xmlcheck makes for --noout and --stream on one file, and
// nothing else: the baseline its own cost is measured against.
//   xml_bare_parse tree FILE | xml_bare_parse stream FILE
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <cstdio>
#include <cstring>

namespace {

// Compact text nodes and line numbers beyond 65535, as xmlcheck parses by default.
constexpr int kParseOptions = XML_PARSE_COMPACT | XML_PARSE_BIG_LINES;

int parseTree(const char *file) {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return 9;
  xmlCtxtUseOptions(ctxt, kParseOptions);
  xmlDocPtr doc = xmlCtxtReadFile(ctxt, file, nullptr, kParseOptions);
  int rc = doc != nullptr ? 0 : 4;
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  return rc;
}

int parseStream(const char *file) {
  xmlTextReaderPtr reader = xmlReaderForFile(file, nullptr, kParseOptions);
  if (reader == nullptr) return 4;
  int rc;
  while ((rc = xmlTextReaderRead(reader)) == 1) {
  }
  xmlFreeTextReader(reader);
  return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 || (strcmp(argv[1], "tree") != 0 && strcmp(argv[1], "stream") != 0)) {
    fprintf(stderr, "usage: %s tree|stream FILE\n", argv[0]);
    return 1;
  }
  xmlCheckVersion(LIBXML_VERSION);
  int rc = strcmp(argv[1], "tree") == 0 ? parseTree(argv[2]) : parseStream(argv[2]);
  xmlCleanupParser();
  return rc;
}
