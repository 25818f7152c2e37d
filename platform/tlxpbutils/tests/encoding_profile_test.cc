// Encoding profiles: texts parsed, written back and compared, texts
// refused, the container's list and the restriction notification.
#include <gtest/gtest.h>
#include <tlx/pbutils/encoding_profile.h>
#include <tlx/tlx.h>

#include <string>
#include <vector>

namespace {

class EncodingProfileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tlx_init(nullptr, nullptr); }
};

std::string text_of(TlxEncodingProfile *profile) {
  g_autofree gchar *text = tlx_encoding_profile_to_string(profile);
  return text;
}

std::string caps_text(TlxCaps *caps) {
  if (!caps) return "(none)";
  g_autofree gchar *text = tlx_caps_to_string(caps);
  tlx_caps_unref(caps);
  return text;
}

// One stream profile as "kind restriction->format+preset|presence".
std::string describe(TlxEncodingProfile *p) {
  const char *kind = TLX_IS_ENCODING_AUDIO_PROFILE(p) ? "audio" : TLX_IS_ENCODING_VIDEO_PROFILE(p) ? "video" : "?";
  const gchar *preset = tlx_encoding_profile_get_preset(p);
  return std::string(kind) + " " + caps_text(tlx_encoding_profile_get_restriction(p)) + "->" +
         caps_text(tlx_encoding_profile_get_format(p)) + "+" + (preset ? preset : "(none)") + "|" +
         std::to_string(tlx_encoding_profile_get_presence(p));
}

struct ParseCase {
  const char *text;
  const char *container;  // NULL: the profile is a stream
  std::vector<std::string> streams;
};

TEST_F(EncodingProfileTest, TextsParseIntoTheirPartsAndWriteBackToEqualProfiles) {
  const ParseCase cases[] = {
      {"video/x-matroska:video/x-raw,format=I420:audio/x-raw",
       "video/x-matroska",
       {"video (none)->video/x-raw, format=(string)I420+(none)|0", "audio (none)->audio/x-raw+(none)|0"}},
      {"audio/x-wav:audio/x-alaw", "audio/x-wav", {"audio (none)->audio/x-alaw+(none)|0"}},
      {"audio/x-wav:audio/x-raw,channels=1,rate=8000->audio/x-raw",
       "audio/x-wav",
       {"audio audio/x-raw, channels=(int)1, rate=(int)8000->audio/x-raw+(none)|0"}},
      {"application/ogg+fast:video/x-theora+good|1:audio/x-vorbis|2",
       "application/ogg",
       {"video (none)->video/x-theora+good|1", "audio (none)->audio/x-vorbis+(none)|2"}},
      {"video/x-matroska:", "video/x-matroska", {}},
      {"audio/x-raw", nullptr, {"audio (none)->audio/x-raw+(none)|0"}},
      {"image/png", nullptr, {"video (none)->image/png+(none)|0"}},
      {" video/x-matroska : video/x-raw(memory:system) ",
       "video/x-matroska",
       {"video (none)->video/x-raw(memory:system)+(none)|0"}},
      {"wav", "audio/x-wav", {"audio (none)->audio/x-raw+(none)|0"}},
      {"WAVE", "audio/x-wav", {"audio (none)->audio/x-raw+(none)|0"}},
      {"y4m", "application/x-yuv4mpeg, y4mversion=(int)2", {"video (none)->video/x-raw+(none)|0"}},
      {"mkv", "video/x-matroska", {"video (none)->video/x-raw+(none)|0", "audio (none)->audio/x-raw+(none)|0"}},
      {"ogg", "application/ogg", {"video (none)->video/x-theora+(none)|0", "audio (none)->audio/x-vorbis+(none)|0"}},
  };
  for (const ParseCase &c : cases) {
    g_autoptr(TlxEncodingProfile) profile = tlx_encoding_profile_from_string(c.text);
    ASSERT_NE(profile, nullptr) << c.text;
    std::vector<std::string> streams;
    if (c.container) {
      ASSERT_TRUE(TLX_IS_ENCODING_CONTAINER_PROFILE(profile)) << c.text;
      EXPECT_EQ(caps_text(tlx_encoding_profile_get_format(profile)), c.container) << c.text;
      for (const GList *l = tlx_encoding_container_profile_get_profiles(TLX_ENCODING_CONTAINER_PROFILE(profile)); l;
           l = l->next) {
        streams.push_back(describe(TLX_ENCODING_PROFILE(l->data)));
      }
    } else {
      streams.push_back(describe(profile));
    }
    EXPECT_EQ(streams, c.streams) << c.text;

    const std::string written = text_of(profile);
    g_autoptr(TlxEncodingProfile) again = tlx_encoding_profile_from_string(written.c_str());
    ASSERT_NE(again, nullptr) << written;
    EXPECT_TRUE(tlx_encoding_profile_is_equal(profile, again)) << c.text << " -> " << written;
    EXPECT_EQ(text_of(again), written);
  }
}

TEST_F(EncodingProfileTest, WrittenTextsHaveTheGrammarsShape) {
  g_autoptr(TlxEncodingProfile) profile =
      tlx_encoding_profile_from_string("video/x-matroska+p:audio/x-raw,rate=8000->audio/x-raw+q|3");
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(text_of(profile), "video/x-matroska+p:audio/x-raw, rate=(int)8000->audio/x-raw+q|3");
  // A container without streams still reads back as a container.
  g_autoptr(TlxCaps) ogg = tlx_caps_from_string("application/ogg");
  g_autoptr(TlxEncodingProfile) bare =
      TLX_ENCODING_PROFILE(tlx_encoding_container_profile_new(nullptr, nullptr, ogg, "fast"));
  EXPECT_EQ(text_of(bare), "application/ogg+fast:");
}

struct RefusedCase {
  const char *text;
  const char *message;
};

TEST_F(EncodingProfileTest, BadTextsAreRefusedWithTheReason) {
  const RefusedCase cases[] = {
      {"", "empty encoding profile"},
      {"   ", "empty encoding profile"},
      {"avi", "unknown encoding target \"avi\" (known: wav, y4m, mkv, ogg)"},
      {"video/x-matroska:audio/x-raw:", "empty stream format"},
      {"video/x-matroska: :", "empty stream format"},
      {":audio/x-raw", "empty container format"},
      {"video/x-matroska::audio/x-raw", "empty stream format"},
      {"audio/x-wav:audio/x-raw|", "bad presence \"\": a stream count is expected"},
      {"audio/x-wav:audio/x-raw|-1", "bad presence \"-1\": a stream count is expected"},
      {"audio/x-wav:audio/x-raw|2x", "bad presence \"2x\": a stream count is expected"},
      {"audio/x-wav:audio/x-raw|99999999999", "bad presence \"99999999999\": a stream count is expected"},
      {"audio/x-wav:audio/x-raw+", "empty preset after \"+\""},
      {"audio/x-wav:->audio/x-raw", "empty restriction"},
      {"audio/x-wav:audio/x-raw,rate=->audio/x-raw", "could not parse restriction \"audio/x-raw,rate=\""},
      {"audio/x-wav:ANY", "could not parse stream format \"ANY\""},
      {"audio/x-wav:audio/x-raw;audio/x-alaw", "could not parse stream format \"audio/x-raw;audio/x-alaw\""},
      {"audio/x-raw->audio/x-wav:audio/x-raw", "a container takes no restriction"},
      {"audio/x-wav|1:audio/x-raw", "a container takes no presence"},
      {"video/x-matroska:text/x-raw", "\"text/x-raw\" is neither an audio nor a video format"},
  };
  for (const RefusedCase &c : cases) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(TlxEncodingProfile) profile = tlx_encoding_profile_parse(c.text, &error);
    EXPECT_EQ(profile, nullptr) << c.text;
    ASSERT_NE(error, nullptr) << c.text;
    EXPECT_STREQ(error->message, c.message) << c.text;
    EXPECT_EQ(tlx_encoding_profile_from_string(c.text), nullptr) << c.text;
  }
}

struct EqualCase {
  const char *a;
  const char *b;
  bool equal;
};

TEST_F(EncodingProfileTest, ProfilesCompareByEveryField) {
  const EqualCase cases[] = {
      {"mkv", "video/x-matroska:video/x-raw:audio/x-raw", true},
      {"audio/x-wav:audio/x-raw", "audio/x-wav : audio/x-raw", true},
      {"mkv", "video/x-matroska:audio/x-raw:video/x-raw", false},  // order
      {"mkv", "video/x-matroska:video/x-raw", false},              // a stream less
      {"audio/x-wav:audio/x-raw", "audio/x-wav:audio/x-raw|1", false},
      {"audio/x-wav:audio/x-raw", "audio/x-wav:audio/x-raw+fast", false},
      {"audio/x-wav:audio/x-raw", "audio/x-wav:audio/x-raw,rate=8000->audio/x-raw", false},
      {"audio/x-wav:audio/x-raw", "audio/x-wav:audio/x-alaw", false},
      {"audio/x-wav:audio/x-raw", "video/x-matroska:audio/x-raw", false},
      {"audio/x-raw", "audio/x-wav:audio/x-raw", false},  // kind
      {"video/x-raw", "video/x-raw", true},
  };
  for (const EqualCase &c : cases) {
    g_autoptr(TlxEncodingProfile) a = tlx_encoding_profile_from_string(c.a);
    g_autoptr(TlxEncodingProfile) b = tlx_encoding_profile_from_string(c.b);
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    EXPECT_EQ(bool(tlx_encoding_profile_is_equal(a, b)), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(bool(tlx_encoding_profile_is_equal(b, a)), c.equal) << c.b << " / " << c.a;
  }
}

TEST_F(EncodingProfileTest, TypeNamesAreTheOnesScenariosLookUp) {
  g_autoptr(TlxEncodingProfile) registers_the_types = tlx_encoding_profile_from_string("mkv");
  EXPECT_EQ(g_type_from_name("TlxEncodingContainerProfile"), TLX_TYPE_ENCODING_CONTAINER_PROFILE);
  EXPECT_EQ(g_type_from_name("TlxEncodingVideoProfile"), TLX_TYPE_ENCODING_VIDEO_PROFILE);
  EXPECT_EQ(g_type_from_name("TlxEncodingAudioProfile"), TLX_TYPE_ENCODING_AUDIO_PROFILE);
  EXPECT_TRUE(G_TYPE_IS_ABSTRACT(TLX_TYPE_ENCODING_PROFILE));
}

TEST_F(EncodingProfileTest, ContainerTakesStreamsInOrderButNoContainer) {
  g_autoptr(TlxCaps) mkv = tlx_caps_from_string("video/x-matroska");
  g_autoptr(TlxCaps) raw = tlx_caps_from_string("audio/x-raw");
  g_autoptr(TlxEncodingContainerProfile) container = tlx_encoding_container_profile_new("n", "d", mkv, nullptr);
  EXPECT_STREQ(tlx_encoding_profile_get_name(TLX_ENCODING_PROFILE(container)), "n");
  EXPECT_STREQ(tlx_encoding_profile_get_description(TLX_ENCODING_PROFILE(container)), "d");
  auto *first = TLX_ENCODING_PROFILE(tlx_encoding_audio_profile_new(raw, nullptr, nullptr, 1));
  auto *second = TLX_ENCODING_PROFILE(tlx_encoding_audio_profile_new(raw, nullptr, nullptr, 1));
  EXPECT_TRUE(tlx_encoding_container_profile_add_profile(container, first));
  EXPECT_TRUE(tlx_encoding_container_profile_add_profile(container, second));
  EXPECT_FALSE(tlx_encoding_container_profile_add_profile(
      container, TLX_ENCODING_PROFILE(tlx_encoding_container_profile_new(nullptr, nullptr, mkv, nullptr))));
  const GList *streams = tlx_encoding_container_profile_get_profiles(container);
  ASSERT_EQ(g_list_length(const_cast<GList *>(streams)), 2u);
  EXPECT_EQ(streams->data, first);
  EXPECT_EQ(streams->next->data, second);
}

TEST_F(EncodingProfileTest, SettingTheRestrictionNotifiesAndTakesTheCaps) {
  g_autoptr(TlxEncodingProfile) profile = tlx_encoding_profile_from_string("audio/x-raw");
  ASSERT_NE(profile, nullptr);
  int notified = 0;
  g_signal_connect_swapped(profile, "notify::restriction-caps", G_CALLBACK(+[](int *n) { ++*n; }), &notified);
  EXPECT_EQ(tlx_encoding_profile_get_restriction(profile), nullptr);

  tlx_encoding_profile_set_restriction(profile, tlx_caps_from_string("audio/x-raw, channels=(int)1"));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(caps_text(tlx_encoding_profile_get_restriction(profile)), "audio/x-raw, channels=(int)1");

  g_autoptr(TlxCaps) through_property = nullptr;
  g_object_get(profile, "restriction-caps", &through_property, nullptr);
  EXPECT_EQ(caps_text(tlx_caps_ref(through_property)), "audio/x-raw, channels=(int)1");

  tlx_encoding_profile_set_restriction(profile, nullptr);
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(tlx_encoding_profile_get_restriction(profile), nullptr);
}

}  // namespace
