// TlxSample: a buffer together with its caps and an optional info structure.
#pragma once

#include <tlx/buffer.h>
#include <tlx/caps.h>

G_BEGIN_DECLS

#define TLX_TYPE_SAMPLE (tlx_sample_get_type())

GType tlx_sample_get_type(void);

// References buffer and caps, takes info; any of them may be NULL.
TlxSample *tlx_sample_new(TlxBuffer *buffer, TlxCaps *caps, gpointer segment, TlxStructure *info);
TlxBuffer *tlx_sample_get_buffer(TlxSample *sample);           // borrowed or NULL
TlxCaps *tlx_sample_get_caps(TlxSample *sample);               // borrowed or NULL
const TlxStructure *tlx_sample_get_info(TlxSample *sample);    // borrowed or NULL
static inline TlxSample *tlx_sample_ref(TlxSample *s) { return (TlxSample *)tlx_mini_object_ref(TLX_MINI_OBJECT_CAST(s)); }
static inline void tlx_sample_unref(TlxSample *s) { tlx_mini_object_unref(TLX_MINI_OBJECT_CAST(s)); }

// "<base64 data>:<quoted caps>:<quoted info>" with "None" for what is absent.
gchar *_tlx_sample_serialize(TlxSample *sample);
TlxSample *_tlx_sample_deserialize(const gchar *text);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxSample, tlx_sample_unref)

G_END_DECLS
