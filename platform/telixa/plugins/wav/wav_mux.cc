// "wav-mux": writes raw audio as a RIFF WAVE file (wav_format.h). The
// header goes out before the first samples, with the tags that arrived
// before them as LIST/INFO entries; at the end the mux goes back to the
// start with a byte segment and writes the header again with the final
// sizes (RF64 past 4 GiB). When downstream cannot seek, the first header
// already carries the size upstream's duration promises, and a warning
// says so if the stream did not keep that promise.
#include "wav_mux.h"

#include <tlx/audio/audio.h>
#include <tlx/datetime.h>
#include <tlx/element.h>
#include <tlx/event.h>
#include <tlx/pad.h>
#include <tlx/query.h>
#include <tlx/taglist.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stream_writer.h"
#include "wav_format.h"
#include "wav_layout.h"

namespace {

TlxStaticPadTemplate sink_template =
    TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS,
                            TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE("{ S16LE, S24LE, S32LE, U8, F32LE, F64LE }") "; "
                                            "audio/x-alaw, rate=(int)[ 1, 2147483647 ], channels=(int)[ 1, 64 ]; "
                                            "audio/x-mulaw, rate=(int)[ 1, 2147483647 ], channels=(int)[ 1, 64 ]"));
TlxStaticPadTemplate src_template =
    TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("audio/x-wav"));

// Tags written as INFO entries, in this order.
struct InfoField {
  const char *tag;
  const char *id;
};
constexpr InfoField kInfoFields[] = {
    {TLX_TAG_TITLE, "INAM"}, {TLX_TAG_ARTIST, "IART"},    {TLX_TAG_ALBUM, "IPRD"},   {TLX_TAG_COMMENT, "ICMT"},
    {TLX_TAG_GENRE, "IGNR"}, {TLX_TAG_DATE_TIME, "ICRD"}, {TLX_TAG_ENCODER, "ISFT"},
};

std::string tag_text(const TlxTagList *list, const char *tag) {
  if (g_strcmp0(tag, TLX_TAG_DATE_TIME) == 0) {
    const GValue *value = tlx_tag_list_get_value_index(list, tag, 0);
    if (!value || !G_VALUE_HOLDS_BOXED(value) || !g_value_get_boxed(value)) return {};
    g_autofree gchar *text = tlx_date_time_to_iso8601_string(static_cast<TlxDateTime *>(g_value_get_boxed(value)));
    return text ? text : "";
  }
  g_autofree gchar *text = nullptr;
  if (!tlx_tag_list_get_string(list, tag, &text)) return {};
  return text;
}

// The WAV file of one stream.
class WavWriter : public tlx::media::StreamWriter {
 protected:
  bool set_caps(TlxCaps *caps) override;
  TlxFlowReturn start() override;
  TlxFlowReturn write(TlxBuffer *buffer) override;
  void finish() override;
  void tags(const TlxTagList *list) override;
  void forget() override;

 private:
  bool downstream_seekable();
  std::uint64_t promised_data_size();

  tlx::wav::Format format_;
  bool seekable_ = false;            // downstream answered that it can seek in bytes
  std::uint64_t promised_size_ = 0;  // the data size in the first header
  std::uint64_t data_size_ = 0;      // bytes of samples written
  std::uint64_t header_size_ = 0;    // bytes before the samples
  std::vector<tlx::wav::InfoTag> tags_;
};

void WavWriter::forget() {
  format_ = {};
  seekable_ = false;
  promised_size_ = data_size_ = header_size_ = 0;
  tags_.clear();
}

// The layout of G.711 caps (8 bits a sample, the usual channel mask), or
// nothing for other caps.
std::optional<tlx::wav::Format> g711_format_of(const TlxCaps *caps) {
  const TlxStructure *s = tlx_caps_get_structure(caps, 0);
  const bool alaw = tlx_structure_has_name(s, "audio/x-alaw");
  if (!alaw && !tlx_structure_has_name(s, "audio/x-mulaw")) return std::nullopt;
  gint rate = 0, channels = 0;
  if (!tlx_structure_get_int(s, "rate", &rate) || !tlx_structure_get_int(s, "channels", &channels) || rate <= 0 ||
      channels <= 0 || channels > 65535) {
    return std::nullopt;
  }
  tlx::wav::Format f;
  f.tag = alaw ? tlx::wav::kFormatAlaw : tlx::wav::kFormatMulaw;
  f.channels = static_cast<std::uint16_t>(channels);
  f.rate = static_cast<std::uint32_t>(rate);
  f.bits = 8;
  f.channel_mask = tlx::wav::default_channel_mask(channels);
  return f;
}

bool WavWriter::set_caps(TlxCaps *caps) {
  std::optional<tlx::wav::Format> g711 = g711_format_of(caps);
  TlxAudioInfo info;
  if (!g711 && !tlx_audio_info_from_caps(&info, caps)) return false;
  const tlx::wav::Format format = g711 ? *g711 : tlx::wav::format_of(info);
  // The header is out: the layout cannot change any more.
  if (started() && !(format == format_)) return false;
  format_ = format;
  return true;
}

// Tags that arrive after the header is out cannot be written any more.
void WavWriter::tags(const TlxTagList *list) {
  if (started()) return;
  for (const InfoField &field : kInfoFields) {
    std::string text = tag_text(list, field.tag);
    if (text.empty()) continue;
    auto same = std::find_if(tags_.begin(), tags_.end(), [&](const auto &t) { return t.id == field.id; });
    if (same != tags_.end()) {
      same->text = text;
    } else {
      tags_.push_back({field.id, text});
    }
  }
}

bool WavWriter::downstream_seekable() {
  g_autoptr(TlxQuery) query = tlx_query_new_seeking(TLX_FORMAT_BYTES);
  gboolean seekable = FALSE;
  if (tlx_pad_peer_query(srcpad_, query)) tlx_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
  return seekable;
}

// The bytes of samples upstream's duration promises, or 0 when it gives none.
std::uint64_t WavWriter::promised_data_size() {
  g_autoptr(TlxQuery) query = tlx_query_new_duration(TLX_FORMAT_TIME);
  gint64 duration = -1;
  if (!tlx_pad_peer_query(sinkpad_, query)) return 0;
  tlx_query_parse_duration(query, nullptr, &duration);
  if (duration <= 0) return 0;
  // Sources round their durations down to the nanosecond: the frames that
  // start before the end are the count rounded up.
  const unsigned __int128 frames =
      (static_cast<unsigned __int128>(duration) * format_.rate + TLX_SECOND - 1) / TLX_SECOND;
  return static_cast<std::uint64_t>(frames) * format_.channels * (format_.bits / 8);
}

TlxFlowReturn WavWriter::start() {
  seekable_ = downstream_seekable();
  promised_size_ = seekable_ ? 0 : promised_data_size();
  const std::vector<std::uint8_t> header = tlx::wav::write_header(format_, tags_, promised_size_);
  header_size_ = header.size();
  return push_bytes(header);
}

TlxFlowReturn WavWriter::write(TlxBuffer *buffer) {
  data_size_ += tlx_buffer_get_size(buffer);
  return push(buffer);
}

// The pad byte of an odd data chunk, then the final header.
void WavWriter::finish() {
  if (data_size_ & 1) {
    const std::uint8_t pad = 0;
    push_bytes(std::span(&pad, 1));
  }
  if (seekable_) {
    rewind();
    push_bytes(tlx::wav::write_header(format_, tags_, data_size_));
  } else if (promised_size_ != data_size_) {
    TLX_ELEMENT_WARNING(element_, RESOURCE, WRITE, ("Could not update the WAV header: the output cannot seek."),
                        ("the header gives %" G_GUINT64_FORMAT " bytes of samples, %" G_GUINT64_FORMAT " were written",
                         promised_size_, data_size_));
  }
}

struct TlxWavMux {
  TlxElement parent;
  WavWriter writer;  // built in init, destroyed in finalize
};
struct TlxWavMuxClass {
  TlxElementClass parent_class;
};

TlxWavMux *self(gpointer p) { return static_cast<TlxWavMux *>(p); }

}  // namespace

G_DEFINE_TYPE(TlxWavMux, tlx_wav_mux, TLX_TYPE_ELEMENT)

static TlxStateChangeReturn tlx_wav_mux_change_state(TlxElement *element, TlxStateChange transition) {
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) self(element)->writer.reset();
  return TLX_ELEMENT_CLASS(tlx_wav_mux_parent_class)->change_state(element, transition);
}

static void tlx_wav_mux_finalize(GObject *object) {
  std::destroy_at(&self(object)->writer);
  G_OBJECT_CLASS(tlx_wav_mux_parent_class)->finalize(object);
}

static void tlx_wav_mux_class_init(TlxWavMuxClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_wav_mux_finalize;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = tlx_wav_mux_change_state;
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "WAV writer", "Codec/Muxer/Audio",
                                 "Writes raw audio as a RIFF WAVE file", "The Telixa developers");
}

static void tlx_wav_mux_init(TlxWavMux *mux) {
  std::construct_at(&mux->writer);
  mux->writer.attach(TLX_ELEMENT(mux), &sink_template, &src_template, "audio/x-wav");
}
