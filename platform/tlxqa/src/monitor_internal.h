// Entry points from the runner's hooks into the monitors.
#pragma once

#include <tlx/qa/monitor.h>

gboolean qa_monitor_belongs_to(TlxQaMonitor *monitor, TlxQaRunner *runner);
void qa_pad_monitor_check_push(TlxQaPadMonitor *monitor, TlxPad *pad, TlxBuffer *buffer);
void qa_element_monitor_state_changed(TlxQaMonitor *monitor, TlxStateChange transition, TlxStateChangeReturn result);
void qa_pipeline_monitor_handle_message(TlxQaMonitor *monitor, TlxMessage *message);
// The element monitor's set-up once its target is known (pad monitors).
void qa_element_monitor_attach(TlxQaElementMonitor *monitor);
void qa_bin_monitor_attach(TlxQaBinMonitor *monitor);
// Sets the target, runner and parent; the target keeps a reference.
void qa_monitor_bind(TlxQaMonitor *monitor, TlxObject *target, TlxQaRunner *runner, TlxQaMonitor *parent);
