// Missing-plug-in messages and installer details (the form is in
// missing_plugins.h).
#include <tlx/pbutils/missing_plugins.h>

#include <tlx/pbutils/descriptions.h>
#include <tlx/structure.h>

#include <array>
#include <string>
#include <string_view>

namespace {

// Used both to build the messages and to recognise them, so the two sides can't drift apart.
constexpr char kStructureName[] = "missing-plugin";
constexpr std::string_view kDetailPrefix = "tlx1.0|";
constexpr char kFrameworkField[] = "telixa-1.0";
// The prefix, the framework, the program, the description, and the type with its detail. The
// prefix's own "|" ends the first field.
constexpr int kDetailFields = 5;

enum class Kind { kUriSource, kUriSink, kElement, kDecoder, kEncoder };

struct KindName {
  Kind kind;
  const char *name;
};
// Read in both directions, by kind_name when writing and find_kind when checking. A kind without a
// row would be written with an empty type, which the validator refuses. The names hold no "-",
// because the first "-" in the last field separates type from detail.
constexpr std::array<KindName, 5> kKinds = {{
    {Kind::kUriSource, "urisource"},
    {Kind::kUriSink, "urisink"},
    {Kind::kElement, "element"},
    {Kind::kDecoder, "decoder"},
    {Kind::kEncoder, "encoder"},
}};

const char *kind_name(Kind kind) {
  for (const KindName &k : kKinds) {
    if (k.kind == kind) return k.name;
  }
  return "";
}

const KindName *find_kind(std::string_view name) {
  for (const KindName &k : kKinds) {
    if (name == k.name) return &k;
  }
  return nullptr;
}

// The caps text of what to install: the media type and the fields that
// name the codec's variant; sizes, rates and codec data would only make
// the same codec look like many.
constexpr const char *kDroppedFields[] = {
    "width",       "height",       "framerate", "pixel-aspect-ratio", "rate",  "channels", "channel-mask",
    "codec_data",  "streamheader", "parsed",    "framed",             "level", "profile",  "bitrate",
    "depth",       "block_align",  "interlace-mode",
};

// Strips a copy, as the caller's caps are const. For example "audio/mpeg, mpegversion=(int)4,
// rate=(int)44100, channels=(int)2" keeps the media type and mpegversion and loses the other two.
// The caller frees the text.
gchar *caps_detail(const TlxCaps *caps) {
  g_autoptr(TlxCaps) copy = tlx_caps_copy(caps);
  for (guint i = 0; i < tlx_caps_get_size(copy); ++i) {
    TlxStructure *s = tlx_caps_get_structure(copy, i);
    for (const char *field : kDroppedFields) tlx_structure_remove_field(s, field);
  }
  return tlx_caps_to_string(copy);
}

// A field of the detail line: "|" and control characters become blanks.
std::string clean_field(std::string_view text) {
  std::string out(text);
  for (char &c : out) {
    // A "|" left in would add a field and make the line invalid. The cast matters where char is
    // signed: bytes of multi-byte UTF-8 characters would be negative there, count as below 0x20
    // and be blanked.
    if (c == '|' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// Builds the line that tlx_installer_detail_is_valid checks. Program "player", description "D" and
// a missing element "foo" give "tlx1.0|telixa-1.0|player|D|element-foo". Only the parts that come
// from outside are cleaned; the constants hold the separators on purpose.
gchar *installer_detail(const char *description, Kind kind, const char *detail) {
  // NULL when the application has set no program name, hence the "unknown" below.
  const char *program = g_get_prgname();
  const std::string line = std::string(kDetailPrefix) + kFrameworkField + "|" +
                           clean_field(program ? program : "unknown") + "|" + clean_field(description) + "|" +
                           kind_name(kind) + "-" + clean_field(detail);
  return g_strdup(line.c_str());
}

TlxMessage *missing_message(TlxElement *element, Kind kind, const char *description, GValue *detail) {
  TlxStructure *s = tlx_structure_new(kStructureName, "type", G_TYPE_STRING, kind_name(kind), "name",
                                      G_TYPE_STRING, description, nullptr);
  // Hands the contents of the value over to the structure, which is why the callers don't unset
  // it.
  tlx_structure_take_value(s, "detail", detail);
  return tlx_message_new_element(element ? TLX_OBJECT(element) : nullptr, s);
}

// Takes over the description and frees it, so that callers can pass a freshly made string straight
// in. The text is only borrowed.
TlxMessage *missing_text_message(TlxElement *element, Kind kind, gchar *description, const char *text) {
  g_autofree gchar *owned = description;
  GValue detail = G_VALUE_INIT;
  g_value_init(&detail, G_TYPE_STRING);
  g_value_set_string(&detail, text);
  return missing_message(element, kind, owned, &detail);
}

TlxMessage *missing_caps_message(TlxElement *element, Kind kind, gchar *description, const TlxCaps *caps) {
  g_autofree gchar *owned = description;
  g_autoptr(TlxCaps) copy = tlx_caps_copy(caps);
  GValue detail = G_VALUE_INIT;
  g_value_init(&detail, TLX_TYPE_CAPS);
  // The value gets its own hold on the caps, so the local one can be released on return.
  g_value_set_boxed(&detail, copy);
  return missing_message(element, kind, owned, &detail);
}

// NULL is tested first, so the constructors can pass their argument unchecked. Fixed caps name
// exactly one format, which is what a single missing codec needs.
bool fixed_caps(const TlxCaps *caps) { return caps && tlx_caps_is_fixed(caps) && !tlx_caps_is_any(caps); }

// The gate for everything that reads a message. A structure that passes has a known "type" and
// some "detail", so callers may use find_kind's result without a check; "name" may still be
// missing. The pointer is borrowed from the message.
const TlxStructure *missing_structure(TlxMessage *message) {
  if (!message || TLX_MESSAGE_TYPE(message) != TLX_MESSAGE_ELEMENT) return nullptr;
  const TlxStructure *s = tlx_message_get_structure(message);
  if (!s || !tlx_structure_has_name(s, kStructureName)) return nullptr;
  const char *type = tlx_structure_get_string(s, "type");
  if (!type || !find_kind(type) || !tlx_structure_has_field(s, "detail")) return nullptr;
  return s;
}

// The detail text of a message: caps as their installer text, else the string.
gchar *detail_text(const TlxStructure *s) {
  const GValue *detail = tlx_structure_get_value(s, "detail");
  if (G_VALUE_HOLDS(detail, TLX_TYPE_CAPS)) {
    // The message carries the caps in full; the fields are dropped only now, when the text is
    // made.
    const auto *caps = static_cast<const TlxCaps *>(g_value_get_boxed(detail));
    return caps ? caps_detail(caps) : nullptr;
  }
  // A detail of some other type gives NULL, which the callers handle.
  return G_VALUE_HOLDS_STRING(detail) ? g_value_dup_string(detail) : nullptr;
}

}  // namespace

TlxMessage *tlx_missing_uri_source_message_new(TlxElement *element, const gchar *protocol) {
  g_return_val_if_fail(protocol != nullptr, nullptr);
  // The new description passes into the ownership of missing_text_message, so it isn't freed here.
  return missing_text_message(element, Kind::kUriSource, tlx_pb_utils_get_source_description(protocol), protocol);
}

TlxMessage *tlx_missing_uri_sink_message_new(TlxElement *element, const gchar *protocol) {
  g_return_val_if_fail(protocol != nullptr, nullptr);
  return missing_text_message(element, Kind::kUriSink, tlx_pb_utils_get_sink_description(protocol), protocol);
}

TlxMessage *tlx_missing_element_message_new(TlxElement *element, const gchar *factory_name) {
  g_return_val_if_fail(factory_name != nullptr, nullptr);
  return missing_text_message(element, Kind::kElement, tlx_pb_utils_get_element_description(factory_name),
                              factory_name);
}

TlxMessage *tlx_missing_decoder_message_new(TlxElement *element, const TlxCaps *decode_caps) {
  // Caps that are NULL, ANY or not fixed count as a programming error and give no message.
  g_return_val_if_fail(fixed_caps(decode_caps), nullptr);
  return missing_caps_message(element, Kind::kDecoder, tlx_pb_utils_get_decoder_description(decode_caps),
                              decode_caps);
}

TlxMessage *tlx_missing_encoder_message_new(TlxElement *element, const TlxCaps *encode_caps) {
  g_return_val_if_fail(fixed_caps(encode_caps), nullptr);
  return missing_caps_message(element, Kind::kEncoder, tlx_pb_utils_get_encoder_description(encode_caps),
                              encode_caps);
}

gboolean tlx_is_missing_plugin_message(TlxMessage *message) { return missing_structure(message) != nullptr; }

// Returns a new string for the installer, or NULL if this is no missing-plug-in message or its
// detail can't be written as text.
gchar *tlx_missing_plugin_message_get_installer_detail(TlxMessage *message) {
  const TlxStructure *s = missing_structure(message);
  if (!s) return nullptr;
  g_autofree gchar *detail = detail_text(s);
  if (!detail) return nullptr;
  const char *name = tlx_structure_get_string(s, "name");
  // Without a name the description field is empty but still there, so the line keeps its five
  // fields.
  return installer_detail(name ? name : "", find_kind(tlx_structure_get_string(s, "type"))->kind, detail);
}

// Falls back from the name to the detail text and then to "", so NULL means only that the message
// is of another sort.
gchar *tlx_missing_plugin_message_get_description(TlxMessage *message) {
  const TlxStructure *s = missing_structure(message);
  if (!s) return nullptr;
  if (const char *name = tlx_structure_get_string(s, "name")) return g_strdup(name);
  g_autofree gchar *detail = detail_text(s);
  return g_strdup(detail ? detail : "");
}

// This and the four functions below make the detail without a message, for callers that know what
// is missing but have none to post.
gchar *tlx_missing_uri_source_installer_detail_new(const gchar *protocol) {
  g_return_val_if_fail(protocol != nullptr, nullptr);
  g_autofree gchar *description = tlx_pb_utils_get_source_description(protocol);
  return installer_detail(description, Kind::kUriSource, protocol);
}

gchar *tlx_missing_uri_sink_installer_detail_new(const gchar *protocol) {
  g_return_val_if_fail(protocol != nullptr, nullptr);
  g_autofree gchar *description = tlx_pb_utils_get_sink_description(protocol);
  return installer_detail(description, Kind::kUriSink, protocol);
}

gchar *tlx_missing_element_installer_detail_new(const gchar *factory_name) {
  g_return_val_if_fail(factory_name != nullptr, nullptr);
  g_autofree gchar *description = tlx_pb_utils_get_element_description(factory_name);
  return installer_detail(description, Kind::kElement, factory_name);
}

gchar *tlx_missing_decoder_installer_detail_new(const TlxCaps *decode_caps) {
  g_return_val_if_fail(fixed_caps(decode_caps), nullptr);
  g_autofree gchar *description = tlx_pb_utils_get_decoder_description(decode_caps);
  // Reduced in the same way as for a message, so both routes give the same line for the same caps.
  g_autofree gchar *detail = caps_detail(decode_caps);
  return installer_detail(description, Kind::kDecoder, detail);
}

gchar *tlx_missing_encoder_installer_detail_new(const TlxCaps *encode_caps) {
  g_return_val_if_fail(fixed_caps(encode_caps), nullptr);
  g_autofree gchar *description = tlx_pb_utils_get_encoder_description(encode_caps);
  g_autofree gchar *detail = caps_detail(encode_caps);
  return installer_detail(description, Kind::kEncoder, detail);
}

// The rules, each one check: (1) valid UTF-8 with no control character,
// (2) the "tlx1.0|" prefix (so it cannot start with "-"), (3) exactly five
// fields, (4) the last field is a known type, "-", and a non-empty detail.
gboolean tlx_installer_detail_is_valid(const gchar *detail) {
  // Has to come first: the loop below steps from character to character and relies on valid UTF-8.
  if (!detail || !g_utf8_validate(detail, -1, nullptr)) return FALSE;
  for (const char *p = detail; *p; p = g_utf8_next_char(p)) {
    if (g_unichar_iscntrl(g_utf8_get_char(p))) return FALSE;
  }
  const std::string_view text = detail;
  if (!text.starts_with(kDetailPrefix)) return FALSE;
  // Without a limit on the pieces, empty fields and surplus ones count too, so an extra "|"
  // anywhere makes six and is refused.
  g_auto(GStrv) fields = g_strsplit(detail, "|", -1);
  if (g_strv_length(fields) != kDetailFields) return FALSE;
  const std::string_view last = fields[kDetailFields - 1];
  // The first "-" divides, so a detail may hold more of them: "urisource-my-proto" is type
  // "urisource" with detail "my-proto".
  const auto dash = last.find('-');
  // For "element-" the dash is at 7 and the size is 8, so the detail is empty and the line is
  // refused.
  if (dash == std::string_view::npos || dash + 1 == last.size()) return FALSE;
  return find_kind(last.substr(0, dash)) != nullptr;
}
