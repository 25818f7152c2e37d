#include "file_reading.h"

#include <tlx/buffer.h>
#include <tlx/event.h>
#include <tlx/pad.h>
#include <tlx/query.h>
#include <tlx/value.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

// ---- Streaming -----------------------------------------------------------------

// Takes up a seek recorded since the last block.
void take_seek(FileReading *reading) {
  TLX_OBJECT_LOCK(reading->element);
  if (reading->seek_pending) {
    reading->seek_pending = false;
    reading->start = reading->seek_start;
    reading->stop = reading->seek_stop;
    reading->backwards = reading->seek_backwards;
    reading->offset = reading->backwards ? reading->stop : reading->start;
    reading->grown = 0;
    reading->need_segment = true;
  }
  TLX_OBJECT_UNLOCK(reading->element);
}

void announce(FileReading *reading) {
  if (reading->need_start) {
    reading->need_start = false;
    g_autofree gchar *id = tlx_object_get_path_string(TLX_OBJECT(reading->element));
    tlx_pad_push_event(reading->srcpad, tlx_event_new_stream_start(id));
  }
  if (reading->need_segment) {
    reading->need_segment = false;
    TlxSegment segment;
    tlx_segment_init(&segment, TLX_FORMAT_BYTES);
    segment.rate = reading->backwards ? -1.0 : 1.0;
    segment.start = segment.time = reading->start;
    segment.stop = reading->stop;
    segment.position = reading->offset;
    segment.duration = reading->size;
    tlx_pad_push_event(reading->srcpad, tlx_event_new_segment(&segment));
  }
}

void end_stream(FileReading *reading) {
  tlx_pad_push_event(reading->srcpad, tlx_event_new_eos());
  tlx_pad_task_stop_from_inside(reading->srcpad);
}

// Hands one block read at from on; what the pad answers decides whether
// the task goes on.
void push_block(FileReading *reading, guint8 *bytes, guint64 from, ssize_t n) {
  if (n <= 0) {
    g_free(bytes);
    if (n < 0) {
      TLX_ELEMENT_ERROR(reading->element, RESOURCE, READ, ("Could not read from resource."), ("system error: %s", g_strerror(errno)));
    }
    end_stream(reading);
    return;
  }
  TlxBuffer *buffer = tlx_buffer_new_wrapped(bytes, static_cast<gsize>(n));
  TLX_BUFFER_OFFSET(buffer) = from;
  TLX_BUFFER_OFFSET_END(buffer) = from + static_cast<guint64>(n);
  reading->offset = reading->backwards ? from : from + static_cast<guint64>(n);
  const TlxFlowReturn ret = tlx_pad_push(reading->srcpad, buffer);
  if (ret == TLX_FLOW_OK) return;
  if (ret == TLX_FLOW_FLUSHING) {
    // A flushing seek: it starts the task again.
    tlx_pad_task_stop_from_inside(reading->srcpad);
    return;
  }
  if (ret != TLX_FLOW_EOS) {
    TLX_ELEMENT_ERROR(reading->element, STREAM, FAILED, ("Internal data stream error."),
                      ("streaming stopped, reason %s (%d)", tlx_flow_get_name(ret), ret));
  }
  end_stream(reading);
}

guint current_blocksize(FileReading *reading) {
  TLX_OBJECT_LOCK(reading->element);
  const guint blocksize = reading->blocksize;
  TLX_OBJECT_UNLOCK(reading->element);
  return blocksize;
}

// The size of the next block of a regular file (see max_blocksize).
guint file_block_size(FileReading *reading) {
  TLX_OBJECT_LOCK(reading->element);
  const guint blocksize = reading->blocksize, largest = reading->max_blocksize;
  TLX_OBJECT_UNLOCK(reading->element);
  if (reading->backwards || largest <= blocksize) return blocksize;
  const guint size = std::clamp(reading->grown, blocksize, largest);
  reading->grown = size > largest / 2 ? largest : size * 2;
  return size;
}

// The next block of a regular file: forwards from offset up to the stop,
// backwards the block ending at offset, down to the start.
void read_file_block(FileReading *reading) {
  take_seek(reading);
  announce(reading);
  const guint blocksize = file_block_size(reading);
  const guint64 from = reading->backwards ? std::max(reading->start, reading->offset > blocksize ? reading->offset - blocksize : 0)
                                      : reading->offset;
  const guint64 until = reading->backwards ? reading->offset : std::min(reading->stop, reading->offset + blocksize);
  // Only what is read is allocated: the last block, or a small file, is short.
  auto *bytes = static_cast<guint8 *>(g_malloc(from < until ? until - from : 0));
  ssize_t n = 0;
  do {
    n = from < until ? pread(reading->fd, bytes, until - from, static_cast<off_t>(from)) : 0;
  } while (n < 0 && errno == EINTR);
  push_block(reading, bytes, from, n);
}

enum class Wait { kReadable, kCancelled, kFailed };

// A stream is only read once poll says so: a FIFO whose writer sends
// nothing (or that has no writer yet) would otherwise hold the streaming
// thread, and with it every state change, for ever. The wake-up pipe ends
// the wait.
Wait wait_readable(FileReading *reading) {
  pollfd fds[2] = {{reading->fd, POLLIN, 0}, {reading->wake[0], POLLIN, 0}};
  while (!g_atomic_int_get(&reading->cancelled)) {
    const int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::kFailed;
    if (fds[1].revents) break;
    // Bytes, the writer's end (POLLHUP) or an error: the read tells which.
    if (fds[0].revents) return Wait::kReadable;
  }
  return Wait::kCancelled;
}

// The next block of a FIFO or a device, as it comes.
void read_stream_block(FileReading *reading) {
  announce(reading);
  const guint blocksize = current_blocksize(reading);
  auto *bytes = static_cast<guint8 *>(g_malloc(blocksize));
  ssize_t n = -1;
  for (;;) {
    const Wait wait = wait_readable(reading);
    if (wait == Wait::kCancelled) {
      g_free(bytes);
      tlx_pad_task_stop_from_inside(reading->srcpad);
      return;
    }
    if (wait == Wait::kFailed) break;
    n = read(reading->fd, bytes, blocksize);
    if (n >= 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  push_block(reading, bytes, reading->offset, n);
}

void read_block(gpointer data) {
  auto *reading = static_cast<FileReading *>(data);
  if (reading->seekable)
    read_file_block(reading);
  else
    read_stream_block(reading);
}

// Makes a stream's reader give up its wait; the streaming thread then
// pauses itself and the pads can be deactivated.
void wake_reader(FileReading *reading) {
  g_atomic_int_set(&reading->cancelled, 1);
  if (reading->wake[1] < 0) return;
  const char byte = 0;
  ssize_t n;
  do {
    n = write(reading->wake[1], &byte, 1);
  } while (n < 0 && errno == EINTR);
  // A full pipe (EAGAIN) wakes the reader as well.
}

void start_reading(FileReading *reading) { tlx_pad_start_task(reading->srcpad, read_block, reading, nullptr); }

void close_file(FileReading *reading) {
  for (int *fd : {&reading->fd, &reading->wake[0], &reading->wake[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  reading->seekable = false;
}

bool open_file(FileReading *reading) {
  TLX_OBJECT_LOCK(reading->element);
  g_autofree gchar *location = g_strdup(reading->location);
  TLX_OBJECT_UNLOCK(reading->element);
  if (!location || !*location) {
    TLX_ELEMENT_ERROR(reading->element, RESOURCE, NOT_FOUND, ("No file name specified for reading."), (NULL));
    return false;
  }
  // Never a blocking open: on a FIFO without a writer it would not return.
  reading->fd = open(location, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  int saved = 0;
  if (reading->fd < 0 || fstat(reading->fd, &st) != 0) {
    saved = errno;
  } else if (S_ISREG(st.st_mode)) {
    reading->seekable = true;
  } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    reading->seekable = false;
    if (pipe2(reading->wake, O_CLOEXEC | O_NONBLOCK) != 0) saved = errno;
  } else {
    saved = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
  }
  if (saved != 0) {
    TLX_ELEMENT_ERROR(reading->element, RESOURCE, NOT_FOUND, ("Could not open file \"%s\" for reading.", location),
                      ("system error: %s", g_strerror(saved)));
    close_file(reading);
    return false;
  }
  g_atomic_int_set(&reading->cancelled, 0);
  reading->size = reading->seekable ? static_cast<guint64>(st.st_size) : G_MAXUINT64;
  reading->offset = reading->start = 0;
  reading->stop = reading->size;
  reading->backwards = false;
  reading->grown = 0;
  reading->need_start = reading->need_segment = true;
  TLX_OBJECT_LOCK(reading->element);
  reading->seek_pending = false;
  TLX_OBJECT_UNLOCK(reading->element);
  return true;
}

// ---- Seeks and queries ---------------------------------------------------------

// A seek in bytes: forwards from the start (to the stop, or the end), or
// at rate -1 the range from start to stop, block by block from its end.
// With the flush flag the data under way is dropped and the streaming
// thread waited for; without it the thread takes the range up at its next
// block.
gboolean seek(FileReading *reading, TlxEvent *event) {
  gdouble rate;
  TlxFormat format;
  TlxSeekFlags flags;
  TlxSeekType start_type, stop_type;
  gint64 start, stop;
  tlx_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  const guint64 size = reading->size;
  const guint64 first = start_type == TLX_SEEK_TYPE_SET && start >= 0 ? static_cast<guint64>(start) : 0;
  const guint64 last = stop_type == TLX_SEEK_TYPE_SET && stop >= 0 ? std::min(static_cast<guint64>(stop), size) : size;
  if (!reading->seekable || format != TLX_FORMAT_BYTES || rate == 0 || start_type != TLX_SEEK_TYPE_SET || start < 0 ||
      first > last) {
    return FALSE;
  }
  const bool flush = flags & TLX_SEEK_FLAG_FLUSH;
  if (flush) {
    tlx_pad_push_event(reading->srcpad, tlx_event_new_flush_start());
    tlx_pad_pause_task(reading->srcpad);
  }
  TLX_OBJECT_LOCK(reading->element);
  reading->seek_pending = true;
  reading->seek_start = first;
  reading->seek_stop = last;
  reading->seek_backwards = rate < 0;
  const bool streaming =
      TLX_STATE(reading->element) >= TLX_STATE_PAUSED || TLX_STATE_PENDING(reading->element) >= TLX_STATE_PAUSED;
  TLX_OBJECT_UNLOCK(reading->element);
  if (flush) tlx_pad_push_event(reading->srcpad, tlx_event_new_flush_stop(TRUE));
  if (streaming) start_reading(reading);
  return TRUE;
}

gboolean src_event(TlxPad *pad, TlxObject *, TlxEvent *event) {
  auto *reading = static_cast<FileReading *>(pad->eventdata);
  gboolean handled = TLX_EVENT_TYPE(event) == TLX_EVENT_LATENCY || TLX_EVENT_TYPE(event) == TLX_EVENT_RECONFIGURE;
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_SEEK) handled = seek(reading, event);
  tlx_event_unref(event);
  return handled;
}

gboolean src_query(TlxPad *pad, TlxObject *parent, TlxQuery *query) {
  auto *reading = static_cast<FileReading *>(pad->querydata);
  TlxFormat format = TLX_FORMAT_UNDEFINED;
  // Only a regular file has a size and seeks.
  const bool open = reading->fd >= 0 && reading->seekable;
  switch (TLX_QUERY_TYPE(query)) {
    case TLX_QUERY_SEEKING:
      tlx_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != TLX_FORMAT_BYTES) return FALSE;
      tlx_query_set_seeking(query, TLX_FORMAT_BYTES, open, 0, open ? static_cast<gint64>(reading->size) : -1);
      return TRUE;
    case TLX_QUERY_DURATION:
      tlx_query_parse_duration(query, &format, nullptr);
      if (format != TLX_FORMAT_BYTES || !open) return FALSE;
      tlx_query_set_duration(query, TLX_FORMAT_BYTES, static_cast<gint64>(reading->size));
      return TRUE;
    default: return tlx_pad_query_default(pad, parent, query);
  }
}

}  // namespace

void file_reading_add_pad_template(TlxElementClass *klass) {
  tlx_element_class_add_static_pad_template(klass, &src_template);
}

void file_reading_init(FileReading *reading, TlxElement *element, guint blocksize) {
  *reading = FileReading{};
  reading->element = element;
  reading->blocksize = blocksize;
  reading->fd = reading->wake[0] = reading->wake[1] = -1;
  reading->srcpad = tlx_pad_new_from_static_template(&src_template, "src");
  tlx_pad_set_event_function_full(reading->srcpad, src_event, reading, nullptr);
  tlx_pad_set_query_function_full(reading->srcpad, src_query, reading, nullptr);
  tlx_element_add_pad(element, reading->srcpad);
  TLX_OBJECT_FLAG_SET(element, TLX_ELEMENT_FLAG_SOURCE);
}

void file_reading_finalize(FileReading *reading) {
  close_file(reading);
  g_free(reading->location);
  reading->location = nullptr;
}

TlxStateChangeReturn file_reading_change_state(FileReading *reading, TlxElementClass *parent_class,
                                               TlxStateChange transition) {
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED && !open_file(reading)) return TLX_STATE_CHANGE_FAILURE;
  // Deactivating the pad waits for the streaming thread, which may be
  // waiting for a stream's bytes.
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) wake_reader(reading);
  TlxStateChangeReturn ret = parent_class->change_state(reading->element, transition);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) start_reading(reading);
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) {
    tlx_pad_stop_task(reading->srcpad);
    close_file(reading);
  }
  return ret;
}

void file_reading_install_location(GObjectClass *klass) {
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_MUTABLE_READY);
  g_object_class_install_property(klass, kFileReadingPropLocation,
                                  g_param_spec_string("location", "File Location", "Location of the file to read",
                                                      nullptr, flags));
}

void file_reading_install_block_sizes(GObjectClass *klass, guint default_blocksize) {
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_MUTABLE_READY);
  g_object_class_install_property(klass, kFileReadingPropBlocksize,
                                  g_param_spec_uint("blocksize", "Block size", "Size in bytes to read per buffer", 1,
                                                    G_MAXINT, default_blocksize, flags));
  g_object_class_install_property(
      klass, kFileReadingPropMaxBlocksize,
      g_param_spec_uint("max-blocksize", "Largest block size",
                        "Above blocksize, the blocks of a file read forwards grow from blocksize, doubling, up to "
                        "this size (0: every block is blocksize)",
                        0, G_MAXINT, 0, flags));
}

bool file_reading_set_property(FileReading *reading, guint prop_id, const GValue *value) {
  TLX_OBJECT_LOCK(reading->element);
  bool known = true;
  switch (prop_id) {
    case kFileReadingPropLocation:
      g_free(reading->location);
      reading->location = g_value_dup_string(value);
      break;
    case kFileReadingPropBlocksize: reading->blocksize = g_value_get_uint(value); break;
    case kFileReadingPropMaxBlocksize: reading->max_blocksize = g_value_get_uint(value); break;
    default: known = false;
  }
  TLX_OBJECT_UNLOCK(reading->element);
  return known;
}

bool file_reading_get_property(FileReading *reading, guint prop_id, GValue *value) {
  TLX_OBJECT_LOCK(reading->element);
  bool known = true;
  switch (prop_id) {
    case kFileReadingPropLocation: g_value_set_string(value, reading->location); break;
    case kFileReadingPropBlocksize: g_value_set_uint(value, reading->blocksize); break;
    case kFileReadingPropMaxBlocksize: g_value_set_uint(value, reading->max_blocksize); break;
    default: known = false;
  }
  TLX_OBJECT_UNLOCK(reading->element);
  return known;
}
