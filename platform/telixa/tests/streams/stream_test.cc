// Streams and collections as the playback element and the player use them:
// ids, types and tags read back, collections that refuse a second stream
// with the same id, and the messages and event that carry them.
#include <tlx/stream.h>

#include <gtest/gtest.h>
#include <tlx/tlx.h>

#include <string>
#include <vector>

namespace {

// SetUpTestSuite runs once before the first test of the suite, so each TEST_F below starts with
// the library initialised. The fixture holds no other state, and each test builds its own streams,
// messages and events.
class StreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tlx_init(nullptr, nullptr); }
};

// The caller owns the stream returned: a test either holds it in a g_autoptr or passes it straight
// to a collection. The caps and tags made here are released on return, so the stream has to hold
// on to what it needs. A null language leaves the stream without a tag list.
TlxStream *audio_stream(const char *id, const char *language) {
  g_autoptr(TlxCaps) caps = tlx_caps_from_string("audio/x-raw, format=S16LE");
  TlxStream *stream = tlx_stream_new(id, caps, TLX_STREAM_TYPE_AUDIO, TLX_STREAM_FLAG_SELECT);
  if (language) {
    g_autoptr(TlxTagList) tags = tlx_tag_list_new(TLX_TAG_LANGUAGE_CODE, language, nullptr);
    tlx_stream_set_tags(stream, tags);
  }
  return stream;
}

TEST_F(StreamTest, KeepsWhatItWasMadeWith) {
  g_autoptr(TlxStream) stream = audio_stream("uri-hash/1", "de");
  EXPECT_STREQ(tlx_stream_get_stream_id(stream), "uri-hash/1");
  EXPECT_EQ(tlx_stream_get_stream_type(stream), TLX_STREAM_TYPE_AUDIO);
  EXPECT_EQ(tlx_stream_get_stream_flags(stream), TLX_STREAM_FLAG_SELECT);
  // A floating reference would mean nobody owned the stream yet; here the g_autoptr holds a real
  // one and drops it at the end of the test.
  EXPECT_FALSE(g_object_is_floating(stream));
  g_autoptr(TlxCaps) caps = tlx_stream_get_caps(stream);
  g_autofree gchar *caps_text = tlx_caps_to_string(caps);
  // The text is the library's own spelling, not the input: "format=S16LE" went in and comes back
  // with its type written out.
  EXPECT_STREQ(caps_text, "audio/x-raw, format=(string)S16LE");
  g_autoptr(TlxTagList) tags = tlx_stream_get_tags(stream);
  g_autofree gchar *language = nullptr;
  ASSERT_TRUE(tlx_tag_list_get_string(tags, TLX_TAG_LANGUAGE_CODE, &language));
  EXPECT_STREQ(language, "de");

  // Null clears the tags on the stream. The list read before is still held by the local variable,
  // so it stays valid until the test ends.
  tlx_stream_set_tags(stream, nullptr);
  EXPECT_EQ(tlx_stream_get_tags(stream), nullptr);
}

TEST_F(StreamTest, WithoutAnIdGetsADistinctOne) {
  g_autoptr(TlxStream) a = tlx_stream_new(nullptr, nullptr, TLX_STREAM_TYPE_VIDEO, TLX_STREAM_FLAG_NONE);
  g_autoptr(TlxStream) b = tlx_stream_new(nullptr, nullptr, TLX_STREAM_TYPE_VIDEO, TLX_STREAM_FLAG_NONE);
  // EXPECT_STRNE counts a null and a text as different, so a missing id has to be ruled out first
  // or it could pass for a distinct one.
  ASSERT_NE(tlx_stream_get_stream_id(a), nullptr);
  EXPECT_STRNE(tlx_stream_get_stream_id(a), tlx_stream_get_stream_id(b));
}

// The gpointer is the vector given to g_signal_connect; each call appends one property name, so
// the vector holds the notifications in the order they came.
void count_notify(GObject *, GParamSpec *pspec, gpointer data) {
  static_cast<std::vector<std::string> *>(data)->push_back(pspec->name);
}

TEST_F(StreamTest, NotifiesOnlyRealChanges) {
  g_autoptr(TlxStream) stream = audio_stream("s", nullptr);
  std::vector<std::string> notified;
  // "notify" without a property name after it reports changes of every property to the one
  // handler.
  g_signal_connect(stream, "notify", G_CALLBACK(count_notify), &notified);
  // The stream was made as AUDIO with SELECT. Setting AUDIO again adds nothing, TEXT adds
  // "stream-type", SPARSE adds "stream-flags", the caps it already has add nothing, and null adds
  // "caps". Comparing the whole vector catches an extra notification as well as a lost one.
  tlx_stream_set_stream_type(stream, TLX_STREAM_TYPE_AUDIO);
  tlx_stream_set_stream_type(stream, TLX_STREAM_TYPE_TEXT);
  tlx_stream_set_stream_flags(stream, TLX_STREAM_FLAG_SPARSE);
  g_autoptr(TlxCaps) caps = tlx_stream_get_caps(stream);
  tlx_stream_set_caps(stream, caps);
  tlx_stream_set_caps(stream, nullptr);
  EXPECT_EQ(notified, (std::vector<std::string>{"stream-type", "stream-flags", "caps"}));
}

TEST_F(StreamTest, TypeNames) {
  struct Case {
    TlxStreamType type;
    const char *name;
  };
  // The last two rows are the edge cases: with both the video and audio bits set the name is
  // "audio", and with no bit set it is "unknown".
  const Case cases[] = {
      {TLX_STREAM_TYPE_AUDIO, "audio"},
      {TLX_STREAM_TYPE_VIDEO, "video"},
      {TLX_STREAM_TYPE_TEXT, "text"},
      {TLX_STREAM_TYPE_CONTAINER, "container"},
      {TLX_STREAM_TYPE_UNKNOWN, "unknown"},
      {static_cast<TlxStreamType>(TLX_STREAM_TYPE_VIDEO | TLX_STREAM_TYPE_AUDIO), "audio"},
      {static_cast<TlxStreamType>(0), "unknown"},
  };
  for (const Case &c : cases) EXPECT_STREQ(tlx_stream_type_get_name(c.type), c.name) << c.type;
}

TEST_F(StreamTest, TypeFlagsReadAsText) {
  GValue value = G_VALUE_INIT;
  // The value needs its flags type before the text is read, since the type decides which names are
  // accepted.
  g_value_init(&value, TLX_TYPE_STREAM_TYPE);
  ASSERT_TRUE(tlx_value_deserialize(&value, "audio+video"));
  EXPECT_EQ(g_value_get_flags(&value), guint{TLX_STREAM_TYPE_AUDIO | TLX_STREAM_TYPE_VIDEO});
  // One unknown name fails the whole text, although "audio" before it is valid.
  EXPECT_FALSE(tlx_value_deserialize(&value, "audio+smell"));
  g_value_unset(&value);
}

TEST_F(StreamTest, CollectionRefusesADuplicateId) {
  g_autoptr(TlxStreamCollection) collection = tlx_stream_collection_new("upstream");
  EXPECT_STREQ(tlx_stream_collection_get_upstream_id(collection), "upstream");
  EXPECT_TRUE(tlx_stream_collection_add_stream(collection, audio_stream("a", "en")));
  EXPECT_TRUE(tlx_stream_collection_add_stream(collection, audio_stream("b", "fr")));
  // The id alone decides: this stream differs from the first "a" in language and is still refused.
  // The size stays 2 and index 1 is still "b".
  EXPECT_FALSE(tlx_stream_collection_add_stream(collection, audio_stream("a", "de")));
  ASSERT_EQ(tlx_stream_collection_get_size(collection), 2u);
  EXPECT_STREQ(tlx_stream_get_stream_id(tlx_stream_collection_get_stream(collection, 1)), "b");
  // The index equals the size, one past the last stream, and gives null.
  EXPECT_EQ(tlx_stream_collection_get_stream(collection, 2), nullptr);
}

TEST_F(StreamTest, CollectionMessageHandsOutTheCollection) {
  g_autoptr(TlxStreamCollection) collection = tlx_stream_collection_new(nullptr);
  tlx_stream_collection_add_stream(collection, audio_stream("a", nullptr));
  g_autoptr(TlxMessage) message = tlx_message_new_stream_collection(nullptr, collection);
  EXPECT_STREQ(TLX_MESSAGE_TYPE_NAME(message), "stream-collection");
  // Parsing a copy shows that the collection travels with the message. The check below compares
  // pointers, so the copy must refer to the same collection and not to a duplicate.
  g_autoptr(TlxMessage) copy = tlx_message_copy(message);
  TlxStreamCollection *parsed = nullptr;
  tlx_message_parse_stream_collection(copy, &parsed);
  EXPECT_EQ(parsed, collection);
  // Parsing hands out a reference of its own, which the test gives back.
  tlx_object_unref(parsed);
}

TEST_F(StreamTest, StreamsSelectedListsTheChosenStreamsInOrder) {
  g_autoptr(TlxStreamCollection) collection = tlx_stream_collection_new(nullptr);
  tlx_stream_collection_add_stream(collection, audio_stream("a", nullptr));
  tlx_stream_collection_add_stream(collection, audio_stream("b", nullptr));
  tlx_stream_collection_add_stream(collection,
                                   tlx_stream_new("t", nullptr, TLX_STREAM_TYPE_TEXT, TLX_STREAM_FLAG_SPARSE));
  g_autoptr(TlxMessage) message = tlx_message_new_streams_selected(nullptr, collection);
  // Naming the collection selects nothing; streams count as selected once they are added one by
  // one.
  EXPECT_EQ(tlx_message_streams_selected_get_size(message), 0u);
  // Index 2 is "t" and index 1 is "b", so the expected ids "t", "b" follow the order of adding,
  // not that of the collection, and "a" is absent.
  tlx_message_streams_selected_add(message, tlx_stream_collection_get_stream(collection, 2));
  tlx_message_streams_selected_add(message, tlx_stream_collection_get_stream(collection, 1));

  ASSERT_EQ(tlx_message_streams_selected_get_size(message), 2u);
  std::vector<std::string> ids;
  for (guint i = 0; i < 2; ++i) {
    // Each call returns a reference that the g_autoptr drops, whereas the streams taken from the
    // collection above are not released by the test.
    g_autoptr(TlxStream) stream = tlx_message_streams_selected_get_stream(message, i);
    ids.push_back(tlx_stream_get_stream_id(stream));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"t", "b"}));
  EXPECT_EQ(tlx_message_streams_selected_get_stream(message, 2), nullptr);
  TlxStreamCollection *parsed = nullptr;
  tlx_message_parse_streams_selected(message, &parsed);
  EXPECT_EQ(parsed, collection);
  tlx_object_unref(parsed);
}

TEST_F(StreamTest, SelectStreamsEventCarriesCopiesOfTheIds) {
  std::string first = "audio-2", second = "text-1";
  // The nodes point into the two std::strings, so g_list_free releases the nodes and leaves the
  // texts alone.
  GList *ids = g_list_append(g_list_append(nullptr, first.data()), second.data());
  g_autoptr(TlxEvent) event = tlx_event_new_select_streams(ids);
  g_list_free(ids);
  // "changed" is as long as "audio-2" and overwrites it in place; an event that had kept the
  // pointer would now read "changed".
  first = "changed";
  EXPECT_TRUE(TLX_EVENT_IS_UPSTREAM(event));
  EXPECT_TRUE(tlx_event_is_select_streams(event));
  GList *parsed = nullptr;
  tlx_event_parse_select_streams(event, &parsed);
  ASSERT_EQ(g_list_length(parsed), 2u);
  EXPECT_STREQ(static_cast<const char *>(parsed->data), "audio-2");
  EXPECT_STREQ(static_cast<const char *>(parsed->next->data), "text-1");
  // The parsed list belongs to the caller, nodes and strings both.
  g_list_free_full(parsed, g_free);

  g_autoptr(TlxEvent) empty = tlx_event_new_select_streams(nullptr);
  // The variable still holds the address of the freed list, so the check passes just when parsing
  // writes null for an empty selection.
  tlx_event_parse_select_streams(empty, &parsed);
  EXPECT_EQ(parsed, nullptr);
  // Travelling upstream is not enough to count as a stream selection: this custom event does too
  // and is told apart.
  g_autoptr(TlxEvent) other = tlx_event_new_custom(TLX_EVENT_CUSTOM_UPSTREAM, tlx_structure_new_empty("x"));
  EXPECT_FALSE(tlx_event_is_select_streams(other));
}

}  // namespace
