// rvl-run's records and the steps its parts share: the application and its
// command line (rvl-run.cc, rvl-run-options.cc), the timeline, projects and
// playback (rvl-run-timeline.cc), rendering (rvl-run-render.cc), the printed
// reports (rvl-run-print.cc), validation (rvl-run-validate.cc) and the keys
// (rvl-run-keys.cc).
#pragma once

#include <gio/gio.h>
#include <rvl/pipeline.h>
#include <rvl/rvl.h>
#include <tlx/pbutils/encoding_profile.h>
#include <tlx/pbutils/probe.h>
#include <tlx/tlx.h>

G_BEGIN_DECLS

// The target of the option groups; strings are owned.
typedef struct {
  int mute;
  int disable_mixing;
  gchar *save_path;
  gchar *save_only_path;
  gchar *load_path;
  int track_types;      // RVLTrackType bits: 2 audio, 4 video
  int needs_set_state;  // 1 when the launcher itself drives the pipeline's state
  int smart_rendering;
  gchar *scenario;
  gchar *test_file;
  gchar *format;
  gchar *output_uri;
  gchar *encoding_profile;
  gchar *profile_from;
  gchar *container_profile;
  gchar *video_sink;
  gchar *audio_sink;
  int list_transitions;
  int inspect_action_type;
  gchar *description;  // "rvl: ..." built from the remaining arguments, or NULL
  gchar *video_caps;
  gchar *audio_caps;
  int embed_nesteds;
  int enable_validate;
  int ignore_eos;
  int interactive;  // 1 unless "--no-interactive"
  int forward_tags;
  // The "meta" structure of the test file (the validation library's, kept
  // for the process), or NULL: where a test file's "args" are read.
  const TlxStructure *test_meta;
} RunnerOptions;

typedef struct {
  RVLTimeline *timeline;  // or NULL
  RVLPipeline *pipeline;  // or NULL
  int exit_status;        // 0; 1 at the first failure, or the validation runner's code
  RunnerOptions options;
  int trick_mode;     // index into the trick-mode table
  double rate;        // 1.0
  int desired_state;  // TLX_STATE_PLAYING or TLX_STATE_PAUSED
  // Loading of the timeline's project ended in "loaded": only then is there
  // something worth saving.
  int project_loaded;
  int bus_watched;  // run_pipeline added the bus's signal watch
} RunnerPrivate;

#define RVL_TYPE_RUNNER (rvl_runner_get_type())
G_DECLARE_FINAL_TYPE(RVLRunner, rvl_runner, RVL, RUNNER, GApplication)

RunnerPrivate *runner_get_private(RVLRunner *runner);

// ---- rvl-run-options.cc ----
// Builds the option groups on context (a new one when NULL: the second
// parse, for a test file's or scenario's arguments) and parses argv.
gboolean runner_parse_options(RVLRunner *runner, gchar ***argv, int *argc, GOptionContext *context, GError **error);
// "rvl:" and the quoted words of argv[1..] with the track definitions in
// front, or NULL without words (new text).
gchar *sanitize_timeline_description(gchar **argv, const RunnerOptions *options);
// argument as one word of a timeline description (new text).
gchar *quote_argument(const gchar *argument, const gchar *previous);
void runner_options_clear(RunnerOptions *options);

// ---- rvl-run-print.cc ----
void runner_print(int color, gboolean to_stderr, gboolean newline, const gchar *format, ...) G_GNUC_PRINTF(4, 5);
#define runner_print_success(...) runner_print(2, FALSE, TRUE, __VA_ARGS__)
#define runner_print_error(...) runner_print(1, TRUE, TRUE, __VA_ARGS__)
#define runner_print_warning(...) runner_print(3, TRUE, TRUE, __VA_ARGS__)
void print_timeline(RVLTimeline *timeline);
void describe_encoding_profile(TlxEncodingProfile *profile);
void print_transition_list(void);
gboolean print_position(gpointer pipeline);

// ---- rvl-run-timeline.cc ----
gboolean create_pipeline(RVLRunner *runner, const gchar *description);
gboolean save_timeline(RVLRunner *runner);
gboolean run_pipeline(RVLRunner *runner);
gboolean set_preview_sinks(RVLRunner *runner);
// A path or URI as a URI (new text), or NULL.
gchar *ensure_uri(const gchar *location);

// ---- rvl-run-render.cc ----
gboolean set_rendering_details(RVLRunner *runner);
// Adds the audio and video streams at and below info to the counts.
void count_streams(TlxProbeStreamInfo *info, guint *audio, guint *video);
// The asset of the first URI clip named name (borrowed), or NULL.
RVLUriClipAsset *find_uri_clip_asset(RVLTimeline *timeline, const gchar *name);

// ---- rvl-run-validate.cc ----
gboolean validate_activate(TlxPipeline *pipeline, RVLRunner *runner, RunnerOptions *options);
int validate_clean(TlxPipeline *pipeline);
void validate_handle_state_request(TlxMessage *message, GApplication *application);
int rvl_validate_print_action_types(const gchar **names, int count);

// ---- rvl-run-keys.cc ----
void keyboard_cb(const gchar *key_input, gpointer user_data);

G_END_DECLS
