// TlxBus: carries messages from streaming threads to the application. Four
// ways to receive them: a synchronous handler on the posting thread, a
// watch on a main context, the "message" signal of a signal watch, and
// polling.
#pragma once

#include <tlx/message.h>
#include <tlx/object.h>

G_BEGIN_DECLS

#define TLX_TYPE_BUS (tlx_bus_get_type())
#define TLX_BUS(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_BUS, TlxBus))
#define TLX_IS_BUS(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_BUS))

typedef struct _TlxBusClass TlxBusClass;

typedef enum {
  TLX_BUS_DROP = 0,   // the message is freed
  TLX_BUS_PASS = 1,   // the message is queued
  TLX_BUS_ASYNC = 2,  // queued, and the posting thread waits until it is taken
} TlxBusSyncReply;

typedef TlxBusSyncReply (*TlxBusSyncHandler)(TlxBus *bus, TlxMessage *message, gpointer user_data);
// Returns FALSE to remove the watch.
typedef gboolean (*TlxBusFunc)(TlxBus *bus, TlxMessage *message, gpointer user_data);

struct _TlxBus {
  TlxObject object;
  gpointer priv;
  gpointer _reserved[4];
};

struct _TlxBusClass {
  TlxObjectClass parent_class;
  void (*message)(TlxBus *bus, TlxMessage *message);
  void (*sync_message)(TlxBus *bus, TlxMessage *message);
  gpointer _reserved[4];
};

GType tlx_bus_get_type(void);

TlxBus *tlx_bus_new(void);
// Takes message. FALSE when the bus is flushing (the message is dropped).
gboolean tlx_bus_post(TlxBus *bus, TlxMessage *message);
gboolean tlx_bus_have_pending(TlxBus *bus);
TlxMessage *tlx_bus_peek(TlxBus *bus);  // new reference or NULL
TlxMessage *tlx_bus_pop(TlxBus *bus);   // new reference or NULL
TlxMessage *tlx_bus_pop_filtered(TlxBus *bus, TlxMessageType types);
// Waits up to timeout (TLX_CLOCK_TIME_NONE: forever) for a message of one of
// the types; messages of other types are dropped.
TlxMessage *tlx_bus_timed_pop_filtered(TlxBus *bus, TlxClockTime timeout, TlxMessageType types);
// A flushing bus drops pending and new messages.
void tlx_bus_set_flushing(TlxBus *bus, gboolean flushing);

void tlx_bus_set_sync_handler(TlxBus *bus, TlxBusSyncHandler func, gpointer user_data, GDestroyNotify notify);
// A source dispatching the bus's messages (new reference).
GSource *tlx_bus_create_watch(TlxBus *bus);
// A watch on the default main context; returns its source id. Only one
// watch per bus. The watch holds its own reference on the bus.
guint tlx_bus_add_watch_full(TlxBus *bus, gint priority, TlxBusFunc func, gpointer user_data, GDestroyNotify notify);
guint tlx_bus_add_watch(TlxBus *bus, TlxBusFunc func, gpointer user_data);
gboolean tlx_bus_remove_watch(TlxBus *bus);
// Signal watches are counted: each add needs a remove.
void tlx_bus_add_signal_watch(TlxBus *bus);
void tlx_bus_add_signal_watch_full(TlxBus *bus, gint priority);
void tlx_bus_remove_signal_watch(TlxBus *bus);
// Emits "sync-message" on the posting thread for every message.
void tlx_bus_enable_sync_message_emission(TlxBus *bus);
void tlx_bus_disable_sync_message_emission(TlxBus *bus);
// Runs a main loop until a message of one of the types arrives or the time
// passes; NULL on time-out.
TlxMessage *tlx_bus_poll(TlxBus *bus, TlxMessageType events, TlxClockTime timeout);
// The handler a signal watch uses, for connecting to a custom source.
gboolean tlx_bus_async_signal_func(TlxBus *bus, TlxMessage *message, gpointer data);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxBus, tlx_object_unref)

G_END_DECLS
