// The switch in front of each output of the playback element: any number
// of inputs (one per stream of its kind, from every entry played), one
// output. Only the active input's data and events go on; the others are
// dropped, so that every stream keeps flowing and none holds up the
// reader that feeds them all. An input that becomes active sends its caps
// and segment first.
//
// Inputs belong to an entry (a group). Each entry's segments are moved
// later by the running time the entries before it took, so that one
// entry follows the other without a gap at the sinks. End of stream is
// not passed on by the switch itself: the owner is told (drained), and
// ends the output with finish() once nothing follows. Seeks from the
// output go to the owner first (one seek may reach every output).
#pragma once

#include <tlx/element.h>
#include <tlx/pad.h>

#include <functional>
#include <optional>

G_BEGIN_DECLS

#define TLX_TYPE_STREAM_SWITCH (tlx_stream_switch_get_type())
GType tlx_stream_switch_get_type(void);

G_END_DECLS

namespace tlx::playbin {

struct SwitchCallbacks {
  // An input reached its end (streaming thread, no lock held).
  std::function<void(TlxElement *sw, TlxPad *input)> drained;
  // An input was flushed (a seek): its end will come again.
  std::function<void(TlxElement *sw)> flushed;
  // Tags arrived on an input (borrowed).
  std::function<void(TlxElement *sw, TlxPad *input, TlxTagList *tags)> tags;
  // A seek came from the output (borrowed): the owner's answer once it has
  // sent it on, or none to let the switch send it to the input that answers.
  std::function<std::optional<gboolean>(TlxElement *sw, TlxEvent *seek)> seek;
};

void switch_set_callbacks(TlxElement *sw, SwitchCallbacks callbacks);
// A new input of group; its pad (borrowed, the switch owns it).
TlxPad *switch_add_input(TlxElement *sw, int group);
// The input that goes on, or NULL for none.
void switch_set_active(TlxElement *sw, TlxPad *input);
TlxPad *switch_get_active(TlxElement *sw);  // borrowed or NULL
// True when every input of group has reached its end.
bool switch_group_drained(TlxElement *sw, int group);
// The running time the inputs of the switch reached (the end of the latest
// data), for the next group's offset.
TlxClockTime switch_end_running_time(TlxElement *sw);
// Moves the segments of group's inputs later by offset.
void switch_set_group_offset(TlxElement *sw, int group, TlxClockTime offset);
// Ends the output: a stream start and segment when nothing went out yet,
// then end of stream.
void switch_finish(TlxElement *sw);
// After a flushing seek (its sequence number), an output that finish()
// ended and whose switch passes no input on is flushed and ended again:
// no reader's flush reaches it, and whatever follows the switch must take
// its end once more.
void switch_end_again(TlxElement *sw, guint32 seqnum);
// Forgets the inputs of a group that has ended for good (pads removed):
// an entry played gaplessly before the one playing.
void switch_remove_group(TlxElement *sw, int group);

}  // namespace tlx::playbin
