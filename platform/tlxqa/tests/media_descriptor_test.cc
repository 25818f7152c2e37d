// Comparing media descriptors: each kind of difference is one report of
// the new descriptor, named in its message.
#include <gtest/gtest.h>
#include <tlx/qa/qa.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// Two streams: audio with a language, video with two frames; a file tag.
std::string descriptor(const std::string &file_attributes = "duration=\"200000000\" seekable=\"true\"",
                       const std::string &audio = "type=\"audio\" caps=\"audio/x-raw, rate=(int)8000\"",
                       const std::string &frames =
                           "<frame pts=\"0\" dts=\"-1\" duration=\"100000000\" is-keyframe=\"true\" size=\"4\" "
                           "checksum=\"0123456789abcdef0123456789abcdef\"/>"
                           "<frame pts=\"100000000\" dts=\"-1\" duration=\"100000000\" is-keyframe=\"true\" size=\"4\" "
                           "checksum=\"fedcba9876543210fedcba9876543210\"/>",
                       const std::string &tags = "<tag name=\"title\" value=\"Intro\"/>",
                       bool with_video = true) {
  std::string text = "<file uri=\"file:///a.mkv\" " + file_attributes +
                     " frame-detection=\"true\" skip-parsers=\"false\"><streams caps=\"video/x-matroska\">"
                     "<stream " + audio + " id=\"a\"><tags><tag name=\"language-code\" value=\"eng\"/></tags></stream>";
  if (with_video) text += "<stream type=\"video\" caps=\"video/x-raw\" id=\"v\">" + frames + "</stream>";
  return text + "</streams><tags>" + tags + "</tags></file>";
}

class QaMediaDescriptors : public testing::Test {
 protected:
  TlxQaMediaDescriptorParser *load(const std::string &text) {
    std::string path = (dir_ / ("d" + std::to_string(++count_) + ".xml")).string();
    tlx::test::write_file(path, text);
    GError *error = nullptr;
    TlxQaMediaDescriptorParser *parser = tlx_qa_media_descriptor_parser_new(nullptr, path.c_str(), &error);
    EXPECT_NE(parser, nullptr) << (error ? error->message : "") << "\n" << text;
    g_clear_error(&error);
    return parser;
  }
  // The messages of the reports comparing found with expected makes.
  std::vector<std::string> differences(const std::string &expected, const std::string &found, bool *same) {
    TlxQaMediaDescriptorParser *e = load(expected), *f = load(found);
    std::vector<std::string> messages;
    if (e == nullptr || f == nullptr) return messages;
    *same = tlx_qa_media_descriptors_compare(TLX_QA_MEDIA_DESCRIPTOR(e), TLX_QA_MEDIA_DESCRIPTOR(f));
    EXPECT_EQ(tlx_qa_reporter_get_reports_count(TLX_QA_REPORTER(e)), 0u);
    GList *reports = tlx_qa_reporter_get_reports(TLX_QA_REPORTER(f));
    for (GList *l = reports; l; l = l->next) {
      auto *report = static_cast<TlxQaReport *>(l->data);
      EXPECT_EQ(report->level, TLX_QA_REPORT_LEVEL_CRITICAL);
      messages.push_back(std::string(g_quark_to_string(report->issue_id)) + ": " + report->message);
    }
    g_list_free_full(reports, reinterpret_cast<GDestroyNotify>(tlx_qa_report_unref));
    g_object_unref(e);
    g_object_unref(f);
    return messages;
  }
  tlx::test::TempDir dir_;
  int count_ = 0;
};

TEST_F(QaMediaDescriptors, EachDifferenceIsOneReportOfTheNewDescriptor) {
  const std::string two_frames =
      "<frame pts=\"0\" dts=\"-1\" duration=\"100000000\" is-keyframe=\"true\" size=\"4\" "
      "checksum=\"0123456789abcdef0123456789abcdef\"/>"
      "<frame pts=\"100000000\" dts=\"-1\" duration=\"100000000\" is-keyframe=\"true\" size=\"4\" "
      "checksum=\"fedcba9876543210fedcba9876543210\"/>";
  const std::string audio = "type=\"audio\" caps=\"audio/x-raw, rate=(int)8000\"";
  const std::string file = "duration=\"200000000\" seekable=\"true\"";
  const std::string title = "<tag name=\"title\" value=\"Intro\"/>";
  struct {
    const char *what;
    std::string found;
    std::vector<std::string> reports;
  } cases[] = {
      {"the same", descriptor(), {}},
      {"not seekable", descriptor("duration=\"200000000\" seekable=\"false\""),
       {"file-check::seekable-mismatch: the file is not seekable, expected seekable"}},
      {"another rate", descriptor(file, "type=\"audio\" caps=\"audio/x-raw, rate=(int)16000\""),
       {"file-check::caps-mismatch: stream 0 (audio): caps are 'audio/x-raw, rate=(int)16000', expected "
        "'audio/x-raw, rate=(int)8000'"}},
      {"a stream of another type", descriptor(file, "type=\"subtitles\" caps=\"audio/x-raw, rate=(int)8000\""),
       {"file-check::streams-mismatch: stream 0 is of type subtitles, expected audio"}},
      {"a stream fewer", descriptor(file, audio, two_frames, title, false),
       {"file-check::streams-mismatch: 1 streams, expected 2"}},
      {"a frame fewer", descriptor(file, audio, two_frames.substr(0, two_frames.find("<frame", 1))),
       {"file-check::frames-mismatch: stream 1 (video): 1 frames, expected 2"}},
      {"a later frame", descriptor(file, audio, [&] {
         std::string f = two_frames;
         f.replace(f.find("pts=\"100000000\""), 15, "pts=\"150000000\"");
         return f;
       }()),
       {"file-check::frames-mismatch: stream 1 (video): frame 1: pts is 0:00:00.150000000, expected "
        "0:00:00.100000000"}},
      {"a tag more and one changed",
       descriptor(file, audio, two_frames, "<tag name=\"title\" value=\"Outro\"/><tag name=\"artist\" value=\"A\"/>"),
       {"file-check::tags-mismatch: file: tag 'title' is 'Outro', expected 'Intro'",
        "file-check::tags-mismatch: file: tag 'artist' ('A') was not expected"}},
      {"a tag fewer", descriptor(file, audio, two_frames, ""),
       {"file-check::tags-mismatch: file: tag 'title' is missing (expected 'Intro')"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    bool same = false;
    EXPECT_EQ(differences(descriptor(), c.found, &same), c.reports);
    EXPECT_EQ(same, c.reports.empty());
  }
}

TEST_F(QaMediaDescriptors, FramesAreComparedOnlyWhenBothListThem) {
  std::string without = descriptor();
  without.replace(without.find("frame-detection=\"true\""), 22, "frame-detection=\"false\"");
  std::string other_frames = descriptor("duration=\"200000000\" seekable=\"true\"",
                                        "type=\"audio\" caps=\"audio/x-raw, rate=(int)8000\"", "");
  bool same = false;
  EXPECT_EQ(differences(without, other_frames, &same), std::vector<std::string>{});
  EXPECT_TRUE(same);
  auto *d = load(without);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(tlx_qa_media_descriptor_has_frame_info(TLX_QA_MEDIA_DESCRIPTOR(d)));
  g_object_unref(d);
}

}  // namespace
