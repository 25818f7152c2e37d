// Media descriptors: what a media file holds, written once and read back to
// catch regressions. A descriptor has the file's URI, duration and
// seekability, its streams (type, caps, id, tags) and, when frame detection
// was asked for, every decoded frame of every stream with its times, key
// flag, size and the MD5 of its bytes. Descriptors are reporters: a
// comparison reports the differences on the new descriptor.
//
// The file is XML of our own (times in nanoseconds, -1 for none):
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <file uri="file:///a.y4m" duration="400000000" seekable="true"
//         frame-detection="true" skip-parsers="false">
//     <streams caps="application/x-yuv4mpeg, y4mversion=(int)2">
//       <stream type="video" caps="video/x-raw, format=(string)I420, ..." id="...">
//         <frame pts="0" dts="-1" duration="100000000" is-keyframe="true"
//                size="384" checksum="0123456789abcdef0123456789abcdef"/>
//         <tags><tag name="language-code" value="eng"/></tags>
//       </stream>
//     </streams>
//     <tags><tag name="title" value="Intro"/></tags>
//   </file>
#pragma once

#include <tlx/qa/reporter.h>
#include <tlx/qa/runner.h>

G_BEGIN_DECLS

#define TLX_QA_TYPE_MEDIA_DESCRIPTOR (tlx_qa_media_descriptor_get_type())
G_DECLARE_DERIVABLE_TYPE(TlxQaMediaDescriptor, tlx_qa_media_descriptor, TLX_QA, MEDIA_DESCRIPTOR, GObject)
struct _TlxQaMediaDescriptorClass {
  GObjectClass parent_class;
  gpointer _reserved[4];
};

#define TLX_QA_TYPE_MEDIA_DESCRIPTOR_WRITER (tlx_qa_media_descriptor_writer_get_type())
G_DECLARE_FINAL_TYPE(TlxQaMediaDescriptorWriter, tlx_qa_media_descriptor_writer, TLX_QA, MEDIA_DESCRIPTOR_WRITER,
                     TlxQaMediaDescriptor)

#define TLX_QA_TYPE_MEDIA_DESCRIPTOR_PARSER (tlx_qa_media_descriptor_parser_get_type())
G_DECLARE_FINAL_TYPE(TlxQaMediaDescriptorParser, tlx_qa_media_descriptor_parser, TLX_QA, MEDIA_DESCRIPTOR_PARSER,
                     TlxQaMediaDescriptor)

// How the writer analyses a URI (bits).
typedef enum {
  TLX_QA_MEDIA_DESCRIPTOR_WRITER_FLAGS_NONE = 1 << 0,
  // Recorded in the file: the readers of this kit give their streams
  // without parsers, so there is nothing more to leave out.
  TLX_QA_MEDIA_DESCRIPTOR_WRITER_FLAGS_NO_PARSER = 1 << 1,
  // Decode every stream to its end and describe every frame.
  TLX_QA_MEDIA_DESCRIPTOR_WRITER_FLAGS_FULL = 1 << 2,
  // GLib warnings and criticals during the analysis become reports.
  TLX_QA_MEDIA_DESCRIPTOR_WRITER_FLAGS_HANDLE_GLOGS = 1 << 3,
} TlxQaMediaDescriptorWriterFlags;

#define TLX_QA_MEDIA_DESCRIPTOR_ERROR (tlx_qa_media_descriptor_error_quark())
GQuark tlx_qa_media_descriptor_error_quark(void);
typedef enum {
  TLX_QA_MEDIA_DESCRIPTOR_ERROR_DISCOVER,  // the URI could not be discovered or decoded
  TLX_QA_MEDIA_DESCRIPTOR_ERROR_PARSE,     // the file is not a descriptor we can trust
} TlxQaMediaDescriptorError;

// Analyses the URI: discovery, and with FLAGS_FULL every frame, decoded
// under a pipeline monitor of the runner. NULL with error on failure.
TlxQaMediaDescriptorWriter *tlx_qa_media_descriptor_writer_new_discover(TlxQaRunner *runner, const gchar *uri,
                                                                        TlxQaMediaDescriptorWriterFlags flags,
                                                                        GError **error);
// The descriptor as the text that _write stores (new text).
gchar *tlx_qa_media_descriptor_writer_serialize(TlxQaMediaDescriptorWriter *writer);
// Stores the text in the file (replaced atomically); FALSE when that fails.
gboolean tlx_qa_media_descriptor_writer_write(TlxQaMediaDescriptorWriter *writer, const gchar *filename);

// Reads a descriptor file (a local path, at most 64 MiB). Every element,
// attribute and number is checked; entities other than the five of XML,
// doctypes and unknown names are refused. NULL with error on failure.
TlxQaMediaDescriptorParser *tlx_qa_media_descriptor_parser_new(TlxQaRunner *runner, const gchar *path,
                                                               GError **error);

// Compares compared with ref; every difference is a critical report of
// compared. TRUE when they describe the same media.
gboolean tlx_qa_media_descriptors_compare(TlxQaMediaDescriptor *ref, TlxQaMediaDescriptor *compared);
// Whether the descriptor lists the frames of its streams.
gboolean tlx_qa_media_descriptor_has_frame_info(TlxQaMediaDescriptor *descriptor);

// Ids of the issues that comparisons and media checks report.
#define TLX_QA_ISSUE_FILE_DURATION_MISMATCH "file-check::duration-mismatch"
#define TLX_QA_ISSUE_FILE_SEEKABLE_MISMATCH "file-check::seekable-mismatch"
#define TLX_QA_ISSUE_FILE_STREAMS_MISMATCH "file-check::streams-mismatch"
#define TLX_QA_ISSUE_FILE_CAPS_MISMATCH "file-check::caps-mismatch"
#define TLX_QA_ISSUE_FILE_TAGS_MISMATCH "file-check::tags-mismatch"
#define TLX_QA_ISSUE_FILE_FRAMES_MISMATCH "file-check::frames-mismatch"

G_END_DECLS
