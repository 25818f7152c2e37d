// Pad templates: the description of the pads an element class can have.
#pragma once

#include <tlx/caps.h>
#include <tlx/object.h>
#include <tlx/types.h>

G_BEGIN_DECLS

#define TLX_TYPE_PAD_TEMPLATE (tlx_pad_template_get_type())
#define TLX_PAD_TEMPLATE(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_PAD_TEMPLATE, TlxPadTemplate))
#define TLX_IS_PAD_TEMPLATE(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_PAD_TEMPLATE))

typedef struct _TlxPadTemplateClass TlxPadTemplateClass;
typedef struct _TlxStaticPadTemplate TlxStaticPadTemplate;

struct _TlxPadTemplate {
  TlxObject object;
  gchar *name_template;  // "src", "sink_%u", ...
  TlxPadDirection direction;
  TlxPadPresence presence;
  TlxCaps *caps;         // owned
  GType pad_type;        // the pad class to create, TLX_TYPE_PAD by default
  gpointer _reserved[4];
};

struct _TlxPadTemplateClass {
  TlxObjectClass parent_class;
  void (*pad_created)(TlxPadTemplate *templ, TlxPad *pad);
};

// A pad template written in a static table.
struct _TlxStaticPadTemplate {
  const gchar *name_template;
  TlxPadDirection direction;
  TlxPadPresence presence;
  TlxStaticCaps static_caps;
};

#define TLX_STATIC_PAD_TEMPLATE(name, dir, pres, caps) {name, dir, pres, caps}

#define TLX_PAD_TEMPLATE_NAME_TEMPLATE(t) (((TlxPadTemplate *)(t))->name_template)
#define TLX_PAD_TEMPLATE_DIRECTION(t) (((TlxPadTemplate *)(t))->direction)
#define TLX_PAD_TEMPLATE_PRESENCE(t) (((TlxPadTemplate *)(t))->presence)
#define TLX_PAD_TEMPLATE_CAPS(t) (((TlxPadTemplate *)(t))->caps)

GType tlx_pad_template_get_type(void);
GType tlx_static_pad_template_get_type(void);

// A floating template; takes no reference on caps (it adds its own).
TlxPadTemplate *tlx_pad_template_new(const gchar *name_template, TlxPadDirection direction,
                                     TlxPadPresence presence, TlxCaps *caps);
TlxPadTemplate *tlx_pad_template_new_with_gtype(const gchar *name_template, TlxPadDirection direction,
                                                TlxPadPresence presence, TlxCaps *caps, GType pad_type);
TlxPadTemplate *tlx_static_pad_template_get(TlxStaticPadTemplate *pad_template);
TlxPadTemplate *tlx_pad_template_new_from_static_pad_template_with_gtype(TlxStaticPadTemplate *pad_template,
                                                                         GType pad_type);
TlxCaps *tlx_pad_template_get_caps(TlxPadTemplate *templ);                 // new reference
TlxCaps *tlx_static_pad_template_get_caps(TlxStaticPadTemplate *templ);    // new reference

G_END_DECLS
