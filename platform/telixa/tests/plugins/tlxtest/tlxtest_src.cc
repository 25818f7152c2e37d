// "tlxtestsrc", the source of "tlxtest://" URIs, for tests only: it hands
// on the bytes of a file in blocks and, following a script, posts the bus
// messages a network or capture source would, so that what an application
// does about them can be tried through a real pipeline. The URI names the
// script: "tlxtest:///abs/path/script" (escaped as a file URI's path), the
// same as the "location" property.
//
// The script has one statement a line; blank lines and "#" lines are
// skipped:
//   file PATH                the bytes to hand on (without one, none: end of stream)
//   blocksize N              bytes per buffer (4096)
//   live                     a live source: no preroll, data only while playing
//   at N ACTION...           before buffer N (from 0); "at eos" before the end
// Actions:
//   buffering PERCENT [live] a buffering message (mode live with "live")
//   clock-lost               a clock-lost message with the pipeline's clock
//   latency                  a latency message
//   request-state STATE      a request-state message (NULL, READY, PAUSED, PLAYING)
//   warning TEXT...          a warning from the source (resource, failed)
//   error TEXT...            an error from the source; the stream then ends with an error
//
// The script is read on the way to READY; a line that does not read fails
// that change with an error naming the line.
#include <tlx/basesrc.h>
#include <tlx/clock.h>
#include <tlx/elementfactory.h>
#include <tlx/message.h>
#include <tlx/plugin.h>
#include <tlx/urihandler.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr guint kDefaultBlocksize = 4096;
constexpr guint64 kAtEos = G_MAXUINT64;
constexpr char kScheme[] = "tlxtest://";

enum class Kind { kBuffering, kClockLost, kLatency, kRequestState, kWarning, kError };

struct Action {
  Kind kind;
  gint percent = 0;
  bool live = false;
  TlxState state = TLX_STATE_VOID_PENDING;
  std::string text;
};

struct Script {
  std::string file;
  guint blocksize = kDefaultBlocksize;
  bool live = false;
  std::multimap<guint64, Action> actions;  // by the buffer they come before
};

std::vector<std::string> split_words(const std::string &line) {
  std::vector<std::string> words;
  g_auto(GStrv) parts = g_strsplit_set(line.c_str(), " \t\r", -1);
  for (gchar **p = parts; *p; ++p) {
    if (**p) words.emplace_back(*p);
  }
  return words;
}

std::string rest_of(const std::vector<std::string> &words, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < words.size(); ++i) text += (text.empty() ? "" : " ") + words[i];
  return text;
}

bool read_state(const std::string &word, TlxState *state) {
  for (TlxState s : {TLX_STATE_NULL, TLX_STATE_READY, TLX_STATE_PAUSED, TLX_STATE_PLAYING}) {
    if (word == tlx_state_get_name(s)) {
      *state = s;
      return true;
    }
  }
  return false;
}

// The action of the words after "at N", or false.
bool read_action(const std::vector<std::string> &w, Action *action) {
  const std::string &name = w[2];
  gint64 number = 0;
  if (name == "buffering" && (w.size() == 4 || (w.size() == 5 && w[4] == "live")) &&
      g_ascii_string_to_signed(w[3].c_str(), 10, 0, 100, &number, nullptr)) {
    action->kind = Kind::kBuffering;
    action->percent = static_cast<gint>(number);
    action->live = w.size() == 5;
    return true;
  }
  if ((name == "clock-lost" || name == "latency") && w.size() == 3) {
    action->kind = name == "latency" ? Kind::kLatency : Kind::kClockLost;
    return true;
  }
  if (name == "request-state" && w.size() == 4 && read_state(w[3], &action->state)) {
    action->kind = Kind::kRequestState;
    return true;
  }
  if ((name == "warning" || name == "error") && w.size() > 3) {
    action->kind = name == "warning" ? Kind::kWarning : Kind::kError;
    action->text = rest_of(w, 3);
    return true;
  }
  return false;
}

bool read_statement(const std::vector<std::string> &w, Script *script) {
  gint64 number = 0;
  if (w[0] == "file" && w.size() == 2) {
    script->file = w[1];
    return true;
  }
  if (w[0] == "live" && w.size() == 1) {
    script->live = true;
    return true;
  }
  if (w[0] == "blocksize" && w.size() == 2 && g_ascii_string_to_signed(w[1].c_str(), 10, 1, 1 << 24, &number, nullptr)) {
    script->blocksize = static_cast<guint>(number);
    return true;
  }
  if (w[0] != "at" || w.size() < 3) return false;
  guint64 at = kAtEos;
  if (w[1] != "eos" && !g_ascii_string_to_unsigned(w[1].c_str(), 10, 0, G_MAXUINT32, &at, nullptr)) return false;
  Action action{};
  if (!read_action(w, &action)) return false;
  script->actions.emplace(at, action);
  return true;
}

// The script in text, or false with the number of the line that does not read.
bool parse_script(const gchar *text, Script *script, int *bad_line) {
  g_auto(GStrv) lines = g_strsplit(text, "\n", -1);
  int number = 0;
  for (gchar **line = lines; *line; ++line) {
    ++number;
    const std::vector<std::string> words = split_words(*line);
    if (words.empty() || words[0][0] == '#') continue;
    if (!read_statement(words, script)) {
      *bad_line = number;
      return false;
    }
  }
  return true;
}

struct TlxTestUriSrc {
  TlxBaseSrc parent;
  gchar *location;  // guarded by the object lock
  // Streaming thread and state changes; built in init, destroyed in finalize.
  Script script;
  FILE *file;
};
struct TlxTestUriSrcClass {
  TlxBaseSrcClass parent_class;
};

TlxTestUriSrc *self(gpointer p) { return static_cast<TlxTestUriSrc *>(p); }

enum { kPropZero, kPropLocation };

void uri_handler_init(gpointer iface, gpointer);

}  // namespace

G_DEFINE_TYPE_WITH_CODE(TlxTestUriSrc, tlx_test_uri_src, TLX_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(TLX_TYPE_URI_HANDLER, uri_handler_init))

namespace {

TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

void run_action(TlxTestUriSrc *src, const Action &action) {
  TlxElement *element = TLX_ELEMENT(src);
  TlxObject *object = TLX_OBJECT(src);
  switch (action.kind) {
    case Kind::kBuffering: {
      TlxMessage *message = tlx_message_new_buffering(object, action.percent);
      if (action.live) tlx_message_set_buffering_stats(message, TLX_BUFFERING_LIVE, -1, -1, -1);
      tlx_element_post_message(element, message);
      break;
    }
    case Kind::kClockLost: {
      g_autoptr(TlxClock) clock = tlx_element_get_clock(element);
      if (!clock) clock = tlx_system_clock_obtain();
      tlx_element_post_message(element, tlx_message_new_clock_lost(object, clock));
      break;
    }
    case Kind::kLatency:
      tlx_element_post_message(element, tlx_message_new_latency(object));
      break;
    case Kind::kRequestState:
      tlx_element_post_message(element, tlx_message_new_request_state(object, action.state));
      break;
    case Kind::kWarning:
      TLX_ELEMENT_WARNING(src, RESOURCE, FAILED, ("%s", action.text.c_str()), ("scripted warning"));
      break;
    case Kind::kError:
      TLX_ELEMENT_ERROR(src, RESOURCE, FAILED, ("%s", action.text.c_str()), ("scripted error"));
      break;
  }
}

// Runs the actions due before buffer n; false when one was an error.
bool run_actions(TlxTestUriSrc *src, guint64 n) {
  bool ok = true;
  auto [first, last] = src->script.actions.equal_range(n);
  for (auto it = first; it != last; ++it) {
    run_action(src, it->second);
    ok = ok && it->second.kind != Kind::kError;
  }
  return ok;
}

// On the way to READY, so that a live source is live before it pauses.
bool load_script(TlxTestUriSrc *src) {
  TLX_OBJECT_LOCK(src);
  g_autofree gchar *location = g_strdup(src->location);
  TLX_OBJECT_UNLOCK(src);
  g_autofree gchar *text = nullptr;
  g_autoptr(GError) error = nullptr;
  if (!location || !g_file_get_contents(location, &text, nullptr, &error)) {
    TLX_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("Could not read the test script."),
                      ("%s", error ? error->message : "no location"));
    return false;
  }
  src->script = {};
  int bad_line = 0;
  if (!parse_script(text, &src->script, &bad_line)) {
    TLX_ELEMENT_ERROR(src, RESOURCE, SETTINGS, ("Could not read the test script."), ("line %d", bad_line));
    return false;
  }
  if (!src->script.file.empty() && !(src->file = fopen(src->script.file.c_str(), "rb"))) {
    TLX_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("Could not open \"%s\".", src->script.file.c_str()), (nullptr));
    return false;
  }
  tlx_base_src_set_live(TLX_BASE_SRC(src), src->script.live);
  return TRUE;
}

void close_file(TlxTestUriSrc *src) {
  if (src->file) fclose(src->file);
  src->file = nullptr;
}

TlxStateChangeReturn test_src_change_state(TlxElement *element, TlxStateChange transition) {
  TlxTestUriSrc *src = self(element);
  if (transition == TLX_STATE_CHANGE_NULL_TO_READY && !load_script(src)) {
    close_file(src);
    return TLX_STATE_CHANGE_FAILURE;
  }
  const TlxStateChangeReturn ret =
      TLX_ELEMENT_CLASS(tlx_test_uri_src_parent_class)->change_state(element, transition);
  if (transition == TLX_STATE_CHANGE_READY_TO_NULL) close_file(src);
  return ret;
}

// Each run from PAUSED hands on the file from its start.
gboolean test_src_start(TlxBaseSrc *base) {
  TlxTestUriSrc *src = self(base);
  if (src->file) rewind(src->file);
  return TRUE;
}

TlxFlowReturn test_src_create(TlxBaseSrc *base, guint64 offset, TlxBuffer **buffer) {
  TlxTestUriSrc *src = self(base);
  if (!run_actions(src, offset)) return TLX_FLOW_ERROR;
  std::vector<guint8> bytes(src->script.blocksize);
  const std::size_t got = src->file ? fread(bytes.data(), 1, bytes.size(), src->file) : 0;
  if (got == 0) return run_actions(src, kAtEos) ? TLX_FLOW_EOS : TLX_FLOW_ERROR;
  *buffer = tlx_buffer_new_memdup(bytes.data(), got);
  return TLX_FLOW_OK;
}

void test_src_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  if (prop_id != kPropLocation) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  TLX_OBJECT_LOCK(object);
  g_free(self(object)->location);
  self(object)->location = g_value_dup_string(value);
  TLX_OBJECT_UNLOCK(object);
}

void test_src_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  if (prop_id != kPropLocation) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  TLX_OBJECT_LOCK(object);
  g_value_set_string(value, self(object)->location);
  TLX_OBJECT_UNLOCK(object);
}

const gchar *const kProtocols[] = {"tlxtest", nullptr};

TlxURIType get_uri_type(GType) { return TLX_URI_SRC; }
const gchar *const *get_protocols(GType) { return kProtocols; }

gchar *get_uri(TlxURIHandler *handler) {
  TLX_OBJECT_LOCK(handler);
  g_autofree gchar *location = g_strdup(self(handler)->location);
  TLX_OBJECT_UNLOCK(handler);
  if (!location) return nullptr;
  g_autofree gchar *escaped = g_uri_escape_string(location, "/", FALSE);
  return g_strconcat(kScheme, escaped, nullptr);
}

gboolean set_uri(TlxURIHandler *handler, const gchar *uri, GError **error) {
  if (!g_str_has_prefix(uri, kScheme)) {
    g_set_error(error, TLX_URI_ERROR, TLX_URI_ERROR_UNSUPPORTED_PROTOCOL, "not a tlxtest URI: %s", uri);
    return FALSE;
  }
  g_autofree gchar *path = g_uri_unescape_string(uri + strlen(kScheme), nullptr);
  if (!path || !g_path_is_absolute(path)) {
    g_set_error(error, TLX_URI_ERROR, TLX_URI_ERROR_BAD_URI, "a tlxtest URI names an absolute path: %s", uri);
    return FALSE;
  }
  g_object_set(handler, "location", path, nullptr);
  return TRUE;
}

void uri_handler_init(gpointer iface, gpointer) {
  auto *i = static_cast<TlxURIHandlerInterface *>(iface);
  i->get_type = get_uri_type;
  i->get_protocols = get_protocols;
  i->get_uri = get_uri;
  i->set_uri = set_uri;
}

gboolean plugin_init(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "tlxtestsrc", TLX_RANK_PRIMARY, tlx_test_uri_src_get_type());
}

}  // namespace

static void tlx_test_uri_src_finalize(GObject *object) {
  TlxTestUriSrc *src = self(object);
  if (src->file) fclose(src->file);
  g_free(src->location);
  std::destroy_at(&src->script);
  G_OBJECT_CLASS(tlx_test_uri_src_parent_class)->finalize(object);
}

static void tlx_test_uri_src_class_init(TlxTestUriSrcClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = test_src_set_property;
  object_class->get_property = test_src_get_property;
  object_class->finalize = tlx_test_uri_src_finalize;
  g_object_class_install_property(object_class, kPropLocation,
                                  g_param_spec_string("location", "Script", "The script file", nullptr,
                                                      static_cast<GParamFlags>(G_PARAM_READWRITE |
                                                                               G_PARAM_STATIC_STRINGS)));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = test_src_change_state;
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Scripted test source", "Source/Network",
                                 "Hands on a file's bytes and posts scripted bus messages", "The Telixa developers");
  TlxBaseSrcClass *src_class = TLX_BASE_SRC_CLASS(klass);
  src_class->start = test_src_start;
  src_class->create = test_src_create;
}

static void tlx_test_uri_src_init(TlxTestUriSrc *src) { std::construct_at(&src->script); }

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "tlxtest", "A scripted URI source for tests", plugin_init,
                  "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
