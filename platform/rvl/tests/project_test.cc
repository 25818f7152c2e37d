// Projects: loading later from the main loop with its signals, saving as
// our XML (read back by Python's xml.etree and by ourselves), and the
// files and descriptions refused.
#include <gtest/gtest.h>
#include <rvl/rvl.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// What a project's signals said.
struct Outcome {
  // One counter for each signal, so a test can tell which of them came as well as how many in all.
  int loaded = 0, error_loading = 0, error_loading_asset = 0;
  std::string message, asset_id;
  GType asset_type = G_TYPE_INVALID;
  // Doubles as the end condition of the main loop in extract_and_load: 0 means that nothing has
  // been reported yet.
  int total() const { return loaded + error_loading + error_loading_asset; }
};

// The three handlers get their Outcome as the last argument, the user data given to
// g_signal_connect. Their parameters must match the signals, as G_CALLBACK hides any mismatch from
// the compiler.
void on_loaded(RVLProject *, RVLTimeline *, Outcome *o) { ++o->loaded; }
void on_error_loading(RVLProject *, RVLTimeline *, GError *error, Outcome *o) {
  ++o->error_loading;
  // The text is copied into the Outcome, since the tests look at it long after the signal is over.
  o->message = error->message;
}
void on_error_loading_asset(RVLProject *, GError *error, const gchar *id, GType type, Outcome *o) {
  ++o->error_loading_asset;
  o->message = error->message;
  o->asset_id = id;
  o->asset_type = type;
}

class RvlProject : public testing::Test {
 protected:
  // The derived fixture inherits this, so gtest runs it for both suites.
  static void SetUpTestSuite() {
    setenv("TLX_PLUGIN_PATH", (std::string(TLX_BINARY_DIR) + "/plugins").c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(rvl_init());
  }

  // Extracts the project of uri and runs the main loop until it has loaded
  // or failed; the signals must not come before extraction returns.
  static RVLTimeline *extract_and_load(const gchar *uri, Outcome &outcome) {
    g_autoptr(RVLProject) project = rvl_project_new(uri);
    // Connected before extraction so that no signal can be missed. The handlers keep a pointer to
    // the caller's Outcome, and the timeline still refers to the project after this returns, so
    // the Outcome must live as long as the project may emit.
    g_signal_connect(project, "loaded", G_CALLBACK(on_loaded), &outcome);
    g_signal_connect(project, "error-loading", G_CALLBACK(on_error_loading), &outcome);
    g_signal_connect(project, "error-loading-asset", G_CALLBACK(on_error_loading_asset), &outcome);
    g_autoptr(GError) error = nullptr;
    // Returns a timeline at once, before its contents are loaded; loading itself is left to the
    // main loop. That is why even a broken project gives a timeline here and reports its error
    // later.
    GObject *timeline = rvl_asset_extract(RVL_ASSET(project), &error);
    EXPECT_NE(timeline, nullptr);
    EXPECT_EQ(outcome.total(), 0) << "a signal came from inside rvl_asset_extract";
    // The timeline leads back to its project, which is how the tests reach the project after this
    // function has dropped its own reference.
    EXPECT_EQ(rvl_extractable_get_asset(RVL_EXTRACTABLE(timeline)), RVL_ASSET(project));
    gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (outcome.total() == 0 && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    // Nothing more follows the one outcome.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // By now the pending events have been handled, so a second signal would have been counted: a
    // load ends in success or in one error, not both and not two errors. The caller owns the
    // timeline returned.
    EXPECT_EQ(outcome.total(), 1);
    return RVL_TIMELINE(timeline);
  }

  // Makes the URI from the name alone; the file need not exist, which the tests for missing files
  // use.
  std::string file_uri(const std::string &name) const {
    g_autofree gchar *uri = g_filename_to_uri((dir_.path() / name).c_str(), nullptr, nullptr);
    return uri;
  }

  std::string read(const std::string &name) const {
    g_autofree gchar *text = nullptr;
    EXPECT_TRUE(g_file_get_contents((dir_.path() / name).c_str(), &text, nullptr, nullptr));
    // A failed read is recorded above and gives an empty string, so the caller's comparison runs
    // without a null pointer.
    return text ? text : "";
  }

  void write(const std::string &name, const std::string &text) const {
    // The length -1 has GLib measure the text, and an existing file is replaced whole.
    ASSERT_TRUE(g_file_set_contents((dir_.path() / name).c_str(), text.c_str(), -1, nullptr));
  }

  tlx::test::TempDir dir_;
};

TEST_F(RvlProject, EmptyAndDescribedProjectsLoadFromTheMainLoop) {
  Outcome empty;
  // With no URI the project is empty: it still loads through the main loop and reports loaded, but
  // has no layers.
  g_autoptr(RVLTimeline) nothing = extract_and_load(nullptr, empty);
  EXPECT_EQ(empty.loaded, 1);
  GList *layers = rvl_timeline_get_layers(nothing);
  EXPECT_EQ(layers, nullptr);

  Outcome described;
  // A URI beginning with "rvl:" carries the description itself, so no file is read.
  g_autoptr(RVLTimeline) timeline =
      extract_and_load("rvl: +track video +test-clip smpte duration=2 name=bars", described);
  EXPECT_EQ(described.loaded, 1);
  EXPECT_EQ(g_list_length(timeline->tracks), 1u);
  g_autofree gchar *text = rvl_command_line_formatter_get_timeline_uri(timeline);
  // What is written back is the full form: the start, in-point and layer left out above appear
  // with their defaults, and duration=2 becomes 0:00:02.000000000.
  EXPECT_STREQ(text,
               "rvl: +track video +test-clip smpte name=bars start=0:00:00.000000000 inpoint=0:00:00.000000000"
               " duration=0:00:02.000000000 layer=0");
  // rvl_extractable_get_asset is used throughout as a borrowed pointer, so a reference is taken
  // for g_autoptr to release.
  g_autoptr(RVLProject) project = RVL_PROJECT(g_object_ref(rvl_extractable_get_asset(RVL_EXTRACTABLE(timeline))));
  g_autofree gchar *uri = rvl_project_get_uri(project);
  EXPECT_EQ(uri, nullptr);  // a description is not a file

  Outcome bad;
  g_autoptr(RVLTimeline) refused = extract_and_load("rvl: +track mono", bad);
  // An unknown track type makes the project itself fail, so it is error-loading and not
  // error-loading-asset, and the message quotes the word at fault.
  EXPECT_EQ(bad.error_loading, 1);
  EXPECT_NE(bad.message.find("'mono'"), std::string::npos) << bad.message;
}

// Three ffmpeg-made clips, saved: Python's xml.etree reads the times back,
// and the default durations are ffprobe's durations of the files.
class RvlProjectMedia : public RvlProject {
 protected:
  // The check for programs sits in this derived fixture, so the tests on plain RvlProject run even
  // where ffmpeg, ffprobe or Python are missing.
  void SetUp() override {
    for (const char *program : {"ffmpeg", "ffprobe", "python3"}) {
      g_autofree gchar *found = g_find_program_in_path(program);
      if (found == nullptr) GTEST_SKIP() << program << " is not installed";
    }
  }

  std::string make_wav(const std::string &name, const char *seconds) {
    fs::path path = dir_.path() / name;
    auto r = run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=r=8000:f=440", "-t", seconds, "-c:a",
                            "pcm_s16le", "-ac", "1", path.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return path.string();
  }

  static tlx::test::RunResult run(const char *program, const std::vector<std::string> &args) {
    // SetUp has already made sure that the programs used here can be found.
    g_autofree gchar *path = g_find_program_in_path(program);
    return tlx::test::run_program(path, args);
  }

  static guint64 ffprobe_duration_ns(const std::string &path) {
    auto r = run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // ffprobe prints seconds as a decimal, and times in projects are whole nanoseconds. Adding 0.5
    // rounds to the nearest: 1.5 becomes 1500000000 even if the product falls a little short of
    // it.
    return static_cast<guint64>(g_ascii_strtod(r.out.c_str(), nullptr) * 1e9 + 0.5);
  }
};

// Reads the saved file with a parser that is not ours, so a mistake shared by our writer and
// reader would still show. A failed assert ends Python with a nonzero status, which the test
// checks. Asset URIs are cut to the file name because the directory changes from run to run.
constexpr char kReadClips[] = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "rvl-project", root.tag
for track in root.iter("track"):
    print("track", track.get("type"))
for layer in root.find("timeline").findall("layer"):
    for clip in layer.findall("clip"):
        print(layer.get("priority"), clip.get("asset").rsplit("/", 1)[1], clip.get("start"), clip.get("inpoint"),
              clip.get("duration"))
)";

TEST_F(RvlProjectMedia, SavedProjectHoldsTheDescribedTimesAndReadsBackTheSame) {
  std::string a = make_wav("a.wav", "1.5"), b = make_wav("b.wav", "2"), c = make_wav("c.wav", "0.75");
  // Clip b gives an in-point and no duration, and neither a nor b gives a start. Clip c sets its
  // layer, start and duration itself.
  std::string description = "rvl: +track audio +clip " + a + " +clip " + b + " inpoint=0.5 +clip " + c +
                            " layer=1 start=3 duration=0.5";
  Outcome outcome;
  g_autoptr(RVLTimeline) timeline = extract_and_load(description.c_str(), outcome);
  ASSERT_EQ(outcome.loaded, 1) << outcome.message;
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(rvl_timeline_save_to_uri(timeline, file_uri("first.rvlp").c_str(), nullptr, FALSE, &error))
      << error->message;

  // Taken from ffprobe rather than from the numbers above, so the defaults are held against the
  // files themselves. With a at 1.5 s and b at 2 s, b is expected to start at 1500000000 and, with
  // half a second skipped, to last 1500000000.
  guint64 da = ffprobe_duration_ns(a), db = ffprobe_duration_ns(b);
  std::ostringstream expected;
  expected << "track audio\n"
           << "0 a.wav 0 0 " << da << "\n"
           << "0 b.wav " << da << " 500000000 " << db - 500000000 << "\n"
           << "1 c.wav 3000000000 0 500000000\n";
  auto r = run("python3", {"-c", kReadClips, (dir_.path() / "first.rvlp").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected.str());

  // Borrowed from the timeline, so it is not released here.
  RVLProject *project = RVL_PROJECT(rvl_extractable_get_asset(RVL_EXTRACTABLE(timeline)));
  g_autofree gchar *uri = rvl_project_get_uri(project);
  // The project was made from a description; saving gives it the URI of the file it was saved to.
  EXPECT_EQ(uri, file_uri("first.rvlp"));
  GList *assets = rvl_project_list_assets(project, RVL_TYPE_URI_CLIP);
  EXPECT_EQ(g_list_length(assets), 3u);
  g_list_free_full(assets, g_object_unref);
  // The file exists and the overwrite argument is FALSE, so the save is refused with an error that
  // callers can recognise by its code.
  EXPECT_FALSE(rvl_timeline_save_to_uri(timeline, uri, nullptr, FALSE, &error));  // no overwrite
  EXPECT_TRUE(g_error_matches(error, RVL_PROJECT_ERROR, RVL_PROJECT_ERROR_EXISTS));
  // The same GError variable is passed again below, and it must be NULL by then.
  g_clear_error(&error);

  // Description -> timeline -> its description -> timeline saves the same project.
  g_autofree gchar *text = rvl_command_line_formatter_get_timeline_uri(timeline);
  Outcome again;
  g_autoptr(RVLTimeline) from_text = extract_and_load(text, again);
  ASSERT_EQ(again.loaded, 1) << again.message;
  ASSERT_TRUE(rvl_timeline_save_to_uri(from_text, file_uri("second.rvlp").c_str(), nullptr, FALSE, &error));
  // Compared as whole texts, so order, defaults and number formats all have to survive the way
  // through the description.
  EXPECT_EQ(read("second.rvlp"), read("first.rvlp"));

  // The saved file loads to the same timeline.
  Outcome loaded;
  g_autoptr(RVLTimeline) from_file = extract_and_load(file_uri("first.rvlp").c_str(), loaded);
  ASSERT_EQ(loaded.loaded, 1) << loaded.message;
  g_autofree gchar *text_from_file = rvl_command_line_formatter_get_timeline_uri(from_file);
  // Closes the circle: file and description lead to the same timeline.
  EXPECT_STREQ(text_from_file, text);
}

TEST_F(RvlProjectMedia, AMissingClipFileGivesErrorLoadingAssetAndNoLoaded) {
  std::string a = make_wav("a.wav", "1");
  // No file of this name is made in this test.
  std::string gone = (dir_.path() / "gone.wav").string();
  g_autofree gchar *gone_uri = g_filename_to_uri(gone.c_str(), nullptr, nullptr);
  std::string description = "rvl: +track audio +clip " + a + " +clip " + gone;
  Outcome from_text;
  // One clip can be loaded and one cannot; the missing one is enough to keep loaded from being
  // sent.
  g_autoptr(RVLTimeline) t1 = extract_and_load(description.c_str(), from_text);
  EXPECT_EQ(from_text.error_loading_asset, 1);
  EXPECT_EQ(from_text.loaded, 0);
  // The asset is named by its URI, although the description gave a path.
  EXPECT_EQ(from_text.asset_id, gone_uri);
  EXPECT_EQ(from_text.asset_type, RVL_TYPE_URI_CLIP);

  // The same in a project file: save with the file there, then remove it.
  std::string b = make_wav("b.wav", "1");
  std::string saved = "rvl: +track audio +clip " + a + " +clip " + b;
  g_autoptr(RVLTimeline) t2 = rvl_command_line_formatter_parse(saved.c_str(), nullptr);
  ASSERT_NE(t2, nullptr);
  ASSERT_TRUE(rvl_timeline_save_to_uri(t2, file_uri("p.rvlp").c_str(), nullptr, FALSE, nullptr));
  std::string text = read("p.rvlp");
  g_autofree gchar *b_uri = g_filename_to_uri(b.c_str(), nullptr, nullptr);
  // Swaps b's URI for the missing one throughout the saved text; b.wav itself stays where it is.
  // The loop ends because the new URI does not contain the old one.
  for (std::size_t at; (at = text.find(b_uri)) != std::string::npos;) text.replace(at, strlen(b_uri), gone_uri);
  write("p.rvlp", text);
  Outcome from_file;
  g_autoptr(RVLTimeline) t3 = extract_and_load(file_uri("p.rvlp").c_str(), from_file);
  // The same signal, with the same id, as for the description: the two ways in report a missing
  // clip alike.
  EXPECT_EQ(from_file.error_loading_asset, 1);
  EXPECT_EQ(from_file.loaded, 0);
  EXPECT_EQ(from_file.asset_id, gone_uri);
}

TEST_F(RvlProject, EncodingProfilesAreStoredSavedAndReadBack) {
  g_autoptr(RVLTimeline) timeline = rvl_command_line_formatter_parse("+track video +test-clip smpte", nullptr);
  ASSERT_NE(timeline, nullptr);
  // This project is never extracted. It serves as a store for the profiles and is passed to
  // rvl_project_save along with a timeline that was made separately.
  g_autoptr(RVLProject) project = rvl_project_new(nullptr);
  g_autoptr(TlxEncodingProfile) mkv = tlx_encoding_profile_from_string("video/x-matroska:video/x-raw:audio/x-raw");
  g_autoptr(TlxEncodingProfile) wav = tlx_encoding_profile_from_string("audio/x-wav:audio/x-raw");
  g_autoptr(TlxEncodingProfile) newer = tlx_encoding_profile_from_string("video/x-matroska:video/x-raw");
  ASSERT_TRUE(mkv && wav && newer);
  tlx_encoding_profile_set_name(mkv, "film");
  // The characters &, quote, < and > have a meaning in XML, so the description comes back whole
  // only if it is escaped when written.
  tlx_encoding_profile_set_description(mkv, "Matroska & \"raw\" <streams>");
  tlx_encoding_profile_set_name(newer, "film");
  EXPECT_TRUE(rvl_project_add_encoding_profile(project, mkv));
  EXPECT_TRUE(rvl_project_add_encoding_profile(project, wav));
  // Two entries, film and the unnamed wav profile, before the replacement is tried.
  ASSERT_EQ(g_list_length(const_cast<GList *>(rvl_project_list_encoding_profiles(project))), 2u);
  EXPECT_TRUE(rvl_project_add_encoding_profile(project, newer));  // same name: replaces, keeps the place
  const GList *stored = rvl_project_list_encoding_profiles(project);
  ASSERT_EQ(g_list_length(const_cast<GList *>(stored)), 2u);
  // The name film was first in the list and stays first, now with the newer profile. The list
  // belongs to the project, so it is asked for again after each change and not freed.
  EXPECT_EQ(stored->data, newer);
  // Puts the first film profile back in the same way, so the file is saved with mkv first and wav
  // second.
  rvl_project_add_encoding_profile(project, mkv);

  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(rvl_project_save(project, timeline, file_uri("profiles.rvlp").c_str(), nullptr, FALSE, &error))
      << error->message;
  Outcome outcome;
  g_autoptr(RVLTimeline) loaded = extract_and_load(file_uri("profiles.rvlp").c_str(), outcome);
  ASSERT_EQ(outcome.loaded, 1) << outcome.message;
  auto *again = RVL_PROJECT(rvl_extractable_get_asset(RVL_EXTRACTABLE(loaded)));
  const GList *read_back = rvl_project_list_encoding_profiles(again);
  ASSERT_EQ(g_list_length(const_cast<GList *>(read_back)), 2u);
  auto *first = TLX_ENCODING_PROFILE(read_back->data);
  // Equality, name and description are each checked, and the wav profile below must still come
  // second.
  EXPECT_TRUE(tlx_encoding_profile_is_equal(first, mkv));
  EXPECT_STREQ(tlx_encoding_profile_get_name(first), "film");
  EXPECT_STREQ(tlx_encoding_profile_get_description(first), "Matroska & \"raw\" <streams>");
  EXPECT_TRUE(tlx_encoding_profile_is_equal(TLX_ENCODING_PROFILE(read_back->next->data), wav));
}

// A project whose only clip is a test clip of the given length, or a clip of
// another project.
std::string project_text(const std::string &clip_asset, const char *duration = "2000000000") {
  // An empty asset gives a test clip, which ends a chain of projects; anything else gives a clip
  // of that URI. The text is put in as it stands, so it must not hold characters that XML
  // reserves.
  std::string clip = clip_asset.empty() ? "kind=\"test\" pattern=\"smpte\"" : "kind=\"uri\" asset=\"" + clip_asset + "\"";
  return "<rvl-project version=\"1\"><timeline><layer priority=\"0\"><clip " + clip + " start=\"0\" inpoint=\"0\" duration=\"" +
         duration + "\" track-types=\"video\" volume=\"1\" alpha=\"1\"/></layer></timeline></rvl-project>";
}

TEST_F(RvlProject, NestedTimelinesPlayAsClipsAndMayNotIncludeThemselves) {
  write("inner.rvlp", project_text(""));
  Outcome nested;
  std::string description = "rvl: +track video +clip " + (dir_.path() / "inner.rvlp").string();
  g_autoptr(RVLTimeline) timeline = extract_and_load(description.c_str(), nested);
  ASSERT_EQ(nested.loaded, 1) << nested.message;
  // The clip in the outer description has no duration, so it takes the inner timeline's:
  // 2000000000 ns, the default in project_text.
  EXPECT_EQ(rvl_timeline_get_duration(timeline), 2000000000u);
  g_autoptr(RVLAsset) asset = rvl_asset_request(RVL_TYPE_URI_CLIP, file_uri("inner.rvlp").c_str(), nullptr);
  ASSERT_NE(asset, nullptr);
  gboolean is_nested = FALSE;
  g_object_get(asset, "is-nested-timeline", &is_nested, nullptr);
  EXPECT_TRUE(is_nested);
  // A nested timeline is not a media file, so there is no media information to give, and callers
  // have to expect NULL.
  EXPECT_EQ(rvl_uri_clip_asset_get_info(RVL_URI_CLIP_ASSET(asset)), nullptr);

  // Itself, through another project, and a chain deeper than allowed.
  write("self.rvlp", project_text(file_uri("self.rvlp")));
  // Two projects that each hold the other. Neither names itself, so the loop can be seen only by
  // following the files.
  write("ping.rvlp", project_text(file_uri("pong.rvlp")));
  write("pong.rvlp", project_text(file_uri("ping.rvlp")));
  // Chains of n projects, each holding the next: 8 load, 9 do not.
  for (int n : {8, 9}) {
    for (int i = 0; i < n; ++i) {
      // For n = 8 the files are chain8-0 to chain8-7, each naming the next, and the last holds a
      // test clip. The length is part of the name, so the two chains share no file.
      std::string next = "chain" + std::to_string(n) + "-" + std::to_string(i + 1) + ".rvlp";
      write("chain" + std::to_string(n) + "-" + std::to_string(i) + ".rvlp",
            project_text(i + 1 < n ? file_uri(next) : ""));
    }
  }
  // The longest chain allowed. Together with the chain of 9 below it fixes the limit from both
  // sides.
  Outcome eight;
  g_autoptr(RVLTimeline) deep = extract_and_load(file_uri("chain8-0.rvlp").c_str(), eight);
  EXPECT_EQ(eight.loaded, 1) << eight.message;
  const struct {
    const char *project, *reason;
  } cases[] = {
      {"self.rvlp", "includes itself"},
      {"ping.rvlp", "includes itself"},
      {"chain9-0.rvlp", "deeper than 8"},
  };
  for (const auto &c : cases) {
    Outcome outcome;
    g_autoptr(RVLTimeline) refused = extract_and_load(file_uri(c.project).c_str(), outcome);
    // The project named here is well formed; what fails is the asset of its clip. So the signal is
    // the one for assets, and its message has to give the true reason.
    EXPECT_EQ(outcome.error_loading_asset, 1) << c.project;
    EXPECT_NE(outcome.message.find(c.reason), std::string::npos) << c.project << ": " << outcome.message;
  }
}

// A nested timeline added to the project as a timeline asset is embedded
// when saving, and stands in for its file once that is gone.
TEST_F(RvlProject, EmbeddedNestedTimelinesStandInForMissingFiles) {
  write("inner.rvlp", project_text(""));
  Outcome first;
  std::string description = "rvl: +track video +clip " + (dir_.path() / "inner.rvlp").string();
  g_autoptr(RVLTimeline) timeline = extract_and_load(description.c_str(), first);
  ASSERT_EQ(first.loaded, 1) << first.message;
  RVLProject *project = RVL_PROJECT(rvl_extractable_get_asset(RVL_EXTRACTABLE(timeline)));
  g_autoptr(GError) error = nullptr;
  // The URI is the same as the clip's, but asked for as a timeline it gives the project, which is
  // the kind of asset that gets embedded.
  g_autoptr(RVLAsset) nested = rvl_asset_request(RVL_TYPE_TIMELINE, file_uri("inner.rvlp").c_str(), &error);
  ASSERT_NE(nested, nullptr) << error->message;
  EXPECT_TRUE(RVL_IS_PROJECT(nested));
  ASSERT_TRUE(rvl_project_add_asset(project, nested));
  ASSERT_TRUE(rvl_timeline_save_to_uri(timeline, file_uri("outer.rvlp").c_str(), nullptr, TRUE, &error))
      << error->message;
  // The embedded copy is stored under the URI of its file, the same string the clip refers to, so
  // that it can be found when the file is gone.
  EXPECT_NE(read("outer.rvlp").find("<nested-timeline id=\"" + file_uri("inner.rvlp") + "\""), std::string::npos);

  fs::remove(dir_.path() / "inner.rvlp");
  // Without this, assets still known in the process could answer for the file just removed, and
  // the embedded copy would go untested.
  rvl_deinit();  // forgets the assets read from the file
  ASSERT_TRUE(rvl_init());
  Outcome again;
  g_autoptr(RVLTimeline) loaded = extract_and_load(file_uri("outer.rvlp").c_str(), again);
  ASSERT_EQ(again.loaded, 1) << again.message;
  // The length comes from the embedded copy now, and is the same as it was from the file.
  EXPECT_EQ(rvl_timeline_get_duration(loaded), 2000000000u);

  g_autoptr(GError) refused = nullptr;
  // The copy stands in for the file inside the project that holds it. Asking directly for the
  // removed file still fails.
  EXPECT_EQ(rvl_asset_request(RVL_TYPE_TIMELINE, file_uri("inner.rvlp").c_str(), &refused), nullptr);
  ASSERT_NE(refused, nullptr);
  EXPECT_NE(std::string(refused->message).find("not a project file"), std::string::npos) << refused->message;
}

TEST_F(RvlProject, MalformedProjectFilesAreRefusedWithErrorLoading) {
  // The cases are put together from these pieces so that each text is a complete project with one
  // thing wrong.
  const std::string head = "<rvl-project version=\"1\"><timeline>";
  const std::string tail = "</timeline></rvl-project>";
  // Opens a layer and a clip and stops before duration; each case adds the remaining attributes
  // and the closing tags.
  const std::string clip = "<layer priority=\"0\"><clip kind=\"test\" pattern=\"smpte\" start=\"0\" inpoint=\"0\" ";
  // Each reason is a piece of the message expected, often the name of the element or attribute at
  // fault. 18446744073709551616 is 2^64, one more than a guint64 holds; a start of 2^64 - 1 is
  // valid alone, but with a duration of 1 the end goes past the largest time. The last case has an
  // empty reason, which any message contains, so it checks the signal alone.
  const struct {
    std::string text, reason;
  } cases[] = {
      {"", "empty"},
      {"  ", "empty"},
      {"<project/>", "<project>"},
      {"<rvl-project version=\"2\"/>", "version"},
      {"<rvl-project version=\"1\"><layer priority=\"0\"/></rvl-project>", "<layer>"},
      {head + "<track type=\"text\" mixing=\"true\"/>" + tail, "track type"},
      {head + "<track type=\"audio\" mixing=\"yes\"/>" + tail, "mixing"},
      {head + "<track type=\"audio\" mixing=\"true\" colour=\"red\"/>" + tail, "colour"},
      {head + "<layer priority=\"1\"/>" + tail, "priority"},
      {head + clip + "duration=\"-1\" track-types=\"video\" volume=\"1\" alpha=\"1\"/></layer>" + tail, "duration"},
      {head + clip + "duration=\"18446744073709551616\" track-types=\"video\" volume=\"1\" alpha=\"1\"/></layer>" + tail,
       "duration"},
      {head + "<layer priority=\"0\"><clip kind=\"test\" pattern=\"p\" start=\"18446744073709551615\" inpoint=\"0\" "
              "duration=\"1\" track-types=\"video\" volume=\"1\" alpha=\"1\"/></layer>" + tail,
       "largest time"},
      {head + clip + "duration=\"1\" track-types=\"text\" volume=\"1\" alpha=\"1\"/></layer>" + tail, "track-types"},
      {head + clip + "duration=\"1\" track-types=\"video\" volume=\"11\" alpha=\"1\"/></layer>" + tail, "volume"},
      {head + clip + "duration=\"1\" track-types=\"video\" volume=\"1\" alpha=\"nan\"/></layer>" + tail, "alpha"},
      {head + "<layer priority=\"0\"><clip kind=\"uri\" pattern=\"p\" start=\"0\" inpoint=\"0\" duration=\"1\" "
              "track-types=\"video\" volume=\"1\" alpha=\"1\"/></layer>" + tail,
       "kind="},
      {"<!DOCTYPE x [<!ENTITY big \"aaaa\">]><rvl-project version=\"&big;\"/>", "big"},
      {head + "words" + tail, "text"},
      {"<rvl-project version=\"1\"><encoding-profiles><encoding-profile format=\"::\"/></encoding-profiles>"
       "</rvl-project>",
       "not an encoding profile"},
      {"<rvl-project version=\"1\"><encoding-profile format=\"wav\"/></rvl-project>", "<encoding-profile>"},
      {head + tail + "<rvl-project version=\"1\"/>", ""},
  };
  int n = 0;
  for (const auto &c : cases) {
    // A new name for each case gives it a URI of its own, so no case can meet a project remembered
    // from an earlier one.
    std::string name = "bad" + std::to_string(n++) + ".rvlp";
    write(name, c.text);
    Outcome outcome;
    g_autoptr(RVLTimeline) timeline = extract_and_load(file_uri(name).c_str(), outcome);
    // The file itself is at fault, so the signal is error-loading and not the one for assets, and
    // extract_and_load has checked that it came alone.
    EXPECT_EQ(outcome.error_loading, 1) << c.text;
    EXPECT_NE(outcome.message.find(c.reason), std::string::npos) << c.text << ": " << outcome.message;
  }
  Outcome missing;
  // A file that does not exist is reported in the same way as one that cannot be read as a
  // project: a timeline comes back first, then the error from the main loop.
  g_autoptr(RVLTimeline) none = extract_and_load(file_uri("none.rvlp").c_str(), missing);
  EXPECT_EQ(missing.error_loading, 1);
}

}  // namespace
