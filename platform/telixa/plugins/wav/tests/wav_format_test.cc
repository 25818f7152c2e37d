// The WAV header against worked bytes, its sizes at every boundary, and
// the fmt chunk read back.
#include "wav_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace tlx::wav;

// The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 does not
// fit a signed int. The caller makes sure that four bytes exist at the offset.
std::uint32_t le32(const Bytes &b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint64_t le64(const Bytes &b, std::size_t at) {
  return le32(b, at) | (static_cast<std::uint64_t>(le32(b, at + 4)) << 32);
}
std::string id_at(const Bytes &b, std::size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

TEST(WavHeader, WorkedBytesOfSixteenBitStereo) {
  Format f{kFormatPcm, 2, 22050, 16, kFrontLeft | kFrontRight};
  // The RIFF size 0x1d8 is 472: the 80 header bytes less the first 8, plus 400 bytes of samples.
  // The JUNK chunk declares 0x1c, or 28, bytes, which the resize below fills with zeros.
  Bytes expected = {0x52, 0x49, 0x46, 0x46, 0xd8, 0x01, 0x00, 0x00, 0x57, 0x41,
                    0x56, 0x45, 0x4a, 0x55, 0x4e, 0x4b, 0x1c, 0x00, 0x00, 0x00};
  expected.resize(expected.size() + 28, 0);
  // The fmt fields follow from the format: a rate of 0x5622 = 22050, frames of 2 * 16 / 8 = 4
  // bytes and so 0x15888 = 88200 bytes a second. The last size, 0x190, is the 400 bytes of data.
  const Bytes rest = {0x66, 0x6d, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x22, 0x56, 0x00, 0x00,
                      0x88, 0x58, 0x01, 0x00, 0x04, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x90, 0x01, 0x00, 0x00};
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(write_header(f, {}, 400), expected);
}

TEST(WavHeader, ChoosesTheFmtLayout) {
  struct Case {
    const char *name;
    Format format;
    std::uint32_t fmt_size;
    std::uint16_t tag;
    bool fact;
  };
  // Three layouts are expected: 16 bytes for PCM in plain mono or stereo, 18 for float and G.711
  // in those layouts, and 40 for other speaker positions or none. Both longer forms bring a fact
  // chunk.
  const Case cases[] = {
      {"PCM mono", {kFormatPcm, 1, 8000, 8, kFrontCenter}, 16, kFormatPcm, false},
      {"24-bit stereo stays plain", {kFormatPcm, 2, 48000, 24, kFrontLeft | kFrontRight}, 16, kFormatPcm, false},
      {"float stereo", {kFormatFloat, 2, 48000, 32, kFrontLeft | kFrontRight}, 18, kFormatFloat, true},
      {"5.1 PCM", {kFormatPcm, 6, 48000, 16, 0x3f}, 40, kFormatExtensible, true},
      {"stereo side pair", {kFormatPcm, 2, 48000, 16, kSideLeft | kSideRight}, 40, kFormatExtensible, true},
      {"unpositioned", {kFormatFloat, 4, 8000, 64, 0}, 40, kFormatExtensible, true},
      {"A-law stereo", {kFormatAlaw, 2, 8000, 8, kFrontLeft | kFrontRight}, 18, kFormatAlaw, true},
      {"mu-law mono", {kFormatMulaw, 1, 8000, 8, kFrontCenter}, 18, kFormatMulaw, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes h = write_header(c.format, {}, 1200);
    ASSERT_EQ(id_at(h, kFmtOffset), "fmt ");
    EXPECT_EQ(le32(h, kFmtOffset + 4), c.fmt_size);
    EXPECT_EQ(h[kFmtOffset + 8] | (h[kFmtOffset + 9] << 8), c.tag);
    const std::size_t after_fmt = kFmtOffset + kChunkHeaderSize + c.fmt_size;
    EXPECT_EQ(id_at(h, after_fmt), c.fact ? "fact" : "data");
    if (c.fact) {
      // The fact chunk counts whole frames, rounded down: 5.1 PCM has 1200 / 12 = 100, while four
      // channels of 64 bits give 1200 / 32 = 37.
      EXPECT_EQ(le32(h, after_fmt + 8), 1200u / (c.format.channels * c.format.bits / 8));
    }
    if (c.tag == kFormatExtensible) {
      // The mask lies 20 bytes into the payload, after the 8-byte chunk header. The unpositioned
      // case expects 0 here.
      EXPECT_EQ(le32(h, kFmtOffset + 28), c.format.channel_mask);
    }
    // The fmt payload reads back as the format written (G.711 data is read
    // by the reader's own path, for the decoder).
    if (c.format.tag == kFormatPcm || c.format.tag == kFormatFloat) {
      Format back;
      std::string error;
      ASSERT_TRUE(parse_fmt(std::span(h).subspan(kFmtOffset + kChunkHeaderSize, c.fmt_size), &back, &error))
          << error;
      EXPECT_EQ(back, c.format);
    }
    // The data chunk's header ends the bytes written, so samples can follow directly.
    EXPECT_EQ(id_at(h, h.size() - 8), "data");
    EXPECT_EQ(le32(h, h.size() - 4), 1200u);
    EXPECT_EQ(le32(h, kRiffSizeOffset), h.size() - 8 + 1200);
  }
}

TEST(WavHeader, InfoTagsArePaddedToEvenSizes) {
  Format f{kFormatPcm, 1, 8000, 8, kFrontCenter};
  const std::vector<InfoTag> tags = {{"INAM", "Tone"}, {"IART", "Us"}};
  Bytes h = write_header(f, tags, 3);
  // Plain PCM has a 16-byte fmt payload and no fact chunk, so LIST comes right after it.
  const std::size_t list = kFmtOffset + 8 + 16;
  ASSERT_EQ(id_at(h, list), "LIST");
  const Bytes info(h.begin() + list + 8, h.begin() + list + 8 + le32(h, list + 4));
  // Each size counts the text's closing NUL but not the pad: "Tone" gives 5 and fills 6 bytes,
  // "Us" gives 3 and fills 4. The explicit length, 4 + 14 + 12 = 30, keeps the string from ending
  // at its first NUL.
  const std::string expected = std::string("INFOINAM\x05\0\0\0Tone\0\0IART\x03\0\0\0Us\0\0", 30);
  EXPECT_EQ(std::string(info.begin(), info.end()), expected);
  // Three bytes of samples take a pad byte, counted in the RIFF size only.
  EXPECT_EQ(le32(h, h.size() - 4), 3u);
  EXPECT_EQ(le32(h, kRiffSizeOffset), h.size() - 8 + 4);
}

TEST(WavHeader, BecomesRf64PastFourGibibytesAndKeepsItsLength) {
  Format f{kFormatPcm, 2, 48000, 16, kFrontLeft | kFrontRight};
  const Bytes small = write_header(f, {}, 0);
  // With an 80-byte header the limit is 4294967223. One byte less gives a RIFF size of 0xFFFFFFFE,
  // which still fits; at the limit the odd length also takes a pad byte, and the sum is 2^32.
  const std::uint64_t limit = 0xFFFFFFFFull - (small.size() - 8);
  struct Case {
    std::uint64_t data_size;
    bool rf64;
  };
  for (const Case &c : {Case{limit - 1, false}, Case{limit, true}, Case{5ull << 30, true}}) {
    SCOPED_TRACE(c.data_size);
    Bytes h = write_header(f, {}, c.data_size);
    // The ds64 chunk takes the place of JUNK at the same size, so the samples start at the same
    // offset in both forms.
    ASSERT_EQ(h.size(), small.size());
    EXPECT_EQ(id_at(h, 0), c.rf64 ? "RF64" : "RIFF");
    EXPECT_EQ(id_at(h, kJunkOffset), c.rf64 ? "ds64" : "JUNK");
    if (c.rf64) {
      EXPECT_EQ(le32(h, kRiffSizeOffset), kSizeInRf64);
      EXPECT_EQ(le32(h, h.size() - 4), kSizeInRf64);
      // The 64-bit RIFF size includes the pad byte, but the data size after it does not. The third
      // value counts frames of 4 bytes, so 5 GiB gives 1342177280.
      EXPECT_EQ(le64(h, kJunkOffset + 8), h.size() - 8 + c.data_size + (c.data_size & 1));
      EXPECT_EQ(le64(h, kJunkOffset + 16), c.data_size);
      EXPECT_EQ(le64(h, kJunkOffset + 24), c.data_size / 4);
    } else {
      EXPECT_EQ(le32(h, kRiffSizeOffset), h.size() - 8 + c.data_size + (c.data_size & 1));
    }
  }
}

TEST(WavFmt, RefusesMalformedChunks) {
  struct Case {
    const char *name;
    Bytes payload;
    const char *error;
  };
  // The expected messages tell which check refused the chunk. The bad align case has 2 channels of
  // 16 bits, which need 4 bytes a frame, but says 2. The last case has the right align of 4 but
  // stops after 18 bytes, before any sub-format.
  const Case cases[] = {
      {"short", {0x01, 0x00, 0x01, 0x00}, "fmt chunk of 4 bytes is shorter than 16"},
      {"A-law",
       {0x06, 0x00, 0x01, 0x00, 0x40, 0x1f, 0, 0, 0x40, 0x1f, 0, 0, 0x01, 0x00, 0x08, 0x00},
       "format tag 6 is not PCM or float"},
      {"no channels",
       {0x01, 0x00, 0x00, 0x00, 0x40, 0x1f, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00},
       "fmt chunk with no channels or no rate"},
      {"bad align",
       {0x01, 0x00, 0x02, 0x00, 0x40, 0x1f, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x10, 0x00},
       "block align 2 does not match 2 channels of 16 bits"},
      {"extensible, short",
       {0xfe, 0xff, 0x02, 0x00, 0x40, 0x1f, 0, 0, 0, 0, 0, 0, 0x04, 0x00, 0x10, 0x00, 0, 0},
       "extensible fmt chunk without a known sub-format"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Format f;
    std::string error;
    EXPECT_FALSE(parse_fmt(c.payload, &f, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
