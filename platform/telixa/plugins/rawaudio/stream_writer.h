// The part that the elements turning one stream of raw media into the
// bytes of a file (wav-mux, y4m-mux) share. A writer lives inside its
// element and owns the element's "sink" and "src" pads: it takes the caps
// event (set_caps), replaces the upstream segment by a byte segment from
// 0, hands buffers to write once start has written the file's head, and at
// the end of stream runs start (for a stream without data) and finish
// before passing the end on.
#pragma once

#include <tlx/element.h>
#include <tlx/pad.h>
#include <tlx/taglist.h>

#include <cstdint>
#include <span>

namespace tlx::media {

class StreamWriter {
 public:
  StreamWriter() = default;
  virtual ~StreamWriter() = default;
  StreamWriter(const StreamWriter &) = delete;
  StreamWriter &operator=(const StreamWriter &) = delete;

  // Makes the pads from the templates and adds them to element (from the
  // element's instance init; the writer must outlive the pads' use).
  void attach(TlxElement *element, TlxStaticPadTemplate *sink_template, TlxStaticPadTemplate *src_template,
              const char *src_caps);
  // Forgets the file (on the way to PAUSED).
  void reset();

 protected:
  // Reads the caps (borrowed); false refuses them.
  virtual bool set_caps(TlxCaps *caps) = 0;
  // Writes the head of the file, before the first buffer.
  virtual TlxFlowReturn start() = 0;
  // Writes one buffer (taken).
  virtual TlxFlowReturn write(TlxBuffer *buffer) = 0;
  // At the end of stream, after start.
  virtual void finish() = 0;
  virtual void tags(const TlxTagList *) {}
  virtual void forget() = 0;

  // Pushes a buffer (taken) as the next bytes of the file.
  TlxFlowReturn push(TlxBuffer *buffer);
  // Pushes a copy of bytes as the next bytes of the file.
  TlxFlowReturn push_bytes(std::span<const std::uint8_t> bytes);
  // Sends a byte segment from 0: what follows overwrites the file's start.
  void rewind();
  bool started() const { return started_; }

  TlxElement *element_ = nullptr;  // the element this writer lives in
  TlxPad *sinkpad_ = nullptr;      // borrowed
  TlxPad *srcpad_ = nullptr;       // borrowed

 private:
  static gboolean on_event(TlxPad *pad, TlxObject *parent, TlxEvent *event);
  static TlxFlowReturn on_chain(TlxPad *pad, TlxObject *parent, TlxBuffer *buffer);
  bool take_caps(TlxCaps *caps);
  TlxFlowReturn ensure_started();

  const char *src_caps_ = nullptr;
  std::uint64_t offset_ = 0;  // bytes since the last rewind; streaming thread only
  bool started_ = false;
  bool have_caps_ = false;
};

}  // namespace tlx::media
