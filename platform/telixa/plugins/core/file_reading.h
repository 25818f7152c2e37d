// What the file sources share: reading a local file on their own
// streaming thread. A regular file is read in blocks at any byte offset
// and seeks in bytes (flushing or not): forwards from a start (to a stop),
// or at a negative rate the range from its end, block by block, each
// buffer with its offset; the seeking and duration queries are answered
// in bytes. A FIFO or a character device is read as a stream: opened
// without blocking, read as its bytes come (a wait that leaving PAUSED
// ends), not seekable and of unknown size.
//
// An element holds a FileReading, which makes its source pad and answers
// the pad's events and queries; the element hands its state changes and
// properties to the functions below.
#pragma once

#include <tlx/element.h>

// The properties every file source has; an element numbers its own after
// kFileReadingPropLast.
enum {
  kFileReadingPropLocation = 1,
  kFileReadingPropBlocksize,
  kFileReadingPropMaxBlocksize,
  kFileReadingPropLast
};

struct FileReading {
  TlxElement *element;  // the owner
  TlxPad *srcpad;       // borrowed (owned by the element)
  // Guarded by the element's object lock.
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

// The "src" pad's template, for the element's class_init.
void file_reading_add_pad_template(TlxElementClass *klass);
// Sets up reading for element and gives it its source pad.
void file_reading_init(FileReading *reading, TlxElement *element, guint blocksize);
void file_reading_finalize(FileReading *reading);

// Opens the file on the way to PAUSED and closes it on the way back,
// around the parent class's change_state.
TlxStateChangeReturn file_reading_change_state(FileReading *reading, TlxElementClass *parent_class,
                                               TlxStateChange transition);

// "location", and "blocksize" (with its default) and "max-blocksize".
void file_reading_install_location(GObjectClass *klass);
void file_reading_install_block_sizes(GObjectClass *klass, guint default_blocksize);
// FALSE for a property that is not one of these.
bool file_reading_set_property(FileReading *reading, guint prop_id, const GValue *value);
bool file_reading_get_property(FileReading *reading, guint prop_id, GValue *value);
