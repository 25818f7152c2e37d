// One clip of a composition: a bin that decodes the clip's file (or makes
// its test media), converts it to the composition's raw format and ends in
// a collector that keeps what arrives until the composition's thread takes
// it. Positions inside a clip are media positions: in-point 0 is the start
// of the file.
#pragma once

#include <tlx/audio/audio.h>
#include <tlx/bin.h>
#include <tlx/video/video.h>

#include <deque>

#include "composition.h"

namespace rvl {

// How a read from a clip went.
enum class ClipRead {
  kData,      // data was there (gaps are silence)
  kNone,      // the clip has nothing for that position
  kHalted,    // the composition stopped reading: give up the output
};

class ClipSource {
 public:
  // caps: the fixed raw format of the composition.
  ClipSource(TlxBin *composition, const ClipSpec &spec, const TlxCaps *caps, guint index);
  ~ClipSource();
  ClipSource(const ClipSource &) = delete;
  ClipSource &operator=(const ClipSource &) = delete;

  const ClipSpec &spec() const { return spec_; }
  // Builds the clip's elements inside the composition; FALSE when one is missing.
  bool build();
  // Brings the clip's bin to the composition's state (when added while it plays).
  void sync_state();
  // Stops the clip's threads and takes its elements out of the composition.
  void teardown();

  // Readers waiting on the clip return kHalted while halted.
  void set_halted(bool halted);
  // Halts the reader and refuses what the clip's threads push, so that
  // they are not left waiting for room while the clip stops.
  void stop();
  // Goes on from this media position (ns): what is kept is dropped and the
  // clip's source is asked to seek there.
  void reposition(guint64 media_time);

  // Audio: frames media frames from first into out (silence where the clip
  // has none). Video: the frame showing at media time (new reference).
  ClipRead read_audio(guint64 first, guint64 frames, guint8 *out);
  ClipRead frame_at(guint64 media_time, TlxBuffer **frame);

  // The collector's side, on the clip's streaming thread.
  TlxFlowReturn receive(TlxBuffer *buffer);
  gboolean receive_event(TlxEvent *event);

 private:
  struct Piece {
    TlxBuffer *buffer;  // owned
    guint64 first;      // media frame of its first frame
    guint64 frames;
    guint64 used;  // frames already taken from its front
  };

  bool make_source_and_chain();
  void on_pad_added(TlxPad *pad);
  bool stream_is_ours(TlxPad *pad) const;
  void on_no_more_pads();
  void clear_locked();
  template <typename Full>
  bool wait_for_room(Full full);
  // Waits under the lock until ready() holds (it may drop what is of no
  // more use); FALSE when the reader is halted first.
  template <typename Ready>
  bool wait_until(Ready ready) {
    while (!halted_) {
      if (ready()) return true;
      g_cond_wait(&changed_, &lock_);
    }
    return false;
  }
  TlxFlowReturn receive_audio(TlxBuffer *buffer);
  TlxFlowReturn receive_video(TlxBuffer *buffer);
  static void pad_added_cb(TlxElement *element, TlxPad *pad, gpointer self);
  static void no_more_pads_cb(TlxElement *element, gpointer self);

  TlxBin *composition_;  // borrowed: our owner
  ClipSpec spec_;
  bool audio_;
  TlxAudioInfo audio_info_{};
  TlxVideoInfo video_info_{};
  TlxCaps *caps_;          // owned
  guint index_;
  TlxElement *bin_ = nullptr;        // owned reference while built
  TlxElement *chain_head_ = nullptr;  // borrowed: the first converter
  TlxElement *chain_tail_ = nullptr;  // borrowed: the last converter
  TlxElement *collector_ = nullptr;   // borrowed: the end of the chain
  bool linked_ = false;              // a decoded stream of our kind reached the chain

  GMutex lock_;
  GCond changed_;
  bool halted_ = false;    // the reader gives up
  bool flushing_ = false;  // upstream flushes: take nothing
  bool discard_ = false;   // a seek is under way: what comes is from before it
  bool eos_ = false;       // nothing more will come
  bool have_position_ = false;  // the next data's position is known
  bool streaming_ = false;      // data came through: the chain is negotiated
  bool caught_up_ = false;      // sought once to where the reader is
  guint64 next_ = 0;       // audio: media frame after the last kept one
  guint64 end_;            // audio: media frame where the clip ends; video: media time (ns)
  std::deque<Piece> pieces_;    // audio
  guint64 kept_frames_ = 0;
  guint64 wanted_ = 0;  // audio: the frame the reader waits to have up to, 0 when not waiting
  guint64 epoch_ = 0;   // counts the times the store was emptied
  std::deque<TlxBuffer *> frames_;  // video, owned
};

// ns ↔ frames at a rate, rounded to the nearest.
guint64 frames_for(guint64 ns, guint64 rate_n, guint64 rate_d);
guint64 ns_for(guint64 frames, guint64 rate_n, guint64 rate_d);

}  // namespace rvl
