// TlxTracerFactory: the registry's entry for a tracer type.
#pragma once

#include <tlx/pluginfeature.h>
#include <tlx/tracer.h>

G_BEGIN_DECLS

#define TLX_TYPE_TRACER_FACTORY (tlx_tracer_factory_get_type())
#define TLX_TRACER_FACTORY(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_TRACER_FACTORY, TlxTracerFactory))
#define TLX_IS_TRACER_FACTORY(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_TRACER_FACTORY))

typedef struct _TlxTracerFactory TlxTracerFactory;
typedef struct _TlxTracerFactoryClass TlxTracerFactoryClass;

GType tlx_tracer_factory_get_type(void);

// Registers a tracer type (a TlxTracer subtype) in plugin.
gboolean tlx_tracer_register(TlxPlugin *plugin, const gchar *name, GType type);

GList *tlx_tracer_factory_get_list(void);  // new references, in registry order
// The tracer type, 0 while the plug-in is not loaded here.
GType tlx_tracer_factory_get_tracer_type(TlxTracerFactory *factory);

G_END_DECLS
