// The quick markup reader against GLib's markup parser: for every document
// it reads it makes the same calls with the same names, attributes and text,
// and it refuses the documents GLib's parser reads in a way of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quick_markup.h"

namespace {

// The calls as one text, adjacent pieces of text joined and empty ones left
// out (GLib's parser splits text at comments and reports empty pieces).
struct Recorder : prefs::QuickMarkupHandler {
  // Holds only what has been flushed, so a comparison needs a last flush() first. For <a>t<!-- c
  // -->u</a> it ends as S(a in -)T[tu]E(a), however the text was split on the way.
  std::string calls;
  std::string pending_text;

  // Runs before each tag is logged, so the joined text lands ahead of the tag that ended it.
  void flush() {
    if (!pending_text.empty()) calls += "T[" + pending_text + "]";
    pending_text.clear();
  }
  // names and values run in parallel and the null at the end of names stops both. A null container
  // marks a top-level element and is logged as "-".
  bool start(const char *element, const char *container, const char **names, const char **values) override {
    flush();
    calls += std::string("S(") + element + " in " + (container != nullptr ? container : "-");
    for (; *names != nullptr; ++names, ++values) calls += std::string(" ") + *names + "=[" + *values + "]";
    calls += ")";
    return true;
  }
  bool end(const char *element) override {
    flush();
    calls += std::string("E(") + element + ")";
    return true;
  }
  // The length decides how much is taken, not a zero byte. The first argument must stay unread, as
  // glib_text passes null for it.
  bool text(const char *, const char *text, gsize length) override {
    pending_text.append(text, length);
    return true;
  }
};

void glib_start(GMarkupParseContext *context, const char *element, const char **names, const char **values,
                gpointer data, GError **) {
  // The head of GLib's stack is the element just opened and the next entry is its parent. A
  // top-level element has no next entry, which gives the null container.
  const GSList *stack = g_markup_parse_context_get_element_stack(context);
  const char *container = stack->next != nullptr ? static_cast<const char *>(stack->next->data) : nullptr;
  static_cast<Recorder *>(data)->start(element, container, names, values);
}
void glib_end(GMarkupParseContext *, const char *element, gpointer data, GError **) {
  static_cast<Recorder *>(data)->end(element);
}
void glib_text(GMarkupParseContext *, const char *text, gsize length, gpointer data, GError **) {
  static_cast<Recorder *>(data)->text(nullptr, text, length);
}

// GLib's calls, or "error".
std::string glib_calls(const std::string &document) {
  // The two null entries are the passthrough and error callbacks, so comments and processing
  // instructions leave no trace in the log.
  static const GMarkupParser kRecording = {glib_start, glib_end, glib_text, nullptr, nullptr};
  Recorder recorder;
  GMarkupParseContext *context = g_markup_parse_context_new(
      &kRecording,
      static_cast<GMarkupParseFlags>(G_MARKUP_TREAT_CDATA_AS_TEXT | G_MARKUP_PREFIX_ERROR_POSITION |
                                     G_MARKUP_IGNORE_QUALIFIED),
      &recorder, nullptr);
  // The second call finds documents that stop too early: "<a>" gets through the parse and fails
  // only at its end.
  bool ok = g_markup_parse_context_parse(context, document.data(), static_cast<gssize>(document.size()), nullptr) &&
            g_markup_parse_context_end_parse(context, nullptr);
  g_markup_parse_context_free(context);
  recorder.flush();
  return ok ? recorder.calls : "error";
}

// The quick reader's calls, or "refused".
std::string quick_calls(const std::string &document) {
  // The reader takes a writable buffer, so it works on a copy and the caller's document stays as
  // it was for glib_calls and the failure messages.
  std::string copy = document;
  Recorder recorder;
  // A refusal can come after some calls were made; those are dropped with the recorder.
  if (!prefs::quick_markup_parse(copy.data(), copy.size(), recorder)) return "refused";
  recorder.flush();
  return recorder.calls;
}

TEST(QuickMarkup, ReadsPlainDocumentsAsGLibDoes) {
  const char *documents[] = {
      "<a/>",
      "  <a/>\n",
      "<a/><b/>",
      "<?xml version='1.0' encoding='UTF-8'?>\n<a/>",
      "<!-- before --><a/><!-- after -->\n",
      "<a x='1' y=\"2\"/>",
      "<a x = '1'\n  y='2' />",
      "<a\tx='it\"s'/>",
      "<a x=\"it's\" z='>'/>",
      "<a.b-c_d/>",
      "<a><b></b><c/></a>",
      "<a>text</a>",
      "<a>t<!-- c -->u</a>",
      "<a>\n  <b>x y</b>\n</a>\n",
      "<a>1 > 0</a>",
      "<a><?pi inside?>x</a>",
      "<a>\xe2\x82\xac</a>",
      "<a x='\xc3\xa9'/>",
      ("<schemalist><schema id='x' path='/x/'><key name='k' type='s'><default l10n='messages'>"
       "'hi'</default></key></schema></schemalist>"),
  };
  // The two failure words differ, so a document that both readers turn down cannot pass as
  // agreement.
  for (const char *document : documents) {
    const std::string quick = quick_calls(document);
    EXPECT_NE(quick, "refused") << document;
    EXPECT_EQ(quick, glib_calls(document)) << document;
  }
  // The growing run of x moves a tab, a newline and a two-byte character through the offsets of a
  // machine word. All three are legal text, though they lie outside printable ASCII.
  for (int place = 0; place < 17; ++place) {
    const std::string document = "<a>" + std::string(static_cast<gsize>(place), 'x') + "\t\n\xc3\xa9</a>";
    EXPECT_EQ(quick_calls(document), glib_calls(document)) << place;
  }
}

TEST(QuickMarkup, LeavesEverythingElseToGLib) {
  // Being refused doesn't mean being malformed. The entity, CDATA and DOCTYPE entries are
  // well-formed, and so is the last one, with its 16 attributes.
  const char *documents[] = {
      "",
      "   ",
      "x<a/>",
      "<a/>x",
      "<a>",
      "<a></b>",
      "</a>",
      "<a></a >",
      "<a/ >",
      "<a>&amp;</a>",
      "<a x='&lt;'/>",
      "<a x='a\tb'/>",
      "<a x='a\nb'/>",
      "<a x='a<b'/>",
      "<a x=\"it's<\"/>",
      "<a>\r\n</a>",
      "<a><![CDATA[x]]></a>",
      "<!DOCTYPE a><a/>",
      "<x:a/>",
      "<a x:y='1'/>",
      "<a x='1'y='2'/>",
      "<a x/>",
      "<a x='1/>",
      "< a/>",
      "<1a/>",
      "<a>\x01</a>",
      "<a>\xff</a>",
      "<!-- open",
      "<a b='1' c='1' d='1' e='1' f='1' g='1' h='1' i='1' j='1' k='1' l='1' m='1' n='1' o='1' p='1' q='1'/>",
  };
  for (const char *document : documents) EXPECT_EQ(quick_calls(document), "refused") << document;
  // Bytes are checked several at a time: at every place in a word.
  for (int place = 0; place < 17; ++place)
    for (const char *odd : {"&amp;", "\x01", "\r", "\xff"}) {
      // Each odd piece is a different case: an entity, a control character, a carriage return, and
      // a byte that never occurs in UTF-8.
      const std::string document = "<a>" + std::string(static_cast<gsize>(place), 'x') + odd + "</a>";
      EXPECT_EQ(quick_calls(document), "refused") << place << " " << odd;
    }
}

// A handler's refusal ends the reading.
TEST(QuickMarkup, StopsWhenAHandlerFails) {
  // Logs the end call before refusing it, so the refused call is the last one in the log.
  struct Refusing : Recorder {
    bool end(const char *element) override {
      Recorder::end(element);
      return false;
    }
  } refusing;
  std::string document = "<a x='1'><b/><c/></a>";
  EXPECT_FALSE(prefs::quick_markup_parse(document.data(), document.size(), refusing));
  // The self-closing b makes the first end call, which is refused; c and the closing a must leave
  // nothing behind. With no text in the document, no flush is needed.
  EXPECT_EQ(refusing.calls, "S(a in - x=[1])S(b in a)E(b)");
}

}  // namespace
