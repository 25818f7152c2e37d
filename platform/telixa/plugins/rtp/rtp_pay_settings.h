// What every packetizer of this plug-in shares: its payload type, packet
// size, source identifier, first sequence number and timestamp, and the
// counters of the next packet, with the properties that set and read them;
// and the making of a packetizer's class.
//
// The source identifier ("ssrc"), the first sequence number
// ("seqnum-offset") and the first timestamp ("timestamp-offset") are
// random unless set before the first buffer. "seqnum" and "timestamp" read
// the sequence number and timestamp the next packet will carry.
#pragma once

#include <glib-object.h>
#include <tlx/basetransform.h>

#include <atomic>
#include <memory>

namespace tlx::rtp {

constexpr guint kDefaultMtu = 1400;
constexpr guint kDefaultPayloadType = 96;

struct PaySettings {
  guint payload_type = kDefaultPayloadType;
  guint mtu = kDefaultMtu;
  guint32 ssrc = g_random_int();
  guint16 seqnum_offset = static_cast<guint16>(g_random_int());
  guint32 timestamp_offset = g_random_int();
  // Written on the streaming thread, read from others through the
  // properties. The sequence number counts on past 16 bits, for payloads
  // that carry its high half.
  std::atomic<guint32> next_sequence{0};
  std::atomic<guint32> next_timestamp{0};
  std::atomic<bool> started{false};

  // The counters start at the offsets, with the first buffer.
  void start() {
    next_sequence = seqnum_offset;
    next_timestamp = timestamp_offset;
    started = true;
  }
};

// The properties of the settings: "pt", "mtu", "ssrc", "seqnum-offset",
// "timestamp-offset", "seqnum", "timestamp". False when prop_id is not one
// of them.
void install_pay_properties(GObjectClass *klass, guint min_mtu);
bool set_pay_property(PaySettings &settings, guint prop_id, const GValue *value);
bool get_pay_property(const PaySettings &settings, guint prop_id, GValue *value);

// The input a packetizer is cutting: a buffer reference it owns.
class OwnedBuffer {
 public:
  OwnedBuffer() = default;
  OwnedBuffer(const OwnedBuffer &) = delete;
  OwnedBuffer &operator=(const OwnedBuffer &) = delete;
  ~OwnedBuffer() { reset(); }
  // Lets go of the buffer held, and takes buffer (may be NULL).
  void reset(TlxBuffer *buffer = nullptr) {
    if (buffer_) tlx_buffer_unref(buffer_);
    buffer_ = buffer;
  }
  TlxBuffer *get() const { return buffer_; }
  explicit operator bool() const { return buffer_ != nullptr; }

 private:
  TlxBuffer *buffer_ = nullptr;
};

// A packetizer: a transform whose instance (Pay) holds its State as
// "state", with the settings in it as "pay".
struct PayClassSteps {
  TlxCaps *(*transform_caps)(TlxBaseTransform *, TlxPadDirection, TlxCaps *, TlxCaps *);
  gboolean (*set_caps)(TlxBaseTransform *, TlxCaps *, TlxCaps *);
  TlxFlowReturn (*submit_input)(TlxBaseTransform *, TlxBuffer *);
  TlxFlowReturn (*generate_output)(TlxBaseTransform *, TlxBuffer **);
  TlxStaticPadTemplate *sink_template, *src_template;
  const char *long_name, *description;
  guint min_mtu;
};
void init_pay_class(TlxBaseTransformClass *klass, const PayClassSteps &steps);

template <typename Pay>
void pay_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  if (!set_pay_property(reinterpret_cast<Pay *>(object)->state.pay, prop_id, value)) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

template <typename Pay>
void pay_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  if (!get_pay_property(reinterpret_cast<Pay *>(object)->state.pay, prop_id, value)) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

// Destroys the state (whose destructor lets go of what it holds), then
// the parent's finalize.
template <typename Pay, GType (*get_type)()>
void pay_finalize(GObject *object) {
  std::destroy_at(&reinterpret_cast<Pay *>(object)->state);
  G_OBJECT_CLASS(g_type_class_peek(g_type_parent(get_type())))->finalize(object);
}

// The class of Pay (of type get_type): its properties, finalize, steps,
// pads and description.
template <typename Pay, GType (*get_type)()>
void init_pay_class_of(gpointer klass, const PayClassSteps &steps) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = pay_set_property<Pay>;
  gobject_class->get_property = pay_get_property<Pay>;
  gobject_class->finalize = pay_finalize<Pay, get_type>;
  init_pay_class(TLX_BASE_TRANSFORM_CLASS(klass), steps);
}

}  // namespace tlx::rtp
