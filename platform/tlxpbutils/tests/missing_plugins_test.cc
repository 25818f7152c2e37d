// Missing-plug-in messages: what players read from them, and the syntax
// check of installer details.
#include <gtest/gtest.h>
#include <tlx/pbutils/pbutils.h>
#include <tlx/tlx.h>

#include <string>

namespace {

class MissingPluginsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tlx_init(nullptr, nullptr);
    g_set_prgname("tlx-viewer");
  }
};

struct MessageCase {
  const char *kind;
  const char *description;
  const char *detail;
};

TEST_F(MissingPluginsTest, EachKindReadsBack) {
  g_autoptr(TlxCaps) flac = tlx_caps_from_string("audio/x-flac, rate=44100, channels=2, framed=true");
  g_autoptr(TlxCaps) vp8 = tlx_caps_from_string("video/x-vp8, width=16, height=16");
  TlxMessage *messages[] = {
      tlx_missing_decoder_message_new(nullptr, flac),
      tlx_missing_encoder_message_new(nullptr, vp8),
      tlx_missing_element_message_new(nullptr, "wav-mux"),
      tlx_missing_uri_source_message_new(nullptr, "http"),
      tlx_missing_uri_sink_message_new(nullptr, "ftp"),
  };
  const MessageCase expected[] = {
      {"decoder", "Free Lossless Audio Codec (FLAC) decoder", "decoder-audio/x-flac"},
      {"encoder", "On2 VP8 encoder", "encoder-video/x-vp8"},
      {"element", "Telixa element wav-mux", "element-wav-mux"},
      {"urisource", "HTTP protocol source", "urisource-http"},
      {"urisink", "FTP protocol sink", "urisink-ftp"},
  };
  for (size_t i = 0; i < G_N_ELEMENTS(messages); ++i) {
    TlxMessage *message = messages[i];
    EXPECT_EQ(TLX_MESSAGE_TYPE(message), TLX_MESSAGE_ELEMENT);
    EXPECT_TRUE(tlx_is_missing_plugin_message(message));
    EXPECT_STREQ(tlx_structure_get_string(tlx_message_get_structure(message), "type"), expected[i].kind);
    g_autofree gchar *description = tlx_missing_plugin_message_get_description(message);
    EXPECT_STREQ(description, expected[i].description);
    g_autofree gchar *detail = tlx_missing_plugin_message_get_installer_detail(message);
    const std::string want = std::string("tlx1.0|telixa-1.0|tlx-viewer|") + expected[i].description + "|" +
                             expected[i].detail;
    EXPECT_STREQ(detail, want.c_str());
    EXPECT_TRUE(tlx_installer_detail_is_valid(detail)) << detail;
    tlx_message_unref(message);
  }
}

TEST_F(MissingPluginsTest, DetailsWithoutAMessageMatchTheMessages) {
  g_autoptr(TlxCaps) caps = tlx_caps_from_string("audio/x-opus, channels=2");
  g_autoptr(TlxMessage) message = tlx_missing_decoder_message_new(nullptr, caps);
  g_autofree gchar *from_message = tlx_missing_plugin_message_get_installer_detail(message);
  g_autofree gchar *direct = tlx_missing_decoder_installer_detail_new(caps);
  EXPECT_STREQ(from_message, direct);
  g_autofree gchar *element = tlx_missing_element_installer_detail_new("x|y\nz");
  EXPECT_STREQ(element, "tlx1.0|telixa-1.0|tlx-viewer|Telixa element x y z|element-x y z");
}

TEST_F(MissingPluginsTest, OtherMessagesAreNotMissingPlugins) {
  g_autoptr(TlxMessage) eos = tlx_message_new_eos(nullptr);
  g_autoptr(TlxMessage) other = tlx_message_new_element(nullptr, tlx_structure_new_empty("something-else"));
  g_autoptr(TlxMessage) bad_type = tlx_message_new_element(
      nullptr, tlx_structure_new("missing-plugin", "type", G_TYPE_STRING, "codec", "detail", G_TYPE_STRING, "x",
                                 nullptr));
  for (TlxMessage *message : {eos, other, bad_type}) {
    EXPECT_FALSE(tlx_is_missing_plugin_message(message));
    EXPECT_EQ(tlx_missing_plugin_message_get_installer_detail(message), nullptr);
    EXPECT_EQ(tlx_missing_plugin_message_get_description(message), nullptr);
  }
}

TEST_F(MissingPluginsTest, DetailSyntax) {
  struct Case {
    const char *detail;
    bool valid;
  };
  const Case cases[] = {
      {"tlx1.0|telixa-1.0|app|FLAC decoder|decoder-audio/x-flac", true},
      {"tlx1.0|telixa-1.0|app|Läuft|element-wav-mux", true},
      {"-tlx1.0|telixa-1.0|app|x|element-a", false},
      {"--help", false},
      {"tlx0.9|telixa-1.0|app|x|element-a", false},
      {"tlx1.0|telixa-1.0|app|element-a", false},
      {"tlx1.0|telixa-1.0|app|x|y|element-a", false},
      {"tlx1.0|telixa-1.0|app|x|element-", false},
      {"tlx1.0|telixa-1.0|app|x|element", false},
      {"tlx1.0|telixa-1.0|app|x|codec-a", false},
      {"tlx1.0|telixa-1.0|app|x\n|element-a", false},
      {"tlx1.0|telixa-1.0|app|x\t|element-a", false},
      {"tlx1.0|telixa-1.0|app|\xff|element-a", false},
      {"", false},
  };
  for (const Case &c : cases) EXPECT_EQ(tlx_installer_detail_is_valid(c.detail), c.valid) << c.detail;
  EXPECT_FALSE(tlx_installer_detail_is_valid(nullptr));
}

}  // namespace
