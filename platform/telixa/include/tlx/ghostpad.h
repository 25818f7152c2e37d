// TlxGhostPad: a pad of a bin that stands for a pad of an element inside it
// (its target). Data, events and queries pass between the outside and the
// target through an internal pad linked to the target.
#pragma once

#include <tlx/pad.h>

G_BEGIN_DECLS

#define TLX_TYPE_GHOST_PAD (tlx_ghost_pad_get_type())
#define TLX_GHOST_PAD(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_GHOST_PAD, TlxGhostPad))
#define TLX_IS_GHOST_PAD(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_GHOST_PAD))

typedef struct _TlxGhostPad TlxGhostPad;
typedef struct _TlxGhostPadClass TlxGhostPadClass;

struct _TlxGhostPad {
  TlxPad pad;
  TlxPad *internal;  // owned; the other direction, linked to the target
  gpointer _reserved[4];
};

struct _TlxGhostPadClass {
  TlxPadClass parent_class;
};

GType tlx_ghost_pad_get_type(void);

// A floating ghost pad of the target's direction, NULL when the target is
// linked already.
TlxPad *tlx_ghost_pad_new(const gchar *name, TlxPad *target);
TlxPad *tlx_ghost_pad_new_no_target(const gchar *name, TlxPadDirection dir);
// Links the internal pad to the new target (NULL: none). FALSE when the
// direction differs or the target is linked elsewhere.
gboolean tlx_ghost_pad_set_target(TlxGhostPad *gpad, TlxPad *newtarget);
TlxPad *tlx_ghost_pad_get_target(TlxGhostPad *gpad);  // new reference or NULL

G_END_DECLS
