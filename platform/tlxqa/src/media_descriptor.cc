// The media descriptor base: its content, its text and the comparison of
// two descriptors.
#include <tlx/qa/media_descriptor.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <mutex>
#include <new>

#include "media_descriptor_internal.h"
#include "qa_internal.h"

// Stores what is known about a media file, writes it as XML and compares two such records.
// Subclasses fill the QaMediaInfo through qa_media_descriptor_info, after which the serializer and
// the comparison read it without a lock. The comparison walks from file to streams to tags and
// frames, sending differences through one Comparison object that both reports them and remembers
// that there were any. Claims on streams are the one part that changes during a run, so they have
// a mutex of their own.
struct TlxQaMediaDescriptorPrivate {
  QaMediaInfo info;
  std::mutex claim_lock;
  std::vector<bool> claimed;  // per stream: a decoded pad of a monitored run checks it
};

// No interface method is overridden, so a descriptor reports with the interface's defaults.
static void tlx_qa_media_descriptor_reporter_init(TlxQaReporterInterface *) {}

G_DEFINE_TYPE_WITH_CODE(TlxQaMediaDescriptor, tlx_qa_media_descriptor, G_TYPE_OBJECT,
                        G_ADD_PRIVATE(TlxQaMediaDescriptor)
                        G_IMPLEMENT_INTERFACE(TLX_QA_TYPE_REPORTER, tlx_qa_media_descriptor_reporter_init))

static TlxQaMediaDescriptorPrivate *priv(TlxQaMediaDescriptor *descriptor) {
  return static_cast<TlxQaMediaDescriptorPrivate *>(tlx_qa_media_descriptor_get_instance_private(descriptor));
}

static void tlx_qa_media_descriptor_finalize(GObject *object) {
  // GObject releases the instance as raw memory and knows nothing of C++ members, so the
  // destructor is called by hand. It pairs with the placement new in init; without it the strings
  // and vectors would leak.
  priv(TLX_QA_MEDIA_DESCRIPTOR(object))->~TlxQaMediaDescriptorPrivate();
  G_OBJECT_CLASS(tlx_qa_media_descriptor_parent_class)->finalize(object);
}

static void tlx_qa_media_descriptor_class_init(TlxQaMediaDescriptorClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_qa_media_descriptor_finalize;
}

static void tlx_qa_media_descriptor_init(TlxQaMediaDescriptor *descriptor) {
  // GObject hands out zeroed memory, which is not a constructed mutex, string or vector. This must
  // run before anything touches the private data, and it also sets defaults such as a duration of
  // -1.
  new (priv(descriptor)) TlxQaMediaDescriptorPrivate;
}

G_DEFINE_QUARK(tlx-qa-media-descriptor-error-quark, tlx_qa_media_descriptor_error)

QaMediaInfo &qa_media_descriptor_info(TlxQaMediaDescriptor *descriptor) { return priv(descriptor)->info; }

gboolean tlx_qa_media_descriptor_has_frame_info(TlxQaMediaDescriptor *descriptor) {
  g_return_val_if_fail(TLX_QA_IS_MEDIA_DESCRIPTOR(descriptor), FALSE);
  return priv(descriptor)->info.frame_detection;
}

// Lets several pads with the same caps check different streams. With two streams of equal caps,
// the first pad gets 0, the second 1 and a third -1. Search and marking happen under one lock, so
// two threads can not take the same stream, and a claim is not given back.
int qa_media_descriptor_claim_stream(TlxQaMediaDescriptor *descriptor, const TlxCaps *caps) {
  TlxQaMediaDescriptorPrivate *p = priv(descriptor);
  std::lock_guard guard(p->claim_lock);
  // Claims start out empty and get their size on the first call. Later calls find the same size
  // and leave existing claims alone.
  p->claimed.resize(p->info.streams.size(), false);
  for (size_t i = 0; i < p->info.streams.size(); ++i) {
    if (p->claimed[i]) continue;
    // The descriptor stores caps as text, so they are parsed here to compare them as caps and not
    // by spelling. Text that does not parse matches no pad.
    g_autoptr(TlxCaps) expected = tlx_caps_from_string(p->info.streams[i].caps.c_str());
    if (expected != nullptr && tlx_caps_is_equal(expected, caps)) {
      p->claimed[i] = true;
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string qa_frame_checksum(const guint8 *data, gsize size) {
  g_autoptr(GChecksum) md5 = g_checksum_new(G_CHECKSUM_MD5);
  g_checksum_update(md5, data, static_cast<gssize>(size));
  // The digest text belongs to the checksum object; it is copied into the returned string before
  // that object is freed.
  return g_checksum_get_string(md5);
}

// ---- The text -------------------------------------------------------------

namespace {

const char *boolean(bool value) { return value ? "true" : "false"; }

// Takes ownership of the text, which lets the GLib print functions be passed in directly.
void append(std::string &out, gchar *text) {
  out += text;
  g_free(text);
}

void append_tags(std::string &out, const std::vector<QaTag> &tags, const char *indent) {
  if (tags.empty()) return;
  out += indent;
  out += "<tags>\n";
  for (const auto &[name, value] : tags)
    append(out, g_markup_printf_escaped("%s  <tag name=\"%s\" value=\"%s\"/>\n", indent, name.c_str(), value.c_str()));
  out += indent;
  out += "</tags>\n";
}

// Uses plain printf without escaping: the values are numbers, true or false, and hex digits, none
// of which contain markup characters. The tags and caps around it hold free text and are escaped.
void append_frame(std::string &out, const QaFrame &f) {
  append(out, g_strdup_printf("      <frame pts=\"%" G_GINT64_FORMAT "\" dts=\"%" G_GINT64_FORMAT
                              "\" duration=\"%" G_GINT64_FORMAT "\" is-keyframe=\"%s\" size=\"%" G_GUINT64_FORMAT
                              "\" checksum=\"%s\"/>\n",
                              f.pts, f.dts, f.duration, boolean(f.is_keyframe), f.size, f.checksum.c_str()));
}

}  // namespace

std::string qa_media_info_serialize(const QaMediaInfo &info) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  append(out, g_markup_printf_escaped("<file uri=\"%s\" duration=\"%" G_GINT64_FORMAT
                                      "\" seekable=\"%s\" frame-detection=\"%s\" skip-parsers=\"%s\">\n",
                                      info.uri.c_str(), info.duration, boolean(info.seekable),
                                      boolean(info.frame_detection), boolean(info.skip_parsers)));
  // An empty value means there are no container caps, and the attribute is then left out, which
  // the parser accepts, instead of being written as caps="".
  if (info.container_caps.empty())
    out += "  <streams>\n";
  else
    append(out, g_markup_printf_escaped("  <streams caps=\"%s\">\n", info.container_caps.c_str()));
  for (const QaStream &s : info.streams) {
    append(out, g_markup_printf_escaped("    <stream type=\"%s\" caps=\"%s\" id=\"%s\">\n", s.type.c_str(),
                                        s.caps.c_str(), s.id.c_str()));
    for (const QaFrame &f : s.frames) append_frame(out, f);
    append_tags(out, s.tags, "      ");
    out += "    </stream>\n";
  }
  out += "  </streams>\n";
  append_tags(out, info.tags, "  ");
  out += "</file>\n";
  return out;
}

// ---- Comparison -----------------------------------------------------------

namespace {

struct Comparison {
  TlxQaReporter *reporter;  // the new descriptor: the differences are its reports
  bool same = true;

  // The arguments go on through C varargs, so they must be plain numbers and pointers, never
  // std::string. Temporaries whose c_str() is passed live until the whole call expression has
  // ended.
  template <typename... Args>
  void report(const char *issue_id, const char *format, Args... args) {
    same = false;
    tlx_qa_report(reporter, g_quark_from_static_string(issue_id), format, args...);
  }
};

std::string time_text(gint64 t) {
  // Negative stands for no time and has to be caught before the cast, which would turn -1 into a
  // huge clock time.
  if (t < 0) return "none";
  g_autofree gchar *text = g_strdup_printf("%" TLX_TIME_FORMAT, TLX_TIME_ARGS(static_cast<TlxClockTime>(t)));
  return text;
}

const std::string *find_tag(const std::vector<QaTag> &tags, const std::string &name) {
  for (const auto &tag : tags)
    if (tag.first == name) return &tag.second;
  return nullptr;
}

// Two passes are needed: the first finds missing and changed tags, the second those only the new
// descriptor has. The order of the tags does not matter.
void compare_tags(Comparison &c, const std::vector<QaTag> &expected, const std::vector<QaTag> &found,
                  const std::string &where) {
  for (const auto &[name, value] : expected) {
    const std::string *now = find_tag(found, name);
    if (now == nullptr)
      c.report(TLX_QA_ISSUE_FILE_TAGS_MISMATCH, "%s: tag '%s' is missing (expected '%s')", where.c_str(),
               name.c_str(), value.c_str());
    else if (*now != value)
      c.report(TLX_QA_ISSUE_FILE_TAGS_MISMATCH, "%s: tag '%s' is '%s', expected '%s'", where.c_str(), name.c_str(),
               now->c_str(), value.c_str());
  }
  for (const auto &[name, value] : found)
    if (find_tag(expected, name) == nullptr)
      c.report(TLX_QA_ISSUE_FILE_TAGS_MISMATCH, "%s: tag '%s' ('%s') was not expected", where.c_str(), name.c_str(),
               value.c_str());
}

// The first field in which two frames differ, or NULL.
const char *frame_difference(const QaFrame &a, const QaFrame &b) {
  if (a.checksum != b.checksum) return "checksum";
  if (a.size != b.size) return "size";
  if (a.pts != b.pts) return "pts";
  if (a.dts != b.dts) return "dts";
  if (a.duration != b.duration) return "duration";
  if (a.is_keyframe != b.is_keyframe) return "is-keyframe";
  return nullptr;
}

// The names must match those from frame_difference. One not listed here falls through to the
// keyframe flag, so a new field has to be added in both functions.
std::string frame_field(const QaFrame &f, const char *field) {
  if (strcmp(field, "checksum") == 0) return f.checksum;
  if (strcmp(field, "size") == 0) return std::to_string(f.size);
  if (strcmp(field, "pts") == 0) return time_text(f.pts);
  if (strcmp(field, "dts") == 0) return time_text(f.dts);
  if (strcmp(field, "duration") == 0) return time_text(f.duration);
  return f.is_keyframe ? "true" : "false";
}

// One report per stream: after the first difference the rest follows from it.
void compare_frames(Comparison &c, const QaStream &expected, const QaStream &found, const std::string &where) {
  // Only the common length is walked. With 3 expected frames and 2 equal found ones, the loop
  // finds nothing and the count is reported as "2 frames, expected 3"; with a difference at index
  // 1, that is the single report and the counts are not mentioned.
  size_t n = std::min(expected.frames.size(), found.frames.size());
  for (size_t i = 0; i < n; ++i) {
    if (const char *field = frame_difference(expected.frames[i], found.frames[i])) {
      c.report(TLX_QA_ISSUE_FILE_FRAMES_MISMATCH, "%s: frame %zu: %s is %s, expected %s", where.c_str(), i, field,
               frame_field(found.frames[i], field).c_str(), frame_field(expected.frames[i], field).c_str());
      return;
    }
  }
  if (expected.frames.size() != found.frames.size())
    c.report(TLX_QA_ISSUE_FILE_FRAMES_MISMATCH, "%s: %zu frames, expected %zu", where.c_str(), found.frames.size(),
             expected.frames.size());
}

void compare_streams(Comparison &c, const QaMediaInfo &expected, const QaMediaInfo &found, bool frames) {
  if (expected.container_caps != found.container_caps)
    c.report(TLX_QA_ISSUE_FILE_CAPS_MISMATCH, "container caps are '%s', expected '%s'", found.container_caps.c_str(),
             expected.container_caps.c_str());
  // A different count does not end the comparison: the streams both sides have are still compared,
  // paired by position and not by id.
  if (expected.streams.size() != found.streams.size())
    c.report(TLX_QA_ISSUE_FILE_STREAMS_MISMATCH, "%zu streams, expected %zu", found.streams.size(),
             expected.streams.size());
  size_t n = std::min(expected.streams.size(), found.streams.size());
  for (size_t i = 0; i < n; ++i) {
    const QaStream &e = expected.streams[i];
    const QaStream &f = found.streams[i];
    g_autofree gchar *where_text = g_strdup_printf("stream %zu (%s)", i, e.type.c_str());
    std::string where = where_text;
    if (e.type != f.type) {
      c.report(TLX_QA_ISSUE_FILE_STREAMS_MISMATCH, "stream %zu is of type %s, expected %s", i, f.type.c_str(),
               e.type.c_str());
      // Caps, tags and frames of two different kinds of stream would differ as a matter of course,
      // so one report is enough.
      continue;
    }
    if (e.caps != f.caps)
      c.report(TLX_QA_ISSUE_FILE_CAPS_MISMATCH, "%s: caps are '%s', expected '%s'", where.c_str(), f.caps.c_str(),
               e.caps.c_str());
    compare_tags(c, e.tags, f.tags, where);
    if (frames) compare_frames(c, e, f, where);
  }
}

}  // namespace

// Goes through all parts without stopping at the first difference, and returns true only when
// nothing was reported. The uri, the skip-parsers setting and the stream ids take no part in the
// result.
gboolean tlx_qa_media_descriptors_compare(TlxQaMediaDescriptor *ref, TlxQaMediaDescriptor *compared) {
  g_return_val_if_fail(TLX_QA_IS_MEDIA_DESCRIPTOR(ref) && TLX_QA_IS_MEDIA_DESCRIPTOR(compared), FALSE);
  qa_ensure_init();
  const QaMediaInfo &expected = priv(ref)->info;
  const QaMediaInfo &found = priv(compared)->info;
  Comparison c{TLX_QA_REPORTER(compared)};
  if (expected.duration != found.duration)
    c.report(TLX_QA_ISSUE_FILE_DURATION_MISMATCH, "duration is %s, expected %s", time_text(found.duration).c_str(),
             time_text(expected.duration).c_str());
  if (expected.seekable != found.seekable)
    c.report(TLX_QA_ISSUE_FILE_SEEKABLE_MISMATCH, "the file is %sseekable, expected %sseekable",
             found.seekable ? "" : "not ", expected.seekable ? "" : "not ");
  // Frames are compared only when both descriptors list them.
  compare_streams(c, expected, found, expected.frame_detection && found.frame_detection);
  compare_tags(c, expected.tags, found.tags, "file");
  return c.same;
}
