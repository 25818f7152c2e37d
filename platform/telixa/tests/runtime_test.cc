// Real pipelines through every state, with one or several streaming threads.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "framework_env.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using tlx::test::find_message;
using tlx::test::RunOutcome;
using tlx::test::run_to_end;

// Builds pipelines, mostly from textual descriptions, changes their state and compares what comes
// back: bus messages, properties of the sinks, query results and the return values of state
// changes. The fixture initialises the framework once for the suite, and its parse hands out
// elements the test must unref. Tests that only need the finished run call run_to_end and search
// the messages kept in the RunOutcome. Tests that must act in mid-stream take the bus themselves,
// wait at most 20 seconds for the message they need, and set the pipeline to NULL before dropping
// it. own_messages and names_of turn messages and iterators into string lists, so one comparison
// covers both content and order.
struct Runtime : testing::Test {
  static void SetUpTestSuite() { tlx::test::init_framework(); }
  TlxElement *parse(const std::string &description) {
    GError *error = nullptr;
    TlxElement *element = tlx_parse_launch(description.c_str(), &error);
    // A parse error fails the test but does not stop it, and the element may be null, so callers
    // still need their own ASSERT_NE: an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(error, nullptr) << description << ": " << (error ? error->message : "");
    g_clear_error(&error);
    // Sinking turns the floating reference into one the test owns, which is why tests end with
    // tlx_object_unref on the result.
    if (element) tlx_object_ref_sink(element);
    return element;
  }
};

// Messages the pipeline itself posted, as "type" or "state-changed OLD->NEW".
std::vector<std::string> own_messages(const RunOutcome &outcome, TlxElement *pipeline) {
  std::vector<std::string> result;
  for (TlxMessage *m : outcome.messages) {
    // Child elements post to the same bus, state changes included. Comparing the source pointer
    // leaves only what the pipeline posted.
    if (TLX_MESSAGE_SRC(m) != TLX_OBJECT(pipeline)) continue;
    std::string text = tlx_message_type_get_name(TLX_MESSAGE_TYPE(m));
    if (TLX_MESSAGE_TYPE(m) == TLX_MESSAGE_STATE_CHANGED) {
      TlxState old_state, new_state;
      // The pending state is not asked for, so it plays no part in the compared text.
      tlx_message_parse_state_changed(m, &old_state, &new_state, nullptr);
      text += std::string(" ") + tlx_state_get_name(old_state) + "->" + tlx_state_get_name(new_state);
    }
    result.push_back(text);
  }
  return result;
}

// The 300000 bytes with a blocksize of 1000 make 300 reads, so a lost, repeated or reordered block
// shows up as a difference between the two files.
TEST_F(Runtime, FileCopiedByteForByte) {
  tlx::test::TempDir dir;
  std::string data(300000, '\0');
  // The fixed seed gives the same data on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // The cast keeps the low byte of each random number, so zero bytes and line ends occur in the
  // data too.
  for (char &c : data) c = static_cast<char>(random());
  tlx::test::write_file(dir / "in.bin", data);
  TlxElement *pipeline = parse("filesrc location=\"" + (dir / "in.bin").string() + "\" blocksize=1000 ! filesink location=" +
                               (dir / "out.bin").string());
  ASSERT_NE(pipeline, nullptr);
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  EXPECT_TRUE(outcome.eos);
  EXPECT_TRUE(tlx::test::BytesEqual(data, tlx::test::read_file(dir / "out.bin")));
  tlx_object_unref(pipeline);
}

TEST_F(Runtime, PrerollIsAsynchronousAndThePipelineAnnouncesEachState) {
  TlxElement *pipeline = parse("testsrc num-buffers=5 ! nullsink");
  ASSERT_NE(pipeline, nullptr);
  // ASYNC means the change is still under way: the sink completes PAUSED only when a first buffer
  // has reached it from the streaming thread.
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_PAUSED), TLX_STATE_CHANGE_ASYNC);
  TlxState state, pending;
  // With no time limit this blocks until preroll is over. SUCCESS with VOID_PENDING then says that
  // no further change is outstanding.
  EXPECT_EQ(tlx_element_get_state(pipeline, &state, &pending, TLX_CLOCK_TIME_NONE), TLX_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(state, TLX_STATE_PAUSED);
  EXPECT_EQ(pending, TLX_STATE_VOID_PENDING);
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  // The order matters. The messages of the earlier change to PAUSED were left on the bus, so the
  // list starts at NULL->READY. Async-done comes before the pipeline reports PAUSED, and the clock
  // is announced between PAUSED and PLAYING.
  EXPECT_EQ(own_messages(outcome, pipeline),
            (std::vector<std::string>{"state-changed NULL->READY", "async-done", "state-changed READY->PAUSED",
                                      "new-clock", "state-changed PAUSED->PLAYING", "eos"}));
  TlxMessage *clock = find_message(outcome, TLX_MESSAGE_NEW_CLOCK);
  TlxClock *c = nullptr;
  tlx_message_parse_new_clock(clock, &c);
  EXPECT_STREQ(TLX_OBJECT_NAME(c), "TlxSystemClock");
  tlx_object_unref(pipeline);
}

TEST_F(Runtime, LiveSourceNeedsNoPrerollAndStreamsWhilePlaying) {
  TlxElement *pipeline = parse("testsrc is-live=true num-buffers=3 buffer-duration=1000000 ! nullsink silent=false name=sink");
  ASSERT_NE(pipeline, nullptr);
  // A live source produces nothing while paused, so the sink cannot preroll. NO_PREROLL reports
  // that at once, where a non-live source would give ASYNC.
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_PAUSED), TLX_STATE_CHANGE_NO_PREROLL);
  TlxElement *sink = tlx_bin_get_by_name(TLX_BIN(pipeline), "sink");
  gchar *last = nullptr;
  // The sink records its last buffer as text because silent=false is set. A null text here shows
  // that no buffer arrived while paused.
  g_object_get(sink, "last-message", &last, nullptr);
  EXPECT_EQ(last, nullptr);
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  EXPECT_TRUE(outcome.eos);
  g_object_get(sink, "last-message", &last, nullptr);
  ASSERT_NE(last, nullptr);
  // Three buffers of 1000000 ns have the timestamps 0, 1 and 2 ms, so the last message must carry
  // 0:00:00.002000000.
  EXPECT_NE(std::string(last).find("(4096 bytes, pts: 0:00:00.002000000"), std::string::npos) << last;
  g_free(last);
  tlx_object_unref(sink);
  tlx_object_unref(pipeline);
}

TEST_F(Runtime, TagsTravelDownstreamAndSinksAnnounceThem) {
  // The quotes keep the tag list, which contains spaces, together as the value of one property.
  TlxElement *pipeline = parse("testsrc num-buffers=2 \"tags=taglist, title=Hello\" ! passthrough ! nullsink name=sink");
  ASSERT_NE(pipeline, nullptr);
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  TlxMessage *tag = find_message(outcome, TLX_MESSAGE_TAG);
  ASSERT_NE(tag, nullptr);
  // The tags were set on the source, yet the message comes from the sink. This shows that they
  // crossed the passthrough with the stream and were announced at its end.
  EXPECT_STREQ(TLX_OBJECT_NAME(TLX_MESSAGE_SRC(tag)), "sink");
  TlxTagList *tags = nullptr;
  // The test gets a tag list of its own here and drops it below, as it does with the title string.
  tlx_message_parse_tag(tag, &tags);
  gchar *title = nullptr;
  EXPECT_TRUE(tlx_tag_list_get_string(tags, TLX_TAG_TITLE, &title));
  EXPECT_STREQ(title, "Hello");
  g_free(title);
  tlx_tag_list_unref(tags);
  tlx_object_unref(pipeline);
}

// Pausing a live pipeline while buffers flow, and playing it again: the
// source's thread may be held in the paused sink meanwhile.
TEST_F(Runtime, LivePipelinePausesAndResumes) {
  // The stream lasts about 30 ms. The scripted element posts a message at the fifth buffer, which
  // tells the test that data is flowing before it pauses.
  TlxElement *pipeline = parse(
      "testsrc is-live=true num-buffers=30 buffer-duration=1000000 ! scripted script=\"element, at=buffer, n=5\" ! "
      "nullsink sync=true");
  ASSERT_NE(pipeline, nullptr);
  TlxBus *bus = tlx_element_get_bus(pipeline);
  ASSERT_NE(tlx_element_set_state(pipeline, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
  // The time limit turns a stalled pipeline into a failed assertion instead of a test that never
  // ends.
  TlxMessage *fifth = tlx_bus_timed_pop_filtered(bus, 20 * TLX_SECOND, TLX_MESSAGE_ELEMENT);
  ASSERT_NE(fifth, nullptr);
  tlx_message_unref(fifth);
  // The pipeline has been playing, but pausing a live one still answers NO_PREROLL and does not
  // wait for a buffer.
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_PAUSED), TLX_STATE_CHANGE_NO_PREROLL);
  EXPECT_NE(tlx_element_set_state(pipeline, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
  // End of stream can arrive only if the second start released the sink and the remaining buffers
  // were played.
  TlxMessage *end = tlx_bus_timed_pop_filtered(bus, 20 * TLX_SECOND, TLX_MESSAGE_EOS);
  EXPECT_NE(end, nullptr);
  if (end) tlx_message_unref(end);
  tlx_object_unref(bus);
  // Going to NULL stops the streaming threads, which has to happen before the last reference goes.
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(pipeline);
}

TEST_F(Runtime, PropertiesSetFromText) {
  TlxElement *src = tlx_element_factory_make("testsrc", nullptr);
  ASSERT_NE(src, nullptr);
  // Each text is converted to the type of its property: an integer, a boolean and a tag list. The
  // typed g_object_get below reads the converted values back.
  tlx_util_set_object_arg(G_OBJECT(src), "num-buffers", "7");
  tlx_util_set_object_arg(G_OBJECT(src), "is-live", "true");
  tlx_util_set_object_arg(G_OBJECT(src), "tags", "taglist, title=x");
  gint buffers = 0;
  gboolean live = FALSE;
  TlxTagList *tags = nullptr;
  g_object_get(src, "num-buffers", &buffers, "is-live", &live, "tags", &tags, nullptr);
  EXPECT_EQ(buffers, 7);
  EXPECT_TRUE(live);
  ASSERT_NE(tags, nullptr);
  // The size counts the values stored under the title tag, so 1 means that the text gave exactly
  // one title.
  EXPECT_EQ(tlx_tag_list_get_tag_size(tags, TLX_TAG_TITLE), 1u);
  tlx_tag_list_unref(tags);
  tlx_object_unref(src);
}

// What the scripted element posts for each action, and from where.
TEST_F(Runtime, ScriptedActionsPostTheirMessages) {
  struct {
    const char *action;
    TlxMessageType type;
    const char *source;  // the source's path, or "" for none
  } const cases[] = {
      {"tag, at=buffer, title=x", TLX_MESSAGE_TAG, "/pipeline*/s"},
      {"tag, at=buffer, from=pad, title=x", TLX_MESSAGE_TAG, "/pipeline*/s:src"},
      {"tag, at=buffer, from=lonely-pad, title=x", TLX_MESSAGE_TAG, ":lonely"},
      {"tag, at=buffer, from=object, title=x", TLX_MESSAGE_TAG, "/helper"},
      {"warning, at=paused, from=none", TLX_MESSAGE_WARNING, ""},
      {"info, at=ready", TLX_MESSAGE_INFO, "/pipeline*/s"},
      {"toc, at=playing, depth=3", TLX_MESSAGE_TOC, "/pipeline*/s"},
      {"buffering, at=paused, percent={ 30, 100 }", TLX_MESSAGE_BUFFERING, "/pipeline*/s"},
      {"progress, at=paused, kind=complete, code=c, text=t", TLX_MESSAGE_PROGRESS, "/pipeline*/s"},
      {"request-state, at=buffer, state=playing", TLX_MESSAGE_REQUEST_STATE, "/pipeline*/s"},
      {"latency, at=playing", TLX_MESSAGE_LATENCY, "/pipeline*/s"},
      {"missing-plugin, at=paused, name=dec", TLX_MESSAGE_ELEMENT, "/pipeline*/s"},
      {"application, at=paused, structure=app", TLX_MESSAGE_APPLICATION, "/pipeline*/s"},
      {"have-context, at=paused, type=my.ctx", TLX_MESSAGE_HAVE_CONTEXT, "/pipeline*/s"},
      {"error, at=eos, text=late", TLX_MESSAGE_ERROR, "/pipeline*/s"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.action);
    // The action is placed inside double quotes in the description, so the actions in the table
    // must not contain double quotes themselves. A single buffer is enough to reach the buffer,
    // state and end-of-stream triggers.
    TlxElement *pipeline = tlx_parse_launch(
        (std::string("testsrc num-buffers=1 ! scripted name=s script=\"") + c.action + "\" ! nullsink").c_str(), nullptr);
    ASSERT_NE(pipeline, nullptr);
    tlx_object_ref_sink(pipeline);
    RunOutcome outcome;
    run_to_end(pipeline, &outcome);
    TlxMessage *m = find_message(outcome, c.type);
    ASSERT_NE(m, nullptr);
    // A message may have no source. The empty copy stands for that case, matches only the empty
    // pattern, and lets g_free below serve both branches.
    gchar *path = TLX_MESSAGE_SRC(m) ? tlx_object_get_path_string(TLX_MESSAGE_SRC(m)) : g_strdup("");
    EXPECT_TRUE(g_pattern_match_simple(c.source, path)) << path;
    g_free(path);
    // An error at end of stream takes the place of the pipeline's end.
    EXPECT_EQ(outcome.eos, c.type != TLX_MESSAGE_ERROR);
    tlx_object_unref(pipeline);
  }
}

// Bins made from descriptions, with their unlinked pads as ghost pads, link
// and stream like elements; queries pass through the ghost pads.
TEST_F(Runtime, BinsWithGhostPadsStreamLikeElements) {
  GError *error = nullptr;
  // TRUE asks for ghost pads on unlinked pads. Only the passthrough's src pad is unlinked in this
  // bin, so it becomes the bin's "src".
  TlxElement *source = tlx_parse_bin_from_description("testsrc num-buffers=5 buffer-duration=1000000 ! passthrough",
                                                      TRUE, &error);
  ASSERT_NE(source, nullptr) << (error ? error->message : "");
  // Here it is the passthrough's sink pad that stays unlinked and becomes the ghost pad to link
  // to.
  TlxElement *sink = tlx_parse_bin_from_description("passthrough ! nullsink", TRUE, &error);
  ASSERT_NE(sink, nullptr) << (error ? error->message : "");
  TlxPad *ghost = tlx_element_get_static_pad(source, "src");
  ASSERT_NE(ghost, nullptr);
  EXPECT_TRUE(TLX_IS_GHOST_PAD(ghost));
  // The target is the real pad inside the bin. It comes with a reference of its own, so it is
  // dropped separately from the ghost pad.
  TlxPad *target = tlx_ghost_pad_get_target(TLX_GHOST_PAD(ghost));
  ASSERT_NE(target, nullptr);
  EXPECT_STREQ(TLX_OBJECT_NAME(target), "src");
  tlx_object_unref(target);
  tlx_object_unref(ghost);
  // The passthrough's sink pad is linked to testsrc inside the bin, so the bin must not expose it.
  EXPECT_EQ(tlx_element_get_static_pad(source, "sink"), nullptr);
  TlxElement *pipeline = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new(nullptr)));
  // The pipeline takes over the floating references of both bins, so the test unrefs neither.
  // Adding them first gives them a common parent for the link that follows.
  tlx_bin_add_many(TLX_BIN(pipeline), source, sink, nullptr);
  ASSERT_TRUE(tlx_element_link(source, sink));
  ASSERT_EQ(tlx_element_set_state(pipeline, TLX_STATE_PAUSED), TLX_STATE_CHANGE_ASYNC);
  ASSERT_EQ(tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE), TLX_STATE_CHANGE_SUCCESS);
  gint64 duration = 0;
  EXPECT_TRUE(tlx_element_query_duration(pipeline, TLX_FORMAT_TIME, &duration));
  // Five buffers of 1000000 ns make 5 ms. Only testsrc knows this, so the answer must have come
  // from inside the source bin.
  EXPECT_EQ(duration, 5 * TLX_MSECOND);
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  EXPECT_TRUE(outcome.eos);
  tlx_object_unref(pipeline);
}

// A source that pushes a buffer as soon as it is PAUSED, from the thread
// that changes its state, and keeps what the push returned.
struct EagerSource {
  TlxElement element;
  TlxPad *src;
  TlxFlowReturn pushed;
};
struct EagerSourceClass {
  TlxElementClass parent_class;
};
G_DEFINE_TYPE(EagerSource, eager_source, TLX_TYPE_ELEMENT)
TlxStaticPadTemplate eager_src_template =
    TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
TlxStateChangeReturn eager_source_change_state(TlxElement *element, TlxStateChange transition) {
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(eager_source_parent_class)->change_state(element, transition);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) {
    auto *self = reinterpret_cast<EagerSource *>(element);
    TlxSegment segment;
    tlx_segment_init(&segment, TLX_FORMAT_BYTES);
    tlx_pad_push_event(self->src, tlx_event_new_stream_start("eager"));
    tlx_pad_push_event(self->src, tlx_event_new_segment(&segment));
    self->pushed = tlx_pad_push(self->src, tlx_buffer_new_allocate(1));
  }
  return ret;
}
void eager_source_class_init(EagerSourceClass *klass) {
  auto *element_class = reinterpret_cast<TlxElementClass *>(klass);
  element_class->change_state = eager_source_change_state;
  tlx_element_class_add_static_pad_template(element_class, &eager_src_template);
  tlx_element_class_set_static_metadata(element_class, "Eager source", "Source", "Pushes when paused",
                                        "Telixa developers");
}
void eager_source_init(EagerSource *self) {
  self->src = tlx_pad_new_from_static_template(&eager_src_template, "src");
  tlx_element_add_pad(TLX_ELEMENT(self), self->src);
  self->pushed = TLX_FLOW_OK;
}

// A child may push the moment it is PAUSED (a source's thread often does):
// its bin's ghost pad must not be flushing then, or the source takes the
// refusal for a flush and the stream never starts.
TEST_F(Runtime, AChildPushingAtOnceFindsItsBinsGhostPadActive) {
  TlxElement *bin = TLX_ELEMENT(tlx_object_ref_sink(tlx_bin_new(nullptr)));
  auto *source = static_cast<EagerSource *>(g_object_new(eager_source_get_type(), nullptr));
  tlx_bin_add(TLX_BIN(bin), TLX_ELEMENT(source));
  tlx_element_add_pad(bin, tlx_ghost_pad_new("src", source->src));
  ASSERT_NE(tlx_element_set_state(bin, TLX_STATE_PAUSED), TLX_STATE_CHANGE_FAILURE);
  EXPECT_EQ(source->pushed, TLX_FLOW_NOT_LINKED);  // the ghost pad took it; nothing is linked there
  EXPECT_EQ(tlx_element_set_state(bin, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(bin);
}

// A child that, during the steps named, does what a reader does after
// posting an error from its streaming thread: it ends its parent's wait
// for preroll, and notes whether there was one.
struct PrerollAborter {
  TlxElement element;
  std::set<TlxStateChange> *during;
  std::vector<bool> *ended;
};
struct PrerollAborterClass {
  TlxElementClass parent_class;
};
G_DEFINE_TYPE(PrerollAborter, preroll_aborter, TLX_TYPE_ELEMENT)
TlxStateChangeReturn preroll_aborter_change_state(TlxElement *element, TlxStateChange transition) {
  auto *self = reinterpret_cast<PrerollAborter *>(element);
  if (self->during->count(transition)) {
    self->ended->push_back(tlx_element_abort_preroll(TLX_ELEMENT(TLX_OBJECT_PARENT(element))));
  }
  return TLX_ELEMENT_CLASS(preroll_aborter_parent_class)->change_state(element, transition);
}
void preroll_aborter_class_init(PrerollAborterClass *klass) {
  auto *element_class = reinterpret_cast<TlxElementClass *>(klass);
  element_class->change_state = preroll_aborter_change_state;
  tlx_element_class_set_static_metadata(element_class, "Preroll aborter", "Sink", "Ends its parent's preroll",
                                        "Telixa developers");
}
void preroll_aborter_init(PrerollAborter *) {}

// An error met while the application takes the pipeline down must not
// cut that walk short (it left the pipeline PLAYING, its children PAUSED
// and their streaming threads running after set_state returned); met on
// the way up it ends the change as a failure.
TEST_F(Runtime, EndingAPrerollLeavesAStepDownAlone) {
  std::set<TlxStateChange> during;
  std::vector<bool> ended;
  TlxElement *pipeline = TLX_ELEMENT(tlx_object_ref_sink(tlx_pipeline_new(nullptr)));
  auto *child = static_cast<PrerollAborter *>(g_object_new(preroll_aborter_get_type(), nullptr));
  child->during = &during;
  child->ended = &ended;
  tlx_bin_add(TLX_BIN(pipeline), TLX_ELEMENT(child));
  ASSERT_EQ(tlx_element_set_state(pipeline, TLX_STATE_PLAYING), TLX_STATE_CHANGE_SUCCESS);
  during = {TLX_STATE_CHANGE_PLAYING_TO_PAUSED, TLX_STATE_CHANGE_PAUSED_TO_READY, TLX_STATE_CHANGE_READY_TO_NULL};
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(TLX_STATE(pipeline), TLX_STATE_NULL);
  EXPECT_EQ(TLX_STATE(child), TLX_STATE_NULL);
  EXPECT_EQ(ended, (std::vector<bool>{false, false, false}));

  EXPECT_FALSE(tlx_element_abort_preroll(pipeline));  // nothing under way
  // A sink that is given no data keeps the pipeline waiting for preroll.
  tlx_bin_add(TLX_BIN(pipeline), tlx_element_factory_make("fakesink", nullptr));
  ASSERT_EQ(tlx_element_set_state(pipeline, TLX_STATE_PAUSED), TLX_STATE_CHANGE_ASYNC);
  EXPECT_TRUE(tlx_element_abort_preroll(pipeline));
  EXPECT_EQ(tlx_element_get_state(pipeline, nullptr, nullptr, 0), TLX_STATE_CHANGE_FAILURE);
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(pipeline);
}

// A description may link a pad that appears only later: the link is made
// when the element adds the pad, and the data flows through it. (One thread
// feeds both branches, so each needs a queue to preroll.)
TEST_F(Runtime, LinksToPadsThatAppearLater) {
  // The reference "s.extra_0" names a pad that does not exist while the description is parsed. The
  // script adds it when the element reaches READY.
  TlxElement *pipeline = parse(
      "testsrc num-buffers=3 ! scripted name=s script=\"add-pad, at=ready\" ! queue ! nullsink  "
      "s.extra_0 ! queue ! nullsink name=late silent=false");
  ASSERT_NE(pipeline, nullptr);
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  EXPECT_TRUE(outcome.eos);
  TlxElement *late = tlx_bin_get_by_name(TLX_BIN(pipeline), "late");
  gchar *last = nullptr;
  g_object_get(late, "last-message", &last, nullptr);
  // Any recorded text shows that a buffer went through the late link, because this sink receives
  // data from nowhere else.
  EXPECT_NE(last, nullptr);
  g_free(last);
  tlx_object_unref(late);
  tlx_object_unref(pipeline);
}

// Collects object names in the order of iteration. It takes ownership of the iterator and frees
// it, so callers can pass a freshly made one directly.
std::vector<std::string> names_of(TlxIterator *it) {
  std::vector<std::string> names;
  tlx_iterator_foreach(
      it,
      [](const GValue *item, gpointer data) {
        // The callback is a plain C function pointer, so the lambda cannot capture, and the vector
        // travels through the data argument.
        static_cast<std::vector<std::string> *>(data)->push_back(TLX_OBJECT_NAME(g_value_get_object(item)));
      },
      &names);
  tlx_iterator_free(it);
  return names;
}

TEST_F(Runtime, IteratorsWalkChildrenAndPads) {
  GError *error = nullptr;
  TlxElement *inner = tlx_parse_bin_from_description("passthrough name=p2 ! nullsink name=deep", TRUE, &error);
  ASSERT_NE(inner, nullptr);
  TlxElement *pipeline = parse("testsrc name=src ! passthrough name=p1 ! tee name=t t. ! nullsink name=s1");
  ASSERT_NE(pipeline, nullptr);
  // The bin has a generated name until now. A fixed name, set before it joins the pipeline, lets
  // the lists below spell it out.
  tlx_object_set_name(TLX_OBJECT(inner), "inner");
  tlx_bin_add(TLX_BIN(pipeline), inner);
  // The plain iteration stops at direct children: the bin appears, its contents do not.
  EXPECT_EQ(names_of(tlx_bin_iterate_elements(TLX_BIN(pipeline))),
            (std::vector<std::string>{"src", "p1", "t", "s1", "inner"}));
  // The recursive iteration lists a bin first and then its children, so "p2" and "deep" follow
  // "inner".
  EXPECT_EQ(names_of(tlx_bin_iterate_recurse(TLX_BIN(pipeline))),
            (std::vector<std::string>{"src", "p1", "t", "s1", "inner", "p2", "deep"}));
  // A bin that contains a sink counts as a sink itself, hence "inner" next to "s1".
  EXPECT_EQ(names_of(tlx_bin_iterate_sinks(TLX_BIN(pipeline))), (std::vector<std::string>{"s1", "inner"}));
  EXPECT_EQ(names_of(tlx_bin_iterate_sources(TLX_BIN(pipeline))), (std::vector<std::string>{"src"}));
  // Sorted order runs from the sinks to the sources. Only the front is checked, so the place of
  // the unlinked "inner" stays open.
  EXPECT_EQ(names_of(tlx_bin_iterate_sorted(TLX_BIN(pipeline))).front(), "s1");
  // The search by factory also goes into nested bins: "p1" is a direct child, "p2" lies inside
  // "inner".
  EXPECT_EQ(names_of(tlx_bin_iterate_all_by_element_factory_name(TLX_BIN(pipeline), "passthrough")),
            (std::vector<std::string>{"p1", "p2"}));
  TlxElement *tee = tlx_bin_get_by_name(TLX_BIN(pipeline), "t");
  // The tee's "src_0" was created by the "t." link in the description, so both the fixed and the
  // requested pad are listed.
  EXPECT_EQ(names_of(tlx_element_iterate_pads(tee)), (std::vector<std::string>{"sink", "src_0"}));
  EXPECT_EQ(names_of(tlx_element_iterate_src_pads(tee)), (std::vector<std::string>{"src_0"}));
  EXPECT_EQ(names_of(tlx_element_iterate_sink_pads(inner)), (std::vector<std::string>{"sink"}));
  tlx_object_unref(tee);
  tlx_object_unref(pipeline);
}

// The scripted elements report the thread they run on through the sync
// handler: with a queue, downstream of it runs on a second thread.
TEST_F(Runtime, QueueAndTeeStreamOnThreadsOfTheirOwn) {
  // Three scripted elements each post one message at their first buffer: one on the source's
  // thread before the tee, and one behind each of the two queues.
  TlxElement *pipeline = parse(
      "testsrc num-buffers=20 ! scripted name=up script=\"element, at=buffer, n=1\" ! tee name=t "
      "t. ! queue ! scripted name=a script=\"element, at=buffer, n=1\" ! nullsink "
      "t. ! queue ! scripted name=b script=\"element, at=buffer, n=1\" ! nullsink");
  ASSERT_NE(pipeline, nullptr);
  TlxBus *bus = tlx_element_get_bus(pipeline);
  // Both variables are static because the handler is a lambda without captures. They outlive the
  // test body, so the set must be cleared for a repeated run.
  static GMutex lock;
  static std::set<GThread *> threads;
  threads.clear();
  // A sync handler is called in the thread that posts the message, before the message is queued.
  // That is why g_thread_self below identifies the streaming thread.
  tlx_bus_set_sync_handler(
      bus,
      [](TlxBus *, TlxMessage *m, gpointer) {
        if (TLX_MESSAGE_TYPE(m) == TLX_MESSAGE_ELEMENT) {
          // Several streaming threads can post at once, and std::set does not allow concurrent
          // inserts.
          g_mutex_lock(&lock);
          threads.insert(g_thread_self());
          g_mutex_unlock(&lock);
        }
        // PASS lets the message go on to the bus. Dropping it would leave run_to_end without the
        // end of stream and the element messages counted below.
        return TLX_BUS_PASS;
      },
      nullptr, nullptr);
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  EXPECT_TRUE(outcome.eos);
  int eos_count = 0, element_count = 0;
  for (TlxMessage *m : outcome.messages) {
    // Each comparison adds 0 or 1 to its counter.
    eos_count += TLX_MESSAGE_TYPE(m) == TLX_MESSAGE_EOS;
    element_count += TLX_MESSAGE_TYPE(m) == TLX_MESSAGE_ELEMENT;
  }
  // Both sinks reach the end, but the pipeline gathers this into a single message.
  EXPECT_EQ(eos_count, 1);
  EXPECT_EQ(element_count, 3);
  // The source's thread and one for each queue make three, and the test's own thread is not among
  // them.
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads.count(g_thread_self()), 0u);
  tlx_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  tlx_object_unref(bus);
  tlx_object_unref(pipeline);
}

TEST_F(Runtime, TeeNumbersItsPadsAroundOnesAskedForByName) {
  TlxElement *tee = tlx_element_factory_make("tee", nullptr);
  ASSERT_NE(tee, nullptr);
  tlx_object_ref_sink(tee);
  std::vector<std::string> names;
  // The first request takes number 1 by name. The pattern requests then get the lowest free
  // numbers, 0, then 2 because 1 is taken, then 3.
  for (const char *wanted : {"src_1", "src_%u", "src_%u", "src_%u"}) {
    TlxPad *pad = tlx_element_request_pad_simple(tee, wanted);
    names.push_back(pad ? TLX_OBJECT_NAME(pad) : "(none)");
    // This drops only the reference returned to the caller. The pad is not released and stays on
    // the tee, so its number remains in use.
    if (pad) tlx_object_unref(pad);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"src_1", "src_0", "src_2", "src_3"}));
  tlx_object_unref(tee);
}

TEST_F(Runtime, FailureWinsOverOtherResults) {
  // The table sets competing results against each other. A failure beats the sink's ASYNC and a
  // live source's NO_PREROLL, and NO_PREROLL beats the ASYNC of a second, non-live branch. READY
  // needs no data, so it succeeds at once.
  struct {
    const char *description;
    TlxState state;
    TlxStateChangeReturn expected;
  } const cases[] = {
      {"testsrc ! scripted script=\"fail, at=paused\" ! nullsink", TLX_STATE_PAUSED, TLX_STATE_CHANGE_FAILURE},
      {"testsrc is-live=true ! scripted script=\"fail, at=ready\" ! nullsink", TLX_STATE_PAUSED,
       TLX_STATE_CHANGE_FAILURE},
      {"testsrc is-live=true ! nullsink  testsrc ! nullsink", TLX_STATE_PAUSED, TLX_STATE_CHANGE_NO_PREROLL},
      {"testsrc ! nullsink", TLX_STATE_READY, TLX_STATE_CHANGE_SUCCESS},
  };
  for (const auto &c : cases) {
    TlxElement *pipeline = parse(c.description);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(tlx_element_set_state(pipeline, c.state), c.expected) << c.description;
    // Returning to NULL must also work after a failed change, when some elements may have got
    // further than others.
    EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS) << c.description;
    tlx_object_unref(pipeline);
  }
}

TEST_F(Runtime, EosEventEndsAnEndlessStream) {
  // Without num-buffers the source does not end by itself, so an end of stream can come only from
  // the event sent below.
  TlxElement *pipeline = parse("testsrc ! queue ! nullsink");
  ASSERT_NE(pipeline, nullptr);
  ASSERT_NE(tlx_element_set_state(pipeline, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
  ASSERT_EQ(tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE), TLX_STATE_CHANGE_SUCCESS);
  EXPECT_TRUE(tlx_element_send_event(pipeline, tlx_event_new_eos()));
  TlxBus *bus = tlx_element_get_bus(pipeline);
  // Errors are in the filter too, so a broken stream fails at the type check at once instead of
  // using up the time limit. Combining the two enumerators gives an integer, hence the cast.
  TlxMessage *m = tlx_bus_timed_pop_filtered(bus, 20 * TLX_SECOND, static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(TLX_MESSAGE_TYPE(m), TLX_MESSAGE_EOS);
  EXPECT_EQ(TLX_MESSAGE_SRC(m), TLX_OBJECT(pipeline));
  tlx_message_unref(m);
  tlx_object_unref(bus);
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(pipeline);
}

// Live sources refuse seeks: the call reports it. Upstream events sent to
// an element travel on upstream.
TEST_F(Runtime, LiveSourcesRefuseSeeks) {
  TlxElement *pipeline = parse("testsrc is-live=true buffer-duration=1000000 ! passthrough ! nullsink");
  ASSERT_NE(pipeline, nullptr);
  ASSERT_EQ(tlx_element_set_state(pipeline, TLX_STATE_PAUSED), TLX_STATE_CHANGE_NO_PREROLL);
  EXPECT_FALSE(tlx_element_seek_simple(pipeline, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, 0));
  // The child is borrowed from the bin's list, without a reference of its own, so it is not
  // dropped here.
  TlxElement *first = TLX_ELEMENT(TLX_BIN_CHILDREN(pipeline)->data);
  EXPECT_TRUE(tlx_element_send_event(first, tlx_event_new_latency(5)));
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(pipeline);
}

// A flushing seek while paused: the pipeline prerolls again at the new
// position, announces it with async-done, and plays on from there.
TEST_F(Runtime, FlushingSeekWhilePausedPrerollsAtTheNewPosition) {
  // One hundred buffers of 10 ms make a stream of 1 s, so the seek to 900 ms lands on buffer 90.
  TlxElement *pipeline = parse("testsrc num-buffers=100 buffer-duration=10000000 ! queue ! nullsink sync=true name=sink");
  ASSERT_NE(pipeline, nullptr);
  TlxBus *bus = tlx_element_get_bus(pipeline);
  ASSERT_EQ(tlx_element_set_state(pipeline, TLX_STATE_PAUSED), TLX_STATE_CHANGE_ASYNC);
  ASSERT_EQ(tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE), TLX_STATE_CHANGE_SUCCESS);
  while (TlxMessage *m = tlx_bus_pop(bus)) tlx_message_unref(m);
  ASSERT_TRUE(tlx_element_seek_simple(pipeline, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, 900 * TLX_MSECOND));
  // The bus was emptied before the seek, so this async-done cannot be the one from the first
  // preroll.
  TlxMessage *done = tlx_bus_timed_pop_filtered(bus, 20 * TLX_SECOND, TLX_MESSAGE_ASYNC_DONE);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(TLX_MESSAGE_SRC(done), TLX_OBJECT(pipeline));
  tlx_message_unref(done);
  TlxState state;
  EXPECT_EQ(tlx_element_get_state(pipeline, &state, nullptr, TLX_CLOCK_TIME_NONE), TLX_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(state, TLX_STATE_PAUSED);
  gint64 position = -1;
  EXPECT_TRUE(tlx_element_query_position(pipeline, TLX_FORMAT_TIME, &position));
  // No buffer has been played yet. The position comes from the new segment, not from data already
  // rendered.
  EXPECT_EQ(position, 900 * TLX_MSECOND);
  // Ten buffers of 10 ms are left: playing them takes about 100 ms, not 1 s.
  ASSERT_NE(tlx_element_set_state(pipeline, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
  TlxMessage *end = tlx_bus_timed_pop_filtered(bus, 20 * TLX_SECOND, TLX_MESSAGE_EOS);
  ASSERT_NE(end, nullptr);
  tlx_message_unref(end);
  EXPECT_TRUE(tlx_element_query_position(pipeline, TLX_FORMAT_TIME, &position));
  // The end position is that of the whole stream, 100 times 10 ms, even though only the last tenth
  // was played after the seek.
  EXPECT_EQ(position, 1000 * TLX_MSECOND);
  tlx_object_unref(bus);
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(pipeline);
}

// Without the flush flag the paused sink keeps holding the streaming
// thread: the seek must not wait for it, and takes effect once playing.
TEST_F(Runtime, NonFlushingSeekWhilePausedReturnsAndPlaysTheSegment) {
  TlxElement *pipeline = parse("testsrc num-buffers=100 buffer-duration=10000000 ! nullsink");
  ASSERT_NE(pipeline, nullptr);
  TlxBus *bus = tlx_element_get_bus(pipeline);
  ASSERT_EQ(tlx_element_set_state(pipeline, TLX_STATE_PAUSED), TLX_STATE_CHANGE_ASYNC);
  ASSERT_EQ(tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE), TLX_STATE_CHANGE_SUCCESS);
  // Start and stop are both absolute, so the segment runs from 500 to 600 ms, which is ten
  // buffers.
  ASSERT_TRUE(tlx_element_seek(pipeline, 1.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_NONE, TLX_SEEK_TYPE_SET,
                               500 * TLX_MSECOND, TLX_SEEK_TYPE_SET, 600 * TLX_MSECOND));
  ASSERT_NE(tlx_element_set_state(pipeline, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
  TlxMessage *end = tlx_bus_timed_pop_filtered(bus, 20 * TLX_SECOND, TLX_MESSAGE_EOS);
  ASSERT_NE(end, nullptr);
  tlx_message_unref(end);
  gint64 position = -1;
  EXPECT_TRUE(tlx_element_query_position(pipeline, TLX_FORMAT_TIME, &position));
  // Ending at 600 ms and not at 1000 ms proves that the seek was applied, and its stop position
  // with it.
  EXPECT_EQ(position, 600 * TLX_MSECOND);
  tlx_object_unref(bus);
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(pipeline);
}

// A flushing seek while playing, through a queue, with a limited segment.
TEST_F(Runtime, FlushingSeekWhilePlayingPlaysTheSegment) {
  // The sink plays in step with the clock while the source does not, so the queue of five buffers
  // soon fills and blocks the source's thread. The flush has to free that thread for the seek to
  // proceed.
  TlxElement *pipeline = parse(
      "testsrc num-buffers=1000 buffer-duration=1000000 ! queue max-size-buffers=5 ! nullsink sync=true");
  ASSERT_NE(pipeline, nullptr);
  TlxBus *bus = tlx_element_get_bus(pipeline);
  ASSERT_NE(tlx_element_set_state(pipeline, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
  ASSERT_EQ(tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE), TLX_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(tlx_element_seek(pipeline, 1.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, TLX_SEEK_TYPE_SET,
                               500 * TLX_MSECOND, TLX_SEEK_TYPE_SET, 520 * TLX_MSECOND));
  TlxMessage *end = tlx_bus_timed_pop_filtered(bus, 20 * TLX_SECOND, TLX_MESSAGE_EOS);
  ASSERT_NE(end, nullptr);
  tlx_message_unref(end);
  gint64 position = -1;
  EXPECT_TRUE(tlx_element_query_position(pipeline, TLX_FORMAT_TIME, &position));
  // The segment of 20 ms ends at 520 ms. A seek without effect would have run on to the stream's
  // full length of 1000 ms.
  EXPECT_EQ(position, 520 * TLX_MSECOND);
  tlx_object_unref(bus);
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(pipeline);
}

// A flushing seek after the end plays the stream again, and its end is
// announced again: every flushing seek starts a new wait for the sinks.
TEST_F(Runtime, FlushingSeekAfterTheEndEndsAgain) {
  TlxElement *pipeline = parse("testsrc num-buffers=20 buffer-duration=1000000 ! queue ! nullsink");
  ASSERT_NE(pipeline, nullptr);
  TlxBus *bus = tlx_element_get_bus(pipeline);
  ASSERT_NE(tlx_element_set_state(pipeline, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) {
      ASSERT_TRUE(tlx_element_seek_simple(pipeline, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, 0));
    }
    TlxMessage *end = tlx_bus_timed_pop_filtered(bus, 20 * TLX_SECOND, TLX_MESSAGE_EOS);
    ASSERT_NE(end, nullptr);
    tlx_message_unref(end);
  }
  tlx_object_unref(bus);
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(pipeline);
}

TEST_F(Runtime, PositionAndDurationQueries) {
  TlxElement *pipeline = parse("testsrc num-buffers=10 buffer-duration=10000000 ! nullsink sync=true");
  ASSERT_NE(pipeline, nullptr);
  ASSERT_EQ(tlx_element_set_state(pipeline, TLX_STATE_PAUSED), TLX_STATE_CHANGE_ASYNC);
  ASSERT_EQ(tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE), TLX_STATE_CHANGE_SUCCESS);
  gint64 duration = 0, position = -1;
  EXPECT_TRUE(tlx_element_query_duration(pipeline, TLX_FORMAT_TIME, &duration));
  // Ten buffers of 10000000 ns are 100 ms.
  EXPECT_EQ(duration, 100 * TLX_MSECOND);
  // Prerolled: the first buffer is held, nothing rendered yet.
  EXPECT_TRUE(tlx_element_query_position(pipeline, TLX_FORMAT_TIME, &position));
  EXPECT_EQ(position, 0);
  // The duration is known in time only. A format that no element can answer makes the query fail.
  EXPECT_FALSE(tlx_element_query_duration(pipeline, TLX_FORMAT_BYTES, &duration));
  RunOutcome outcome;
  TlxBus *bus = tlx_element_get_bus(pipeline);
  ASSERT_NE(tlx_element_set_state(pipeline, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
  TlxMessage *eos = tlx_bus_timed_pop_filtered(bus, 20 * TLX_SECOND, TLX_MESSAGE_EOS);
  ASSERT_NE(eos, nullptr);
  tlx_message_unref(eos);
  EXPECT_TRUE(tlx_element_query_position(pipeline, TLX_FORMAT_TIME, &position));
  EXPECT_EQ(position, 100 * TLX_MSECOND);
  EXPECT_TRUE(tlx_bin_recalculate_latency(TLX_BIN(pipeline)));
  tlx_object_unref(bus);
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(pipeline);
}

TEST_F(Runtime, ErrorsReachTheBus) {
  TlxElement *pipeline = parse("filesrc name=src location=/nonexistent/file ! nullsink");
  ASSERT_NE(pipeline, nullptr);
  // The file is opened during the state change itself, so the failure is returned directly and not
  // through a later message.
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_PAUSED), TLX_STATE_CHANGE_FAILURE);
  TlxBus *bus = tlx_element_get_bus(pipeline);
  // No waiting is needed, because the error was posted before set_state returned.
  TlxMessage *m = tlx_bus_pop_filtered(bus, TLX_MESSAGE_ERROR);
  ASSERT_NE(m, nullptr);
  GError *error = nullptr;
  gchar *debug = nullptr;
  tlx_message_parse_error(m, &error, &debug);
  EXPECT_STREQ(error->message, "Could not open file \"/nonexistent/file\" for reading.");
  EXPECT_NE(std::string(debug).find("No such file or directory"), std::string::npos) << debug;
  // Only the end of the path is compared, as the pipeline's own name is generated.
  gchar *path = tlx_object_get_path_string(TLX_MESSAGE_SRC(m));
  EXPECT_TRUE(g_str_has_suffix(path, "/src")) << path;
  g_free(path);
  g_clear_error(&error);
  g_free(debug);
  tlx_message_unref(m);
  tlx_object_unref(bus);
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(pipeline);
}

TEST_F(Runtime, DeepNotifyWatchPostsPropertyChanges) {
  TlxElement *pipeline = parse(
      "testsrc num-buffers=1 ! scripted name=s script=\"set, at=buffer, property=num, value=5; "
      "property-notify, at=buffer, property=ghost\" ! nullsink");
  ASSERT_NE(pipeline, nullptr);
  // The null name watches all properties, of the children as well, and TRUE asks for the new value
  // to be included in the message.
  gulong watch = tlx_element_add_property_deep_notify_watch(pipeline, nullptr, TRUE);
  ASSERT_NE(watch, 0u);
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  std::vector<std::string> changes;
  for (TlxMessage *m : outcome.messages) {
    if (TLX_MESSAGE_TYPE(m) != TLX_MESSAGE_PROPERTY_NOTIFY) continue;
    TlxObject *object = nullptr;
    const gchar *name = nullptr;
    const GValue *value = nullptr;
    tlx_message_parse_property_notify(m, &object, &name, &value);
    // A message can come without a value. The copied placeholder keeps that case visible in the
    // list and can be freed like a serialized value.
    gchar *text = value ? tlx_value_serialize(value) : g_strdup("(none)");
    changes.push_back(std::string(TLX_OBJECT_NAME(object)) + "." + name + "=" + text);
    g_free(text);
  }
  // The whole list is compared, so an unexpected notification from another element or property
  // would fail the test as well.
  EXPECT_EQ(changes, (std::vector<std::string>{"s.num=5", "s.ghost=(none)"}));
  g_signal_handler_disconnect(pipeline, watch);
  tlx_object_unref(pipeline);
}

// A new clock is announced at the first start, and again after a child
// reported the clock lost.
TEST_F(Runtime, LostClockIsReplacedAtTheNextStart) {
  // The two numbers count new-clock messages at the first start and at the start after a pause.
  // With the clock kept, the second is 0. Once it was reported lost, a new one must be announced,
  // giving 1.
  struct {
    const char *description;
    int first, second;
  } const cases[] = {
      {"testsrc ! nullsink", 1, 0},
      {"testsrc ! scripted script=\"clock-lost, at=playing\" ! nullsink", 1, 1},
  };
  for (const auto &c : cases) {
    TlxElement *pipeline = parse(c.description);
    ASSERT_NE(pipeline, nullptr);
    TlxBus *bus = tlx_element_get_bus(pipeline);
    // Changes the state, waits until that is complete and then empties the bus, so each call
    // counts only the messages posted since the call before it.
    auto new_clocks_after = [&](TlxState state) {
      tlx_element_set_state(pipeline, state);
      tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE);
      int n = 0;
      while (TlxMessage *m = tlx_bus_pop(bus)) {
        n += TLX_MESSAGE_TYPE(m) == TLX_MESSAGE_NEW_CLOCK;
        tlx_message_unref(m);
      }
      return n;
    };
    EXPECT_EQ(new_clocks_after(TLX_STATE_PLAYING), c.first) << c.description;
    // The count is of no interest here. The call pauses the pipeline and clears the bus for the
    // next count.
    new_clocks_after(TLX_STATE_PAUSED);
    EXPECT_EQ(new_clocks_after(TLX_STATE_PLAYING), c.second) << c.description;
    tlx_object_unref(bus);
    EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
    tlx_object_unref(pipeline);
  }
}

}  // namespace

namespace {

// While buffers stream through "testsrc ! passthrough ! nullsink", the
// test thread flushes with seeks, pauses and resumes, and unlinks and
// relinks the pass-through's output; afterwards the same pipeline still
// streams to its end.
TEST_F(Runtime, StreamingSurvivesFlushesStateChangesAndUnlinking) {
  TlxElement *pipeline =
      parse("testsrc name=src buffer-duration=1000 size=64 ! passthrough name=p ! nullsink name=s");
  ASSERT_NE(pipeline, nullptr);
  TlxElement *src = tlx_bin_get_by_name(TLX_BIN(pipeline), "src");
  TlxElement *pass = tlx_bin_get_by_name(TLX_BIN(pipeline), "p");
  TlxElement *sink = tlx_bin_get_by_name(TLX_BIN(pipeline), "s");
  TlxPad *out = tlx_element_get_static_pad(pass, "src");
  TlxPad *in = tlx_element_get_static_pad(sink, "sink");
  ASSERT_NE(tlx_element_set_state(pipeline, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
  ASSERT_EQ(tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE), TLX_STATE_CHANGE_SUCCESS);
  for (int round = 0; round < 30; ++round) {
    switch (round % 3) {
      case 0:
        EXPECT_TRUE(tlx_element_seek_simple(pipeline, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, round * TLX_MSECOND));
        break;
      case 1:
        tlx_element_set_state(pipeline, TLX_STATE_PAUSED);
        tlx_element_set_state(pipeline, TLX_STATE_PLAYING);
        break;
      default:
        // A push meanwhile finds no peer and ends the stream with an error;
        // what matters is that nothing breaks.
        EXPECT_TRUE(tlx_pad_unlink(out, in));
        EXPECT_EQ(tlx_pad_link(out, in), TLX_PAD_LINK_OK);
        break;
    }
    g_usleep(500);
  }
  EXPECT_EQ(tlx_element_set_state(pipeline, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  g_object_set(src, "num-buffers", 50, nullptr);
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  EXPECT_TRUE(outcome.eos);
  tlx_object_unref(in);
  tlx_object_unref(out);
  tlx_object_unref(sink);
  tlx_object_unref(pass);
  tlx_object_unref(src);
  tlx_object_unref(pipeline);
}

}  // namespace

namespace {

// State changes reach sinks first, even one that nothing links to yet (an
// element with "sometimes" pads links to it only once data flows).
// Likewise an element whose output links only later (here a pad it adds
// when READY) comes after the elements it will feed, even those it was
// added before.
TEST_F(Runtime, UnlinkedSinksComeFirstInTheSortedChildren) {
  struct Case {
    const char *description;
    std::vector<std::string> sorted;
  } cases[] = {
      {"testsrc name=src ! passthrough name=p nullsink name=later", {"later", "p", "src"}},
      {"scripted name=d script=\"add-pad, at=ready\" d.extra_0 ! passthrough name=p ! nullsink name=s", {"s", "p", "d"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    TlxElement *pipeline = parse(c.description);
    ASSERT_NE(pipeline, nullptr);
    GList *sorted = tlx_bin_get_sorted_children(TLX_BIN(pipeline));
    std::vector<std::string> names;
    for (GList *l = sorted; l; l = l->next) names.push_back(TLX_OBJECT_NAME(l->data));
    g_list_free_full(sorted, tlx_object_unref);
    EXPECT_EQ(names, c.sorted);
    tlx_object_unref(pipeline);
  }
}

// A child linked to one of the bin's own ghost pads has nothing downstream
// inside the bin: it sorts first, as a sink would.
TEST_F(Runtime, ChildrenLinkedToGhostPadsSortAsTheBinsLastElements) {
  GError *error = nullptr;
  TlxElement *bin = tlx_parse_bin_from_description("testsrc name=s ! passthrough name=p", TRUE, &error);
  ASSERT_NE(bin, nullptr) << (error ? error->message : "");
  tlx_object_ref_sink(bin);
  GList *sorted = tlx_bin_get_sorted_children(TLX_BIN(bin));
  std::vector<std::string> names;
  for (GList *l = sorted; l; l = l->next) names.push_back(TLX_OBJECT_NAME(l->data));
  g_list_free_full(sorted, tlx_object_unref);
  EXPECT_EQ(names, (std::vector<std::string>{"p", "s"}));
  tlx_object_unref(bin);
}

// The order of events between a bin, a child bin and that child's sink, each
// made to happen in the order that once left the outer bin waiting for ever.
struct Handshake {
  std::mutex mutex;
  std::condition_variable changed;
  bool child_done_handled = false;
  bool released = false;
  void set(bool Handshake::*flag) {
    std::lock_guard lock(mutex);
    this->*flag = true;
    changed.notify_all();
  }
  bool wait(bool Handshake::*flag) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return this->*flag; });
  }
};

// A sink whose step to PAUSED stays under way until complete() is called.
struct LateSink {
  TlxElement element;
};
struct LateSinkClass {
  TlxElementClass parent_class;
};
G_DEFINE_TYPE(LateSink, late_sink, TLX_TYPE_ELEMENT)
TlxStateChangeReturn late_sink_change_state(TlxElement *element, TlxStateChange transition) {
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(late_sink_parent_class)->change_state(element, transition);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED && ret == TLX_STATE_CHANGE_SUCCESS) {
    return TLX_STATE_CHANGE_ASYNC;
  }
  return ret;
}
void late_sink_class_init(LateSinkClass *klass) {
  auto *element_class = reinterpret_cast<TlxElementClass *>(klass);
  element_class->change_state = late_sink_change_state;
  tlx_element_class_set_static_metadata(element_class, "Late sink", "Sink", "Prerolls when told",
                                        "Telixa developers");
}
void late_sink_init(LateSink *sink) { TLX_OBJECT_FLAG_SET(sink, TLX_ELEMENT_FLAG_SINK); }
// Completes the step the way a sink does when its first buffer comes.
void late_sink_complete(TlxElement *sink) {
  tlx_element_continue_state(sink, TLX_STATE_CHANGE_SUCCESS);
  tlx_element_post_message(sink, tlx_message_new_async_done(TLX_OBJECT(sink), TLX_CLOCK_TIME_NONE));
}

// A child set after the sinks: during its step to PAUSED it lets the sink
// preroll and waits until the outer bin has handled the child bin's
// async-done, which the child bin posts before it commits its own state.
struct Completer {
  TlxElement element;
  TlxElement *sink;
  Handshake *handshake;
};
struct CompleterClass {
  TlxElementClass parent_class;
};
G_DEFINE_TYPE(Completer, completer, TLX_TYPE_ELEMENT)
TlxStateChangeReturn completer_change_state(TlxElement *element, TlxStateChange transition) {
  auto *self = reinterpret_cast<Completer *>(element);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) {
    late_sink_complete(self->sink);
    EXPECT_TRUE(self->handshake->wait(&Handshake::child_done_handled));
  }
  return TLX_ELEMENT_CLASS(completer_parent_class)->change_state(element, transition);
}
void completer_class_init(CompleterClass *klass) {
  auto *element_class = reinterpret_cast<TlxElementClass *>(klass);
  element_class->change_state = completer_change_state;
  tlx_element_class_set_static_metadata(element_class, "Completer", "Generic", "Lets a sink preroll",
                                        "Telixa developers");
}
void completer_init(Completer *) {}

// An outer bin that holds the child bin's async-done (and so the child bin's
// commit of its state) until the outer bin's own step has listed its
// children.
struct HoldingBin {
  TlxBin bin;
  Handshake *handshake;
  bool armed;
};
struct HoldingBinClass {
  TlxBinClass parent_class;
};
G_DEFINE_TYPE(HoldingBin, holding_bin, TLX_TYPE_BIN)
void holding_bin_handle_message(TlxBin *bin, TlxMessage *message) {
  auto *self = reinterpret_cast<HoldingBin *>(bin);
  bool hold = self->armed && TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_ASYNC_DONE &&
              TLX_IS_BIN(TLX_MESSAGE_SRC(message));
  if (hold) self->armed = false;
  TLX_BIN_CLASS(holding_bin_parent_class)->handle_message(bin, message);
  if (!hold) return;
  self->handshake->set(&Handshake::child_done_handled);
  EXPECT_TRUE(self->handshake->wait(&Handshake::released));
}
void holding_bin_class_init(HoldingBinClass *klass) {
  reinterpret_cast<TlxBinClass *>(klass)->handle_message = holding_bin_handle_message;
}
void holding_bin_init(HoldingBin *) {}

// A child bin's async-done that the outer bin handles before its step lists
// the child (which still reads as changing state, as it commits just after)
// completes the outer bin's step all the same.
TEST_F(Runtime, AChildBinDoneBeforeItsParentListsItCompletesTheParent) {
  Handshake handshake;
  auto *outer = reinterpret_cast<HoldingBin *>(g_object_new(holding_bin_get_type(), nullptr));
  tlx_object_ref_sink(outer);
  outer->handshake = &handshake;
  outer->armed = true;
  TlxElement *inner = tlx_bin_new("inner");
  auto *sink = TLX_ELEMENT(g_object_new(late_sink_get_type(), nullptr));
  tlx_bin_add(TLX_BIN(inner), sink);
  auto *completer = static_cast<Completer *>(g_object_new(completer_get_type(), nullptr));
  completer->sink = sink;
  completer->handshake = &handshake;
  tlx_bin_add_many(TLX_BIN(outer), inner, TLX_ELEMENT(completer), nullptr);
  auto *element = reinterpret_cast<TlxElement *>(outer);

  EXPECT_EQ(tlx_element_set_state(element, TLX_STATE_PAUSED), TLX_STATE_CHANGE_ASYNC);
  handshake.set(&Handshake::released);
  TlxState state = TLX_STATE_VOID_PENDING;
  EXPECT_EQ(tlx_element_get_state(element, &state, nullptr, 30 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(state, TLX_STATE_PAUSED);
  EXPECT_EQ(tlx_element_get_state(inner, &state, nullptr, 30 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(state, TLX_STATE_PAUSED);
  EXPECT_EQ(tlx_element_set_state(element, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
  tlx_object_unref(outer);
}

// A bin reads its children's flags as a child bin rewrites its own, its
// children coming and going on another thread (as a decoding bin plugs
// its elements while the player around it drops an ended entry): under
// the thread sanitizer, the read is checked to take the child's lock. Once
// both are still, the outer bin's flags follow the child's.
TEST_F(Runtime, BinFlagsAreReadWhileAChildBinChangesItsChildren) {
  g_autoptr(TlxElement) outer = tlx_bin_new("outer");
  tlx_object_ref_sink(outer);
  TlxElement *inner = tlx_bin_new("inner");
  tlx_bin_add(TLX_BIN(outer), inner);
  constexpr int kRounds = 200;
  std::thread plugging([inner] {
    for (int i = 0; i < kRounds; ++i) {
      TlxElement *sink = tlx_element_factory_make("nullsink", nullptr);
      tlx_bin_add(TLX_BIN(inner), sink);
      tlx_bin_remove(TLX_BIN(inner), sink);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    TlxElement *other = tlx_element_factory_make("passthrough", nullptr);
    tlx_bin_add(TLX_BIN(outer), other);
    tlx_bin_remove(TLX_BIN(outer), other);
  }
  plugging.join();
  TlxElement *sink = tlx_element_factory_make("nullsink", nullptr);
  tlx_bin_add(TLX_BIN(inner), sink);
  TlxElement *other = tlx_element_factory_make("passthrough", nullptr);
  tlx_bin_add(TLX_BIN(outer), other);
  EXPECT_TRUE(TLX_OBJECT_FLAG_IS_SET(outer, TLX_ELEMENT_FLAG_SINK));
  tlx_bin_remove(TLX_BIN(inner), sink);
  tlx_bin_remove(TLX_BIN(outer), other);
  EXPECT_FALSE(TLX_OBJECT_FLAG_IS_SET(inner, TLX_ELEMENT_FLAG_SINK));
  EXPECT_FALSE(TLX_OBJECT_FLAG_IS_SET(outer, TLX_ELEMENT_FLAG_SINK));
}

// An element taken out of a bin keeps no links: its neighbours are free to
// be linked again (to a replacement), and the removed element too.
TEST_F(Runtime, RemovingAnElementUnlinksItsPads) {
  g_autoptr(TlxElement) pipeline = parse("testsrc name=source num-buffers=3 ! passthrough name=middle ! nullsink name=sink");
  g_autoptr(TlxElement) middle = tlx_bin_get_by_name(TLX_BIN(pipeline), "middle");
  g_autoptr(TlxElement) sink = tlx_bin_get_by_name(TLX_BIN(pipeline), "sink");
  ASSERT_TRUE(middle && sink);
  g_autoptr(TlxPad) in = tlx_element_get_static_pad(middle, "sink");
  g_autoptr(TlxPad) out = tlx_element_get_static_pad(middle, "src");
  ASSERT_TRUE(tlx_bin_remove(TLX_BIN(pipeline), middle));
  EXPECT_FALSE(tlx_pad_is_linked(in));
  EXPECT_FALSE(tlx_pad_is_linked(out));
  g_autoptr(TlxElement) source = tlx_bin_get_by_name(TLX_BIN(pipeline), "source");
  ASSERT_NE(source, nullptr);
  // The replacement takes the removed element's place and the stream runs.
  TlxElement *replacement = tlx_element_factory_make("passthrough", nullptr);
  tlx_bin_add(TLX_BIN(pipeline), replacement);
  ASSERT_TRUE(tlx_element_link_many(source, replacement, sink, nullptr));
  RunOutcome outcome;
  run_to_end(pipeline, &outcome);
  EXPECT_TRUE(outcome.eos);
  EXPECT_FALSE(outcome.error);
}

}  // namespace
