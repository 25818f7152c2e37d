// The timeline model: types, ownership, ordering and the getters.
#include <gtest/gtest.h>
#include <rvl/rvl.h>
#include <tlx/init.h>

namespace {

// Starts the library before each test. Doing so again and again is harmless, as a repeated
// rvl_init returns TRUE.
class RvlModel : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rvl_init()); }
};

// A plain TEST and not one on the fixture, whose SetUp would start the library before the first
// rvl_deinit. Both calls are made twice, since neither has to be paired with the other.
TEST(RvlInit, DeinitIsSafeWithoutInitAndInitAgainWorks) {
  rvl_deinit();
  rvl_deinit();
  EXPECT_FALSE(rvl_is_initialized());
  EXPECT_TRUE(rvl_init());
  EXPECT_TRUE(rvl_init());
  EXPECT_TRUE(rvl_is_initialized());
  EXPECT_NE(g_type_from_name("RVLTimeline"), G_TYPE_INVALID);
  GOptionGroup *group = rvl_init_get_option_group();
  ASSERT_NE(group, nullptr);
  g_option_group_unref(group);
}

// Checks classes and interfaces alike, as g_type_is_a answers for both: a URI clip is listed once
// as a clip and once as extractable.
TEST_F(RvlModel, TypesAreRelatedAsTheEditingModelNeeds) {
  struct {
    GType type, parent;
  } cases[] = {
      {RVL_TYPE_TRACK, TLX_TYPE_BIN},          {RVL_TYPE_AUDIO_TRACK, RVL_TYPE_TRACK},
      {RVL_TYPE_VIDEO_TRACK, RVL_TYPE_TRACK},  {RVL_TYPE_CLIP, RVL_TYPE_TIMELINE_ELEMENT},
      {RVL_TYPE_URI_CLIP, RVL_TYPE_CLIP},      {RVL_TYPE_TEST_CLIP, RVL_TYPE_CLIP},
      {RVL_TYPE_PROJECT, RVL_TYPE_ASSET},      {RVL_TYPE_URI_CLIP_ASSET, RVL_TYPE_ASSET},
      {RVL_TYPE_URI_CLIP, RVL_TYPE_EXTRACTABLE}, {RVL_TYPE_TIMELINE, RVL_TYPE_EXTRACTABLE},
  };
  for (const auto &c : cases) EXPECT_TRUE(g_type_is_a(c.type, c.parent)) << g_type_name(c.type);
  EXPECT_EQ(rvl_track_get_type(), RVL_TYPE_TRACK);
}

TEST_F(RvlModel, TrackTypeFlagsAndTransitionsHaveTheirNicks) {
  // The class is held while its values are read; they belong to it and must not be used after the
  // unref.
  GFlagsClass *flags = G_FLAGS_CLASS(g_type_class_ref(RVL_TYPE_TRACK_TYPE));
  EXPECT_EQ(g_flags_get_value_by_nick(flags, "audio")->value, 2u);
  EXPECT_EQ(g_flags_get_value_by_nick(flags, "video")->value, 4u);
  g_type_class_unref(flags);
  EXPECT_STREQ(rvl_track_type_name(RVL_TRACK_TYPE_VIDEO), "video");
  // 6 is audio and video together (2 | 4). Only single types have a name, so the answer is NULL.
  EXPECT_EQ(rvl_track_type_name(static_cast<RVLTrackType>(6)), nullptr);
  GEnumClass *transitions = G_ENUM_CLASS(g_type_class_ref(RVL_TYPE_VIDEO_STANDARD_TRANSITION_TYPE));
  ASSERT_NE(g_enum_get_value_by_nick(transitions, "crossfade"), nullptr);
  g_type_class_unref(transitions);
}

TEST_F(RvlModel, TracksKeepTypeRestrictionAndMixingAndBelongToOneTimeline) {
  g_autoptr(RVLTimeline) timeline = rvl_timeline_new();
  g_autoptr(RVLTimeline) other = rvl_timeline_new();
  RVLTrack *audio = RVL_TRACK(rvl_audio_track_new());
  RVLTrack *video = RVL_TRACK(rvl_video_track_new());
  EXPECT_EQ(audio->type, RVL_TRACK_TYPE_AUDIO);
  EXPECT_EQ(video->type, RVL_TRACK_TYPE_VIDEO);
  EXPECT_TRUE(rvl_track_get_mixing(video));
  rvl_track_set_mixing(video, FALSE);
  EXPECT_FALSE(rvl_track_get_mixing(video));

  // A new track has no restriction, which shows as ANY caps and not as NULL.
  TlxCaps *any = rvl_track_get_restriction_caps(video);
  EXPECT_TRUE(tlx_caps_is_any(any));
  tlx_caps_unref(any);
  TlxCaps *caps = tlx_caps_from_string("video/x-raw, width=(int)16");
  // The track does not take over the caller's reference: the test still releases its own caps
  // below, as well as those it got back.
  rvl_track_set_restriction_caps(video, caps);
  TlxCaps *got = rvl_track_get_restriction_caps(video);
  EXPECT_TRUE(tlx_caps_is_equal(got, caps));
  tlx_caps_unref(got);
  tlx_caps_unref(caps);

  ASSERT_TRUE(rvl_timeline_add_track(timeline, audio));
  ASSERT_TRUE(rvl_timeline_add_track(timeline, video));
  // A track that is already in a timeline is refused by another one and stays where it is.
  EXPECT_FALSE(rvl_timeline_add_track(other, video));
  ASSERT_EQ(g_list_length(timeline->tracks), 2u);
  EXPECT_EQ(timeline->tracks->data, audio);
  EXPECT_EQ(rvl_track_get_timeline(video), timeline);

  // Removal drops the timeline's reference, which may be the last one. This one keeps the track
  // alive until the other timeline has taken it.
  tlx_object_ref(video);
  EXPECT_TRUE(rvl_timeline_remove_track(timeline, video));
  EXPECT_EQ(rvl_track_get_timeline(video), nullptr);
  EXPECT_TRUE(rvl_timeline_add_track(other, video));  // free again
  tlx_object_unref(video);
  // The list and a reference to each track belong to the caller, unlike the "tracks" field read
  // directly above.
  GList *tracks = rvl_timeline_get_tracks(timeline);
  EXPECT_EQ(g_list_length(tracks), 1u);
  g_list_free_full(tracks, tlx_object_unref);
}

TEST_F(RvlModel, LayersTakePrioritiesInOrderAndCloseUpOnRemoval) {
  g_autoptr(RVLTimeline) timeline = rvl_timeline_new();
  RVLLayer *a = rvl_timeline_append_layer(timeline);
  RVLLayer *b = rvl_timeline_append_layer(timeline);
  RVLLayer *c = rvl_timeline_append_layer(timeline);
  EXPECT_EQ(rvl_layer_get_priority(c), 2u);
  // The layer is already in this timeline, so adding it again is refused and the priorities stay
  // as they are.
  EXPECT_FALSE(rvl_timeline_add_layer(timeline, b));
  // With priority 0 gone, the layers at 1 and 2 move up to 0 and 1. The removed layer is not used
  // afterwards, as the timeline may have held its last reference.
  EXPECT_TRUE(rvl_timeline_remove_layer(timeline, a));
  EXPECT_EQ(rvl_layer_get_priority(b), 0u);
  EXPECT_EQ(rvl_layer_get_priority(c), 1u);
  GList *layers = rvl_timeline_get_layers(timeline);
  ASSERT_EQ(g_list_length(layers), 2u);
  EXPECT_EQ(layers->data, b);
  EXPECT_EQ(rvl_layer_get_timeline(RVL_LAYER(layers->data)), timeline);
  g_list_free_full(layers, g_object_unref);
}

TEST_F(RvlModel, ClipsComeBackByStartAndGiveTheirTimes) {
  g_autoptr(RVLTimeline) timeline = rvl_timeline_new();
  RVLLayer *layer = rvl_timeline_append_layer(timeline);
  RVLUriClip *late = rvl_uri_clip_new("file:///m/late.wav");
  RVLTestClip *early = rvl_test_clip_new("smpte");
  RVLTestClip *tie = rvl_test_clip_new("black");
  // The 64-bit constants matter: g_object_set takes variable arguments, and a plain int would be
  // read back at the wrong width.
  g_object_set(late, "start", G_GUINT64_CONSTANT(5000000000), "duration", G_GUINT64_CONSTANT(2000000000), "in-point",
               G_GUINT64_CONSTANT(250000000), "name", "late", nullptr);
  rvl_timeline_element_set_start(RVL_TIMELINE_ELEMENT(tie), 5000000000);
  rvl_timeline_element_set_duration(RVL_TIMELINE_ELEMENT(early), 1000000000);
  // Added out of order on purpose: the clip at 5 s first, then the one at 0, then another at 5 s.
  // The list must come back sorted by start.
  ASSERT_TRUE(rvl_layer_add_clip(layer, RVL_CLIP(late)));
  ASSERT_TRUE(rvl_layer_add_clip(layer, RVL_CLIP(early)));
  ASSERT_TRUE(rvl_layer_add_clip(layer, RVL_CLIP(tie)));
  EXPECT_FALSE(rvl_layer_add_clip(layer, RVL_CLIP(tie)));
  EXPECT_EQ(rvl_clip_get_layer(RVL_CLIP(late)), layer);

  GList *clips = rvl_layer_get_clips(layer);
  ASSERT_EQ(g_list_length(clips), 3u);
  EXPECT_EQ(g_list_nth_data(clips, 0), early);
  EXPECT_EQ(g_list_nth_data(clips, 1), late);  // equal starts keep the order added
  EXPECT_EQ(g_list_nth_data(clips, 2), tie);
  g_list_free_full(clips, g_object_unref);

  RVLTimelineElement *element = RVL_TIMELINE_ELEMENT(late);
  EXPECT_EQ(rvl_timeline_element_get_start(element), 5000000000u);
  EXPECT_EQ(rvl_timeline_element_get_inpoint(element), 250000000u);
  EXPECT_EQ(rvl_timeline_element_get_duration(element), 2000000000u);
  g_autofree gchar *name = rvl_timeline_element_get_name(element);
  EXPECT_STREQ(name, "late");
  EXPECT_STREQ(rvl_uri_clip_get_uri(late), "file:///m/late.wav");
  EXPECT_STREQ(rvl_test_clip_get_pattern(early), "smpte");
  // The end of the last clip: 5 s plus 2 s. The clip that shares its start has no duration and
  // adds nothing.
  EXPECT_EQ(rvl_timeline_get_duration(timeline), 7000000000u);

  // With its duration of 2000000000 the plain sum would wrap round to 1999999998, which would put
  // the end far before the start.
  rvl_timeline_element_set_start(element, G_MAXUINT64 - 1);
  EXPECT_EQ(rvl_timeline_element_get_end(element), G_MAXUINT64);  // saturates, never wraps
  // Keeps the clip alive past its removal, so that its layer can be asked for and the second
  // removal tried.
  g_object_ref(early);
  EXPECT_TRUE(rvl_layer_remove_clip(layer, RVL_CLIP(early)));
  EXPECT_EQ(rvl_clip_get_layer(RVL_CLIP(early)), nullptr);
  EXPECT_FALSE(rvl_layer_remove_clip(layer, RVL_CLIP(early)));
  g_object_unref(early);
}

TEST_F(RvlModel, CommitEmitsCommitedAndExtractablesKeepTheirAsset) {
  g_autoptr(RVLTimeline) timeline = rvl_timeline_new();
  int commits = 0;
  // The swapped form passes the counter as the handler's first argument, so a lambda without
  // captures is enough; the plus sign turns it into the function pointer that G_CALLBACK needs.
  g_signal_connect_swapped(timeline, "commited", G_CALLBACK(+[](int *n) { ++*n; }), &commits);
  EXPECT_TRUE(rvl_timeline_commit(timeline));
  // The signal has been emitted by the time the commit returns, so no main loop has to run.
  EXPECT_EQ(commits, 1);

  EXPECT_EQ(rvl_extractable_get_asset(RVL_EXTRACTABLE(timeline)), nullptr);
  RVLAsset *project = RVL_ASSET(g_object_new(RVL_TYPE_PROJECT, "id", "file:///p.rvlp", "extractable-type",
                                             RVL_TYPE_TIMELINE, nullptr));
  rvl_extractable_set_asset(RVL_EXTRACTABLE(timeline), project);
  // The test gives up its only reference here. That the asset can still be read below shows that
  // the timeline holds one of its own.
  g_object_unref(project);
  RVLAsset *kept = rvl_extractable_get_asset(RVL_EXTRACTABLE(timeline));
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(rvl_asset_get_id(kept), "file:///p.rvlp");
  EXPECT_EQ(rvl_asset_get_extractable_type(kept), RVL_TYPE_TIMELINE);
}

}  // namespace
