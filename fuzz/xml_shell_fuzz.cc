// The xmlcheck shell's command lines, run over a fresh copy of a small
// document each time. Commands that read or write other files (save, write,
// load, relaxng, validate) are left out, so that a run never touches the
// file system; an input naming one of them anywhere is skipped, since the
// shell cuts long lines into pieces that could start with one.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "shell.h"

namespace {

constexpr char kDocument[] = R"(<?xml version="1.0"?>
<!DOCTYPE root [ <!ELEMENT root ANY> <!ATTLIST root id ID #IMPLIED> <!ENTITY e "entity text"> ]>
<root id="r" xmlns="urn:a" xmlns:b="urn:b">
  <b:item n="1">one &e;</b:item>
  <item n="2"><![CDATA[two]]><!-- note --></item>
  <?pi data?>
  <empty/>
</root>
)";

bool names_file_command(std::string_view text) {
  for (std::string_view command : {"save", "write", "load", "relaxng", "validate"}) {
    if (text.find(command) != std::string_view::npos) return true;
  }
  return false;
}

void drop_message(void *, const char *, ...) {}

FILE *null_output() {
  static FILE *output = std::fopen("/dev/null", "w");
  return output;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::silence_stdout();
  xmlSetGenericErrorFunc(nullptr, drop_message);
  xmlSetStructuredErrorFunc(nullptr, [](void *, xmlErrorPtr) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view commands = fuzz::as_text(data, size);
  if (names_file_command(commands)) return 0;
  std::string path = fuzz::write_scratch_file("commands", commands);
  if (std::freopen(path.c_str(), "r", stdin) == nullptr) std::abort();
  xmlDocPtr doc = xmlReadMemory(kDocument, sizeof kDocument - 1, "doc.xml", nullptr, XML_PARSE_NONET);
  if (doc == nullptr) std::abort();
  xmlcheck::run_navigator_shell(doc, "doc.xml", null_output(), nullptr);
  xmlFreeDoc(doc);
  return 0;
}
