// tlx-qa-compare end to end: descriptors of ffmpeg-made files read by
// Python's xml.etree and checked against ffmpeg's own frame checksums, and
// comparisons with descriptors a test edited.
#include <algorithm>
#include <regex>

#include "qa_tool_test.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::RunResult;

// The whole output of a comparison without findings, matched byte for byte, so a stray report or a
// printed descriptor fails the test.
constexpr const char *kPassed = "\nTotals: 0 critical, 0 warnings, 0 issues\n\n=======> Test PASSED (Return value: 0)\n\n";

class TlxQaCompareTest : public tlx::test::QaToolTest {
 protected:
  void SetUp() override {
    use_plugins({PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXSINKS, PROGRAM_TLXPLAYBACK, PROGRAM_TLXTYPEFIND,
                 PROGRAM_TLXY4MDEMUX, PROGRAM_TLXMATROSKA});
  }
  RunResult compare(const std::vector<std::string> &args) { return run(PROGRAM_TLX_QA_COMPARE, args); }
  // Five 16x16 frames of a test pattern, raw, in the container the name says.
  void make_video(const std::string &name) {
    // Matroska could hold a compressed codec, so rawvideo is asked for by name; a .y4m name needs
    // no codec option. The title gives the edited-descriptor test a tag to change.
    std::string codec = name.ends_with(".mkv") ? "-c:v rawvideo -metadata title=Intro " : "";
    ASSERT_TRUE(shell("ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=10 -t 0.5 -pix_fmt yuv420p " + codec +
                      name));
  }
  // "stream,checksum" per frame, as ffmpeg hashes the decoded frames.
  std::string ffmpeg_checksums(const std::string &name) {
    // EXPECT rather than ASSERT, which needs a function returning void; the same holds in
    // descriptor_checksums.
    EXPECT_TRUE(shell("ffmpeg -v error -y -i " + name + " -f framemd5 framemd5.txt"));
    std::istringstream in(tlx::test::read_file(dir_ / "framemd5.txt"));
    std::string line, out;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // A line such as "0, 1, 1, 1, 384, abcd" becomes "0,abcd": the stream stands before the
      // first comma, the hash after the last, less its padding. 384 is the size of a 16x16 yuv420p
      // frame, 256 luma and 128 chroma bytes.
      std::string stream = line.substr(0, line.find(','));
      std::string hash = line.substr(line.rfind(',') + 1);
      hash.erase(0, hash.find_first_not_of(' '));
      lines.push_back(stream + "," + hash + "\n");
    }
    // ffmpeg interleaves the streams; the descriptor lists them one after the other.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string &a, const std::string &b) { return a.substr(0, a.find(',')) < b.substr(0, b.find(',')); });
    // The sort compared stream numbers alone, so its stability is what keeps each stream's frames
    // in the order ffmpeg wrote them.
    for (const std::string &l : lines) out += l;
    return out;
  }
  // The same from our descriptor, read by Python's XML reader.
  std::string descriptor_checksums(const std::string &file) {
    // The number printed is the stream's position in the descriptor, which has to agree with
    // ffmpeg's stream index for the texts to match. A wrong root element trips the assert, and
    // python3's non-zero exit then fails the EXPECT below.
    write("frames.py",
          "import sys, xml.etree.ElementTree as ET\n"
          "root = ET.parse(sys.argv[1]).getroot()\n"
          "assert root.tag == 'file'\n"
          "for i, s in enumerate(root.find('streams').findall('stream')):\n"
          "    for f in s.findall('frame'):\n"
          "        print('%d,%s' % (i, f.get('checksum')))\n");
    EXPECT_TRUE(shell("python3 frames.py " + file + " > etree.txt"));
    return tlx::test::read_file(dir_ / "etree.txt");
  }
};

TEST_F(TlxQaCompareTest, FrameChecksumsAreThoseFfmpegComputes) {
  if (!tlx::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // A Y4M file, a Matroska video track, and Matroska video with PCM audio
  // (each stream's frames must land in their own stream).
  for (const char *name : {"clip.y4m", "clip.mkv", "av.mkv"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "av.mkv")
      ASSERT_TRUE(shell("ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=10 -f lavfi -i sine=sample_rate=8000 "
                        "-t 0.5 -pix_fmt yuv420p -c:v rawvideo -c:a pcm_s16le av.mkv"));
    else
      make_video(name);
    RunResult r = compare({"--full", "-o", "clip.xml", uri(name)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string expected = ffmpeg_checksums(name);
    // Two empty lists would compare equal below, so the count proves there are frames to check. It
    // is a lower bound because av.mkv adds lines for its audio.
    EXPECT_GE(std::count(expected.begin(), expected.end(), '\n'), 5);
    EXPECT_EQ(descriptor_checksums("clip.xml"), expected);
    // The text printed without a file is the text stored in one.
    RunResult printed = compare({"-f", uri(name)});
    // clip.xml still holds the descriptor of the --full run, so a second analysis must give the
    // same bytes.
    EXPECT_EQ(printed.out, "Media info:\n" + tlx::test::read_file(dir_ / "clip.xml") + "\n" + kPassed);
  }
}

TEST_F(TlxQaCompareTest, AnEditedDescriptorFailsNamingEachDifference) {
  if (!tlx::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  make_video("clip.mkv");
  ASSERT_EQ(compare({"-f", "-o", "own.xml", uri("clip.mkv")}).status, 0);
  // The unedited descriptor has to pass first, so that the differences reported further down come
  // from the edits.
  RunResult own = compare({"-e", "own.xml", uri("clip.mkv")});
  EXPECT_EQ(own.status, 0) << own.out << own.err;
  EXPECT_EQ(own.out, kPassed);  // a match prints no descriptor

  std::string text = tlx::test::read_file(dir_ / "own.xml");
  std::smatch second;
  // Ten is the length of the attribute's name, equals sign and opening quote, so this text starts
  // inside the first frame's value. The regex therefore finds the second frame's checksum, which
  // the report calls frame 1 because it counts from 0.
  std::string after_first = text.substr(text.find("checksum=\"") + 10);
  ASSERT_TRUE(std::regex_search(after_first, second, std::regex("checksum=\"([0-9a-f]{32})\"")));
  std::string checksum = second[1];
  text = std::regex_replace(text, std::regex(checksum), "0123456789abcdef0123456789abcdef");
  text = std::regex_replace(text, std::regex("value=\"Intro\""), "value=\"Outro\"");
  // Five frames at 10 a second last 500000000 ns. The word seekable ties the pattern to the file
  // element, as a frame's duration is followed by is-keyframe.
  text = std::regex_replace(text, std::regex("duration=\"500000000\" seekable"), "duration=\"600000000\" seekable");
  write("edited.xml", text);
  // Frames in the expected descriptor make the analysis go frame by frame without --full.
  RunResult edited = compare({"-e", "edited.xml", uri("clip.mkv")});
  EXPECT_EQ(edited.status, 4) << edited.out << edited.err;
  // The clip supplies the values found and the edited descriptor the expected ones, so Intro is
  // reported against Outro and 0.5 s against 0.6 s. The real checksum is spliced in because it is
  // read at run time.
  EXPECT_EQ(edited.out,
            "\n==== 3 reports ====\n"
            "\ncritical (file-check::duration-mismatch): the duration differs from the expected one\n"
            "  Detected on: media-descriptor-writer\n"
            "  Details: duration is 0:00:00.500000000, expected 0:00:00.600000000\n"
            "\ncritical (file-check::tags-mismatch): tags differ from the expected ones\n"
            "  Detected on: media-descriptor-writer\n"
            "  Details: stream 0 (video): tag 'title' is 'Intro', expected 'Outro'\n"
            "\ncritical (file-check::frames-mismatch): frames differ from the expected ones\n"
            "  Detected on: media-descriptor-writer\n"
            "  Details: stream 0 (video): frame 1: checksum is " + checksum +
                ", expected 0123456789abcdef0123456789abcdef\n"
            "  Description: A decoded frame's bytes, size or times differ from the media descriptor's, or the "
            "frame count does.\n"
            "\nTotals: 3 critical, 0 warnings, 0 issues\n\n=======> Test FAILED (Return value: 4)\n\n");
}

TEST_F(TlxQaCompareTest, UsageErrorsPrintTheHelpAndFailWithOne) {
  // No URI and two URIs: the tool takes exactly one. The first element spells out the vector type,
  // from which the type of the list is deduced.
  for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"file:///a", "file:///b"}}) {
    RunResult r = compare(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\n=======> Test FAILED (Return value: 1)\n\n");
    EXPECT_TRUE(r.err.starts_with("Usage:\n  tlx-qa-compare [OPTION…] [URI]\n\nAnalyzes a media file")) << r.err;
    EXPECT_NE(r.err.find("  -s, --skip-parsers         Do not plug a parser after demuxer.\n\n\n"),
              std::string::npos)
        << r.err;
  }
  RunResult bad = compare({"--no-such-option"});
  EXPECT_EQ(bad.status, 1);
  // Exact equality also shows that an unknown option prints no help, unlike a wrong number of
  // URIs.
  EXPECT_EQ(bad.err, "Error initializing: Unknown option --no-such-option\n");
}

TEST_F(TlxQaCompareTest, FailedStepsAddOneToTheRunnersCode) {
  if (!tlx::test::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  make_video("clip.y4m");
  // No report is counted, yet the return value is 1: these failures show in the verdict and exit
  // status, not in the totals.
  constexpr const char *kFailed = "\nTotals: 0 critical, 0 warnings, 0 issues\n\n=======> Test FAILED (Return value: 1)\n\n";
  // An output file that can not be written fails the check without a message of its own.
  RunResult unwritable = compare({"-o", "no/such/folder/out.xml", uri("clip.y4m")});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.out, kFailed);
  RunResult missing = compare({uri("nothing.y4m")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "Could not discover file: " + uri("nothing.y4m") + "\n" + kFailed);
  RunResult unreadable = compare({"-e", "nothing.xml", uri("clip.y4m")});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.out, std::string("Could not parse file: nothing.xml\n") + kFailed);
}

TEST_F(TlxQaCompareTest, DescriptorsThatCanNotBeTrustedAreRefused) {
  // Pieces that the cases join in the order head, stream, frame, checksum, tail, with something
  // wrong put in. The frame stops before its checksum so that a case can give its own, and the
  // stream stays open for tail to close.
  const std::string head = "<file uri=\"file:///a\" duration=\"5\" seekable=\"true\" frame-detection=\"true\" "
                           "skip-parsers=\"false\">";
  const std::string stream = "<streams><stream type=\"video\" caps=\"video/x-raw\" id=\"s\">";
  const std::string tail = "</stream></streams></file>";
  const std::string frame = "<frame pts=\"0\" dts=\"-1\" duration=\"-1\" is-keyframe=\"true\" size=\"4\" ";
  struct {
    const char *what;
    std::string text;
    const char *reason;
  } cases[] = {
      {"an entity of its own", "<!DOCTYPE file [<!ENTITY big \"x\">]>" + head + "</file>", "is not expected"},
      {"an unknown entity", head + stream + frame + "checksum=\"&big;\"/>" + tail, "big"},
      {"an unknown element", head + "<script/></file>", "<script> is not expected inside <file>"},
      {"a frame outside a stream", head + "<streams>" + frame + "checksum=\"x\"/></streams></file>",
       "<frame> is not expected inside <streams>"},
      {"a missing attribute", "<file uri=\"file:///a\"/>", "duration"},
      {"an unknown attribute", head + stream + frame + "checksum=\"0123456789abcdef0123456789abcdef\" x=\"1\"/>" + tail,
       "x"},
      {"a negative time", head + stream + "<frame pts=\"-5\" dts=\"-1\" duration=\"-1\" is-keyframe=\"true\" "
                                          "size=\"4\" checksum=\"0123456789abcdef0123456789abcdef\"/>" + tail,
       "pts=\"-5\" is not a time"},
      {"a short checksum", head + stream + frame + "checksum=\"0123\"/>" + tail, "is not an MD5"},
      {"caps that do not parse", head + "<streams><stream type=\"video\" caps=\"video/x-raw, width=(int)x\" id=\"s\"/>"
                                        "</streams></file>", "do not parse"},
      {"a second root", head + "</file><file/>", ""},
      {"text", head + "hello</file>", "text is not expected here"},
      {"no root", "", "empty"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    write("broken.xml", c.text);
    // If the tool looked for the media first, its output would begin with "Could not discover
    // file", so the check on r.out also shows that the descriptor is parsed before the URI is
    // tried.
    RunResult r = compare({"-e", "broken.xml", "file:///nothing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.starts_with("Could not parse file: broken.xml\n")) << r.out;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

}  // namespace
