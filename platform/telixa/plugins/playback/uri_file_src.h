// "urifilesrc": reads a local file, named by "location" or by a "file:" or
// "pushfile:" URI, in blocks of "blocksize" bytes, and seeks in bytes
// (flushing or not), so that readers above it can seek in time: forwards
// from a start (to a stop), or at a negative rate a range from its end,
// block by block, each buffer with its offset. It answers the seeking and
// duration queries in bytes.
//
// A FIFO or a character device is read as a stream: opened without
// blocking, read as its bytes come (a wait that leaving PAUSED ends), not
// seekable and of unknown size.
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

GType tlx_uri_file_src_get_type(void);

G_END_DECLS
