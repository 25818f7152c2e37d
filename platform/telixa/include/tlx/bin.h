// TlxBin: an element holding other elements. State changes go to the
// children from the sinks up; their results are combined, asynchronous
// changes are waited for, and children's messages pass through the bin.
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

#define TLX_TYPE_BIN (tlx_bin_get_type())
#define TLX_BIN(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_BIN, TlxBin))
#define TLX_IS_BIN(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_BIN))
#define TLX_BIN_CLASS(k) (G_TYPE_CHECK_CLASS_CAST((k), TLX_TYPE_BIN, TlxBinClass))
#define TLX_BIN_GET_CLASS(o) (G_TYPE_INSTANCE_GET_CLASS((o), TLX_TYPE_BIN, TlxBinClass))
#define TLX_BIN_CAST(o) ((TlxBin *)(o))

typedef struct _TlxBinClass TlxBinClass;

struct _TlxBin {
  TlxElement element;
  gint numchildren;
  GList *children;  // TlxElement*, owned, in the order added; guarded by the object lock
  guint32 children_cookie;
  gpointer priv;
  gpointer _reserved[4];
};

struct _TlxBinClass {
  TlxElementClass parent_class;
  void (*element_added)(TlxBin *bin, TlxElement *child);
  void (*element_removed)(TlxBin *bin, TlxElement *child);
  gboolean (*add_element)(TlxBin *bin, TlxElement *element);
  gboolean (*remove_element)(TlxBin *bin, TlxElement *element);
  // Called for each message a child posts; the default forwards it.
  void (*handle_message)(TlxBin *bin, TlxMessage *message);
  gboolean (*do_latency)(TlxBin *bin);
  void (*deep_element_added)(TlxBin *bin, TlxBin *sub_bin, TlxElement *child);
  void (*deep_element_removed)(TlxBin *bin, TlxBin *sub_bin, TlxElement *child);
  gpointer _reserved[4];
};

#define TLX_BIN_CHILDREN(bin) (TLX_BIN_CAST(bin)->children)
#define TLX_BIN_NUMCHILDREN(bin) (TLX_BIN_CAST(bin)->numchildren)

GType tlx_bin_get_type(void);

TlxElement *tlx_bin_new(const gchar *name);  // floating
// Takes the floating reference of element and becomes its parent. FALSE
// when the name is taken or the element has a parent.
gboolean tlx_bin_add(TlxBin *bin, TlxElement *element);
void tlx_bin_add_many(TlxBin *bin, TlxElement *element_1, ...) G_GNUC_NULL_TERMINATED;
gboolean tlx_bin_remove(TlxBin *bin, TlxElement *element);
// Searches the bin and the bins inside it (new reference or NULL).
TlxElement *tlx_bin_get_by_name(TlxBin *bin, const gchar *name);
// The children from the sinks up: each element comes before the elements
// that feed it (new list of new references).
GList *tlx_bin_get_sorted_children(TlxBin *bin);
// Queries the sinks for their latency, tells them the pipeline's; TRUE
// when the latency could be configured.
gboolean tlx_bin_recalculate_latency(TlxBin *bin);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxBin, tlx_object_unref)

G_END_DECLS
