// The pipeline description parser: words are split at unquoted, unescaped
// blanks and "!", then read as elements with properties, references and
// caps filters; links are made once every element exists.
#include <tlx/parse.h>

#include <tlx/elementfactory.h>
#include <tlx/ghostpad.h>
#include <tlx/pipeline.h>
#include <tlx/value.h>

#include <string>
#include <vector>

struct _TlxParseContext {
  GPtrArray *missing;  // gchar*, owned
};

namespace {

struct Token {
  std::string raw;    // as written: quotes kept, backslashes not yet applied
  std::string text;   // backslashes outside quotes applied; quoted parts kept whole
  bool link = false;  // the "!" token
};

// Applies the backslashes outside quotes. Quoted parts stay as written,
// quotes and escapes included, so a value can carry text in quotes to the
// reader of its own type (a script's "text=\"it broke\"", say).
std::string plain_text(std::string_view raw) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\\' && i + 1 < raw.size()) {
      if (quoted) out += c;
      out += raw[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    out += c;
  }
  return out;
}

// Whether the text is one quoted string from its first to its last byte.
bool wholly_quoted(std::string_view raw) {
  if (raw.size() < 2 || raw.front() != '"') return false;
  for (size_t i = 1; i < raw.size(); ++i) {
    if (raw[i] == '\\') {
      ++i;
    } else if (raw[i] == '"') {
      return i == raw.size() - 1;
    }
  }
  return false;
}

// A word in quotes as a whole ("\"tags=taglist, title=Hello\"") is read as
// the text inside them.
Token word_token(std::string raw) {
  if (wholly_quoted(raw)) raw = raw.substr(1, raw.size() - 2);
  Token token;
  token.text = plain_text(raw);
  token.raw = std::move(raw);
  return token;
}

Token link_token() {
  Token link;
  link.raw = link.text = "!";
  link.link = true;
  return link;
}

// Splits at blanks and "!" outside quotes; a backslash takes the next
// character literally. An unclosed quote is a syntax error.
bool tokenize(std::string_view text, std::vector<Token> *tokens) {
  std::string current;
  bool in_token = false, quoted = false;
  auto finish = [&] {
    if (in_token) tokens->push_back(word_token(std::move(current)));
    current.clear();
    in_token = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      in_token = true;
      current += c;
      current += text[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (!quoted && g_ascii_isspace(c)) {
      finish();
      continue;
    }
    if (!quoted && c == '!') {
      finish();
      tokens->push_back(link_token());
      continue;
    }
    in_token = true;
    current += c;
  }
  if (quoted) return false;
  finish();
  return true;
}

// A value as its reader gets it: a wholly quoted value without its quotes,
// with \" and \\ (and \ooo) read as in the string text form; any other
// value with its backslashes applied.
std::string value_text(std::string_view raw) {
  if (!wholly_quoted(raw)) return plain_text(raw);
  GValue unquoted = G_VALUE_INIT;
  g_value_init(&unquoted, G_TYPE_STRING);
  std::string text(raw);
  if (tlx_value_deserialize(&unquoted, text.c_str())) text = g_value_get_string(&unquoted);
  g_value_unset(&unquoted);
  return text;
}

// The parts of a property word: the name before the first "=" and the
// value after it.
struct PropertyWord {
  std::string name;
  std::string value;
};

PropertyWord property_word(const Token &token) {
  size_t equals = token.raw.find('=');
  return {plain_text(std::string_view(token.raw).substr(0, equals)),
          value_text(std::string_view(token.raw).substr(equals + 1))};
}

enum class WordKind { kElement, kProperty, kReference, kCaps };

WordKind classify(const Token &token) {
  const std::string &t = token.text;
  size_t equals = t.find('=');
  size_t head_end = std::min(equals, t.find(','));
  std::string head = t.substr(0, head_end);
  if (head.find('/') != std::string::npos) return WordKind::kCaps;
  if (equals != std::string::npos && equals > 0) return WordKind::kProperty;
  if (t.find('.') != std::string::npos) return WordKind::kReference;
  return WordKind::kElement;
}

// One end of a link: an element (or a name to look up later) and a pad name.
struct Endpoint {
  TlxElement *element = nullptr;  // borrowed from the top level
  std::string name;               // a referenced element's name when element is NULL
  std::string pad;                // empty: any free pad
};

struct Link {
  Endpoint src, sink;
  std::string caps;  // a caps filter between them, or empty
};

struct Parser {
  TlxBin *top = nullptr;
  std::vector<TlxElement *> elements;  // in description order, borrowed from top
  std::vector<Link> links;
  std::vector<Endpoint> references;    // every "name." word, linked or not
  GError *error = nullptr;             // the first recoverable error
  bool fatal = false;
  TlxParseContext *context = nullptr;

  void report(gint code, const gchar *format, ...) G_GNUC_PRINTF(3, 4) {
    if (error) return;
    va_list args;
    va_start(args, format);
    error = g_error_new_valist(TLX_PARSE_ERROR, code, format, args);
    va_end(args);
  }
};

gboolean set_element_value(GValue *v, const std::string &description);

void set_property(Parser *parser, TlxElement *element, const Token &token) {
  auto [name, value] = property_word(token);
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name.c_str());
  if (!pspec) {
    parser->report(TLX_PARSE_ERROR_NO_SUCH_PROPERTY, "no property \"%s\" in element \"%s\"", name.c_str(),
                   TLX_OBJECT_NAME(element));
    return;
  }
  GValue v = G_VALUE_INIT;
  g_value_init(&v, G_PARAM_SPEC_VALUE_TYPE(pspec));
  gboolean ok;
  if (G_VALUE_HOLDS_STRING(&v)) {
    g_value_set_string(&v, value.c_str());
    ok = TRUE;
  } else if (g_type_is_a(TLX_TYPE_ELEMENT, G_PARAM_SPEC_VALUE_TYPE(pspec)) ||
             g_type_is_a(G_PARAM_SPEC_VALUE_TYPE(pspec), TLX_TYPE_ELEMENT)) {
    ok = set_element_value(&v, value);
  } else {
    ok = tlx_value_deserialize_with_pspec(&v, value.c_str(), pspec);
  }
  if (ok && (pspec->flags & G_PARAM_WRITABLE) && !(pspec->flags & G_PARAM_CONSTRUCT_ONLY)) {
    g_object_set_property(G_OBJECT(element), name.c_str(), &v);
  } else {
    parser->report(TLX_PARSE_ERROR_COULD_NOT_SET_PROPERTY, "could not set property \"%s\" in element \"%s\" to \"%s\"",
                   name.c_str(), TLX_OBJECT_NAME(element), value.c_str());
  }
  g_value_unset(&v);
}

// The "name=" property is applied before the element joins the bin.
std::string name_property(const std::vector<Token> &tokens, size_t first) {
  for (size_t i = first; i < tokens.size() && !tokens[i].link && classify(tokens[i]) == WordKind::kProperty; ++i) {
    PropertyWord property = property_word(tokens[i]);
    if (property.name == "name") return property.value;
  }
  return "";
}

TlxElement *make_element(Parser *parser, const std::string &factory, const std::string &name) {
  TlxElement *element = tlx_element_factory_make(factory.c_str(), name.empty() ? nullptr : name.c_str());
  if (!element) {
    if (parser->context) g_ptr_array_add(parser->context->missing, g_strdup(factory.c_str()));
    parser->report(TLX_PARSE_ERROR_NO_SUCH_ELEMENT, "no element \"%s\"", factory.c_str());
    return nullptr;
  }
  if (!tlx_bin_add(parser->top, element)) {
    parser->report(TLX_PARSE_ERROR_SYNTAX, "could not add element \"%s\": the name is taken", name.c_str());
    return nullptr;
  }
  parser->elements.push_back(element);
  return element;
}

Endpoint reference(const std::string &text) {
  size_t dot = text.find('.');
  Endpoint end;
  end.name = text.substr(0, dot);
  end.pad = text.substr(dot + 1);
  return end;
}

// Reads the tokens into elements and pending links.
void read_description(Parser *parser, const std::vector<Token> &tokens) {
  Endpoint previous;      // the last element or reference, the source of the next link
  bool have_previous = false;
  bool pending_link = false;
  std::string pending_caps;
  bool element_missing = false;  // the previous word named a missing element
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token &token = tokens[i];
    if (token.link) {
      if (pending_link || (!have_previous && !element_missing)) {
        parser->report(TLX_PARSE_ERROR_SYNTAX, "syntax error");
        parser->fatal = true;
        return;
      }
      pending_link = true;
      continue;
    }
    WordKind kind = classify(token);
    if (kind == WordKind::kProperty) {
      if (!have_previous || !previous.element) {
        if (!element_missing) {
          parser->report(TLX_PARSE_ERROR_SYNTAX, "syntax error");
          parser->fatal = true;
          return;
        }
        continue;
      }
      if (property_word(token).name != "name") set_property(parser, previous.element, token);
      continue;
    }
    if (kind == WordKind::kCaps) {
      if (!pending_link) {
        parser->report(TLX_PARSE_ERROR_SYNTAX, "syntax error");
        parser->fatal = true;
        return;
      }
      pending_caps = value_text(token.raw);
      // The caps sit between two links: the next token must be "!".
      if (i + 1 >= tokens.size() || !tokens[i + 1].link) {
        parser->report(TLX_PARSE_ERROR_SYNTAX, "syntax error");
        parser->fatal = true;
        return;
      }
      ++i;
      continue;
    }
    Endpoint current;
    if (kind == WordKind::kReference) {
      current = reference(token.text);
      parser->references.push_back(current);
    } else {
      current.element = make_element(parser, token.text, name_property(tokens, i + 1));
    }
    element_missing = kind == WordKind::kElement && !current.element;
    if (pending_link && have_previous && !element_missing &&
        (previous.element || !previous.name.empty())) {
      parser->links.push_back({previous, current, pending_caps});
    }
    pending_link = false;
    pending_caps.clear();
    previous = current;
    have_previous = !element_missing;
  }
  if (pending_link) {
    parser->report(TLX_PARSE_ERROR_SYNTAX, "syntax error");
    parser->fatal = true;
  }
}

void report_missing_reference(Parser *parser, const Endpoint &end) {
  parser->report(TLX_PARSE_ERROR_LINK, "no element named \"%s\" for the reference \"%s.%s\"", end.name.c_str(),
                 end.name.c_str(), end.pad.c_str());
}

TlxElement *resolve(Parser *parser, Endpoint *end) {
  if (end->element) return TLX_ELEMENT(tlx_object_ref(end->element));
  TlxElement *found = tlx_bin_get_by_name(parser->top, end->name.c_str());
  if (!found) report_missing_reference(parser, *end);
  return found;
}

// A reference names an element of the description even when no link uses
// it ("a ! b c."): a name that is not there is a link error.
void check_references(Parser *parser) {
  for (const Endpoint &end : parser->references) {
    TlxElement *found = tlx_bin_get_by_name(parser->top, end.name.c_str());
    if (!found) {
      report_missing_reference(parser, end);
      return;
    }
    tlx_object_unref(found);
  }
}

// A link to a pad the source element only makes later (a "sometimes"
// pad): made when the pad is added.
struct DelayedLink {
  TlxElement *sink;  // owned reference
  std::string src_pad, sink_pad;
};

// "src_%u" matches "src_0"; a name without a template matches itself.
bool name_fits(const gchar *templ, const gchar *name) {
  const gchar *percent = strchr(templ, '%');
  if (!percent) return strcmp(templ, name) == 0;
  return strncmp(templ, name, percent - templ) == 0 && name[percent - templ] != '\0';
}

bool has_sometimes_src_pad(TlxElement *element, const std::string &name) {
  for (GList *l = TLX_ELEMENT_GET_CLASS(element)->padtemplates; l; l = l->next) {
    auto *templ = static_cast<TlxPadTemplate *>(l->data);
    if (templ->direction == TLX_PAD_SRC && templ->presence == TLX_PAD_SOMETIMES &&
        (name.empty() || name_fits(templ->name_template, name.c_str()))) {
      return true;
    }
  }
  return false;
}

void on_pad_added(TlxElement *element, TlxPad *pad, DelayedLink *link) {
  if (!TLX_PAD_IS_SRC(pad) || tlx_pad_is_linked(pad)) return;
  if (!link->src_pad.empty() && link->src_pad != TLX_OBJECT_NAME(pad)) return;
  tlx_element_link_pads(element, TLX_OBJECT_NAME(pad), link->sink,
                        link->sink_pad.empty() ? nullptr : link->sink_pad.c_str());
}

void free_delayed_link(gpointer data, GClosure *) {
  auto *link = static_cast<DelayedLink *>(data);
  tlx_object_unref(link->sink);
  delete link;
}

void delay_link(TlxElement *src, const Link &link, TlxElement *sink) {
  auto *delayed = new DelayedLink{TLX_ELEMENT(tlx_object_ref(sink)), link.src.pad, link.sink.pad};
  g_signal_connect_data(src, "pad-added", G_CALLBACK(on_pad_added), delayed, free_delayed_link,
                        static_cast<GConnectFlags>(0));
}

gboolean link_with_caps(Parser *parser, TlxElement *src, const Link &link, TlxElement *sink) {
  const char *src_pad = link.src.pad.empty() ? nullptr : link.src.pad.c_str();
  const char *sink_pad = link.sink.pad.empty() ? nullptr : link.sink.pad.c_str();
  if (link.caps.empty()) {
    if (tlx_element_link_pads(src, src_pad, sink, sink_pad)) return TRUE;
    if (!has_sometimes_src_pad(src, link.src.pad)) return FALSE;
    delay_link(src, link, sink);
    return TRUE;
  }
  TlxCaps *caps = tlx_caps_from_string(link.caps.c_str());
  if (!caps) {
    parser->report(TLX_PARSE_ERROR_LINK, "could not parse caps \"%s\"", link.caps.c_str());
    return FALSE;
  }
  TlxElement *filter = tlx_element_factory_make("capsfilter", nullptr);
  gboolean ok = filter != nullptr;
  if (ok) {
    g_object_set(filter, "caps", caps, nullptr);
    ok = tlx_bin_add(parser->top, filter) && tlx_element_link_pads(src, src_pad, filter, nullptr) &&
         tlx_element_link_pads(filter, nullptr, sink, sink_pad);
  }
  tlx_caps_unref(caps);
  return ok;
}

void make_links(Parser *parser) {
  for (Link &link : parser->links) {
    TlxElement *src = resolve(parser, &link.src);
    TlxElement *sink = resolve(parser, &link.sink);
    if (src && sink && !link_with_caps(parser, src, link, sink)) {
      parser->report(TLX_PARSE_ERROR_LINK, "could not link %s to %s", TLX_OBJECT_NAME(src), TLX_OBJECT_NAME(sink));
    }
    if (src) tlx_object_unref(src);
    if (sink) tlx_object_unref(sink);
  }
}

// A single element leaves its bin and is handed out alone.
TlxElement *unwrap_single(TlxBin *top) {
  TlxElement *only = TLX_ELEMENT(tlx_object_ref(top->children->data));
  tlx_bin_remove(top, only);
  // Back to the caller's floating reference, as a new element would have.
  g_object_force_floating(G_OBJECT(only));
  return only;
}

// The first pad of the direction that is still unlinked, of any child.
TlxPad *first_unlinked_pad(TlxBin *bin, TlxPadDirection direction) {
  TlxPad *found = nullptr;
  GList *children = tlx_bin_get_sorted_children(bin);
  if (direction == TLX_PAD_SINK) children = g_list_reverse(children);
  for (GList *l = children; l && !found; l = l->next) {
    TlxElement *child = TLX_ELEMENT(l->data);
    TLX_OBJECT_LOCK(child);
    for (GList *p = child->pads; p && !found; p = p->next) {
      TlxPad *pad = TLX_PAD(p->data);
      if (pad->direction == direction && !pad->peer) found = TLX_PAD(tlx_object_ref(pad));
    }
    TLX_OBJECT_UNLOCK(child);
  }
  g_list_free_full(children, tlx_object_unref);
  return found;
}

// A bin's first unlinked source and sink pads become its "src" and "sink".
void ghost_unlinked_pads(TlxBin *bin) {
  const struct {
    TlxPadDirection direction;
    const char *name;
  } kinds[] = {{TLX_PAD_SRC, "src"}, {TLX_PAD_SINK, "sink"}};
  for (const auto &kind : kinds) {
    TlxPad *target = first_unlinked_pad(bin, kind.direction);
    if (!target) continue;
    TlxPad *ghost = tlx_ghost_pad_new(kind.name, target);
    if (ghost) tlx_element_add_pad(TLX_ELEMENT(bin), ghost);
    tlx_object_unref(target);
  }
}

TlxElement *parse_tokens(const std::vector<Token> &tokens, TlxParseContext *context, TlxParseFlags flags,
                         gboolean in_bin, gboolean ghost, GError **error) {
  Parser parser;
  parser.context = context;
  // The container gets its numbered default name only once it is kept: a
  // description of one element returns that element, and the container it
  // was read into must not use up a number (a caller that then wraps the
  // element in a pipeline of its own expects "pipeline0").
  // Until then it carries its kind's name without a number, which is what
  // messages about it during the reading show.
  const bool plain_bin = in_bin || (flags & TLX_PARSE_FLAG_PLACE_IN_BIN);
  parser.top = TLX_BIN(plain_bin ? tlx_bin_new("bin") : tlx_pipeline_new("pipeline"));
  tlx_object_ref_sink(parser.top);
  read_description(&parser, tokens);
  if (!parser.fatal) {
    check_references(&parser);
    make_links(&parser);
  }
  if (!parser.fatal && parser.elements.empty()) {
    if (!parser.error) {
      parser.error = g_error_new_literal(TLX_PARSE_ERROR, TLX_PARSE_ERROR_EMPTY, "empty pipeline not allowed");
    }
    parser.fatal = true;
  }
  if (parser.fatal || (parser.error && (flags & TLX_PARSE_FLAG_FATAL_ERRORS))) {
    tlx_object_unref(parser.top);
    if (parser.error) g_propagate_error(error, parser.error);
    return nullptr;
  }
  if (parser.error) g_propagate_error(error, parser.error);
  if (in_bin && ghost) ghost_unlinked_pads(parser.top);
  if (!in_bin && parser.top->numchildren == 1 && !(flags & TLX_PARSE_FLAG_NO_SINGLE_ELEMENT_BINS)) {
    TlxElement *only = unwrap_single(parser.top);
    tlx_object_unref(parser.top);
    return only;
  }
  tlx_object_set_name(TLX_OBJECT(parser.top), nullptr);
  g_object_force_floating(G_OBJECT(parser.top));
  return TLX_ELEMENT(parser.top);
}

TlxElement *parse_text(const gchar *description, TlxParseContext *context, TlxParseFlags flags, gboolean in_bin,
                       gboolean ghost, GError **error) {
  std::vector<Token> tokens;
  if (!tokenize(description ? description : "", &tokens)) {
    g_set_error_literal(error, TLX_PARSE_ERROR, TLX_PARSE_ERROR_SYNTAX, "syntax error");
    return nullptr;
  }
  return parse_tokens(tokens, context, flags, in_bin, ghost, error);
}

// A word of an argument vector as a token would have it written: its
// backslashes outside quotes stand for themselves; inside quotes they
// escape as in a description.
std::string raw_word(std::string_view word) {
  std::string raw;
  bool quoted = false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    if (c == '"') quoted = !quoted;
    if (c == '\\' && !quoted) raw += '\\';
    raw += c;
    if (c == '\\' && quoted && i + 1 < word.size()) raw += word[++i];
  }
  return raw;
}

// Each word is one token: a word that is just "!" is a link, and a "!" or
// a blank inside a longer word is text.
std::vector<Token> word_tokens(const gchar **argv) {
  std::vector<Token> tokens;
  for (const gchar **word = argv; word && *word; ++word) {
    if (strcmp(*word, "!") == 0) {
      tokens.push_back(link_token());
    } else if (**word != '\0') {
      tokens.push_back(word_token(raw_word(*word)));
    }
  }
  return tokens;
}

// A property that holds an element takes a description of its own: one
// element as it is, several as a bin whose unlinked pads are ghosted (a sink
// property gets a bin with one sink pad).
TlxElement *element_from_description(const std::string &description) {
  TlxElement *parsed = parse_text(description.c_str(), nullptr, TLX_PARSE_FLAG_FATAL_ERRORS, TRUE, FALSE, nullptr);
  if (parsed == nullptr) return nullptr;
  TlxBin *bin = TLX_BIN(tlx_object_ref_sink(parsed));
  if (bin->numchildren == 1) {
    TlxElement *only = unwrap_single(bin);
    tlx_object_unref(bin);
    return only;
  }
  ghost_unlinked_pads(bin);
  g_object_force_floating(G_OBJECT(bin));
  return TLX_ELEMENT(bin);
}

gboolean set_element_value(GValue *v, const std::string &description) {
  TlxElement *element = element_from_description(description);
  if (element == nullptr) return FALSE;
  tlx_object_ref_sink(element);
  const bool fits = G_TYPE_CHECK_INSTANCE_TYPE(element, G_VALUE_TYPE(v));
  if (fits) g_value_set_object(v, element);
  tlx_object_unref(element);
  return fits;
}

}  // namespace


GQuark tlx_parse_error_quark(void) { return g_quark_from_static_string("tlx_parse_error"); }

TlxElement *tlx_parse_launch_full(const gchar *pipeline_description, TlxParseContext *context, TlxParseFlags flags,
                                  GError **error) {
  return parse_text(pipeline_description, context, flags, FALSE, FALSE, error);
}

TlxElement *tlx_parse_launch(const gchar *pipeline_description, GError **error) {
  return tlx_parse_launch_full(pipeline_description, nullptr, TLX_PARSE_FLAG_NONE, error);
}

TlxElement *tlx_parse_launchv_full(const gchar **argv, TlxParseContext *context, TlxParseFlags flags,
                                   GError **error) {
  return parse_tokens(word_tokens(argv), context, flags, FALSE, FALSE, error);
}

TlxElement *tlx_parse_launchv(const gchar **argv, GError **error) {
  return tlx_parse_launchv_full(argv, nullptr, TLX_PARSE_FLAG_NONE, error);
}

TlxElement *tlx_parse_bin_from_description_full(const gchar *bin_description, gboolean ghost_unlinked_pads,
                                                TlxParseContext *context, TlxParseFlags flags, GError **err) {
  return parse_text(bin_description, context, flags, TRUE, ghost_unlinked_pads, err);
}

TlxElement *tlx_parse_bin_from_description(const gchar *bin_description, gboolean ghost_unlinked_pads, GError **err) {
  return tlx_parse_bin_from_description_full(bin_description, ghost_unlinked_pads, nullptr, TLX_PARSE_FLAG_NONE,
                                             err);
}

TlxParseContext *tlx_parse_context_new(void) {
  auto *context = g_new0(TlxParseContext, 1);
  context->missing = g_ptr_array_new_with_free_func(g_free);
  return context;
}

void tlx_parse_context_free(TlxParseContext *context) {
  if (!context) return;
  g_ptr_array_free(context->missing, TRUE);
  g_free(context);
}

gchar **tlx_parse_context_get_missing_elements(TlxParseContext *context) {
  if (!context || context->missing->len == 0) return nullptr;
  gchar **names = g_new0(gchar *, context->missing->len + 1);
  for (guint i = 0; i < context->missing->len; ++i) {
    names[i] = g_strdup(static_cast<gchar *>(g_ptr_array_index(context->missing, i)));
  }
  return names;
}
