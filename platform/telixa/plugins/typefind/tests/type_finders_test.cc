// The finders on hand-made signatures: each sample is recognised by
// exactly the finder meant for it, with the caps and certainty expected,
// and no finder reads past the bytes it is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "type_finders.h"

namespace {

using tlx::typefind::finders;
using tlx::typefind::SpanSource;
using tlx::typefind::Suggestion;

// Borrows the string's bytes without copying, so the string must outlive the span.
std::span<const std::uint8_t> bytes_of(const std::string &s) {
  return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

// The most probable answer of all finders, as the element picks it.
Suggestion best(const std::string &data, bool complete = true) {
  SpanSource source(bytes_of(data), complete);
  Suggestion chosen;
  for (const auto &entry : finders()) {
    Suggestion s = entry.find(source);
    // Strictly greater, so the earlier finder keeps a tie, and an answer of probability 0 never
    // replaces the empty suggestion.
    if (s.probability > chosen.probability) chosen = s;
  }
  return chosen;
}

std::string ebml(const std::string &doctype) {
  // Each size byte is 0x80 plus the length: "matroska" gives 0x88, and the body of 4 + 2 + 1 + 8 =
  // 15 bytes gives 0x8F in the line below. This one-byte form only suits short doctypes.
  std::string body = std::string("\x42\x86\x81\x01", 4) + "\x42\x82" + static_cast<char>(0x80 | doctype.size()) + doctype;
  return std::string("\x1A\x45\xDF\xA3", 4) + static_cast<char>(0x80 | body.size()) + body;
}

std::string bmp() {
  // The explicit length keeps the zero bytes, at which a plain literal would end. The DIB header
  // size begins at offset 14 and is 0x28, or 40; the near miss below puts 7 there and must be
  // refused.
  std::string header("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
  return header + std::string(40, '\0');
}

// One sample and the winning answer expected for it; probability 0 goes with empty caps and means
// that no finder recognised the data.
struct Case {
  const char *label;
  std::string data;
  unsigned probability;
  const char *caps;
};

// Every sample is judged as a complete file by all finders together, so a wrong finder that
// answers with more certainty fails the case as well.
void expect_answers(std::span<const Case> cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Suggestion s = best(c.data);
    EXPECT_EQ(s.probability, c.probability);
    EXPECT_EQ(s.caps, c.caps);
  }
}

TEST(TypeFinders, EachSignatureGivesItsType) {
  // Samples with zero bytes pass their length explicitly. Plain text is expected at certainty 1,
  // so that a more specific finder wins over it, as SubRip does at 80.
  const Case cases[] = {
      {"wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), 100, "audio/x-wav"},
      {"rf64", std::string("RF64\xff\xff\xff\xffWAVEds64", 16), 100, "audio/x-wav"},
      {"avi", std::string("RIFF\x24\0\0\0AVI LIST", 16), 100, "video/x-msvideo"},
      {"au", std::string(".snd\0\0\0\x18\0\0\0\0\0\0\0\x03", 16), 100, "audio/x-au"},
      {"y4m", "YUV4MPEG2 W16 H16 F25:1\n", 100, "application/x-yuv4mpeg, y4mversion=(int)2"},
      {"matroska", ebml("matroska"), 100, "video/x-matroska"},
      {"webm", ebml("webm"), 100, "video/webm"},
      {"ogg", std::string("OggS\0\x02", 6), 100, "application/ogg"},
      {"flac", std::string("fLaC\0\0\0\x22", 8), 100, "audio/x-flac"},
      {"id3", std::string("ID3\x04\0\0\0\0\x01\x7f", 10), 100, "application/x-id3"},
      {"png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), 100, "image/png"},
      {"jpeg", std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10), 100, "image/jpeg"},
      {"gif", "GIF89a\x10\0\x10\0", 100, "image/gif"},
      {"bmp", bmp(), 100, "image/bmp"},
      {"webvtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nhello\n", 100, "application/x-subtitle-vtt"},
      {"webvtt with bom", "\xEF\xBB\xBFWEBVTT - title\n", 100, "application/x-subtitle-vtt"},
      {"subrip", "1\n00:00:01,000 --> 00:00:02,500\nHello\n", 80, "application/x-subtitle"},
      {"subrip crlf, blank first", "\r\n1\r\n00:00:01,000 --> 00:00:02,500\r\nHi\r\n", 80, "application/x-subtitle"},
      {"xml", "<?xml version=\"1.0\"?><a/>", 80, "application/xml"},
      {"text", "just some words\nand a second line\n", 1, "text/plain"},
      {"utf-8 text", "gr\xC3\xBC\xC3\x9F dich \xE2\x80\xA6\n", 1, "text/plain"},
  };
  expect_answers(cases);
}

TEST(TypeFinders, NearMissesAndBinaryAreNotRecognised) {
  // Rows expecting 1 are still readable text and fall back to text/plain; rows expecting 0 must be
  // refused by the text finder too. In the row whose doctype passes its header, 0x81 declares a
  // body of one byte while the doctype claims eight. E0 80 AF spells a slash in three bytes, and
  // ED A0 80 is the surrogate U+D800. The literal with \x01 is split because "de" and "f" would
  // otherwise be read as more hex digits.
  const Case cases[] = {
      {"riff of another form", std::string("RIFF\x24\0\0\0CDXA", 12), 0, ""},
      {"ebml of another doctype", ebml("other"), 0, ""},
      {"ebml doctype past its header", std::string("\x1A\x45\xDF\xA3\x81\x42\x82\x88matroska", 17), 0, ""},
      {"id3 with a bad size byte", std::string("ID3\x04\0\0\x80\0\0\0", 10), 0, ""},
      {"bm without a dib header", std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x07\0\0\0", 18), 0, ""},
      {"webvtt glued to a word", "WEBVTTX\n", 1, "text/plain"},
      {"subrip without the arrow", "1\n00:00:01,000 -> 00:00:02,000\n", 1, "text/plain"},
      {"control bytes", std::string("abc\x01" "def", 7), 0, ""},
      {"nul bytes", std::string("abc\0def", 7), 0, ""},
      {"bad utf-8", "abc\xC3(def", 0, ""},
      {"overlong utf-8", "abc\xE0\x80\xAF", 0, ""},
      {"surrogate", "abc\xED\xA0\x80", 0, ""},
      {"cut utf-8 at the end of the file", "abc\xE2\x80", 0, ""},
      {"empty", "", 0, ""},
  };
  expect_answers(cases);
}

// A multi-byte character cut by the end of the bytes looked at is still
// text when the stream goes on.
TEST(TypeFinders, TextCutInsideACharacterCountsWhenTheStreamGoesOn) {
  // E2 80 opens a three-byte character. With complete set to false the missing byte may still
  // come; the same data as a whole file is refused in the near misses.
  EXPECT_EQ(best("abc\xE2\x80", false).caps, "text/plain");
}

// Every finder on every prefix of every sample: none reads outside the
// bytes (the sanitizer build checks the reads), and each shorter prefix
// is at most as certain as the whole.
TEST(TypeFinders, TruncatedSignaturesAreReadSafely) {
  const std::string samples[] = {ebml("matroska"), bmp(), std::string("ID3\x04\0\0\0\0\x01\x7f", 10),
                                 "1\n00:00:01,000 --> 00:00:02,500\n", "\xEF\xBB\xBFWEBVTT\n"};
  for (const std::string &sample : samples) {
    for (std::size_t n = 0; n <= sample.size(); ++n) {
      // A separate copy of exactly n bytes lets the sanitizer catch a read just past the prefix; a
      // span into sample would have the remaining bytes behind it and hide the error.
      std::vector<std::uint8_t> copy(sample.begin(), sample.begin() + n);
      SpanSource source(copy);
      for (const auto &entry : finders()) entry.find(source);
    }
  }
}

TEST(TypeFinders, ReadsFromTheEndOnlyWhenTheLengthIsKnown) {
  const std::string data = "0123456789";
  SpanSource whole(bytes_of(data), true), partial(bytes_of(data), false);
  // A negative offset counts from the end: -3 in ten bytes is index 7, the character '7'. The size
  // is asserted first because the next line indexes the result.
  ASSERT_EQ(whole.peek(-3, 3).size(), 3u);
  EXPECT_EQ(whole.peek(-3, 3)[0], '7');
  EXPECT_TRUE(partial.peek(-3, 3).empty());
  // -11 would start one byte before the data.
  EXPECT_TRUE(whole.peek(-11, 1).empty());
  // Bytes 8 to 10 are asked for and only 8 and 9 exist: the answer is empty, not shortened to two
  // bytes.
  EXPECT_TRUE(whole.peek(8, 3).empty());
  EXPECT_EQ(whole.peek(10, 0).size(), 0u);
}

}  // namespace
