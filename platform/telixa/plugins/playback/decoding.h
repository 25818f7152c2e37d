// What "decoder" and "uridecoder" share: the graph that turns a stream of
// bytes into raw streams inside a bin. The bytes go into a typefind
// element; the type it finds, and then the caps of every pad the elements
// after it add, are matched against the registry: the element factories
// whose class names a Demuxer, Decoder or Parser, whose rank is above none
// and one of whose sink templates can take the caps, highest rank first.
// The first that links is added and brought to the bin's state. A pad with
// raw caps (audio/x-raw, video/x-raw, text/x-raw) becomes a pad of the
// bin, "src_%u", whose template holds those caps (so that links made by
// template find the right stream) and which answers queries from the
// reader's pad; the bin says
// "pad-added" for it, and "no-more-pads" once the readers have added all
// theirs. Caps nothing takes give a missing-decoder message (and an error
// when it is the whole stream's type, as nothing can then play).
#pragma once

#include <tlx/bin.h>
#include <tlx/caps.h>
#include <tlx/pad.h>

#include <vector>

namespace tlx::media {

class Decoding {
 public:
  explicit Decoding(TlxBin *bin);
  ~Decoding();
  Decoding(const Decoding &) = delete;
  Decoding &operator=(const Decoding &) = delete;

  // The typefind element the bytes go into (borrowed; NULL when the
  // factory is missing).
  TlxElement *entry() const { return typefind_; }
  // Before the bin leaves NULL: false (after posting a missing-element
  // message and an error) without a typefind element.
  bool check_entry();
  // After the bin went from PAUSED to READY: drops the elements plugged and
  // the pads exposed, so that the next stream starts afresh.
  void reset();

 private:
  static void on_have_type(TlxElement *typefind, guint probability, TlxCaps *caps, gpointer data);
  static void on_pad_added(TlxElement *element, TlxPad *pad, gpointer data);
  static void on_no_more_pads(TlxElement *element, gpointer data);
  static gboolean on_waiting_event(TlxPad *pad, TlxObject *parent, TlxEvent *event);
  static TlxFlowReturn on_waiting_chain(TlxPad *pad, TlxObject *parent, TlxBuffer *buffer);
  static TlxFlowReturn on_relay_chain(TlxPad *relay, TlxObject *parent, TlxBuffer *buffer);
  static gboolean on_relay_event(TlxPad *relay, TlxObject *parent, TlxEvent *event);
  static gboolean on_relay_query(TlxPad *relay, TlxObject *parent, TlxQuery *query);
  static gboolean on_exposed_event(TlxPad *exposed, TlxObject *parent, TlxEvent *event);
  static gboolean on_exposed_query(TlxPad *exposed, TlxObject *parent, TlxQuery *query);
  static void release_relay(TlxPad *relay);
  static gboolean on_untyped_event(TlxPad *catcher, TlxObject *parent, TlxEvent *event);
  void catch_untyped();

  void new_pad(TlxPad *pad, int depth);
  void wait_for_caps(TlxPad *pad, int depth);
  void plug(TlxPad *pad, TlxCaps *caps, int depth);
  bool try_factory(TlxPad *pad, TlxElementFactory *factory, int depth);
  void expose(TlxPad *pad, TlxCaps *caps);
  static void send_kept_events(TlxPad *pad);
  void nothing_fits(TlxCaps *caps, int depth);
  void maybe_done();

  TlxBin *bin_;                 // the bin this graph lives in (not a reference)
  TlxElement *typefind_ = nullptr;  // borrowed: the bin owns it
  TlxPad *entry_catcher_ = nullptr; // owned: typefind's peer until the type is known
  GMutex lock_;
  // Guarded by lock_ (pads come from streaming threads).
  std::vector<TlxElement *> plugged_;  // borrowed
  std::vector<TlxPad *> exposed_;      // borrowed: the bin owns them
  std::vector<TlxPad *> waiting_;      // owned: pads caught until their caps come
  std::vector<TlxPad *> relays_;       // owned: the sink pads feeding exposed_
  guint next_pad_ = 0;
  bool readers_done_ = false;  // the first reader has added all its pads
  bool done_said_ = false;
};

}  // namespace tlx::media
