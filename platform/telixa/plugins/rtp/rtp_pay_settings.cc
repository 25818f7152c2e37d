#include "rtp_pay_settings.h"

namespace tlx::rtp {

namespace {

constexpr guint kMinDynamicPayloadType = 96;
constexpr guint kMaxPayloadType = 127;

enum Property { kPropZero, kPt, kMtu, kSsrc, kSeqnumOffset, kTimestampOffset, kSeqnum, kTimestamp };

}  // namespace

void install_pay_properties(GObjectClass *klass, guint min_mtu) {
  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(klass, kPt,
                                  g_param_spec_uint("pt", "Payload type", "The dynamic RTP payload type",
                                                    kMinDynamicPayloadType, kMaxPayloadType, kDefaultPayloadType, rw));
  g_object_class_install_property(klass, kMtu,
                                  g_param_spec_uint("mtu", "MTU", "The largest packet, header included, in bytes",
                                                    min_mtu, G_MAXUINT16, kDefaultMtu, rw));
  g_object_class_install_property(klass, kSsrc,
                                  g_param_spec_uint("ssrc", "SSRC", "The source identifier", 0, G_MAXUINT32, 0, rw));
  g_object_class_install_property(klass, kSeqnumOffset,
                                  g_param_spec_uint("seqnum-offset", "Sequence number offset",
                                                    "The first packet's sequence number", 0, G_MAXUINT16, 0, rw));
  g_object_class_install_property(klass, kTimestampOffset,
                                  g_param_spec_uint("timestamp-offset", "Timestamp offset",
                                                    "The first packet's timestamp", 0, G_MAXUINT32, 0, rw));
  g_object_class_install_property(klass, kSeqnum,
                                  g_param_spec_uint("seqnum", "Sequence number",
                                                    "The next packet's sequence number", 0, G_MAXUINT16, 0, ro));
  g_object_class_install_property(klass, kTimestamp,
                                  g_param_spec_uint("timestamp", "Timestamp", "The next packet's timestamp", 0,
                                                    G_MAXUINT32, 0, ro));
}

bool set_pay_property(PaySettings &s, guint prop_id, const GValue *value) {
  switch (prop_id) {
    case kPt: s.payload_type = g_value_get_uint(value); return true;
    case kMtu: s.mtu = g_value_get_uint(value); return true;
    case kSsrc: s.ssrc = g_value_get_uint(value); return true;
    case kSeqnumOffset: s.seqnum_offset = static_cast<guint16>(g_value_get_uint(value)); return true;
    case kTimestampOffset: s.timestamp_offset = g_value_get_uint(value); return true;
    default: return false;
  }
}

bool get_pay_property(const PaySettings &s, guint prop_id, GValue *value) {
  switch (prop_id) {
    case kPt: g_value_set_uint(value, s.payload_type); return true;
    case kMtu: g_value_set_uint(value, s.mtu); return true;
    case kSsrc: g_value_set_uint(value, s.ssrc); return true;
    case kSeqnumOffset: g_value_set_uint(value, s.seqnum_offset); return true;
    case kTimestampOffset: g_value_set_uint(value, s.timestamp_offset); return true;
    // Before the first packet the counters are where the offsets put them.
    case kSeqnum: g_value_set_uint(value, s.started ? s.next_sequence.load() & 0xffff : s.seqnum_offset); return true;
    case kTimestamp: g_value_set_uint(value, s.started ? s.next_timestamp.load() : s.timestamp_offset); return true;
    default: return false;
  }
}

void init_pay_class(TlxBaseTransformClass *klass, const PayClassSteps &steps) {
  install_pay_properties(G_OBJECT_CLASS(klass), steps.min_mtu);
  klass->transform_caps = steps.transform_caps;
  klass->set_caps = steps.set_caps;
  klass->submit_input = steps.submit_input;
  klass->generate_output = steps.generate_output;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, steps.sink_template);
  tlx_element_class_add_static_pad_template(element_class, steps.src_template);
  tlx_element_class_set_metadata(element_class, steps.long_name, "Codec/Payloader/Network/RTP", steps.description,
                                 "The Telixa developers");
}

}  // namespace tlx::rtp
