// What the element units share inside the library.
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

void _tlx_element_base_class_init(gpointer g_class);
// Installs the default state, event, query and message handlers.
void _tlx_element_class_init_runtime(TlxElementClass *klass);
void _tlx_element_emit_pad_added(TlxElement *element, TlxPad *pad);
void _tlx_element_emit_pad_removed(TlxElement *element, TlxPad *pad);

G_END_DECLS

G_BEGIN_DECLS
// Handles a message a child of the bin posted; forwards it upward unless the
// bin keeps it. Takes message.
gboolean _tlx_bin_handle_child_message(TlxElement *bin, TlxMessage *message);
// Drops the element's bus, clock and contexts (dispose).
void _tlx_element_release_runtime(TlxElement *element);
G_END_DECLS
