// rvl-run's command line: the option groups and the parse.
#include <tlx/qa/qa.h>

#include <cstring>
#include <string>
#include <string_view>

#include "rvl-run.h"

namespace {

gboolean parse_track_types(const gchar *, const gchar *value, gpointer data, GError **error) {
  auto *options = static_cast<RunnerOptions *>(data);
  g_auto(GValue) flags = G_VALUE_INIT;
  g_value_init(&flags, rvl_track_type_get_type());
  if (!tlx_value_deserialize(&flags, value)) {
    g_set_error(error, G_OPTION_ERROR, G_OPTION_ERROR_BAD_VALUE, "Invalid track types: %s", value);
    return FALSE;
  }
  options->track_types = static_cast<int>(g_value_get_flags(&flags));
  return TRUE;
}

gboolean set_test_file(const gchar *, const gchar *value, gpointer data, GError **) {
  auto *options = static_cast<RunnerOptions *>(data);
  g_free(options->test_file);
  options->test_file = g_strdup(value);
  tlx_qa_init_debug();
  options->test_meta = tlx_qa_setup_test_file(value, options->mute);
  return TRUE;
}

GOptionGroup *new_group(const char *name, const char *description, const char *help, RunnerOptions *options,
                        const GOptionEntry *entries) {
  GOptionGroup *group = g_option_group_new(name, description, help, options, nullptr);
  g_option_group_add_entries(group, entries);
  return group;
}

constexpr const char *kValidateHelpTail =
    "Scenarios describe actions to execute, such as seeks or setting of properties. RVL implements "
    "editing-specific actions such as adding or removing clips. See tlx-qa --help for more info about validate "
    "and scenarios, and --inspect-action-type.";

GOptionGroup *launcher_group(RunnerOptions *o) {
  static const std::string kTestFileHelp =
      std::string("rvl-run exposes tlx-qa functionalities, such as test files and scenarios. ") + kValidateHelpTail;
  static const std::string kScenarioHelp =
      std::string("rvl-run exposes tlx-qa functionalities, such as scenarios. ") + kValidateHelpTail;
  const GOptionEntry entries[] = {
      {"disable-mixing", 0, 0, G_OPTION_ARG_NONE, &o->disable_mixing,
       "Do not use mixing elements to mix layers together.", nullptr},
      {"track-types", 't', 0, G_OPTION_ARG_CALLBACK, reinterpret_cast<gpointer>(parse_track_types),
       "Specify the track types to be created. When loading a project, only relevant tracks will be added to the "
       "timeline.",
       "<track-types>"},
      {"video-caps", 0, 0, G_OPTION_ARG_STRING, &o->video_caps,
       "Specify the track restriction caps of the video track.", nullptr},
      {"audio-caps", 0, 0, G_OPTION_ARG_STRING, &o->audio_caps,
       "Specify the track restriction caps of the audio track.", nullptr},
      {"set-test-file", 0, 0, G_OPTION_ARG_CALLBACK, reinterpret_cast<gpointer>(set_test_file),
       kTestFileHelp.c_str(), "</test/file/path>"},
      {"set-scenario", 0, 0, G_OPTION_ARG_STRING, &o->scenario, kScenarioHelp.c_str(), "<scenario_name>"},
      {"enable-validate", 0, 0, G_OPTION_ARG_NONE, &o->enable_validate, "Run inside TlxQa.", nullptr},
      {"embed-nesteds", 0, 0, G_OPTION_ARG_NONE, &o->embed_nesteds, "Embed nested timelines when saving.", nullptr},
      {"no-interactive", 0, G_OPTION_FLAG_REVERSE, G_OPTION_ARG_NONE, &o->interactive,
       "Disable interactive control via the keyboard", nullptr},
      {"ignore-eos", 0, 0, G_OPTION_ARG_NONE, &o->ignore_eos, "Ignore EOS.", nullptr},
      {},
  };
  return new_group("launcher", "launcher options", "Main launcher options", o, entries);
}

GOptionGroup *project_group(RunnerOptions *o) {
  const GOptionEntry entries[] = {
      {"load", 'l', 0, G_OPTION_ARG_STRING, &o->load_path,
       "Load project from file. The project can be saved again with the --save option.", "<path>"},
      {"save", 's', 0, G_OPTION_ARG_STRING, &o->save_path,
       "Save project to file before rendering. It can then be loaded with the --load option", "<path>"},
      {"save-only", 0, 0, G_OPTION_ARG_STRING, &o->save_only_path,
       "Same as save project, except exit as soon as the timeline is saved instead of playing it back", "<path>"},
      {},
  };
  return new_group("project", "Project Options", "Show project-related options", o, entries);
}

GOptionGroup *rendering_group(RunnerOptions *o) {
  const GOptionEntry entries[] = {
      {"outputuri", 'o', 0, G_OPTION_ARG_STRING, &o->output_uri,
       "If set, rvl-run will render the timeline instead of playing it back. If no format `--format` is "
       "specified, the outputuri extension will be used to determine an encoding format, or default to "
       "theora+vorbis in ogg if that doesn't work out.",
       "<URI>"},
      {"format", 'f', 0, G_OPTION_ARG_STRING, &o->format,
       "Set an encoding profile on the command line. See rvl-run help profile for more information. This will "
       "have no effect if no outputuri has been specified.",
       "<profile>"},
      {"encoding-profile", 'e', 0, G_OPTION_ARG_STRING, &o->encoding_profile,
       "Set an encoding profile from a preset file. See rvl-run help profile for more information. This will have "
       "no effect if no outputuri has been specified.",
       "<profile-name>"},
      {"profile-from", 0, 0, G_OPTION_ARG_STRING, &o->profile_from,
       "Use clip with name <clip-name> to determine the topology and profile of the rendered output. This will "
       "have no effect if no outputuri has been specified.",
       "<clip-name>"},
      {"container-profile", 0, 0, G_OPTION_ARG_STRING, &o->container_profile,
       "Set a container profile for rendering. Applies after --format, --encoding-profile and profile-from, "
       "potentially overriding the existing top level container profile",
       "<container-profile>"},
      {"forward-tags", 0, 0, G_OPTION_ARG_NONE, &o->forward_tags, "Forward tags from input files to the output",
       nullptr},
      {"smart-rendering", 0, 0, G_OPTION_ARG_NONE, &o->smart_rendering,
       "Avoid reencoding when rendering. This option implies --disable-mixing.", nullptr},
      {},
  };
  return new_group("rendering", "Rendering Options", "Show rendering options", o, entries);
}

GOptionGroup *playback_group(RunnerOptions *o) {
  const GOptionEntry entries[] = {
      {"videosink", 'v', 0, G_OPTION_ARG_STRING, &o->video_sink, "Set the videosink used for playback.",
       "<videosink>"},
      {"audiosink", 'a', 0, G_OPTION_ARG_STRING, &o->audio_sink, "Set the audiosink used for playback.",
       "<audiosink>"},
      {"mute", 'm', 0, G_OPTION_ARG_NONE, &o->mute, "Mute playback output. This has no effect when rendering.",
       nullptr},
      {},
  };
  return new_group("playback", "Playback Options", "Show playback options", o, entries);
}

GOptionGroup *informative_group(RunnerOptions *o) {
  const GOptionEntry entries[] = {
      {"inspect-action-type", 0, 0, G_OPTION_ARG_NONE, &o->inspect_action_type,
       "Inspect the available action types that can be defined in a scenario set with --set-scenario. Will list "
       "all action-types if action-type is empty.",
       "<[action-type]>"},
      {"list-transitions", 0, 0, G_OPTION_ARG_NONE, &o->list_transitions,
       "List all valid transition types and exit. See rvl-run help transition for more information.", nullptr},
      {},
  };
  return new_group("informative", "Informative Options", "Show informative options", o, entries);
}

constexpr const char *kSummary =
    "  `rvl-run` creates a multimedia timeline and plays it back,\n"
    "  or renders it to the specified format.\n\n"
    "  It can load a timeline from an existing project, or create one\n"
    "  using the 'Timeline description format', specified in the section\n"
    "  of the same name.\n\n"
    "  Updating an existing project can be done through `--set-scenario`\n"
    "  if rvl-run has been compiled with tlx-qa, see\n"
    "  `rvl-run --inspect-action-type` for the available commands.\n\n"
    "  By default, rvl-run is in \"playback-mode\".";

void set_summary(GOptionContext *context, gchar **argv) {
  const guint count = g_strv_length(argv);
  const gint nargs = count > 2 ? static_cast<gint>(count - 2) : 0;
  g_autofree gchar *help = rvl_command_line_formatter_get_help(nargs, count > 2 ? argv + 2 : nullptr);
  g_autofree gchar *summary = g_strconcat(kSummary, "\n\nTimeline description format:\n\n", help, nullptr);
  g_option_context_set_summary(context, summary);
}

void add_groups(GOptionContext *context, RunnerOptions *options) {
  g_option_context_set_main_group(context, launcher_group(options));
  g_option_context_add_group(context, tlx_init_get_option_group());
  g_option_context_add_group(context, rvl_init_get_option_group());
  g_option_context_add_group(context, project_group(options));
  g_option_context_add_group(context, rendering_group(options));
  g_option_context_add_group(context, playback_group(options));
  g_option_context_add_group(context, informative_group(options));
}

// The sinks as the second parse leaves them: the command line's win over a
// test file's, then they are built.
void restore_sinks_and_build(RVLRunner *runner, gchar *video_sink, gchar *audio_sink) {
  RunnerOptions *options = &runner_get_private(runner)->options;
  if (video_sink != nullptr) {
    g_free(options->video_sink);
    options->video_sink = video_sink;
  }
  if (audio_sink != nullptr) {
    g_free(options->audio_sink);
    options->audio_sink = audio_sink;
  }
  set_preview_sinks(runner);
}

}  // namespace

gboolean runner_parse_options(RVLRunner *runner, gchar ***argv, int *argc, GOptionContext *context, GError **error) {
  RunnerOptions *options = &runner_get_private(runner)->options;
  const gboolean second_parse = context == nullptr;
  gchar *video_sink = options->video_sink;
  gchar *audio_sink = options->audio_sink;
  // The second parse's context is its own.
  g_autoptr(GOptionContext) own_context = nullptr;
  if (second_parse) {
    options->video_sink = nullptr;
    options->audio_sink = nullptr;
    context = own_context = g_option_context_new("- plays or renders a timeline.");
  } else {
    video_sink = nullptr;
    audio_sink = nullptr;
  }
  g_option_context_set_ignore_unknown_options(context, TRUE);
  set_summary(context, *argv);
  add_groups(context, options);
  const int count_before = argc != nullptr ? *argc : 0;
  const gboolean parsed = g_option_context_parse_strv(context, argv, error);
  if (argc != nullptr) *argc = count_before;
  if (options->test_file != nullptr || options->scenario != nullptr || g_getenv("TLX_QA_SCENARIO") != nullptr) {
    options->enable_validate = 1;
  }
  if (!second_parse) return parsed;
  g_clear_pointer(&own_context, g_option_context_free);
  restore_sinks_and_build(runner, video_sink, audio_sink);
  return parsed;
}

void runner_options_clear(RunnerOptions *o) {
  for (gchar **field : {&o->save_path, &o->save_only_path, &o->load_path, &o->scenario, &o->test_file, &o->format,
                        &o->output_uri, &o->encoding_profile, &o->profile_from, &o->container_profile,
                        &o->video_sink, &o->audio_sink, &o->description, &o->video_caps, &o->audio_caps}) {
    g_clear_pointer(field, g_free);
  }
}
