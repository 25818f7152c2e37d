// The scripted test element: the values its actions take, the structures
// its messages carry and the property changes it announces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework_env.h"
#include "property_text.h"

namespace {

struct Scripted : testing::Test {
  static void SetUpTestSuite() { tlx::test::init_framework(); }
};

// Which property-change watch a pipeline has.
enum class Watch { kNone, kDeepOnPipeline, kOnElement };

// Owns a pipeline holding one scripted element "s" with the script, brought
// to READY so that the "at=ready" actions have run.
struct ReadyPipeline {
  TlxElement *pipeline = nullptr;
  TlxElement *element = nullptr;  // borrowed from the pipeline
  TlxBus *bus = nullptr;

  explicit ReadyPipeline(const std::string &script, Watch watch = Watch::kNone) {
    pipeline = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new(nullptr)));
    element = tlx_element_factory_make("scripted", "s");
    g_object_set(element, "script", script.c_str(), nullptr);
    tlx_bin_add(TLX_BIN(pipeline), element);
    bus = tlx_element_get_bus(pipeline);
    if (watch == Watch::kDeepOnPipeline) tlx_element_add_property_deep_notify_watch(pipeline, nullptr, TRUE);
    if (watch == Watch::kOnElement) tlx_element_add_property_notify_watch(element, nullptr, TRUE);
    EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_READY), TLX_STATE_CHANGE_SUCCESS);
  }
  ~ReadyPipeline() {
    tlx_element_set_state(pipeline, TLX_STATE_NULL);
    tlx_object_unref(bus);
    tlx_object_unref(pipeline);
  }
  // The next queued message of the type, or NULL (a new reference).
  TlxMessage *pop(TlxMessageType type) const { return tlx_bus_pop_filtered(bus, type); }
};

struct SetCase {
  const char *script;
  const char *property;
  const char *expected;
};

// "set" gives the property the value in any form the field can take: an
// untyped word or a typed one, last in the script or not, and records
// with all their fields, also when written as another kind of record.
const SetCase kSetCases[] = {
    {"set, at=ready, property=num, value=7", "num", "7"},
    {"set, at=ready, property=num, value=(int)7", "num", "7"},
    {"set, at=ready, property=num, value=7;", "num", "7"},
    {"set, at=ready, property=num, value=7; set, at=playing, property=num, value=8", "num", "7"},
    {"set, at=ready, property=num, value=0x10", "num", "16"},
    {"set, at=ready, property=str, value=7", "str", "7"},
    {R"-(set, at=ready, property=str, value="it broke")-", "str", "it broke"},
    {R"-(set, at=ready, property=info, value="s, x=(int)1, y=(string)\"a b\"")-", "info",
     R"-(s, x=(int)1, y=(string)"a b")-"},
    {R"-(set, at=ready, property=info, value=(structure)"s, x=(int)1")-", "info", "s, x=(int)1"},
    {R"-(set, at=ready, property=tags, value="taglist, title=(string)T, artist=(string){ a, b }")-", "tags",
     "taglist, title=(string)T, artist=(string){ a, b }"},
    {R"-(set, at=ready, property=tags, value=(structure)"taglist, title=(string)T")-", "tags",
     "taglist, title=(string)T"},
    {R"-(set, at=ready, property=caps, value=(structure)"video/x-raw, width=(int)2")-", "caps",
     "video/x-raw, width=(int)2"},
    {"set, at=ready, property=caps, value=video/x-raw", "caps", "video/x-raw"},
};

TEST_F(Scripted, SetGivesThePropertyEachFormOfValue) {
  for (const auto &c : kSetCases) {
    SCOPED_TRACE(c.script);
    ReadyPipeline run(c.script);
    EXPECT_EQ(tlx::test::property_text(G_OBJECT(run.element), c.property), c.expected);
  }
}

// The same scripts given as one word of a description's vector, as a
// launcher passes them.
TEST_F(Scripted, SetTakesScriptsFromDescriptions) {
  for (const auto &c : kSetCases) {
    SCOPED_TRACE(c.script);
    std::string word = std::string("script=") + c.script;
    const gchar *words[] = {"scripted", word.c_str(), nullptr};
    GError *error = nullptr;
    TlxElement *element = tlx_parse_launchv(words, &error);
    ASSERT_NE(element, nullptr) << (error ? error->message : "");
    EXPECT_EQ(error, nullptr) << error->message;
    tlx_object_ref_sink(element);
    EXPECT_EQ(tlx_element_set_state(element, TLX_STATE_READY), TLX_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(tlx::test::property_text(G_OBJECT(element), c.property), c.expected);
    tlx_element_set_state(element, TLX_STATE_NULL);
    g_clear_error(&error);
    tlx_object_unref(element);
  }
}

// The text of the message's structure, or of its tag list for a tag
// message.
std::string message_text(TlxMessage *message) {
  gchar *text;
  if (TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_TAG) {
    TlxTagList *tags = nullptr;
    tlx_message_parse_tag(message, &tags);
    text = tlx_tag_list_to_string(tags);
    tlx_tag_list_unref(tags);
  } else {
    text = tlx_structure_to_string(tlx_message_get_structure(message));
  }
  std::string result = text;
  g_free(text);
  return result;
}

TEST_F(Scripted, MessagesCarryWholeStructuresAndTagLists) {
  const struct {
    const char *script;
    TlxMessageType type;
    const char *expected;
  } cases[] = {
      {R"-(element, at=ready, structure="s, x=(int)1")-", TLX_MESSAGE_ELEMENT, "s, x=(int)1"},
      {R"-(element, at=ready, structure=(structure)"s, x=(int)1, y=(string)\"a b\"")-", TLX_MESSAGE_ELEMENT,
       R"-(s, x=(int)1, y=(string)"a b")-"},
      {R"-(application, at=ready, structure=(taglist)"taglist, title=(string)T")-", TLX_MESSAGE_APPLICATION,
       "taglist, title=(string)T"},
      {"element, at=ready, structure=app", TLX_MESSAGE_ELEMENT, "app"},
      {"element, at=ready", TLX_MESSAGE_ELEMENT, "scripted"},
      {R"-(tag, at=ready, title="it broke", artist={ a, b })-", TLX_MESSAGE_TAG,
       R"-(taglist, title=(string)"it broke", artist=(string){ a, b })-"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    ReadyPipeline run(c.script);
    TlxMessage *message = run.pop(c.type);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message_text(message), c.expected);
    tlx_message_unref(message);
  }
}

// "notify" announces a property change to the watches: a readable property
// with its value, the write-only "secret" without one.
TEST_F(Scripted, NotifyReachesPropertyWatches) {
  for (Watch watch : {Watch::kDeepOnPipeline, Watch::kOnElement}) {
    SCOPED_TRACE(watch == Watch::kDeepOnPipeline ? "deep-notify watch on the pipeline" : "notify watch on the element");
    ReadyPipeline run("notify, at=ready, property=num; notify, at=ready, property=secret", watch);
    std::vector<std::string> changes;
    while (TlxMessage *message = run.pop(TLX_MESSAGE_PROPERTY_NOTIFY)) {
      TlxObject *object = nullptr;
      const gchar *name = nullptr;
      const GValue *value = nullptr;
      tlx_message_parse_property_notify(message, &object, &name, &value);
      gchar *text = value ? tlx_value_serialize(value) : g_strdup("(no value)");
      changes.push_back(std::string(TLX_OBJECT_NAME(object)) + "." + name + "=" + text);
      g_free(text);
      tlx_message_unref(message);
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"s.num=0", "s.secret=(no value)"}));
  }
}

}  // namespace
