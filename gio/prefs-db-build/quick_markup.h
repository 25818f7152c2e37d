// A quick reader for the plain markup that schema files nearly always are:
// elements, attributes, text, comments and processing instructions, without
// entity or character references, CDATA sections, document type
// declarations, qualified names, carriage returns or anything else that
// GLib's markup parser would treat in a way of its own. For such a document
// it makes the same element calls, in the same order and with the same
// names and attributes, as GLib's parser, and gives the same text, though
// perhaps cut into other pieces; for any other it stops and says so, and the
// caller then hands the document to GLib's parser, which also gives the
// exact error messages.
//
// It reads several times faster than GLib's parser, which copies every name
// and attribute and keeps its element stack in a list.
#pragma once

#include <glib.h>

namespace prefs {

struct QuickMarkupHandler {
  virtual ~QuickMarkupHandler() = default;
  // container is the enclosing element, or null at the top. names and
  // values are null-terminated, as GLib's parser gives them.
  virtual bool start(const char *element, const char *container, const char **names, const char **values) = 0;
  virtual bool end(const char *element) = 0;
  // Text inside element, in one or more pieces.
  virtual bool text(const char *element, const char *text, gsize length) = 0;
};

// Reads the document in data[0, length), which it changes: the bytes that
// end names and values become zero bytes. Returns false when the document is
// not one it reads or a handler returned false; calls may have been made by
// then.
bool quick_markup_parse(char *data, gsize length, QuickMarkupHandler &handler);

}  // namespace prefs
