// Reading media descriptor files with GMarkup: the file has one shape, and
// every element, attribute and number in it is checked before it is used.
#include <tlx/caps.h>
#include <tlx/qa/media_descriptor.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "media_descriptor_internal.h"
#include "qa_internal.h"

// Loads a descriptor file into memory, runs it through GMarkup and fills the parent class's
// QaMediaInfo as elements open. start_element checks the nesting against a stack of open elements
// and hands the attributes to one reader per element, which validates the values before storing
// them. The first failure sets the error and stops the parse. Content is written in place, so
// after a failure it may be half filled, and the constructor function then drops the whole object.
struct _TlxQaMediaDescriptorParser {
  TlxQaMediaDescriptor parent;
};

G_DEFINE_TYPE(TlxQaMediaDescriptorParser, tlx_qa_media_descriptor_parser, TLX_QA_TYPE_MEDIA_DESCRIPTOR)
static void tlx_qa_media_descriptor_parser_class_init(TlxQaMediaDescriptorParserClass *) {}
static void tlx_qa_media_descriptor_parser_init(TlxQaMediaDescriptorParser *) {}

namespace {

// Larger than the descriptor of hours of video frame by frame.
constexpr gsize kMaxFileSize = 64u << 20;
// An MD5 has 16 bytes, written as two hex digits each.
constexpr gsize kChecksumLength = 32;

// State passed through GMarkup's user data pointer. The info belongs to the descriptor and is only
// referred to, so the descriptor has to outlive the parse.
struct Reader {
  QaMediaInfo &info;
  std::vector<std::string> open;  // the elements open now, outermost first
  bool seen_root = false;
};

// Always returns false, so a reader can report and leave in one statement. The finished message is
// set as a literal because it can quote text from the file, where a percent sign must not act as a
// format.
G_GNUC_PRINTF(3, 4)
bool fail(GMarkupParseContext *, GError **error, const char *format, ...) {
  va_list args;
  va_start(args, format);
  g_autofree gchar *message = g_strdup_vprintf(format, args);
  va_end(args);
  // The context puts the position in front (G_MARKUP_PREFIX_ERROR_POSITION).
  g_set_error_literal(error, TLX_QA_MEDIA_DESCRIPTOR_ERROR, TLX_QA_MEDIA_DESCRIPTOR_ERROR_PARSE, message);
  return false;
}

// Nanoseconds, or -1 for none.
bool read_time(GMarkupParseContext *context, const char *name, const gchar *text, gint64 &out, GError **error) {
  // Handled before the number parser, which accepts no sign at all. So "-1" gives -1, while "-5",
  // "+5" and "5 " are refused.
  if (g_strcmp0(text, "-1") == 0) {
    out = -1;
    return true;
  }
  guint64 value = 0;
  // The upper limit is the largest signed value, so the cast below can not overflow:
  // 9223372036854775807 is accepted and one more is not.
  if (!g_ascii_string_to_unsigned(text, 10, 0, G_MAXINT64, &value, nullptr))
    return fail(context, error, "%s=\"%s\" is not a time in nanoseconds or -1", name, text);
  out = static_cast<gint64>(value);
  return true;
}

bool read_size(GMarkupParseContext *context, const gchar *text, guint64 &out, GError **error) {
  if (!g_ascii_string_to_unsigned(text, 10, 0, G_MAXUINT64, &out, nullptr))
    return fail(context, error, "size=\"%s\" is not a byte count", text);
  return true;
}

bool read_boolean(GMarkupParseContext *context, const char *name, const gchar *text, bool &out, GError **error) {
  // Just the two spellings the serializer writes are accepted; "TRUE", "1" and an empty value are
  // errors.
  if (g_strcmp0(text, "true") == 0 || g_strcmp0(text, "false") == 0) {
    out = g_strcmp0(text, "true") == 0;
    return true;
  }
  return fail(context, error, "%s=\"%s\" is neither true nor false", name, text);
}

bool read_caps(GMarkupParseContext *context, const gchar *text, std::string &out, GError **error) {
  // Parsed only to prove that the text is valid caps. The file's own spelling is what gets stored,
  // since descriptors keep and compare caps as text.
  g_autoptr(TlxCaps) caps = tlx_caps_from_string(text);
  if (caps == nullptr) return fail(context, error, "caps=\"%s\" do not parse", text);
  out = text;
  return true;
}

bool read_checksum(GMarkupParseContext *context, const gchar *text, std::string &out, GError **error) {
  std::string_view digits = text;
  bool hex = digits.size() == kChecksumLength;
  // Upper-case digits are refused because checksums are later compared as strings with GLib's
  // lower-case output, where "AB" and "ab" would count as different. A wrong length has already
  // made hex false, and the loop can not set it back.
  for (char c : digits) hex = hex && g_ascii_isxdigit(c) && !g_ascii_isupper(c);
  if (!hex) return fail(context, error, "checksum=\"%s\" is not an MD5 in lower-case hex", text);
  out = text;
  return true;
}

constexpr auto kString = G_MARKUP_COLLECT_STRING;

bool read_file(GMarkupParseContext *context, Reader &r, const gchar **names, const gchar **values, GError **error) {
  const gchar *uri, *duration, *seekable, *frames, *skip;
  // A missing attribute or one not listed here makes this call fail with its own error. The
  // strings it returns are borrowed from the callback's arguments, so what is kept must be copied.
  if (!g_markup_collect_attributes("file", names, values, error, kString, "uri", &uri, kString, "duration", &duration,
                                   kString, "seekable", &seekable, kString, "frame-detection", &frames, kString,
                                   "skip-parsers", &skip, G_MARKUP_COLLECT_INVALID))
    return false;
  r.info.uri = uri;
  // The chain stops at the first failure, which matters because a GError must not be set a second
  // time.
  return read_time(context, "duration", duration, r.info.duration, error) &&
         read_boolean(context, "seekable", seekable, r.info.seekable, error) &&
         read_boolean(context, "frame-detection", frames, r.info.frame_detection, error) &&
         read_boolean(context, "skip-parsers", skip, r.info.skip_parsers, error);
}

bool read_streams(GMarkupParseContext *context, Reader &r, const gchar **names, const gchar **values, GError **error) {
  const gchar *caps = nullptr;
  // Optional leaves caps null when the attribute is absent, and container_caps then stays empty,
  // just as the serializer treats it.
  auto optional = static_cast<GMarkupCollectType>(kString | G_MARKUP_COLLECT_OPTIONAL);
  if (!g_markup_collect_attributes("streams", names, values, error, optional, "caps", &caps, G_MARKUP_COLLECT_INVALID))
    return false;
  return caps == nullptr || read_caps(context, caps, r.info.container_caps, error);
}

bool read_stream(GMarkupParseContext *context, Reader &r, const gchar **names, const gchar **values, GError **error) {
  const gchar *type, *caps, *id;
  if (!g_markup_collect_attributes("stream", names, values, error, kString, "type", &type, kString, "caps", &caps,
                                   kString, "id", &id, G_MARKUP_COLLECT_INVALID))
    return false;
  std::string_view t = type;
  if (t != "audio" && t != "video" && t != "subtitles" && t != "unknown")
    return fail(context, error, "stream type \"%s\" is not audio, video, subtitles or unknown", type);
  QaStream stream;
  stream.type = type;
  stream.id = id;
  if (!read_caps(context, caps, stream.caps, error)) return false;
  // Added when the start tag is read, not at the end tag, so that the frames and tags inside can
  // find their stream at the back of the list. A stream with bad attributes is not added.
  r.info.streams.push_back(std::move(stream));
  return true;
}

bool read_frame(GMarkupParseContext *context, Reader &r, const gchar **names, const gchar **values, GError **error) {
  const gchar *pts, *dts, *duration, *key, *size, *checksum;
  if (!g_markup_collect_attributes("frame", names, values, error, kString, "pts", &pts, kString, "dts", &dts, kString,
                                   "duration", &duration, kString, "is-keyframe", &key, kString, "size", &size,
                                   kString, "checksum", &checksum, G_MARKUP_COLLECT_INVALID))
    return false;
  QaFrame frame;
  if (!read_time(context, "pts", pts, frame.pts, error) || !read_time(context, "dts", dts, frame.dts, error) ||
      !read_time(context, "duration", duration, frame.duration, error) ||
      !read_boolean(context, "is-keyframe", key, frame.is_keyframe, error) ||
      !read_size(context, size, frame.size, error) || !read_checksum(context, checksum, frame.checksum, error))
    return false;
  // There is a stream to add to, because start_element accepts <frame> only directly inside an
  // open <stream>.
  r.info.streams.back().frames.push_back(std::move(frame));
  return true;
}

bool read_tag(GMarkupParseContext *context, Reader &r, const gchar **names, const gchar **values, GError **error) {
  const gchar *name, *value;
  if (!g_markup_collect_attributes("tag", names, values, error, kString, "name", &name, kString, "value", &value,
                                   G_MARKUP_COLLECT_INVALID))
    return false;
  if (*name == '\0') return fail(context, error, "a tag without a name");
  // <tags> of a stream hold the stream's tags, the others the file's.
  bool of_stream = r.open.size() >= 2 && r.open[r.open.size() - 2] == "stream";
  // At this point the stack ends with "tags", so the entry before it is the owner. For file,
  // streams, stream, tags it is "stream"; for file, tags it is "file".
  auto &tags = of_stream ? r.info.streams.back().tags : r.info.tags;
  tags.emplace_back(name, value);
  return true;
}

// Which element may hold which.
bool allowed_in(std::string_view element, std::string_view parent) {
  if (element == "streams") return parent == "file";
  if (element == "stream") return parent == "streams";
  if (element == "frame") return parent == "stream";
  if (element == "tags") return parent == "file" || parent == "stream";
  if (element == "tag") return parent == "tags";
  return false;
}

void start_element(GMarkupParseContext *context, const gchar *element, const gchar **names, const gchar **values,
                   gpointer data, GError **error) {
  auto &r = *static_cast<Reader *>(data);
  std::string_view name = element;
  bool ok;
  if (r.open.empty()) {
    if (name != "file" || r.seen_root) {
      fail(context, error, "<%s> where <file> was expected", element);
      return;
    }
    r.seen_root = true;
    ok = read_file(context, r, names, values, error);
  } else if (!allowed_in(name, r.open.back())) {
    fail(context, error, "<%s> is not expected inside <%s>", element, r.open.back().c_str());
    return;
  } else if (name == "streams") {
    ok = read_streams(context, r, names, values, error);
  } else if (name == "stream") {
    ok = read_stream(context, r, names, values, error);
  } else if (name == "frame") {
    ok = read_frame(context, r, names, values, error);
  } else if (name == "tag") {
    ok = read_tag(context, r, names, values, error);
  } else {
    // Only <tags> gets this far, as allowed_in has refused all other names. Collecting with an
    // empty list makes any attribute on it an error.
    ok = g_markup_collect_attributes(element, names, values, error, G_MARKUP_COLLECT_INVALID, nullptr);
  }
  // Pushed after the reader has run, since the readers and the nesting check expect the parent on
  // top. A failed element is not pushed, and GMarkup makes no end call for it because the error
  // stops the parse.
  if (ok) r.open.emplace_back(element);
}

void end_element(GMarkupParseContext *, const gchar *, gpointer data, GError **) {
  // GMarkup has already matched the end tag with its start tag, so the top of the stack is the
  // element being closed.
  static_cast<Reader *>(data)->open.pop_back();
}

void on_text(GMarkupParseContext *context, const gchar *chars, gsize length, gpointer, GError **error) {
  // Whitespace passes because GMarkup also reports the indentation between elements as text.
  for (gsize i = 0; i < length; ++i)
    if (!g_ascii_isspace(chars[i])) {
      fail(context, error, "text is not expected here");
      return;
    }
}

// The XML declaration and comments may pass; a doctype (and with it any
// entity of its own) or a processing instruction may not.
void passthrough(GMarkupParseContext *context, const gchar *chars, gsize length, gpointer, GError **error) {
  std::string_view text(chars, length);
  // The space after "<?xml" matters: it lets the declaration through but not instructions such as
  // "<?xml-stylesheet". CDATA sections arrive here too and are refused.
  if (text.starts_with("<!--") || text.starts_with("<?xml ")) return;
  fail(context, error, "\"%.*s\" is not expected in a media descriptor",
       static_cast<int>(std::min<gsize>(length, 40)), chars);
}

bool parse_text(std::string_view text, QaMediaInfo &info, GError **error) {
  static const GMarkupParser parser = {start_element, end_element, on_text, passthrough, nullptr};
  Reader reader{info, {}, false};
  GMarkupParseContext *context = g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION, &reader, nullptr);
  // Collected locally because the domain is inspected below, and the caller may have passed a null
  // error pointer.
  GError *markup_error = nullptr;
  // The second call is what catches a file that stops too early, for example with <streams> still
  // open.
  bool ok = g_markup_parse_context_parse(context, text.data(), static_cast<gssize>(text.size()), &markup_error) &&
            g_markup_parse_context_end_parse(context, &markup_error);
  g_markup_parse_context_free(context);
  // GMarkup does not ask for a root element, so a file with nothing but a comment gets here
  // without an error.
  if (ok && !reader.seen_root) {
    g_set_error(&markup_error, TLX_QA_MEDIA_DESCRIPTOR_ERROR, TLX_QA_MEDIA_DESCRIPTOR_ERROR_PARSE, "no <file> element");
    ok = false;
  }
  if (!ok) {
    // GMarkup's own errors (bad XML, unknown entities) are the file's fault too.
    if (markup_error->domain == G_MARKUP_ERROR) {
      markup_error->domain = TLX_QA_MEDIA_DESCRIPTOR_ERROR;
      markup_error->code = TLX_QA_MEDIA_DESCRIPTOR_ERROR_PARSE;
    }
    g_propagate_error(error, markup_error);
  }
  return ok;
}

bool load_file(const gchar *path, std::string &out, GError **error) {
  g_autoptr(GMappedFile) file = g_mapped_file_new(path, FALSE, error);
  if (file == nullptr) return false;
  gsize size = g_mapped_file_get_length(file);
  // Checked before the copy is made. The limit is 64 << 20 = 67108864 bytes; a file of exactly
  // that size is still read, and the message shifts it back to 64.
  if (size > kMaxFileSize) {
    g_set_error(error, TLX_QA_MEDIA_DESCRIPTOR_ERROR, TLX_QA_MEDIA_DESCRIPTOR_ERROR_PARSE,
                "%s is larger than %zu MiB", path, kMaxFileSize >> 20);
    return false;
  }
  const gchar *bytes = g_mapped_file_get_contents(file);
  // An empty file has no mapped contents and gives a null pointer, which must not reach assign.
  // The copy lets the mapping be released on return.
  out.assign(bytes ? bytes : "", size);
  return true;
}

}  // namespace

// Returns a new reference, or null with the error set. A file that can not be opened keeps GLib's
// file error, while bad content gives this library's parse error. The runner may be null, and the
// descriptor then has none set.
TlxQaMediaDescriptorParser *tlx_qa_media_descriptor_parser_new(TlxQaRunner *runner, const gchar *path,
                                                               GError **error) {
  g_return_val_if_fail(path != nullptr, nullptr);
  qa_ensure_init();
  std::string text;
  if (!load_file(path, text, error)) return nullptr;
  auto *parser = static_cast<TlxQaMediaDescriptorParser *>(g_object_new(TLX_QA_TYPE_MEDIA_DESCRIPTOR_PARSER, nullptr));
  // Filled before the name and runner are set and before the caller gets the object, so no one
  // else sees partial content.
  if (!parse_text(text, qa_media_descriptor_info(TLX_QA_MEDIA_DESCRIPTOR(parser)), error)) {
    g_object_unref(parser);
    return nullptr;
  }
  g_autofree gchar *name = g_path_get_basename(path);
  tlx_qa_reporter_set_name(TLX_QA_REPORTER(parser), name);
  if (runner != nullptr) tlx_qa_reporter_set_runner(TLX_QA_REPORTER(parser), runner);
  return parser;
}
