// Monitors: reporters attached to the objects of a pipeline. A bin monitor
// follows the bin's children as they are added, an element monitor its
// pads; pad monitors check the buffers that pass.
#pragma once

#include <tlx/bin.h>
#include <tlx/element.h>
#include <tlx/pad.h>
#include <tlx/qa/reporter.h>
#include <tlx/qa/runner.h>

G_BEGIN_DECLS

// The object data key under which a monitored object holds its monitor.
#define TLX_QA_MONITOR_DATA_KEY "validate-monitor"

// What monitors print beside their reports.
typedef enum {
  TLX_QA_VERBOSITY_NONE = 0,
  TLX_QA_VERBOSITY_POSITION = 1 << 1,
  TLX_QA_VERBOSITY_MESSAGES = 1 << 2,
  TLX_QA_VERBOSITY_PROPS_CHANGES = 1 << 3,
  TLX_QA_VERBOSITY_NEW_ELEMENTS = 1 << 4,
  TLX_QA_VERBOSITY_ALL = TLX_QA_VERBOSITY_POSITION | TLX_QA_VERBOSITY_MESSAGES | TLX_QA_VERBOSITY_PROPS_CHANGES |
                         TLX_QA_VERBOSITY_NEW_ELEMENTS,
} TlxQaVerbosityFlags;
GType tlx_qa_verbosity_flags_get_type(void);
#define TLX_QA_TYPE_VERBOSITY_FLAGS (tlx_qa_verbosity_flags_get_type())

typedef struct _TlxQaScenario TlxQaScenario;

#define TLX_QA_TYPE_MONITOR (tlx_qa_monitor_get_type())
G_DECLARE_DERIVABLE_TYPE(TlxQaMonitor, tlx_qa_monitor, TLX_QA, MONITOR, TlxObject)
struct _TlxQaMonitorClass {
  TlxObjectClass parent_class;
  gpointer _reserved[4];
};

#define TLX_QA_TYPE_PAD_MONITOR (tlx_qa_pad_monitor_get_type())
G_DECLARE_FINAL_TYPE(TlxQaPadMonitor, tlx_qa_pad_monitor, TLX_QA, PAD_MONITOR, TlxQaMonitor)

#define TLX_QA_TYPE_ELEMENT_MONITOR (tlx_qa_element_monitor_get_type())
G_DECLARE_DERIVABLE_TYPE(TlxQaElementMonitor, tlx_qa_element_monitor, TLX_QA, ELEMENT_MONITOR, TlxQaMonitor)
struct _TlxQaElementMonitorClass {
  TlxQaMonitorClass parent_class;
  gpointer _reserved[4];
};

// Declared by hand: the bin monitor has a public field.
#define TLX_QA_TYPE_BIN_MONITOR (tlx_qa_bin_monitor_get_type())
#define TLX_QA_BIN_MONITOR(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_QA_TYPE_BIN_MONITOR, TlxQaBinMonitor))
#define TLX_QA_IS_BIN_MONITOR(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_QA_TYPE_BIN_MONITOR))
typedef struct _TlxQaBinMonitor TlxQaBinMonitor;
typedef struct _TlxQaBinMonitorClass TlxQaBinMonitorClass;
GType tlx_qa_bin_monitor_get_type(void);
struct _TlxQaBinMonitor {
  TlxQaElementMonitor parent;
  TlxQaScenario *scenario;  // the scenario driving this bin, or NULL
  gpointer _reserved[4];
};
struct _TlxQaBinMonitorClass {
  TlxQaElementMonitorClass parent_class;
  gpointer _reserved[4];
};
G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxQaBinMonitor, g_object_unref)

#define TLX_QA_TYPE_PIPELINE_MONITOR (tlx_qa_pipeline_monitor_get_type())
G_DECLARE_FINAL_TYPE(TlxQaPipelineMonitor, tlx_qa_pipeline_monitor, TLX_QA, PIPELINE_MONITOR, TlxQaBinMonitor)

// The monitor for target: a pipeline monitor for a top-level pipeline, a
// bin monitor for other bins, an element monitor for elements, a pad
// monitor for pads (a full reference; the target holds another).
TlxQaMonitor *tlx_qa_monitor_factory_create(TlxObject *target, TlxQaRunner *runner, TlxQaMonitor *parent);

// The monitored object (new reference), or NULL once it is gone.
TlxObject *tlx_qa_monitor_get_target(TlxQaMonitor *monitor);
TlxQaMonitor *tlx_qa_monitor_get_parent(TlxQaMonitor *monitor);  // borrowed or NULL
// The verbosity set on this monitor or the nearest parent that has one.
TlxQaVerbosityFlags tlx_qa_monitor_get_verbosity(TlxQaMonitor *monitor);
// The monitor of object (borrowed), or NULL.
TlxQaMonitor *tlx_qa_monitor_of(gpointer object);

typedef struct _TlxQaMediaDescriptor TlxQaMediaDescriptor;
// Checks the run against the descriptor (kept with a reference): the
// decoded streams' caps and, when it lists frames, each decoded frame's
// bytes and size against the frame of the same time. Decoded streams are
// those leaving the outermost decoders (elements of class Decoder).
void tlx_qa_monitor_set_media_descriptor(TlxQaMonitor *monitor, TlxQaMediaDescriptor *descriptor);
// The descriptor of this monitor or the nearest parent that has one (a new reference), or NULL.
TlxQaMediaDescriptor *tlx_qa_monitor_get_media_descriptor(TlxQaMonitor *monitor);

// Whether the element's class names it a decoder.
gboolean tlx_qa_element_monitor_is_decoder(TlxQaElementMonitor *monitor);

G_END_DECLS
