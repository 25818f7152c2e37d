// Raw audio caps read into TlxAudioInfo and back, and channel masks.
#include <gtest/gtest.h>
#include <tlx/audio/audio.h>
#include <tlx/tlx.h>

#include <string>
#include <vector>

namespace {

std::string caps_text(const TlxCaps *caps) {
  // The returned string is built from the buffer before g_autofree releases it, so the caller
  // holds its own copy.
  g_autofree gchar *text = tlx_caps_to_string(caps);
  return text;
}

std::string nick(TlxAudioChannelPosition position) {
  // The class reference must outlive the lookup: value points into the class, and the nick is
  // copied into the returned string before g_autoptr drops the reference.
  g_autoptr(GEnumClass) klass = static_cast<GEnumClass *>(g_type_class_ref(TLX_TYPE_AUDIO_CHANNEL_POSITION));
  GEnumValue *value = g_enum_get_value(klass, position);
  // A position without an enum entry becomes "?", so a comparison of nicks fails with a readable
  // list instead of dereferencing null.
  return value ? value->value_nick : "?";
}

TEST(AudioInfo, ReadsFixedCaps) {
  g_autoptr(TlxCaps) c = tlx_caps_from_string(
      "audio/x-raw, format=(string)S24LE, layout=(string)interleaved, rate=(int)44100, channels=(int)6, "
      "channel-mask=(bitmask)0x3f");
  ASSERT_NE(c, nullptr);
  TlxAudioInfo info;
  ASSERT_TRUE(tlx_audio_info_from_caps(&info, c));
  EXPECT_EQ(TLX_AUDIO_INFO_FORMAT(&info), TLX_AUDIO_FORMAT_S24LE);
  EXPECT_EQ(info.rate, 44100);
  EXPECT_EQ(info.channels, 6);
  // A frame is 3 bytes per S24LE sample times 6 channels, 18 bytes.
  EXPECT_EQ(info.bpf, 18);
  EXPECT_EQ(info.flags, TLX_AUDIO_FLAG_NONE);
  std::vector<std::string> nicks;
  // Positions follow the mask's bits from the lowest up: 0x3f sets bits 0 to 5, which gives six
  // names for six channels.
  for (int i = 0; i < info.channels; ++i) nicks.push_back(nick(info.position[i]));
  EXPECT_EQ(nicks,
            (std::vector<std::string>{"front-left", "front-right", "front-center", "lfe1", "rear-left", "rear-right"}));
}

TEST(AudioInfo, DefaultsWithoutAMask) {
  struct Case {
    const char *caps;
    TlxAudioChannelPosition first;
    TlxAudioFlags flags;
  };
  // Without a mask, one and two channels still get positions, while three are left unpositioned.
  // An explicit mask of zero gives four channels the same result as no mask does for three.
  const Case cases[] = {
      {"audio/x-raw, format=U8, rate=8000, channels=1", TLX_AUDIO_CHANNEL_POSITION_MONO, TLX_AUDIO_FLAG_NONE},
      {"audio/x-raw, format=U8, rate=8000, channels=2", TLX_AUDIO_CHANNEL_POSITION_FRONT_LEFT, TLX_AUDIO_FLAG_NONE},
      {"audio/x-raw, format=U8, rate=8000, channels=3", TLX_AUDIO_CHANNEL_POSITION_NONE, TLX_AUDIO_FLAG_UNPOSITIONED},
      {"audio/x-raw, format=U8, rate=8000, channels=4, channel-mask=(bitmask)0x0", TLX_AUDIO_CHANNEL_POSITION_NONE,
       TLX_AUDIO_FLAG_UNPOSITIONED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.caps);
    g_autoptr(TlxCaps) caps = tlx_caps_from_string(c.caps);
    TlxAudioInfo info;
    ASSERT_TRUE(tlx_audio_info_from_caps(&info, caps));
    EXPECT_EQ(info.position[0], c.first);
    EXPECT_EQ(info.flags, c.flags);
  }
}

TEST(AudioInfo, RefusesCapsThatDoNotDescribeOneLayout) {
  // A mask must be a bitmask with one bit per channel: 0x7 has three bits for two channels, and
  // (int)3 has the right bits in the wrong type. The channel counts 0 and 65 lie just outside the
  // accepted range of 1 to 64.
  const char *refused[] = {
      "audio/x-raw, format=S16LE, rate=(int)[ 1, 100 ], channels=2",  // not fixed
      "audio/x-raw, format=S16LE, rate=8000, channels=2; audio/x-raw, format=U8, rate=8000, channels=2",
      "video/x-raw, format=S16LE, rate=8000, channels=2",
      "audio/x-raw, format=S8, rate=8000, channels=2",
      "audio/x-raw, rate=8000, channels=2",
      "audio/x-raw, format=S16LE, layout=non-interleaved, rate=8000, channels=2",
      "audio/x-raw, format=S16LE, rate=0, channels=2",
      "audio/x-raw, format=S16LE, rate=-8000, channels=2",
      "audio/x-raw, format=S16LE, rate=8000",
      "audio/x-raw, format=S16LE, rate=8000, channels=0",
      "audio/x-raw, format=S16LE, rate=8000, channels=65",
      "audio/x-raw, format=S16LE, rate=8000, channels=2, channel-mask=(bitmask)0x7",
      "audio/x-raw, format=S16LE, rate=8000, channels=2, channel-mask=(int)3",
      "audio/x-raw, format=S16LE, rate=8000, channels=1, channel-mask=(bitmask)0x8000000000000000",
      "ANY",
      "EMPTY",
  };
  for (const char *text : refused) {
    SCOPED_TRACE(text);
    g_autoptr(TlxCaps) caps = tlx_caps_from_string(text);
    // The text itself has to parse, so that the refusal below comes from reading the caps and not
    // from a null pointer.
    ASSERT_NE(caps, nullptr);
    TlxAudioInfo info;
    // The marker rate goes in after the init, which would otherwise overwrite it. No caps in the
    // list use 1234, so a partly written info shows up.
    tlx_audio_info_init(&info);
    info.rate = 1234;
    EXPECT_FALSE(tlx_audio_info_from_caps(&info, caps));
    EXPECT_EQ(info.rate, 1234) << "info changed by a refusal";
  }
}

TEST(AudioInfo, CapsRoundTrip) {
  // The texts carry the fields the way the conversion back writes them: no mask for mono, a mask
  // for stereo and up, and an explicit zero mask for unpositioned channels. 0x63f has bits 0 to 5,
  // 9 and 10 set, eight bits for eight channels.
  const char *texts[] = {
      "audio/x-raw, format=(string)F32LE, layout=(string)interleaved, rate=(int)48000, channels=(int)1",
      "audio/x-raw, format=(string)S16BE, layout=(string)interleaved, rate=(int)22050, channels=(int)2, "
      "channel-mask=(bitmask)0x0000000000000003",
      "audio/x-raw, format=(string)F64LE, layout=(string)interleaved, rate=(int)96000, channels=(int)8, "
      "channel-mask=(bitmask)0x000000000000063f",
      "audio/x-raw, format=(string)U8, layout=(string)interleaved, rate=(int)8000, channels=(int)3, "
      "channel-mask=(bitmask)0x0000000000000000",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    g_autoptr(TlxCaps) caps = tlx_caps_from_string(text);
    TlxAudioInfo info;
    ASSERT_TRUE(tlx_audio_info_from_caps(&info, caps));
    g_autoptr(TlxCaps) back = tlx_audio_info_to_caps(&info);
    EXPECT_TRUE(tlx_caps_is_equal(back, caps)) << caps_text(back);
  }
}

TEST(AudioInfo, SetFormatChecksItsArguments) {
  TlxAudioInfo info;
  // Each of these three calls has one bad argument: the format, then the rate, then a channel
  // count one above the limit.
  EXPECT_FALSE(tlx_audio_info_set_format(&info, TLX_AUDIO_FORMAT_UNKNOWN, 8000, 1, nullptr));
  EXPECT_FALSE(tlx_audio_info_set_format(&info, TLX_AUDIO_FORMAT_S16LE, 0, 1, nullptr));
  EXPECT_FALSE(tlx_audio_info_set_format(&info, TLX_AUDIO_FORMAT_S16LE, 8000, 65, nullptr));
  // Both positions are valid and distinct; only their order is wrong. Positions have to come in
  // the order of their mask bits, with left before right.
  const TlxAudioChannelPosition backwards[] = {TLX_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
                                               TLX_AUDIO_CHANNEL_POSITION_FRONT_LEFT};
  EXPECT_FALSE(tlx_audio_info_set_format(&info, TLX_AUDIO_FORMAT_S16LE, 8000, 2, backwards));
  // 64 channels is the largest count accepted, and 4 bytes times 64 gives the 256 below. Null
  // positions at this count leave the info unpositioned.
  ASSERT_TRUE(tlx_audio_info_set_format(&info, TLX_AUDIO_FORMAT_S32LE, 8000, 64, nullptr));
  EXPECT_EQ(info.bpf, 256);
  EXPECT_EQ(info.flags, TLX_AUDIO_FLAG_UNPOSITIONED);
}

TEST(ChannelPositions, FromAndToMask) {
  TlxAudioChannelPosition positions[64];
  // Counts of 0 and 65 are out of range, and 0x3 has only two bits for three channels.
  EXPECT_FALSE(tlx_audio_channel_positions_from_mask(0, 0, positions));
  EXPECT_FALSE(tlx_audio_channel_positions_from_mask(65, 0, positions));
  EXPECT_FALSE(tlx_audio_channel_positions_from_mask(3, 0x3, positions));
  // 0x600 is bits 9 and 10, and the lower bit fills the first entry. The same array then goes back
  // through the reverse conversion, which has to return the same mask.
  ASSERT_TRUE(tlx_audio_channel_positions_from_mask(2, 0x600, positions));
  EXPECT_EQ(positions[0], TLX_AUDIO_CHANNEL_POSITION_SIDE_LEFT);
  EXPECT_EQ(positions[1], TLX_AUDIO_CHANNEL_POSITION_SIDE_RIGHT);
  guint64 mask = 0;
  ASSERT_TRUE(tlx_audio_channel_positions_to_mask(positions, 2, &mask));
  EXPECT_EQ(mask, 0x600u);

  // Two channels at one position would share a single bit, so the mask could not stand for both.
  const TlxAudioChannelPosition repeated[] = {TLX_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
                                              TLX_AUDIO_CHANNEL_POSITION_FRONT_LEFT};
  EXPECT_FALSE(tlx_audio_channel_positions_to_mask(repeated, 2, &mask));
  // An array may not mix channels that have a position with channels that have none.
  const TlxAudioChannelPosition mixed[] = {TLX_AUDIO_CHANNEL_POSITION_NONE, TLX_AUDIO_CHANNEL_POSITION_FRONT_LEFT};
  EXPECT_FALSE(tlx_audio_channel_positions_to_mask(mixed, 2, &mask));
  // Mono converts successfully but sets no bit, so a zero mask here is a result and not a failure.
  const TlxAudioChannelPosition mono[] = {TLX_AUDIO_CHANNEL_POSITION_MONO};
  ASSERT_TRUE(tlx_audio_channel_positions_to_mask(mono, 1, &mask));
  EXPECT_EQ(mask, 0u);
}

TEST(ChannelPositions, EveryPositionHasANickAndTheFallbacksAreWhole) {
  g_autoptr(GEnumClass) klass = static_cast<GEnumClass *>(g_type_class_ref(TLX_TYPE_AUDIO_CHANNEL_POSITION));
  // The loop starts at NONE and stops before LAST, so a position added between them without an
  // enum entry fails here with its number.
  for (int p = TLX_AUDIO_CHANNEL_POSITION_NONE; p < TLX_AUDIO_CHANNEL_POSITION_LAST; ++p) {
    EXPECT_NE(g_enum_get_value(klass, p), nullptr) << p;
  }
  EXPECT_EQ(g_enum_get_value_by_nick(klass, "lfe1")->value, TLX_AUDIO_CHANNEL_POSITION_LFE1);
  // A fallback mask needs exactly one bit per channel, since the conversion from a mask refuses a
  // count that differs.
  for (int channels : {2, 3, 4, 5, 6, 8}) {
    EXPECT_EQ(__builtin_popcountll(tlx_audio_channel_get_fallback_mask(channels)), channels);
  }
  // Seven channels have no fallback, which is reported as a zero mask.
  EXPECT_EQ(tlx_audio_channel_get_fallback_mask(7), 0u);
}

}  // namespace
