// tlx-qa-transcode: transcodes one URI into another while the validation
// library monitors the transcoding pipeline, lets a scenario change the
// encoding profile's restrictions on the way, and ends with the runner's
// verdict.
#include <tlx/pbutils/encoding_profile.h>
#include <tlx/qa/qa.h>
#include <tlx/tlx.h>
#include <tlx/transcoder/transcoder.h>

#include "qa_tool.h"

#include <clocale>
#include <cstring>

namespace {

constexpr const char *kSummary =
    "Transcodes input-uri to output-uri, using the given encoding profile. The pipeline will be monitored for "
    "possible issues detection using the tlx-qa lib.\nCan also perform file conformance tests after transcoding to "
    "make sure the result is correct";

constexpr const char *kOutputFormatHelp =
    "Set the properties to use for the encoding profile (in case of transcoding.) For example:\n"
    "video/mpegts:video/x-raw-yuv,width=1920,height=1080->video/x-h264:audio/x-ac3\n"
    "A preset name can be used by adding +presetname, eg:\n"
    "video/webm:video/x-vp8+mypreset:audio/x-vorbis\n"
    "The presence property of the profile can be specified with |<presence>, eg:\n"
    "video/webm:video/x-vp8|<presence>:audio/x-vorbis\n";

// Used when --output-format is absent. It follows the same container:video:audio layout that the
// option's help text describes.
constexpr const char *kDefaultProfile = "application/ogg:video/x-theora:audio/x-vorbis";

GQuark execution_error() { return g_quark_from_static_string(TLX_QA_ISSUE_SCENARIO_EXECUTION_ERROR); }

// The profile type an action names, guesses from its caps, or none (0:
// match by name). A type that can not be used ends the run.
GType chosen_profile_type(TlxQaScenario *scenario, const gchar *caps, const gchar *type_name, const gchar *name) {
  // An explicit type name takes precedence over the profile name and the caps. It must name a
  // registered type, and the container type is refused because restrict_profiles works on the
  // sub-profiles inside a container.
  if (type_name != nullptr) {
    GType type = g_type_from_name(type_name);
    if (type == 0) tlx_qa_abort("Profile name %s not known", type_name);
    if (type == TLX_TYPE_ENCODING_CONTAINER_PROFILE) tlx_qa_abort("Can not set restrictions on container profiles");
    return type;
  }
  // With a name and no type, 0 tells restrict_profiles to match by name only. The caps are not
  // used as a hint here, so "video/x-raw" caps do not widen the match to the video profiles.
  if (name != nullptr) return 0;
  // Comparing the result with caps itself tests that the match sits at offset 0. For example,
  // "audio/x-raw,rate=44100" selects the audio profile type, and "video/x-raw,width=320" fails
  // this test and selects video on the next line.
  if (g_strrstr(caps, "audio/x-raw") == caps) return TLX_TYPE_ENCODING_AUDIO_PROFILE;
  if (g_strrstr(caps, "video/x-raw") == caps) return TLX_TYPE_ENCODING_VIDEO_PROFILE;
  // The problem is recorded on the scenario before the run is ended, so that it is in the reports
  // as well as in the abort message.
  tlx_qa_report(TLX_QA_REPORTER(scenario), execution_error(),
                "No information on what profiles to apply action, you should set either profile_name or "
                "profile_type_name and the caps %s give us no hint",
                caps);
  tlx_qa_abort("No information on what profiles to apply action, you should set either profile_name or "
               "profile_type_name and the caps %s give us no hint",
               caps);
}

// Gives every matching sub-profile a copy of the caps; how many matched.
guint restrict_profiles(TlxEncodingProfile *profile, TlxCaps *caps, GType type, const gchar *name) {
  // Only a container profile has sub-profiles to walk. NULL or a plain profile counts as no match,
  // which execute_set_restriction turns into an abort.
  if (profile == nullptr || !TLX_IS_ENCODING_CONTAINER_PROFILE(profile)) return 0;
  guint matched = 0;
  for (const GList *p = tlx_encoding_container_profile_get_profiles(TLX_ENCODING_CONTAINER_PROFILE(profile));
       p != nullptr; p = p->next) {
    auto *sub = TLX_ENCODING_PROFILE(p->data);
    // Either test is enough. With both a type and a name given, a sub-profile of that type matches
    // whatever its name, and one with that name matches whatever its type. The type has to be
    // exactly equal; a derived type does not count.
    bool by_type = type != 0 && G_OBJECT_TYPE(sub) == type;
    bool by_name = name != nullptr && g_strcmp0(tlx_encoding_profile_get_name(sub), name) == 0;
    if (!by_type && !by_name) continue;
    // Each match gets a copy of its own, so several profiles never share one caps object and the
    // caller can still release the original.
    tlx_encoding_profile_set_restriction(sub, tlx_caps_copy(caps));
    ++matched;
  }
  return matched;
}

// Runs the set-restriction action: it reads the profile from the running pipeline, decides which
// sub-profiles are meant, and puts the parsed caps on them. Input that can not be used aborts the
// whole run and does not return an error to the scenario.
gint execute_set_restriction(TlxQaScenario *scenario, TlxQaAction *action) {
  g_autoptr(TlxEncodingProfile) profile = nullptr;
  {
    // The inner scope drops the pipeline reference as soon as the profile has been read. If the
    // pipeline is already gone, profile stays null, no sub-profile matches, and the action ends in
    // the "Could not find profile" abort.
    g_autoptr(TlxElement) pipeline = tlx_qa_scenario_get_pipeline(scenario);
    if (pipeline != nullptr) g_object_get(pipeline, "profile", &profile, nullptr);
  }
  const gchar *caps_text = tlx_structure_get_string(action->structure, "restriction-caps");
  const gchar *type_name = tlx_structure_get_string(action->structure, "profile-type");
  const gchar *name = tlx_structure_get_string(action->structure, "profile-name");
  // The choice is made from the caps text, before it is parsed, because the media type at its
  // start may be the only hint.
  GType type = chosen_profile_type(scenario, caps_text, type_name, name);
  g_autoptr(TlxCaps) caps = tlx_caps_from_string(caps_text);
  if (caps == nullptr) tlx_qa_abort("Could not parse caps: %s", caps_text);
  if (restrict_profiles(profile, caps, type, name) == 0)
    tlx_qa_abort("Could not find profile for %s%s", type_name ? type_name : "", name ? name : "");
  // A non-zero type covers both a type named by the action and one guessed from the caps, so the
  // message prints the resolved type and not the action's own text.
  if (type != 0)
    tlx_qa_printf(action, "setting caps to %s on profiles of type %s\n", caps_text, g_type_name(type));
  else
    tlx_qa_printf(action, "setting caps to %s on profile %s\n", caps_text, name);
  return TLX_QA_EXECUTE_ACTION_OK;
}

void register_set_restriction() {
  // Static storage keeps the table valid after this function returns. The empty entry marks its
  // end.
  static const TlxQaActionParameter parameters[] = {
      {"restriction-caps",
       "The restriction caps to set on the encodebin encoding profile.\nSee tlx_encoding_profile_set_restriction()",
       TRUE, "TlxCaps serialized as a string", nullptr, nullptr, {}},
      {},
  };
  tlx_qa_register_action_type("set-restriction", "qa-transcode", execute_set_restriction, parameters,
                              "Change the restriction caps on the fly", 0);
}

struct Options {
  gchar *output_format = nullptr;
  gchar *scenario = nullptr;
  gchar *configs = nullptr;
  gchar *output_file = nullptr;
  gboolean list_scenarios = FALSE;
  gboolean inspect_action_type = FALSE;
  gboolean force_reencoding = TRUE;
  gboolean eos_on_shutdown = FALSE;  // accepted: there is no interrupt handling to change
  // Parsing stores newly allocated strings in these fields, and they stay NULL for options not
  // given, which g_free accepts.
  ~Options() {
    g_free(output_format);
    g_free(scenario);
    g_free(configs);
    g_free(output_file);
  }
};

// The entries point into o, so o must outlive the parsing done with the returned context.
// real_main therefore declares its Options before it creates the context. The caller frees the
// context.
GOptionContext *make_context(Options &o) {
  const GOptionEntry entries[] = {
      {"output-format", 'o', 0, G_OPTION_ARG_STRING, &o.output_format, kOutputFormatHelp, "properties-values"},
      {"set-scenario", '\0', 0, G_OPTION_ARG_FILENAME, &o.scenario,
       "Let you set a scenario, it can be a full path to a scenario file or the name of the scenario (name of the "
       "file without the '.scenario' extension).",
       nullptr},
      {"set-configs", '\0', 0, G_OPTION_ARG_STRING, &o.configs,
       "Select a config scenario (one including 'is-config=true' in its description). Specify multiple ones using "
       "':' as separator. This option overrides the TLX_QA_SCENARIO environment variable.",
       nullptr},
      {"list-scenarios", 'l', 0, G_OPTION_ARG_NONE, &o.list_scenarios, "List the available scenarios that can be run",
       nullptr},
      {"inspect-action-type", 't', 0, G_OPTION_ARG_NONE, &o.inspect_action_type,
       "Inspect the available action types with which to write scenarios if no parameter passed, it will list all "
       "available action types otherwise will print the full description of the wanted types",
       nullptr},
      {"scenarios-defs-output-file", '\0', 0, G_OPTION_ARG_FILENAME, &o.output_file,
       "The output file to store scenarios details. Implies --list-scenarios", nullptr},
      {"force-reencoding", 'r', 0, G_OPTION_ARG_NONE, &o.force_reencoding,
       "Whether to try to force reencoding, meaning trying to only remux if possible(default: TRUE)", nullptr},
      {"eos-on-shutdown", 'e', 0, G_OPTION_ARG_NONE, &o.eos_on_shutdown,
       "If an EOS event should be sent to the pipeline if an interrupt is received, instead of forcing the pipeline "
       "to stop. Sending an EOS will allow the transcoding to finish the files properly before exiting.",
       nullptr},
      {},
  };
  GOptionContext *context = g_option_context_new("[input-uri] [output-uri]");
  g_option_context_add_main_entries(context, entries, nullptr);
  g_option_context_set_summary(context, kSummary);
  return context;
}

// Looks at the raw words before anything has parsed them, because the answer decides whether
// real_main calls tlx_init at all. The program name at index 0 is skipped.
bool asks_for_help(int argc, gchar **argv) {
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return true;
  return false;
}

// What one transcoding holds; released in the order the framework expects,
// the monitor's reports purged before it goes.
struct TranscodeRun {
  TlxTranscoder *transcoder = nullptr;
  TlxQaRunner *runner = nullptr;
  TlxPipeline *pipeline = nullptr;
  TlxQaMonitor *monitor = nullptr;

  TranscodeRun() = default;
  // Copying is ruled out because the destructor releases raw pointers: a second instance would
  // release the same objects again.
  TranscodeRun(const TranscodeRun &) = delete;
  TranscodeRun &operator=(const TranscodeRun &) = delete;
  // An early return from transcode leaves later members null, so each is tested. The run holds its
  // own pipeline reference, which keeps the pipeline alive after the transcoder is released. The
  // runner goes last because the monitor was created with it.
  ~TranscodeRun() {
    if (transcoder != nullptr) g_object_unref(transcoder);
    if (pipeline != nullptr) tlx_object_unref(pipeline);
    if (monitor != nullptr) {
      tlx_qa_reporter_purge_reports(TLX_QA_REPORTER(monitor));
      g_object_unref(monitor);
    }
    if (runner != nullptr) g_object_unref(runner);
  }
};

// Transcodes under a monitor; the run's result (-1 when the transcoding
// failed) or, when it did not fail, the runner's code.
int transcode(const Options &o, const gchar *src_uri, const gchar *dest_uri) {
  // This only borrows the string, either from the options or from the constant, so it is not freed
  // here.
  const gchar *profile = o.output_format;
  if (profile == nullptr) {
    TLX_INFO("Creating default encoding profile");
    profile = kDefaultProfile;
  }
  TranscodeRun run;
  run.transcoder = tlx_transcoder_new(src_uri, dest_uri, profile);
  if (run.transcoder == nullptr) {
    g_printerr("Could not create a transcoder of %s into %s\n", src_uri, dest_uri);
    return 1;
  }
  // The setting is the inverse of the option: forcing reencoding means not avoiding it.
  tlx_transcoder_set_avoid_reencoding(run.transcoder, !o.force_reencoding);
  run.runner = tlx_qa_runner_new();
  run.pipeline = tlx_transcoder_get_pipeline(run.transcoder);
  tlx_qa_spin_on_fault_signals();
  // The monitor has to be in place before tlx_transcoder_run, otherwise the start of the
  // transcoding would go unobserved.
  run.monitor = tlx_qa_monitor_factory_create(TLX_OBJECT(run.pipeline), run.runner, nullptr);
  tlx_qa_reporter_set_handle_g_logs(TLX_QA_REPORTER(run.monitor));
  if (run.runner == nullptr) {
    g_printerr("Failed to setup Validate Runner\n");
    return 1;
  }
  int run_result = 0;
  g_autoptr(GError) error = nullptr;
  if (!tlx_transcoder_run(run.transcoder, &error)) {
    run_result = -1;
    // The failure may come without an error object, so the text falls back to "unknown error". It
    // goes to standard error too, since the debug log may not be shown.
    TLX_ERROR("\nFAILURE: %s", error ? error->message : "unknown error");
    g_printerr("\nFAILURE: %s\n", error ? error->message : "unknown error");
  }
  // The runner is closed even after a failed transcoding, but its code counts only when the
  // transcoding worked. A failed run with runner code 18 returns -1; a successful run with runner
  // code 18 returns 18.
  const int code = tlx_qa_runner_exit(run.runner, TRUE);
  return run_result != 0 ? run_result : code;
}

// Parses the command line, then either answers a query (help, scenarios, action types) or performs
// one transcoding. The argv array must be one that may be modified, since parsing removes words
// from it.
int real_main(int argc, gchar **argv) {
  setlocale(LC_ALL, "");
  bool help = asks_for_help(argc, argv);
  // With a help request the framework's options are shown, and it is
  // initialised by parsing them instead.
  if (!help) tlx_init(&argc, &argv);
  g_set_prgname("tlx-qa-transcode");
  Options o;
  GOptionContext *context = make_context(o);
  if (help) g_option_context_add_group(context, tlx_init_get_option_group());
  if (!qa_tool::parse_options(context, &argc, &argv)) return 1;
  g_option_context_free(context);
  // A help request ends here with success, before the environment is changed or the validation
  // library is initialised.
  if (help) return 0;

  // The environment is set before tlx_qa_init so that the library sees these choices from its
  // start.
  qa_tool::set_scenario_environment(o.scenario, o.configs);
  tlx_qa_init();
  // Giving an output file implies the listing. The words left after parsing are passed on without
  // the program name, and a non-zero result becomes exit status 1.
  if (o.list_scenarios || o.output_file != nullptr)
    return tlx_qa_list_scenarios(argv + 1, argc - 1, o.output_file) != 0 ? 1 : 0;
  // Registration comes before the inspection below, so that set-restriction is among the types it
  // can describe, and before the transcoding that may execute it.
  register_set_restriction();
  if (o.inspect_action_type)
    return tlx_qa_print_action_types(const_cast<const gchar **>(argv + 1), argc - 1) ? 0 : -1;
  // Three words are the program name and the two URIs. The message subtracts the program name, so
  // a single URI is reported as 1 argument received.
  if (argc != 3) {
    g_printerr("%i arguments received, 2 expected.\nYou should run the test using:\n"
               "    ./tlx-qa-transcode <input-uri> <output-uri> [options]\n",
               argc - 1);
    return 1;
  }
  // Everything the run held has been released by the time transcode returns, which has to happen
  // before the two deinit calls.
  int result = transcode(o, argv[1], argv[2]);
  tlx_qa_deinit();
  tlx_deinit();
  // Printed with g_print because the validation library has already been shut down.
  g_print("\n=======> Test %s (Return value: %i)\n\n", result == 0 ? "PASSED" : "FAILED", result);
  return result;
}

}  // namespace

int main(int argc, char **argv) {
  g_auto(GStrv) words = qa_tool::utf8_command_line(argc, argv);
  // The count is taken from the converted words, so that it matches the array that is used from
  // here on.
  argc = static_cast<int>(g_strv_length(words));
  // Parsing takes words out of the vector: the copy keeps them to free.
  g_autofree auto **vector = static_cast<gchar **>(g_memdup2(words, sizeof(gchar *) * (static_cast<gsize>(argc) + 1)));
  return real_main(argc, vector);
}
