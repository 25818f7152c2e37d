// Every message type: its constructor, its parser and its type name.
#include <gtest/gtest.h>

#include <functional>

#include "framework_env.h"

namespace {

struct Messages : testing::Test {
  static void SetUpTestSuite() { tlx::test::init_framework(); }
};

// One row of the table. make returns a message the caller must unref, and check borrows it. The
// loop runs check twice, on the message and on its copy, so a check must leave its argument
// unchanged. The number in bits is written out apart from the enumerator, so a changed enum value
// shows up as a failure.
struct MessageCase {
  TlxMessageType type;
  guint32 bits;
  const char *name;
  std::function<TlxMessage *(TlxObject *)> make;
  std::function<void(TlxMessage *)> check;
};

TEST_F(Messages, ConstructorsParsersAndNames) {
  // Sinking the floating reference gives the test a reference of its own. It is dropped at the
  // end, after the messages that are compared with this pointer have been released.
  TlxObject *src = TLX_OBJECT(tlx_object_ref_sink(tlx_bin_new("source")));
  TlxClock *clock = tlx_system_clock_obtain();
  const MessageCase cases[] = {
      {TLX_MESSAGE_EOS, 0x1, "eos", [](TlxObject *s) { return tlx_message_new_eos(s); }, [](TlxMessage *) {}},
      {TLX_MESSAGE_ERROR, 0x2, "error",
       [](TlxObject *s) {
         GError *e = g_error_new_literal(TLX_STREAM_ERROR, TLX_STREAM_ERROR_FAILED, "broken");
         // The error is freed right after this call, yet the check reads its domain, code and text
         // later, so the message has to hold its own copy. The details structure is not freed
         // here: the call takes it over.
         TlxMessage *m = tlx_message_new_error_with_details(s, e, "debug text",
                                                            tlx_structure_new("details", "k", G_TYPE_INT, 1, nullptr));
         g_error_free(e);
         return m;
       },
       [](TlxMessage *m) {
         GError *e = nullptr;
         gchar *debug = nullptr;
         tlx_message_parse_error(m, &e, &debug);
         // Inside a lambda a failed ASSERT leaves that lambda, not the test, so the loop goes on
         // to the copy and the next row.
         ASSERT_NE(e, nullptr);
         EXPECT_STREQ(e->message, "broken");
         EXPECT_TRUE(g_error_matches(e, TLX_STREAM_ERROR, TLX_STREAM_ERROR_FAILED));
         EXPECT_STREQ(debug, "debug text");
         // The details stay with the message; the text made from them belongs to the caller.
         // Serialising writes the type before the value, so the integer 1 under "k" becomes
         // "k=(int)1".
         gchar *details = tlx_structure_to_string(tlx_message_get_details(m));
         EXPECT_STREQ(details, "details, k=(int)1");
         g_free(details);
         g_clear_error(&e);
         g_free(debug);
       }},
      {TLX_MESSAGE_WARNING, 0x4, "warning",
       [](TlxObject *s) {
         GError *e = g_error_new_literal(TLX_CORE_ERROR, TLX_CORE_ERROR_FAILED, "careful");
         TlxMessage *m = tlx_message_new_warning(s, e, nullptr);
         g_error_free(e);
         return m;
       },
       [](TlxMessage *m) {
         GError *e = nullptr;
         gchar *debug = nullptr;
         tlx_message_parse_warning(m, &e, &debug);
         EXPECT_STREQ(e->message, "careful");
         // A message built without debug text or details must report both as null rather than as
         // empty values, so there is no debug string to free here.
         EXPECT_EQ(debug, nullptr);
         EXPECT_EQ(tlx_message_get_details(m), nullptr);
         g_clear_error(&e);
       }},
      {TLX_MESSAGE_INFO, 0x8, "info",
       [](TlxObject *s) {
         GError *e = g_error_new_literal(TLX_CORE_ERROR, TLX_CORE_ERROR_FAILED, "fyi");
         TlxMessage *m = tlx_message_new_info(s, e, "more");
         g_error_free(e);
         return m;
       },
       [](TlxMessage *m) {
         gchar *debug = nullptr;
         // The parser accepts null for a result the caller does not want; here the error is
         // skipped and the debug text alone is fetched.
         tlx_message_parse_info(m, nullptr, &debug);
         EXPECT_STREQ(debug, "more");
         g_free(debug);
       }},
      {TLX_MESSAGE_TAG, 0x10, "tag",
       [](TlxObject *s) { return tlx_message_new_tag(s, tlx_tag_list_new(TLX_TAG_TITLE, "t", nullptr)); },
       [](TlxMessage *m) {
         TlxTagList *list = nullptr;
         // The parsed list comes with a reference for the caller, which is why it is unreffed
         // below, unlike the clocks further down.
         tlx_message_parse_tag(m, &list);
         gchar *title = nullptr;
         ASSERT_TRUE(tlx_tag_list_get_string(list, TLX_TAG_TITLE, &title));
         EXPECT_STREQ(title, "t");
         g_free(title);
         tlx_mini_object_unref(TLX_MINI_OBJECT_CAST(list));
       }},
      {TLX_MESSAGE_BUFFERING, 0x20, "buffering", [](TlxObject *s) { return tlx_message_new_buffering(s, 42); },
       [](TlxMessage *m) {
         gint percent = 0;
         tlx_message_parse_buffering(m, &percent);
         EXPECT_EQ(percent, 42);
       }},
      {TLX_MESSAGE_STATE_CHANGED, 0x40, "state-changed",
       [](TlxObject *s) {
         // The order is old, new, pending. Three different states are used so that a constructor
         // or parser that swaps two of them fails the check.
         return tlx_message_new_state_changed(s, TLX_STATE_READY, TLX_STATE_PAUSED, TLX_STATE_PLAYING);
       },
       [](TlxMessage *m) {
         TlxState o, n, p;
         tlx_message_parse_state_changed(m, &o, &n, &p);
         EXPECT_EQ(o, TLX_STATE_READY);
         EXPECT_EQ(n, TLX_STATE_PAUSED);
         EXPECT_EQ(p, TLX_STATE_PLAYING);
       }},
      {TLX_MESSAGE_CLOCK_LOST, 0x400, "clock-lost",
       [clock](TlxObject *s) { return tlx_message_new_clock_lost(s, clock); },
       [clock](TlxMessage *m) {
         TlxClock *c = nullptr;
         // The parsed clock is borrowed from the message. Unreffing it here would take away a
         // reference that the message or the test still counts on.
         tlx_message_parse_clock_lost(m, &c);
         EXPECT_EQ(c, clock);
       }},
      {TLX_MESSAGE_NEW_CLOCK, 0x800, "new-clock", [clock](TlxObject *s) { return tlx_message_new_new_clock(s, clock); },
       [](TlxMessage *m) {
         TlxClock *c = nullptr;
         tlx_message_parse_new_clock(m, &c);
         EXPECT_STREQ(TLX_OBJECT_NAME(c), "TlxSystemClock");
       }},
      {TLX_MESSAGE_APPLICATION, 0x4000, "application",
       [](TlxObject *s) {
         return tlx_message_new_application(
             s, tlx_structure_new("TlxRunInterrupt", "message", G_TYPE_STRING, "Pipeline interrupted", nullptr));
       },
       [](TlxMessage *m) {
         EXPECT_TRUE(tlx_message_has_name(m, "TlxRunInterrupt"));
         // The structure and the string inside it belong to the message, so neither is freed.
         EXPECT_STREQ(tlx_structure_get_string(tlx_message_get_structure(m), "message"), "Pipeline interrupted");
       }},
      {TLX_MESSAGE_ELEMENT, 0x8000, "element",
       [](TlxObject *s) { return tlx_message_new_element(s, tlx_structure_new_empty("missing-plugin")); },
       [](TlxMessage *m) { EXPECT_TRUE(tlx_message_has_name(m, "missing-plugin")); }},
      {TLX_MESSAGE_LATENCY, 0x80000, "latency", [](TlxObject *s) { return tlx_message_new_latency(s); },
       [](TlxMessage *m) { EXPECT_EQ(tlx_message_get_structure(m), nullptr); }},
      {TLX_MESSAGE_ASYNC_DONE, 0x200000, "async-done", [](TlxObject *s) { return tlx_message_new_async_done(s, 7); },
       [](TlxMessage *m) {
         TlxClockTime t = 0;
         tlx_message_parse_async_done(m, &t);
         EXPECT_EQ(t, 7u);
       }},
      {TLX_MESSAGE_REQUEST_STATE, 0x400000, "request-state",
       [](TlxObject *s) { return tlx_message_new_request_state(s, TLX_STATE_PLAYING); },
       [](TlxMessage *m) {
         TlxState state;
         tlx_message_parse_request_state(m, &state);
         EXPECT_EQ(state, TLX_STATE_PLAYING);
       }},
      {TLX_MESSAGE_PROGRESS, 0x2000000, "progress",
       [](TlxObject *s) { return tlx_message_new_progress(s, TLX_PROGRESS_TYPE_CANCELED, "code", "text"); },
       [](TlxMessage *m) {
         TlxProgressType kind;
         gchar *code = nullptr, *text = nullptr;
         // Both strings are handed out as copies for the caller to free, unlike the name in the
         // property-notify row.
         tlx_message_parse_progress(m, &kind, &code, &text);
         EXPECT_EQ(kind, TLX_PROGRESS_TYPE_CANCELED);
         EXPECT_STREQ(code, "code");
         EXPECT_STREQ(text, "text");
         g_free(code);
         g_free(text);
       }},
      {TLX_MESSAGE_TOC, 0x4000000, "toc",
       [](TlxObject *s) {
         TlxToc *toc = tlx_toc_new(TLX_TOC_SCOPE_GLOBAL);
         tlx_toc_append_entry(toc, tlx_toc_entry_new(TLX_TOC_ENTRY_TYPE_CHAPTER, "c"));
         TlxMessage *m = tlx_message_new_toc(s, toc, TRUE);
         // Dropping the test's reference before the message is checked shows that the message
         // keeps the table of contents alive by itself. The appended entry went to the table and
         // is not released separately.
         tlx_toc_unref(toc);
         return m;
       },
       [](TlxMessage *m) {
         TlxToc *toc = nullptr;
         gboolean updated = FALSE;
         tlx_message_parse_toc(m, &toc, &updated);
         EXPECT_TRUE(updated);
         // Entries are looked up by the identifier given at creation, here "c". The result is
         // borrowed from the table, so it must be used before the table is unreffed.
         EXPECT_NE(tlx_toc_find_entry(toc, "c"), nullptr);
         tlx_mini_object_unref(reinterpret_cast<TlxMiniObject *>(toc));
       }},
      {TLX_MESSAGE_HAVE_CONTEXT, 0x40000000, "have-context",
       [](TlxObject *s) { return tlx_message_new_have_context(s, tlx_context_new("my.context", TRUE)); },
       [](TlxMessage *m) {
         TlxContext *context = nullptr;
         tlx_message_parse_have_context(m, &context);
         EXPECT_STREQ(tlx_context_get_context_type(context), "my.context");
         EXPECT_TRUE(tlx_context_is_persistent(context));
         tlx_mini_object_unref(reinterpret_cast<TlxMiniObject *>(context));
       }},
      {TLX_MESSAGE_PROPERTY_NOTIFY, 0x80000003u, "property-notify",
       [](TlxObject *s) {
         GValue v = G_VALUE_INIT;
         g_value_init(&v, G_TYPE_INT);
         g_value_set_int(&v, 9);
         TlxMessage *m = tlx_message_new_property_notify(s, "num", &v);
         // Unsetting the value before the message is parsed proves that the message stored a copy:
         // the check still has to read 9.
         g_value_unset(&v);
         return m;
       },
       [src](TlxMessage *m) {
         TlxObject *object = nullptr;
         const gchar *name = nullptr;
         const GValue *value = nullptr;
         // All three results point into the message. They are neither freed nor unreffed and are
         // valid only while the message lives.
         tlx_message_parse_property_notify(m, &object, &name, &value);
         EXPECT_EQ(object, src);
         EXPECT_STREQ(name, "num");
         ASSERT_NE(value, nullptr);
         EXPECT_EQ(g_value_get_int(value), 9);
       }},
  };
  // Starting from 0 makes the first comparison demand a non-zero sequence number. After that each
  // new message must have a higher number than the row before it, so the messages are made one at
  // a time inside the loop.
  guint32 last_seqnum = 0;
  for (const MessageCase &c : cases) {
    SCOPED_TRACE(c.name);
    TlxMessage *m = c.make(src);
    // The casts keep the comparison unsigned. In 0x80000003 the top bit is set, which a signed
    // enum type would turn into a negative number.
    EXPECT_EQ(static_cast<guint32>(TLX_MESSAGE_TYPE(m)), c.bits);
    EXPECT_EQ(static_cast<guint32>(c.type), c.bits);
    EXPECT_STREQ(tlx_message_type_get_name(TLX_MESSAGE_TYPE(m)), c.name);
    EXPECT_EQ(TLX_MESSAGE_SRC(m), src);
    EXPECT_GT(tlx_message_get_seqnum(m), last_seqnum);
    last_seqnum = tlx_message_get_seqnum(m);
    c.check(m);
    // A copy parses the same.
    TlxMessage *copy = tlx_message_copy(m);
    // The original is still alive here, so this compares content and does not show that the copy
    // survives without it.
    c.check(copy);
    tlx_message_unref(copy);
    tlx_message_unref(m);
  }
  // Source and value may both be null: the notification then has no source and the parser reports
  // no value.
  TlxMessage *no_value = tlx_message_new_property_notify(nullptr, "secret", nullptr);
  // The pointer starts as a non-null marker, so the check passes only if the parser writes null. A
  // parser that left the variable alone would leave 1 in it. The marker must not be dereferenced.
  const GValue *value = reinterpret_cast<const GValue *>(1);
  tlx_message_parse_property_notify(no_value, nullptr, nullptr, &value);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(TLX_MESSAGE_SRC(no_value), nullptr);
  tlx_message_unref(no_value);
  // A value that matches no known type still gets a printable name instead of null.
  EXPECT_STREQ(tlx_message_type_get_name(static_cast<TlxMessageType>(0x12345)), "unknown");
  // The lambdas captured this pointer without taking a reference, so the clock is released after
  // the last check has run.
  tlx_object_unref(clock);
  tlx_object_unref(src);
}

}  // namespace
