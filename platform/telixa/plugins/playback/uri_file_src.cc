#include "uri_file_src.h"

#include <tlx/buffer.h>
#include <tlx/event.h>
#include <tlx/pad.h>
#include <tlx/query.h>
#include <tlx/urihandler.h>
#include <tlx/value.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

enum { kPropZero, kPropLocation, kPropUri, kPropBlocksize, kPropMaxBlocksize };

constexpr guint kDefaultBlocksize = 64 * 1024;
constexpr const gchar *kProtocols[] = {"file", "pushfile", nullptr};

TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

struct TlxUriFileSrc {
  TlxElement parent;
  TlxPad *srcpad;  // borrowed (owned by the element)
  // Guarded by the object lock.
  gchar *location;
  guint blocksize;
  // Above blocksize: a regular file is read forwards in blocks that grow
  // from blocksize, each twice the last, up to this size. The first of a
  // run (from the start or a seek) stays small, so that finding the type
  // and prerolling read little, and a long file then costs few buffers
  // (each costs a hand-over to every thread on its way).
  guint max_blocksize;
  bool seek_pending;     // the next block comes from the seek's range
  guint64 seek_start, seek_stop;
  bool seek_backwards;
  // Open between READY and PAUSED; the streaming thread reads.
  int fd;
  bool seekable;         // a regular file; a FIFO or a device is read as a stream
  int wake[2];           // a stream's reader waits on the read end too; a state change writes
  gint cancelled;        // atomic: a stream's reader stops waiting
  guint64 size;          // bytes of a regular file, known once open; -1 for a stream
  guint64 offset;        // forwards: the next byte to read; backwards: the end of the next block
  guint64 start, stop;   // the bytes to read
  bool backwards;        // blocks go out from the stop to the start
  bool need_start, need_segment;
  guint grown;           // forwards: the size of the next block of the run, 0 at its start
};
struct TlxUriFileSrcClass {
  TlxElementClass parent_class;
};

TlxUriFileSrc *self(gpointer p) { return static_cast<TlxUriFileSrc *>(p); }

void uri_handler_init(gpointer iface, gpointer);

}  // namespace

G_DEFINE_TYPE_WITH_CODE(TlxUriFileSrc, tlx_uri_file_src, TLX_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(TLX_TYPE_URI_HANDLER, uri_handler_init))

namespace {

// ---- Streaming -----------------------------------------------------------------

// Takes up a seek recorded since the last block.
void take_seek(TlxUriFileSrc *src) {
  TLX_OBJECT_LOCK(src);
  if (src->seek_pending) {
    src->seek_pending = false;
    src->start = src->seek_start;
    src->stop = src->seek_stop;
    src->backwards = src->seek_backwards;
    src->offset = src->backwards ? src->stop : src->start;
    src->grown = 0;
    src->need_segment = true;
  }
  TLX_OBJECT_UNLOCK(src);
}

void announce(TlxUriFileSrc *src) {
  if (src->need_start) {
    src->need_start = false;
    g_autofree gchar *id = tlx_object_get_path_string(TLX_OBJECT(src));
    tlx_pad_push_event(src->srcpad, tlx_event_new_stream_start(id));
  }
  if (src->need_segment) {
    src->need_segment = false;
    TlxSegment segment;
    tlx_segment_init(&segment, TLX_FORMAT_BYTES);
    segment.rate = src->backwards ? -1.0 : 1.0;
    segment.start = segment.time = src->start;
    segment.stop = src->stop;
    segment.position = src->offset;
    segment.duration = src->size;
    tlx_pad_push_event(src->srcpad, tlx_event_new_segment(&segment));
  }
}

void end_stream(TlxUriFileSrc *src) {
  tlx_pad_push_event(src->srcpad, tlx_event_new_eos());
  tlx_pad_task_stop_from_inside(src->srcpad);
}

// Hands one block read at from on; what the pad answers decides whether
// the task goes on.
void push_block(TlxUriFileSrc *src, guint8 *bytes, guint64 from, ssize_t n) {
  if (n <= 0) {
    g_free(bytes);
    if (n < 0) {
      TLX_ELEMENT_ERROR(src, RESOURCE, READ, ("Could not read from resource."), ("system error: %s", g_strerror(errno)));
    }
    end_stream(src);
    return;
  }
  TlxBuffer *buffer = tlx_buffer_new_wrapped(bytes, static_cast<gsize>(n));
  TLX_BUFFER_OFFSET(buffer) = from;
  TLX_BUFFER_OFFSET_END(buffer) = from + static_cast<guint64>(n);
  src->offset = src->backwards ? from : from + static_cast<guint64>(n);
  const TlxFlowReturn ret = tlx_pad_push(src->srcpad, buffer);
  if (ret == TLX_FLOW_OK) return;
  if (ret == TLX_FLOW_FLUSHING) {
    // A flushing seek: it starts the task again.
    tlx_pad_task_stop_from_inside(src->srcpad);
    return;
  }
  if (ret != TLX_FLOW_EOS) {
    TLX_ELEMENT_ERROR(src, STREAM, FAILED, ("Internal data stream error."),
                      ("streaming stopped, reason %s (%d)", tlx_flow_get_name(ret), ret));
  }
  end_stream(src);
}

guint current_blocksize(TlxUriFileSrc *src) {
  TLX_OBJECT_LOCK(src);
  const guint blocksize = src->blocksize;
  TLX_OBJECT_UNLOCK(src);
  return blocksize;
}

// The size of the next block of a regular file (see max_blocksize).
guint file_block_size(TlxUriFileSrc *src) {
  TLX_OBJECT_LOCK(src);
  const guint blocksize = src->blocksize, largest = src->max_blocksize;
  TLX_OBJECT_UNLOCK(src);
  if (src->backwards || largest <= blocksize) return blocksize;
  const guint size = std::clamp(src->grown, blocksize, largest);
  src->grown = size > largest / 2 ? largest : size * 2;
  return size;
}

// The next block of a regular file: forwards from offset up to the stop,
// backwards the block ending at offset, down to the start.
void read_file_block(TlxUriFileSrc *src) {
  take_seek(src);
  announce(src);
  const guint blocksize = file_block_size(src);
  const guint64 from = src->backwards ? std::max(src->start, src->offset > blocksize ? src->offset - blocksize : 0)
                                      : src->offset;
  const guint64 until = src->backwards ? src->offset : std::min(src->stop, src->offset + blocksize);
  // Only what is read is allocated: the last block, or a small file, is short.
  auto *bytes = static_cast<guint8 *>(g_malloc(from < until ? until - from : 0));
  ssize_t n = 0;
  do {
    n = from < until ? pread(src->fd, bytes, until - from, static_cast<off_t>(from)) : 0;
  } while (n < 0 && errno == EINTR);
  push_block(src, bytes, from, n);
}

enum class Wait { kReadable, kCancelled, kFailed };

// A stream is only read once poll says so: a FIFO whose writer sends
// nothing (or that has no writer yet) would otherwise hold the streaming
// thread, and with it every state change, for ever. The wake-up pipe ends
// the wait.
Wait wait_readable(TlxUriFileSrc *src) {
  pollfd fds[2] = {{src->fd, POLLIN, 0}, {src->wake[0], POLLIN, 0}};
  while (!g_atomic_int_get(&src->cancelled)) {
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
void read_stream_block(TlxUriFileSrc *src) {
  announce(src);
  const guint blocksize = current_blocksize(src);
  auto *bytes = static_cast<guint8 *>(g_malloc(blocksize));
  ssize_t n = -1;
  for (;;) {
    const Wait wait = wait_readable(src);
    if (wait == Wait::kCancelled) {
      g_free(bytes);
      tlx_pad_task_stop_from_inside(src->srcpad);
      return;
    }
    if (wait == Wait::kFailed) break;
    n = read(src->fd, bytes, blocksize);
    if (n >= 0 || (errno != EAGAIN && errno != EINTR)) break;
  }
  push_block(src, bytes, src->offset, n);
}

void read_block(gpointer data) {
  TlxUriFileSrc *src = self(data);
  if (src->seekable)
    read_file_block(src);
  else
    read_stream_block(src);
}

// Makes a stream's reader give up its wait; the streaming thread then
// pauses itself and the pads can be deactivated.
void wake_reader(TlxUriFileSrc *src) {
  g_atomic_int_set(&src->cancelled, 1);
  if (src->wake[1] < 0) return;
  const char byte = 0;
  ssize_t n;
  do {
    n = write(src->wake[1], &byte, 1);
  } while (n < 0 && errno == EINTR);
  // A full pipe (EAGAIN) wakes the reader as well.
}

void start_reading(TlxUriFileSrc *src) { tlx_pad_start_task(src->srcpad, read_block, src, nullptr); }

void close_file(TlxUriFileSrc *src) {
  for (int *fd : {&src->fd, &src->wake[0], &src->wake[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  src->seekable = false;
}

bool open_file(TlxUriFileSrc *src) {
  TLX_OBJECT_LOCK(src);
  g_autofree gchar *location = g_strdup(src->location);
  TLX_OBJECT_UNLOCK(src);
  if (!location || !*location) {
    TLX_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("No file name specified for reading."), (NULL));
    return false;
  }
  // Never a blocking open: on a FIFO without a writer it would not return.
  src->fd = open(location, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  int saved = 0;
  if (src->fd < 0 || fstat(src->fd, &st) != 0) {
    saved = errno;
  } else if (S_ISREG(st.st_mode)) {
    src->seekable = true;
  } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    src->seekable = false;
    if (pipe2(src->wake, O_CLOEXEC | O_NONBLOCK) != 0) saved = errno;
  } else {
    saved = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
  }
  if (saved != 0) {
    TLX_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("Could not open file \"%s\" for reading.", location),
                      ("system error: %s", g_strerror(saved)));
    close_file(src);
    return false;
  }
  g_atomic_int_set(&src->cancelled, 0);
  src->size = src->seekable ? static_cast<guint64>(st.st_size) : G_MAXUINT64;
  src->offset = src->start = 0;
  src->stop = src->size;
  src->backwards = false;
  src->grown = 0;
  src->need_start = src->need_segment = true;
  TLX_OBJECT_LOCK(src);
  src->seek_pending = false;
  TLX_OBJECT_UNLOCK(src);
  return true;
}

// ---- Seeks and queries ---------------------------------------------------------

// A seek in bytes: forwards from the start (to the stop, or the end), or
// at rate -1 the range from start to stop, block by block from its end.
// With the flush flag the data under way is dropped and the streaming
// thread waited for; without it the thread takes the range up at its next
// block.
gboolean seek(TlxUriFileSrc *src, TlxEvent *event) {
  gdouble rate;
  TlxFormat format;
  TlxSeekFlags flags;
  TlxSeekType start_type, stop_type;
  gint64 start, stop;
  tlx_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  const guint64 size = src->size;
  const guint64 first = start_type == TLX_SEEK_TYPE_SET && start >= 0 ? static_cast<guint64>(start) : 0;
  const guint64 last = stop_type == TLX_SEEK_TYPE_SET && stop >= 0 ? std::min(static_cast<guint64>(stop), size) : size;
  if (!src->seekable || format != TLX_FORMAT_BYTES || rate == 0 || start_type != TLX_SEEK_TYPE_SET || start < 0 ||
      first > last) {
    return FALSE;
  }
  const bool flush = flags & TLX_SEEK_FLAG_FLUSH;
  if (flush) {
    tlx_pad_push_event(src->srcpad, tlx_event_new_flush_start());
    tlx_pad_pause_task(src->srcpad);
  }
  TLX_OBJECT_LOCK(src);
  src->seek_pending = true;
  src->seek_start = first;
  src->seek_stop = last;
  src->seek_backwards = rate < 0;
  const bool streaming = TLX_STATE(src) >= TLX_STATE_PAUSED || TLX_STATE_PENDING(src) >= TLX_STATE_PAUSED;
  TLX_OBJECT_UNLOCK(src);
  if (flush) tlx_pad_push_event(src->srcpad, tlx_event_new_flush_stop(TRUE));
  if (streaming) start_reading(src);
  return TRUE;
}

gboolean src_event(TlxPad *, TlxObject *parent, TlxEvent *event) {
  gboolean handled = TLX_EVENT_TYPE(event) == TLX_EVENT_LATENCY || TLX_EVENT_TYPE(event) == TLX_EVENT_RECONFIGURE;
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_SEEK) handled = seek(self(parent), event);
  tlx_event_unref(event);
  return handled;
}

gboolean src_query(TlxPad *pad, TlxObject *parent, TlxQuery *query) {
  TlxUriFileSrc *src = self(parent);
  TlxFormat format = TLX_FORMAT_UNDEFINED;
  // Only a regular file has a size and seeks.
  const bool open = src->fd >= 0 && src->seekable;
  switch (TLX_QUERY_TYPE(query)) {
    case TLX_QUERY_SEEKING:
      tlx_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != TLX_FORMAT_BYTES) return FALSE;
      tlx_query_set_seeking(query, TLX_FORMAT_BYTES, open, 0, open ? static_cast<gint64>(src->size) : -1);
      return TRUE;
    case TLX_QUERY_DURATION:
      tlx_query_parse_duration(query, &format, nullptr);
      if (format != TLX_FORMAT_BYTES || !open) return FALSE;
      tlx_query_set_duration(query, TLX_FORMAT_BYTES, static_cast<gint64>(src->size));
      return TRUE;
    default: return tlx_pad_query_default(pad, parent, query);
  }
}

// ---- URI handling --------------------------------------------------------------

TlxURIType get_uri_type(GType) { return TLX_URI_SRC; }
const gchar *const *get_protocols(GType) { return kProtocols; }

gchar *get_uri(TlxURIHandler *handler) {
  TlxUriFileSrc *src = self(handler);
  TLX_OBJECT_LOCK(src);
  gchar *uri = src->location ? g_filename_to_uri(src->location, nullptr, nullptr) : nullptr;
  TLX_OBJECT_UNLOCK(src);
  return uri;
}

// "pushfile:///x" names what "file:///x" does.
gboolean set_uri(TlxURIHandler *handler, const gchar *uri, GError **error) {
  g_autofree gchar *protocol = tlx_uri_get_protocol(uri);
  const bool push = g_strcmp0(protocol, "pushfile") == 0;
  if (!push && g_strcmp0(protocol, "file") != 0) {
    g_set_error(error, TLX_URI_ERROR, TLX_URI_ERROR_UNSUPPORTED_PROTOCOL, "URI \"%s\" is not a file URI", uri);
    return FALSE;
  }
  g_autofree gchar *hostname = nullptr;
  g_autofree gchar *location = g_filename_from_uri(push ? uri + strlen("push") : uri, &hostname, nullptr);
  if (!location || (hostname && *hostname && g_strcmp0(hostname, "localhost") != 0)) {
    g_set_error(error, TLX_URI_ERROR, TLX_URI_ERROR_BAD_URI, "URI \"%s\" names no local file", uri);
    return FALSE;
  }
  g_object_set(handler, "location", location, nullptr);
  return TRUE;
}

void uri_handler_init(gpointer iface, gpointer) {
  auto *i = static_cast<TlxURIHandlerInterface *>(iface);
  i->get_type = get_uri_type;
  i->get_protocols = get_protocols;
  i->get_uri = get_uri;
  i->set_uri = set_uri;
}

}  // namespace

// ---- The element ---------------------------------------------------------------

static TlxStateChangeReturn uri_file_src_change_state(TlxElement *element, TlxStateChange transition) {
  TlxUriFileSrc *src = self(element);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED && !open_file(src)) return TLX_STATE_CHANGE_FAILURE;
  // Deactivating the pad waits for the streaming thread, which may be
  // waiting for a stream's bytes.
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) wake_reader(src);
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(tlx_uri_file_src_parent_class)->change_state(element, transition);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) start_reading(src);
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) {
    tlx_pad_stop_task(src->srcpad);
    close_file(src);
  }
  return ret;
}

static void tlx_uri_file_src_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxUriFileSrc *src = self(object);
  if (prop_id == kPropUri) {
    set_uri(TLX_URI_HANDLER(object), g_value_get_string(value), nullptr);
    return;
  }
  TLX_OBJECT_LOCK(src);
  switch (prop_id) {
    case kPropLocation:
      g_free(src->location);
      src->location = g_value_dup_string(value);
      break;
    case kPropBlocksize: src->blocksize = g_value_get_uint(value); break;
    case kPropMaxBlocksize: src->max_blocksize = g_value_get_uint(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(src);
}

static void tlx_uri_file_src_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxUriFileSrc *src = self(object);
  if (prop_id == kPropUri) {
    g_value_take_string(value, get_uri(TLX_URI_HANDLER(object)));
    return;
  }
  TLX_OBJECT_LOCK(src);
  switch (prop_id) {
    case kPropLocation: g_value_set_string(value, src->location); break;
    case kPropBlocksize: g_value_set_uint(value, src->blocksize); break;
    case kPropMaxBlocksize: g_value_set_uint(value, src->max_blocksize); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(src);
}

static void tlx_uri_file_src_finalize(GObject *object) {
  close_file(self(object));
  g_free(self(object)->location);
  G_OBJECT_CLASS(tlx_uri_file_src_parent_class)->finalize(object);
}

static void tlx_uri_file_src_class_init(TlxUriFileSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_uri_file_src_set_property;
  gobject_class->get_property = tlx_uri_file_src_get_property;
  gobject_class->finalize = tlx_uri_file_src_finalize;
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_MUTABLE_READY);
  g_object_class_install_property(gobject_class, kPropLocation,
                                  g_param_spec_string("location", "File Location", "Location of the file to read",
                                                      nullptr, flags));
  g_object_class_install_property(gobject_class, kPropUri,
                                  g_param_spec_string("uri", "URI", "The file:// or pushfile:// URI to read", nullptr,
                                                      flags));
  g_object_class_install_property(gobject_class, kPropBlocksize,
                                  g_param_spec_uint("blocksize", "Block size", "Size in bytes to read per buffer", 1,
                                                    G_MAXINT, kDefaultBlocksize, flags));
  g_object_class_install_property(
      gobject_class, kPropMaxBlocksize,
      g_param_spec_uint("max-blocksize", "Largest block size",
                        "Above blocksize, the blocks of a file read forwards grow from blocksize, doubling, up to "
                        "this size (0: every block is blocksize)",
                        0, G_MAXINT, 0, flags));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = uri_file_src_change_state;
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "URI file source", "Source/File",
                                 "Reads a local file named by a file or pushfile URI, seeking in bytes, or a FIFO or device as a stream",
                                 "The Telixa developers");
}

static void tlx_uri_file_src_init(TlxUriFileSrc *src) {
  src->blocksize = kDefaultBlocksize;
  src->fd = src->wake[0] = src->wake[1] = -1;
  src->srcpad = tlx_pad_new_from_static_template(&src_template, "src");
  tlx_pad_set_event_function(src->srcpad, src_event);
  tlx_pad_set_query_function(src->srcpad, src_query);
  tlx_element_add_pad(TLX_ELEMENT(src), src->srcpad);
  TLX_OBJECT_FLAG_SET(src, TLX_ELEMENT_FLAG_SOURCE);
}
