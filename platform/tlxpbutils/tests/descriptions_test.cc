// Descriptions of formats and elements.
#include <gtest/gtest.h>
#include <tlx/pbutils/pbutils.h>
#include <tlx/tlx.h>

namespace {

// Compares the description functions with fixed texts: codec descriptions through a table of caps
// strings, then one text each for a decoder, encoder, source, sink and element. The library is
// initialized once, before the first test of the suite.
class DescriptionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { tlx_init(nullptr, nullptr); }
};

struct CodecCase {
  const char *caps;
  const char *description;  // NULL: none
};

TEST_F(DescriptionsTest, CodecDescriptions) {
  const CodecCase cases[] = {
      {"audio/x-flac", "Free Lossless Audio Codec (FLAC)"},
      {"audio/x-raw, format=S16LE, rate=8000, channels=1", "Raw 16-bit PCM audio"},
      {"audio/x-raw, format=F32LE", "Raw 32-bit floating-point audio"},
      {"audio/x-raw", "Raw audio"},
      {"video/x-raw, format=I420, width=16, height=16", "Uncompressed planar YUV 4:2:0"},
      {"video/x-raw, format=Y41B", "Uncompressed video (Y41B)"},
      {"text/x-raw, format=utf8", "UTF-8 text"},
      {"audio/mpeg, mpegversion=1, layer=3", "MPEG-1 Layer 3 (MP3)"},
      {"audio/mpeg, mpegversion=1, layer=2", "MPEG-1 Layer 2 (MP2)"},
      {"audio/mpeg, mpegversion=4", "MPEG-4 AAC"},
      {"video/x-matroska", "Matroska"},
      {"application/x-yuv4mpeg, y4mversion=2", "YUV4MPEG2"},
      {"audio/x-wav", "WAV"},
      {"application/x-unheard-of", nullptr},
      {"audio/x-raw, rate=[ 1, 10 ]", nullptr},  // not fixed
      {"ANY", nullptr},
      {"EMPTY", nullptr},
  };
  // Unparsable caps end the test at once, while a wrong text is reported with its caps and the
  // loop goes on. EXPECT_STREQ treats two NULLs as equal, so the rows with NULL check that no
  // description is returned.
  for (const CodecCase &c : cases) {
    g_autoptr(TlxCaps) caps = tlx_caps_from_string(c.caps);
    ASSERT_NE(caps, nullptr) << c.caps;
    g_autofree gchar *text = tlx_pb_utils_get_codec_description(caps);
    EXPECT_STREQ(text, c.description) << c.caps;
  }
  EXPECT_EQ(tlx_pb_utils_get_codec_description(nullptr), nullptr);
}

TEST_F(DescriptionsTest, JobDescriptions) {
  g_autoptr(TlxCaps) known = tlx_caps_from_string("audio/x-vorbis");
  // No codec name is expected for this type, so the encoder text must fall back to the media type
  // itself.
  g_autoptr(TlxCaps) unknown = tlx_caps_from_string("audio/x-strange");
  g_autofree gchar *decoder = tlx_pb_utils_get_decoder_description(known);
  g_autofree gchar *encoder = tlx_pb_utils_get_encoder_description(unknown);
  // Protocols are passed in lower case and expected in upper case: "http" gives "HTTP protocol
  // source".
  g_autofree gchar *source = tlx_pb_utils_get_source_description("http");
  g_autofree gchar *sink = tlx_pb_utils_get_sink_description("file");
  g_autofree gchar *element = tlx_pb_utils_get_element_description("wav-mux");
  EXPECT_STREQ(decoder, "Vorbis decoder");
  EXPECT_STREQ(encoder, "audio/x-strange encoder");
  EXPECT_STREQ(source, "HTTP protocol source");
  EXPECT_STREQ(sink, "FILE protocol sink");
  EXPECT_STREQ(element, "Telixa element wav-mux");
}

}  // namespace
