/*
 * Runs an interactive prompt for exploring, querying, editing and saving a libxml2 document.
 * run_navigator_shell reads a line from standard input, split_line cuts it into a command and one
 * argument, and run_command picks the handler, until an exit word or the end of input. The
 * handlers share one ShellSession, whose working node is the default target and the context node
 * of XPath evaluation. Path arguments of ls, dir, du, whereis, cat and cd go through
 * eval_argument, whose node set must outlive the use of its nodes. A load replaces document,
 * working node, XPath context and name together, because the first three refer to the same tree.
 */
#include "shell.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/debugXML.h>
#include <libxml/relaxng.h>
#include <libxml/uri.h>
#include <libxml/valid.h>
#include <libxml/xmlmemory.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "replacing_file.h"
#include "services.h"

namespace xmlcheck {

namespace {

// The buffer size includes the terminating zero, so fgets delivers at most 499 characters at a
// time.
constexpr int kLineSize = 500;
// The limits below count characters without a terminator; text beyond them is cut rather than
// reported.
constexpr size_t kMaxCommand = 99;
constexpr size_t kMaxArgument = 399;
constexpr size_t kMaxPrompt = 499;
constexpr size_t kMaxPath = 498;

// State of one shell run. The node and the context point into doc, so whoever replaces doc must
// replace both as well. The session owns file_name and context; doc belongs to the caller until a
// load sets the loaded flag.
struct ShellSession {
  xmlChar *file_name = nullptr;      // the document's name, canonical after load
  xmlDocPtr doc = nullptr;
  xmlNodePtr node = nullptr;        // the working node, or none
  xmlXPathContextPtr context = nullptr;
  int loaded = 0;                   // 1 when the shell loaded doc itself and must free it
  FILE *output = nullptr;
  RunState *state = nullptr;        // the run whose loader resources go through, or none
};

// Reads nothing but the type field, which namespace nodes share with ordinary nodes, so it may be
// called on either.
bool is_document_node(const xmlNode *node) {
  return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
}

const char *text(const xmlChar *value) { return reinterpret_cast<const char *>(value); }

// Matches libxml2's generic error callback: the user data passed along with it must be an open
// FILE, which is why the validators below register shell.output.
void shell_printf(void *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));
void shell_printf(void *ctx, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(static_cast<FILE *>(ctx), format, args);
  va_end(args);
}

// ---- Prompt and line ----

std::string prompt_for(const ShellSession &shell) {
  // The working node can be null, for example after cd selected a namespace node; the prompt is
  // then "? > ".
  const xmlNode *node = shell.node;
  std::string prompt;
  if (node != nullptr && node == reinterpret_cast<const xmlNode *>(shell.doc)) {
    prompt = "/ > ";
  } else if (node != nullptr && node->type != XML_NAMESPACE_DECL && node->name != nullptr) {
    // The ns field is read for elements and attributes alone, since other kinds such as a DTD node
    // have a different layout at that place. An element item with prefix p gives "p:item > ".
    bool prefixed = (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns != nullptr &&
                    node->ns->prefix != nullptr;
    prompt = prefixed ? std::string(text(node->ns->prefix)) + ":" + text(node->name) + " > "
                      : std::string(text(node->name)) + " > ";
  } else {
    prompt = "? > ";
  }
  // The cut counts bytes and may remove the closing " > " of a very long name.
  if (prompt.size() > kMaxPrompt) prompt.resize(kMaxPrompt);
  return prompt;
}

// One input line, cut in two. An empty command means a blank line; an empty argument makes most
// handlers fall back to the working node or print a usage message.
struct CommandLine {
  std::string command;
  std::string argument;
};

// Takes the first word as command and the whole rest of the line as argument, so XPath expressions
// and XML fragments may contain blanks. The line "  cd  /a/b" gives "cd" and "/a/b". Blanks at the
// end stay in the argument.
CommandLine split_line(const char *line) {
  CommandLine result;
  const char *cursor = line;
  while (*cursor == ' ' || *cursor == '\t') ++cursor;
  // The test for zero must come first, because strchr also finds the terminator of its set. A word
  // longer than 99 characters ends here and its remainder becomes the start of the argument.
  while (*cursor != 0 && strchr(" \t\n\r", *cursor) == nullptr && result.command.size() < kMaxCommand) {
    result.command += *cursor++;
  }
  while (*cursor == ' ' || *cursor == '\t') ++cursor;
  while (*cursor != 0 && *cursor != '\n' && *cursor != '\r' && result.argument.size() < kMaxArgument) {
    result.argument += *cursor++;
  }
  return result;
}

// ---- Listing ----

char type_letter(xmlElementType type) {
  // The letter opens each line of ls output; a type without a letter of its own shows as '?'.
  switch (type) {
    case XML_ELEMENT_NODE: return '-';
    case XML_ATTRIBUTE_NODE: return 'a';
    case XML_TEXT_NODE: return 't';
    case XML_CDATA_SECTION_NODE: return 'C';
    case XML_ENTITY_REF_NODE: return 'e';
    case XML_ENTITY_NODE: return 'E';
    case XML_PI_NODE: return 'p';
    case XML_COMMENT_NODE: return 'c';
    case XML_DOCUMENT_NODE: return 'd';
    case XML_DOCUMENT_TYPE_NODE: return 'T';
    case XML_DOCUMENT_FRAG_NODE: return 'F';
    case XML_NOTATION_NODE: return 'N';
    case XML_HTML_DOCUMENT_NODE: return 'h';
    case XML_NAMESPACE_DECL: return 'n';
    default: return '?';
  }
}

// Walks the sibling list, so the cost grows with the number of children. The node must not be a
// namespace node, which has no children field.
int child_count(const xmlNode *node) {
  int count = 0;
  for (const xmlNode *child = node->children; child != nullptr; child = child->next) ++count;
  return count;
}

// The number ls shows: children for containers, bytes of content for character data, and 1 for
// every other kind. An element with two children gives 2, a text node "abc" gives 3.
int node_size(const xmlNode *node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return child_count(node);
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
      // xmlStrlen counts bytes, so a two-byte UTF-8 character adds 2.
      return node->content != nullptr ? xmlStrlen(node->content) : 0;
    default:
      return 1;
  }
}

// Prints what identifies a node on its ls line. The kinds in the empty group show nothing beyond
// their letter and size. Namespace nodes must be handled by the caller, as list_node_line does.
void print_node_name(FILE *output, xmlNodePtr node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
      if (node->ns != nullptr && node->ns->prefix != nullptr) fprintf(output, "%s:", text(node->ns->prefix));
      fprintf(output, "%s", text(node->name));
      break;
    case XML_TEXT_NODE:
      // xmlDebugDumpString shortens long text and turns line breaks into blanks, which keeps the
      // listing at one line per node.
      if (node->content != nullptr) xmlDebugDumpString(output, node->content);
      break;
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DOCUMENT_FRAG_NODE:
    case XML_NOTATION_NODE:
    case XML_HTML_DOCUMENT_NODE:
      break;
    default:
      if (node->name != nullptr) fprintf(output, "%s", text(node->name));
      break;
  }
}

// ---- XPath arguments ----

// Evaluates arg at the working node; a node set is returned for the command
// to use (free it), every other outcome is reported here.
xmlXPathObjectPtr eval_argument(ShellSession &shell, const std::string &arg) {
  // The context node is set for this one evaluation and cleared right after, so the context keeps
  // no pointer to a node that a later command may free.
  shell.context->node = shell.node;
  xmlXPathObjectPtr object = xmlXPathEval(BAD_CAST arg.c_str(), shell.context);
  shell.context->node = nullptr;
  const char *a = arg.c_str();
  // A syntax error in the expression also ends here, since xmlXPathEval then returns null.
  if (object == nullptr || object->type == XPATH_UNDEFINED) {
    fprintf(shell.output, "%s: no such node\n", a);
  } else if (object->type == XPATH_NODESET) {
    // The caller now owns the object. Its node set can be null or empty, so a non-null result does
    // not mean that something was selected.
    return object;
  } else if (object->type == XPATH_BOOLEAN) {
    fprintf(shell.output, "%s is a Boolean\n", a);
  } else if (object->type == XPATH_NUMBER) {
    fprintf(shell.output, "%s is a number\n", a);
  } else if (object->type == XPATH_STRING) {
    fprintf(shell.output, "%s is a string\n", a);
  } else if (object->type == XPATH_USERS) {
    fprintf(shell.output, "%s is user-defined\n", a);
  } else if (object->type == XPATH_XSLT_TREE) {
    fprintf(shell.output, "%s is an XSLT value tree\n", a);
  }
  if (object != nullptr) xmlXPathFreeObject(object);
  return nullptr;
}

using NodeAction = void (*)(ShellSession &shell, xmlNodePtr node);

// The command's action on the working node, or on each node its argument selects.
void for_each_selected(ShellSession &shell, const std::string &arg, NodeAction action) {
  // The working node may be null here, so every action has to accept a null node.
  if (arg.empty()) return action(shell, shell.node);
  xmlXPathObjectPtr object = eval_argument(shell, arg);
  if (object == nullptr) return;
  if (object->nodesetval != nullptr) {
    // Namespace nodes in a node set are copies owned by the set; an action may use them during the
    // call but must not keep them. The object is therefore freed after the loop.
    for (int i = 0; i < object->nodesetval->nodeNr; ++i) action(shell, object->nodesetval->nodeTab[i]);
  }
  xmlXPathFreeObject(object);
}

// Behaves like a directory listing: a node with children shows the children, a leaf shows itself.
// An empty document prints nothing, because documents take the first branch even without children.
void list_node(ShellSession &shell, xmlNodePtr node) {
  if (node == nullptr) {
    fprintf(shell.output, "NULL\n");
    return;
  }
  // The namespace test must precede the look at children, a field that namespace nodes do not
  // have.
  if (node->type != XML_NAMESPACE_DECL && (is_document_node(node) || node->children != nullptr)) {
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) list_node_line(shell.output, child);
    return;
  }
  list_node_line(shell.output, node);
}

// Chooses the libxml2 dump by node kind, because documents and attributes are separate structures
// that need their own casts. For a document just the head is dumped, not its content.
void print_directory(ShellSession &shell, xmlNodePtr node) {
  if (node == nullptr) {
    fprintf(shell.output, "NULL\n");
  } else if (is_document_node(node)) {
    xmlDebugDumpDocumentHead(shell.output, reinterpret_cast<xmlDocPtr>(node));
  } else if (node->type == XML_ATTRIBUTE_NODE) {
    xmlDebugDumpAttr(shell.output, reinterpret_cast<xmlAttrPtr>(node), 0);
  } else {
    xmlDebugDumpOneNode(shell.output, node, 0);
  }
}

void print_path(ShellSession &shell, xmlNodePtr node) {
  if (node == nullptr) return;
  // xmlGetNodePath allocates the string, so it is released with xmlFree once the copy has been
  // printed.
  xmlChar *path = xmlGetNodePath(node);
  if (path == nullptr) return;
  std::string shown = text(path);
  if (shown.size() > kMaxPath) shown.resize(kMaxPath);
  fprintf(shell.output, "%s\n", shown.c_str());
  xmlFree(path);
}

// The structure of the subtree: elements indented two blanks per level.
// Namespace nodes are leaves.
void print_structure(ShellSession &shell, xmlNodePtr start) {
  // The walk below is iterative and follows parent links, so deep documents do not use up the call
  // stack.
  if (start == nullptr) {
    fprintf(shell.output, "NULL\n");
    return;
  }
  xmlNodePtr node = start;
  int depth = 0;
  while (node != nullptr) {
    if (is_document_node(node)) {
      fprintf(shell.output, "/\n");
    } else if (node->type == XML_ELEMENT_NODE) {
      for (int i = 0; i < depth; ++i) fprintf(shell.output, "  ");
      if (node->ns != nullptr && node->ns->prefix != nullptr) fprintf(shell.output, "%s:", text(node->ns->prefix));
      fprintf(shell.output, "%s\n", text(node->name));
    }
    // This return must come before any access to children, next or parent, none of which can be
    // read as node fields on a namespace node.
    if (node->type == XML_NAMESPACE_DECL) return;
    // Entering a document leaves the depth alone, so the root element is printed without indent.
    // For /a/b the lines are "/", "a" and "  b".
    if (is_document_node(node) && node->children != nullptr) {
      node = node->children;
      continue;
    }
    // The children of an entity reference belong to the entity's declaration, and their parent
    // links would lead the climb out of the subtree.
    if (node->type != XML_ENTITY_REF_NODE && node->children != nullptr) {
      node = node->children;
      ++depth;
      continue;
    }
    // Next sibling, or climb until an ancestor inside the subtree has one.
    while (node != start && node->next == nullptr) {
      node = node->parent;
      // Mirrors the descent: a level is taken back unless the climb reached the document, whose
      // children were entered without raising the depth.
      if (node != nullptr && !is_document_node(node)) --depth;
      if (node == nullptr) return;
    }
    // Reaching start again means the subtree is done; its own siblings are not visited.
    node = node == start ? nullptr : node->next;
  }
}

void cat_node(ShellSession &shell, xmlNodePtr node) {
  if (node == nullptr) {
    fprintf(shell.output, "NULL\n");
    return;
  }
  // The document's type selects the serializer, and the node's type then selects the
  // whole-document or single-node form, so nodes of an HTML document are written with HTML rules.
  if (shell.doc->type == XML_HTML_DOCUMENT_NODE) {
    if (node->type == XML_HTML_DOCUMENT_NODE) htmlDocDump(shell.output, reinterpret_cast<xmlDocPtr>(node));
    else htmlNodeDumpFile(shell.output, shell.doc, node);
  } else {
    if (node->type == XML_DOCUMENT_NODE) xmlDocDump(shell.output, reinterpret_cast<xmlDocPtr>(node));
    else xmlElemDump(shell.output, shell.doc, node);
  }
  fprintf(shell.output, "\n");
}

// Used when cat has an argument: the rule separates the selected nodes from each other. A plain
// cat calls cat_node directly and prints no rule.
void cat_selected(ShellSession &shell, xmlNodePtr node) {
  fprintf(shell.output, " -------\n");
  cat_node(shell, node);
}

// ---- Commands ----

void show_help(ShellSession &shell) {
  static const char *const kHelp[] = {
      "\tbase         display XML base of the node\n",
      "\tsetbase URI  change the XML base of the node\n",
      "\tbye          leave shell\n",
      "\tcat [node]   display node or current node\n",
      "\tcd [path]    change directory to path or to root\n",
      "\tdir [path]   dumps information about the node (namespace, attributes, content)\n",
      "\tdu [path]    show the structure of the subtree under path or the current node\n",
      "\texit         leave shell\n",
      "\thelp         display this help\n",
      "\tfree         display memory usage\n",
      "\tload [name]  load a new document with name\n",
      "\tls [path]    list contents of path or the current directory\n",
      "\tset xml_fragment replace the current node content with the fragment parsed in context\n",
      "\txpath expr   evaluate the XPath expression in that context and print the result\n",
      "\tsetns nsreg  register a namespace to a prefix in the XPath evaluation context\n",
      "\t             format for nsreg is: prefix=[nsuri] (i.e. prefix= unsets a prefix)\n",
      "\tsetrootns    register all namespace found on the root element\n",
      "\t             the default namespace if any uses 'defaultns' prefix\n",
      "\tpwd          display current working directory\n",
      "\twhereis      display absolute path of [path] or current working directory\n",
      "\tquit         leave shell\n",
      "\tsave [name]  save this document to name or the original name\n",
      "\twrite [name] write the current node to the filename\n",
      "\tvalidate     check the document for errors\n",
      "\trelaxng rng  validate the document against the Relax-NG schemas\n",
      "\tgrep string  search for a string in the subtree\n",
  };
  for (const char *line : kHelp) fprintf(shell.output, "%s", line);
}

// Without an argument the document is checked against its own DTD, otherwise against the DTD file
// named. The return values are not used; the findings reach the output through the two callbacks.
void validate_document(ShellSession &shell, const std::string &arg) {
  xmlValidCtxt validation;
  // The structure lives on the stack and the library reads fields that are not set here, so they
  // must start as zero.
  memset(&validation, 0, sizeof validation);
  validation.userData = shell.output;
  validation.error = shell_printf;
  validation.warning = shell_printf;
  if (arg.empty()) {
    xmlValidateDocument(&validation, shell.doc);
    return;
  }
  xmlDtdPtr dtd = xmlParseDTD(nullptr, BAD_CAST arg.c_str());
  if (dtd == nullptr) return;
  xmlValidateDtd(&validation, shell.doc, dtd);
  xmlFreeDtd(dtd);
}

// The current document decides how the new one is parsed: a shell started on HTML keeps loading
// HTML. Returns null when no document could be built; otherwise the caller owns the result.
xmlDocPtr read_document(ShellSession &shell, const char *name) {
  if (shell.doc->type == XML_HTML_DOCUMENT_NODE) return htmlParseFile(name, nullptr);
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return nullptr;
  // With a run state, the file and the resources it pulls in are found by the same loader as in
  // the rest of the run.
  if (shell.state != nullptr) xmlCtxtSetResourceLoader(ctxt, path_resource_loader, shell.state);
  xmlDocPtr doc = xmlCtxtReadFile(ctxt, name, nullptr, 0);
  // Freeing the parser context does not free the document it produced.
  xmlFreeParserCtxt(ctxt);
  return doc;
}

// Both the document and its XPath context are created before the session is touched, so a failed
// load leaves the old document usable. Prefixes registered with setns belong to the old context
// and are gone after a successful load.
void load_document(ShellSession &shell, const std::string &arg) {
  xmlDocPtr doc = read_document(shell, arg.c_str());
  if (doc == nullptr) return;
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  if (context == nullptr) {
    xmlFreeDoc(doc);
    return;
  }
  // The first load finds the flag at 0 and leaves the caller's document alone; a second load frees
  // the document of the first.
  if (shell.loaded) xmlFreeDoc(shell.doc);
  shell.loaded = 1;
  xmlXPathFreeContext(shell.context);
  xmlFree(shell.file_name);
  shell.doc = doc;
  // The old working node pointed into the replaced tree, so the shell starts again at the new
  // document.
  shell.node = reinterpret_cast<xmlNodePtr>(doc);
  shell.context = context;
  shell.file_name = xmlCanonicPath(BAD_CAST arg.c_str());
}

// Compiles the schema anew on every call and then checks the whole document, whatever the working
// node is.
void validate_with_relaxng(ShellSession &shell, const std::string &arg) {
  xmlRelaxNGParserCtxtPtr parser = xmlRelaxNGNewParserCtxt(arg.c_str());
  if (parser == nullptr) return;
  if (shell.state != nullptr) xmlRelaxNGSetResourceLoader(parser, path_resource_loader, shell.state);
  // Handlers must be set before parsing, so that schema errors go to the shell's output.
  xmlRelaxNGSetParserErrors(parser, shell_printf, shell_printf, shell.output);
  xmlRelaxNGPtr schema = xmlRelaxNGParse(parser);
  xmlRelaxNGFreeParserCtxt(parser);
  if (schema == nullptr) {
    fprintf(shell.output, "Relax-NG schema %s failed to compile\n", arg.c_str());
    return;
  }
  xmlRelaxNGValidCtxtPtr validation = xmlRelaxNGNewValidCtxt(schema);
  if (validation != nullptr) {
    xmlRelaxNGSetValidErrors(validation, shell_printf, shell_printf, shell.output);
    // Zero means valid, a positive value means the document breaks the schema, and a negative one
    // means the check itself failed.
    int verdict = xmlRelaxNGValidateDoc(validation, shell.doc);
    const char *name = text(shell.file_name);
    if (verdict == 0) fprintf(shell.output, "%s validates\n", name);
    else if (verdict > 0) fprintf(shell.output, "%s fails to validate\n", name);
    else fprintf(shell.output, "%s validation generated an internal error\n", name);
    xmlRelaxNGFreeValidCtxt(validation);
  }
  // The validation context refers to the schema and is therefore freed before it.
  xmlRelaxNGFree(schema);
}

// Saves through `save`, a library writer that opens its file by name, so
// that a regular file shows the whole document or keeps what it held (a
// full disk must not cut the document being explored). False on failure.
template <typename Save>
bool save_replacing(const char *name, Save save) {
  // Names the library treats as streams have no file to replace, so the writer gets them
  // unchanged. The writers report failure as a negative number.
  if (is_library_stream_name(name)) return save(name) >= 0;
  ReplacingFile file(name);
  if (!file.open()) return false;
  // The commit is reached when the writer has succeeded; a failed write returns before the target
  // is replaced.
  if (save(file.write_path().c_str()) < 0) return false;
  return file.commit();
}

void save_document(ShellSession &shell, const std::string &arg) {
  if (shell.doc == nullptr) return;
  // An argument wins over the session's name. Saving under another name does not change file_name,
  // so a later plain save still goes to the original.
  const char *name = !arg.empty() ? arg.c_str() : text(shell.file_name);
  if (name == nullptr) return;
  xmlDocPtr doc = shell.doc;
  bool saved;
  if (doc->type == XML_DOCUMENT_NODE) {
    saved = save_replacing(name, [doc](const char *file) { return xmlSaveFile(file, doc); });
  } else if (doc->type == XML_HTML_DOCUMENT_NODE) {
    saved = save_replacing(name, [doc](const char *file) { return htmlSaveFile(file, doc); });
  } else {
    fprintf(shell.output, "To save to subparts of a document use the 'write' command\n");
    return;
  }
  if (!saved) fprintf(shell.output, "Failed to save to %s\n", name);
}

// Writes the working node alone, or the whole document when the working node is the document.
// Unlike save it has no default name.
void write_node(ShellSession &shell, const std::string &arg) {
  if (arg.empty()) {
    fprintf(shell.output, "Write command requires a filename argument\n");
    return;
  }
  xmlNodePtr node = shell.node;
  if (node == nullptr) return;
  const char *name = arg.c_str();
  // The cast is meaningful in the two document branches alone; the last branch uses node instead.
  auto doc = reinterpret_cast<xmlDocPtr>(node);
  bool written;
  if (node->type == XML_DOCUMENT_NODE) {
    written = save_replacing(name, [doc](const char *file) { return xmlSaveFile(file, doc); });
  } else if (node->type == XML_HTML_DOCUMENT_NODE) {
    written = save_replacing(name, [doc](const char *file) { return htmlSaveFile(file, doc); });
  } else {
    // xmlElemDump needs an open stream and returns no status, so this writer opens the file itself
    // and answers with -1 or 0 as save_replacing expects.
    written = save_replacing(name, [&shell, node](const char *file) {
      FILE *out = fopen(file, "wb");
      if (out == nullptr) return -1;
      xmlElemDump(out, shell.doc, node);
      return (ferror(out) | fclose(out)) != 0 ? -1 : 0;
    });
  }
  if (!written) fprintf(shell.output, "Failed to write to %s\n", name);
}

// Next node in document order after `node`, entering children except those
// of entity references; none at the end of the document.
xmlNodePtr next_in_document(xmlNodePtr node) {
  // Entity reference children are skipped because their parent links lead into the declaration,
  // from where the walk could not come back.
  if (node->type != XML_ENTITY_REF_NODE && node->children != nullptr) return node->children;
  while (node != nullptr) {
    if (node->next != nullptr) return node->next;
    node = node->parent;
  }
  return nullptr;
}

// Searches text and comment nodes from the working node onwards; CDATA sections and attribute
// values are not searched. The match is case-sensitive, and an empty argument matches every text
// or comment node that has content.
void grep_text(ShellSession &shell, const std::string &arg) {
  xmlNodePtr node = shell.node;
  if (node == nullptr || node->type == XML_NAMESPACE_DECL) return;
  const xmlChar *needle = BAD_CAST arg.c_str();
  for (; node != nullptr; node = next_in_document(node)) {
    bool textual = node->type == XML_COMMENT_NODE || node->type == XML_TEXT_NODE;
    bool found = textual && node->content != nullptr && xmlStrstr(node->content, needle) != nullptr;
    if (node->type == XML_COMMENT_NODE && found) {
      xmlChar *path = xmlGetNodePath(node);
      fprintf(shell.output, "%s : ", path != nullptr ? text(path) : "");
      xmlFree(path);
      // A comment is listed itself, whereas a text match below shows the path of its parent and
      // lists all the parent's children, which puts the text in context.
      list_node(shell, node);
    } else if (node->type == XML_TEXT_NODE && found) {
      xmlChar *path = xmlGetNodePath(node->parent);
      fprintf(shell.output, "%s : ", path != nullptr ? text(path) : "");
      xmlFree(path);
      list_node(shell, node->parent);
    }
  }
}

void show_base(ShellSession &shell) {
  if (shell.node == nullptr) {
    fprintf(shell.output, "NULL\n");
    return;
  }
  // The base comes from the nearest xml:base or from the document's address, and is a fresh string
  // to be freed here.
  xmlChar *base = xmlNodeGetBase(shell.node->doc, shell.node);
  if (base == nullptr) {
    fprintf(shell.output, " No base found !!!\n");
  } else {
    fprintf(shell.output, "%s\n", text(base));
    xmlFree(base);
  }
}

// Parses the fragment first and removes the old children only after success, so a malformed
// fragment leaves the node as it was. Prefixes declared at the node or above it can be used in the
// fragment.
void set_content(ShellSession &shell, const std::string &arg) {
  xmlNodePtr node = shell.node;
  if (node == nullptr) {
    fprintf(shell.output, "NULL\n");
    return;
  }
  // Only elements and documents hold parsed content as children: under an
  // attribute, text, comment or other leaf the fragment would corrupt the
  // tree (an attribute's value would be lost on save).
  bool holds_content = node->type == XML_ELEMENT_NODE || is_document_node(node);
  xmlNodePtr list = nullptr;
  // For a node that cannot hold content, the error code is set without parsing, so both cases
  // share the failure message below.
  xmlParserErrors rc = holds_content
                           ? xmlParseInNodeContext(node, arg.c_str(), static_cast<int>(arg.size()), 0, &list)
                           : XML_ERR_INTERNAL_ERROR;
  if (rc != XML_ERR_OK) {
    fprintf(shell.output, "failed to parse content\n");
    if (list != nullptr) xmlFreeNodeList(list);
    return;
  }
  if (node->children != nullptr) {
    xmlFreeNodeList(node->children);
    // Both links must be cleared before the new list is added, because xmlAddChildList appends
    // after the last child and would otherwise follow freed nodes.
    node->children = nullptr;
    node->last = nullptr;
  }
  if (list != nullptr) xmlAddChildList(node, list);
}

// Accepts several pairs separated by a blank. For "a=urn:x b=urn:y" the first '=' is at 1 and the
// blank at 7, so "urn:x" is bound to "a" and the next pair starts at 8. Pairs registered before an
// error stay registered.
void register_namespaces(ShellSession &shell, const std::string &arg) {
  if (arg.empty()) {
    fprintf(shell.output, "setns: prefix=[nsuri] required\n");
    return;
  }
  std::string rest = arg;
  size_t position = 0;
  while (position < rest.size()) {
    size_t equals = rest.find('=', position);
    if (equals == std::string::npos) {
      fprintf(shell.output, "setns: prefix=[nsuri] required\n");
      return;
    }
    std::string prefix = rest.substr(position, equals - position);
    size_t blank = rest.find(' ', equals + 1);
    // Without a further blank the end is the length of the text, and position then moves past it
    // and ends the loop.
    size_t end = blank == std::string::npos ? rest.size() : blank;
    std::string uri = rest.substr(equals + 1, end - equals - 1);
    // A null address makes the library remove the prefix, so "a=" unregisters "a".
    const xmlChar *href = uri.empty() ? nullptr : BAD_CAST uri.c_str();
    if (xmlXPathRegisterNs(shell.context, BAD_CAST prefix.c_str(), href) != 0) {
      fprintf(shell.output, "Error: unable to register NS with prefix=\"%s\" and href=\"%s\"\n", prefix.c_str(),
              uri.c_str());
      return;
    }
    position = end + 1;
  }
}

void register_root_namespaces(ShellSession &shell) {
  xmlNodePtr root = xmlDocGetRootElement(shell.doc);
  if (root == nullptr || root->type != XML_ELEMENT_NODE) return;
  for (xmlNsPtr ns = root->nsDef; ns != nullptr; ns = ns->next) {
    // In XPath 1.0 a name without prefix matches no namespace at all, so the default namespace
    // needs a made-up prefix: defaultns:item finds its item elements.
    xmlXPathRegisterNs(shell.context, ns->prefix != nullptr ? ns->prefix : BAD_CAST "defaultns", ns->href);
  }
}

// Unlike eval_argument this prints a result of any type, so expressions such as count(//item) can
// be used here.
void evaluate_x_path(ShellSession &shell, const std::string &arg) {
  if (arg.empty()) {
    fprintf(shell.output, "xpath: expression required\n");
    return;
  }
  shell.context->node = shell.node;
  xmlXPathObjectPtr object = xmlXPathEval(BAD_CAST arg.c_str(), shell.context);
  xmlXPathDebugDumpObject(shell.output, object, 0);
  if (object != nullptr) xmlXPathFreeObject(object);
  shell.context->node = nullptr;
}

// Moves the working node when the argument selects exactly one node. With no node or several, it
// prints a message and stays where it was. The argument is taken by value because it may be
// shortened.
void change_node(ShellSession &shell, std::string arg) {
  if (arg.empty()) {
    shell.node = reinterpret_cast<xmlNodePtr>(shell.doc);
    return;
  }
  // A path such as "a/b/" is not valid XPath, so the last slash is dropped; a lone "/" has size 1
  // and is kept.
  if (arg.size() > 1 && arg.back() == '/') arg.pop_back();
  xmlXPathObjectPtr object = eval_argument(shell, arg);
  if (object == nullptr) return;
  xmlNodeSetPtr nodes = object->nodesetval;
  if (nodes == nullptr) {
    fprintf(shell.output, "%s is an empty Node Set\n", arg.c_str());
  } else if (nodes->nodeNr == 1) {
    xmlNodePtr node = nodes->nodeTab[0];
    if (node->type == XML_NAMESPACE_DECL) {
      fprintf(shell.output, "cannot cd to namespace\n");
      // The namespace node is a copy that dies with the result object, so it cannot become the
      // working node; the shell is left without one until the next cd.
      shell.node = nullptr;
    } else {
      shell.node = node;
    }
  } else {
    fprintf(shell.output, "%s is a %d Node Set\n", arg.c_str(), nodes->nodeNr);
  }
  xmlXPathFreeObject(object);
}

// Runs one command; false when the shell is to end.
bool run_command(ShellSession &shell, const CommandLine &line) {
  const std::string &command = line.command;
  const std::string &arg = line.argument;
  // The three exit words alone return false; an unknown command or one that fails keeps the shell
  // running.
  if (command == "exit" || command == "quit" || command == "bye") return false;
  if (command == "help") show_help(shell);
  else if (command == "validate") validate_document(shell, arg);
  else if (command == "load") load_document(shell, arg);
  else if (command == "relaxng") validate_with_relaxng(shell, arg);
  else if (command == "save") save_document(shell, arg);
  else if (command == "write") write_node(shell, arg);
  else if (command == "grep") grep_text(shell, arg);
  else if (command == "pwd") print_path(shell, shell.node);
  else if (command == "du") for_each_selected(shell, arg, print_structure);
  else if (command == "base") show_base(shell);
  else if (command == "set") set_content(shell, arg);
  else if (command == "setns") register_namespaces(shell, arg);
  else if (command == "setrootns") register_root_namespaces(shell);
  else if (command == "xpath") evaluate_x_path(shell, arg);
  else if (command == "setbase") { if (shell.node != nullptr) xmlNodeSetBase(shell.node, BAD_CAST arg.c_str()); }
  else if (command == "ls") for_each_selected(shell, arg, list_node);
  else if (command == "dir") for_each_selected(shell, arg, print_directory);
  else if (command == "whereis") for_each_selected(shell, arg, print_path);
  else if (command == "cd") change_node(shell, arg);
  else if (command == "cat") arg.empty() ? cat_node(shell, shell.node) : for_each_selected(shell, arg, cat_selected);
  else fprintf(shell.output, "Unknown command %s\n", command.c_str());
  return true;
}

}  // namespace

// Prints type letter, attribute flag, namespace flag, size and name. An element item with
// attributes, no namespace declarations and 3 children starts with "-a-", followed by 3 in a field
// of eight and the name.
void list_node_line(FILE *output, xmlNodePtr node) {
  if (node == nullptr) {
    fprintf(output, "NULL\n");
    return;
  }
  fprintf(output, "%c", type_letter(node->type));
  // A namespace node shares just its type with ordinary nodes, so it is cast and finished here
  // before other fields are read. Its line has no flag letters.
  if (node->type == XML_NAMESPACE_DECL) {
    auto ns = reinterpret_cast<xmlNsPtr>(node);
    fprintf(output, " %8d ", 1);
    if (ns->prefix != nullptr) fprintf(output, "%s -> %s", text(ns->prefix), text(ns->href));
    else fprintf(output, "default -> %s", text(ns->href));
    fprintf(output, "\n");
    return;
  }
  bool element = node->type == XML_ELEMENT_NODE;
  // The element test comes first in both conditions because other node kinds do not have these two
  // fields.
  fprintf(output, "%c%c", element && node->properties != nullptr ? 'a' : '-',
          element && node->nsDef != nullptr ? 'n' : '-');
  fprintf(output, " %8d ", node_size(node));
  print_node_name(output, node);
  fprintf(output, "\n");
}

// Blocks until the user leaves. The caller keeps ownership of doc and must free it afterwards,
// even if another document was loaded meanwhile; set and setbase change it in place. A null doc or
// name returns at once.
void run_navigator_shell(xmlDocPtr doc, const char *file_name, FILE *output, RunState *state) {
  if (doc == nullptr || file_name == nullptr) return;
  ShellSession shell;
  // The name is copied so that load and the cleanup below can free it in the same way as a name
  // from xmlCanonicPath.
  shell.file_name = xmlStrdup(BAD_CAST file_name);
  shell.doc = doc;
  shell.node = reinterpret_cast<xmlNodePtr>(doc);
  shell.output = output != nullptr ? output : stdout;
  shell.state = state;
  shell.context = xmlXPathNewContext(doc);
  if (shell.context == nullptr) {
    xmlFree(shell.file_name);
    return;
  }
  char line[kLineSize];
  for (;;) {
    // The prompt goes to standard output even when results go to another stream. It has no line
    // break, so it must be flushed to appear before the read waits.
    printf("%s", prompt_for(shell).c_str());
    fflush(stdout);
    if (fgets(line, sizeof line, stdin) == nullptr) break;
    CommandLine command = split_line(line);
    if (command.command.empty()) continue;
    if (!run_command(shell, command)) break;
  }
  xmlXPathFreeContext(shell.context);
  // The flag is set by load alone, so a document passed in by the caller is not freed here.
  if (shell.loaded) xmlFreeDoc(shell.doc);
  xmlFree(shell.file_name);
}

}  // namespace xmlcheck
