// tlx-qa-compare: analyses one media URI into a media descriptor under the
// validation library's monitors, prints it or stores it, and compares it
// with an expected descriptor to catch regressions.
#include <tlx/qa/qa.h>
#include <tlx/tlx.h>

#include <clocale>

#include "qa_tool.h"

namespace {

constexpr const char *kSummary =
    "Analyzes a media file and writes the results to stdout or a file. Can also compare the results found with "
    "another results file for identifying regressions. The monitoring lib from tlx-qa will be enabled during the "
    "tests to identify issues with the telixa elements involved with the media file's container and codec types";

// The strings start as NULL and option parsing fills them with allocations that this struct owns.
// The destructor can free them unconditionally because g_free accepts NULL for options that were
// not given.
struct Options {
  gchar *output_file = nullptr;
  gchar *expected_file = nullptr;
  gboolean full = FALSE;
  gboolean skip_parsers = FALSE;
  ~Options() {
    g_free(output_file);
    g_free(expected_file);
  }
};

// Each entry holds the address of a field of o, so o has to stay in place until parsing is over.
// The array itself may be local, because GLib copies the entries into the context.
GOptionContext *make_context(Options &o) {
  const GOptionEntry entries[] = {
      {"output-file", 'o', 0, G_OPTION_ARG_FILENAME, &o.output_file, "The output file to store the results", nullptr},
      {"full", 'f', 0, G_OPTION_ARG_NONE, &o.full, "Fully analyze the file frame by frame", nullptr},
      {"expected-results", 'e', 0, G_OPTION_ARG_FILENAME, &o.expected_file,
       "Path to file containing the expected results (or the last results found) for comparison with new results",
       nullptr},
      {"skip-parsers", 's', 0, G_OPTION_ARG_NONE, &o.skip_parsers, "Do not plug a parser after demuxer.", nullptr},
      {},
  };
  GOptionContext *context = g_option_context_new("[URI]");
  g_option_context_add_main_entries(context, entries, nullptr);
  g_option_context_set_summary(context, kSummary);
  return context;
}

// The descriptors of one check; reports are purged before they go.
struct Check {
  TlxQaRunner *runner = nullptr;
  TlxQaMediaDescriptorParser *expected = nullptr;
  TlxQaMediaDescriptorWriter *found = nullptr;
  ~Check() {
    // A check that stops early leaves some members null, hence the tests. Both descriptors were
    // created with the runner, so they are released first and the runner last.
    if (expected != nullptr) {
      tlx_qa_reporter_purge_reports(TLX_QA_REPORTER(expected));
      g_object_unref(expected);
    }
    if (found != nullptr) {
      tlx_qa_reporter_purge_reports(TLX_QA_REPORTER(found));
      g_object_unref(found);
    }
    if (runner != nullptr) g_object_unref(runner);
  }
};

TlxQaMediaDescriptorWriterFlags analysis_flags(Options &o, const Check &check) {
  // The expected descriptor must already be loaded when this runs, because its frame information
  // turns on full analysis even if --full was not given. GLib log handling is requested in each
  // case.
  int flags = TLX_QA_MEDIA_DESCRIPTOR_WRITER_FLAGS_HANDLE_GLOGS;
  // An expected descriptor with frames can only be matched frame by frame.
  if (check.expected != nullptr && tlx_qa_media_descriptor_has_frame_info(TLX_QA_MEDIA_DESCRIPTOR(check.expected)))
    o.full = TRUE;
  if (o.full) flags |= TLX_QA_MEDIA_DESCRIPTOR_WRITER_FLAGS_FULL;
  if (o.skip_parsers) flags |= TLX_QA_MEDIA_DESCRIPTOR_WRITER_FLAGS_NO_PARSER;
  return static_cast<TlxQaMediaDescriptorWriterFlags>(flags);
}

// Whether the analysis, the write and the comparison all worked. Failures
// that the library records only in its debug log are also told here, on
// standard error.
bool run_check(Options &o, const gchar *uri, Check &check) {
  // The expected file is read before the media is analysed: analysis_flags needs its contents, and
  // a file that does not parse ends the check before the analysis starts.
  if (o.expected_file != nullptr) {
    g_autoptr(GError) error = nullptr;
    check.expected = tlx_qa_media_descriptor_parser_new(check.runner, o.expected_file, &error);
    if (check.expected == nullptr) {
      tlx_qa_printf(nullptr, "Could not parse file: %s\n", o.expected_file);
      g_printerr("%s\n", error->message);
      return false;
    }
  }
  g_autoptr(GError) error = nullptr;
  check.found = tlx_qa_media_descriptor_writer_new_discover(check.runner, uri, analysis_flags(o, check), &error);
  if (check.found == nullptr) {
    tlx_qa_printf(nullptr, "Could not discover file: %s\n", uri);
    g_printerr("%s\n", error->message);
    return false;
  }
  // Writing does not replace the later steps. With --output-file alone the descriptor is written
  // and also printed; with --expected-results the comparison decides the return value and nothing
  // is printed.
  if (o.output_file != nullptr && !tlx_qa_media_descriptor_writer_write(check.found, o.output_file)) return false;
  if (check.expected != nullptr)
    return tlx_qa_media_descriptors_compare(TLX_QA_MEDIA_DESCRIPTOR(check.expected),
                                            TLX_QA_MEDIA_DESCRIPTOR(check.found));
  g_autofree gchar *text = tlx_qa_media_descriptor_writer_serialize(check.found);
  tlx_qa_printf(nullptr, "Media info:\n%s\n", text);
  return true;
}

int real_main(int argc, char **argv) {
  setlocale(LC_ALL, "");
  g_set_prgname("tlx-qa-compare");
  Options o;
  GOptionContext *context = make_context(o);
  if (!qa_tool::parse_options(context, &argc, &argv)) return 1;
  tlx_init(&argc, &argv);
  tlx_qa_init();

  int result;
  // Options have been removed by now, so a count of 2 means the program name and one URI.
  if (argc != 2) {
    g_autofree gchar *help = g_option_context_get_help(context, TRUE, nullptr);
    g_printerr("%s\n", help);
    g_option_context_free(context);
    result = 1;
  } else {
    g_option_context_free(context);
    tlx_qa_spin_on_fault_signals();
    // This lives in the inner block so that its destructor releases the descriptors and the runner
    // before tlx_qa_deinit runs below.
    Check check;
    check.runner = tlx_qa_runner_new();
    bool ok = run_check(o, argv[1], check);
    // The runner is asked for its code after the check and while the descriptors still exist. A
    // failed check adds one to that code: 0 from the runner becomes 1, and 18 becomes 19.
    result = check.runner != nullptr ? tlx_qa_runner_exit(check.runner, TRUE) : 0;
    if (!ok) ++result;
  }
  tlx_qa_printf(nullptr, "\n=======> Test %s (Return value: %i)\n\n", result == 0 ? "PASSED" : "FAILED", result);
  tlx_qa_deinit();
  tlx_deinit();
  return result;
}

}  // namespace

int main(int argc, char **argv) { return real_main(argc, argv); }
