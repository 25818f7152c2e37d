// TlxTypeFindFactory: a registered function that guesses the media type of
// the start of a stream, with the file extensions and caps it can detect.
#pragma once

#include <tlx/caps.h>
#include <tlx/pluginfeature.h>

G_BEGIN_DECLS

#define TLX_TYPE_TYPE_FIND_FACTORY (tlx_type_find_factory_get_type())
#define TLX_TYPE_FIND_FACTORY(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_TYPE_FIND_FACTORY, TlxTypeFindFactory))
#define TLX_IS_TYPE_FIND_FACTORY(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_TYPE_FIND_FACTORY))

typedef struct _TlxTypeFindFactory TlxTypeFindFactory;
typedef struct _TlxTypeFindFactoryClass TlxTypeFindFactoryClass;
typedef struct _TlxTypeFind TlxTypeFind;

// How sure a type finder is of its guess.
typedef enum {
  TLX_TYPE_FIND_NONE = 0,
  TLX_TYPE_FIND_MINIMUM = 1,
  TLX_TYPE_FIND_POSSIBLE = 50,
  TLX_TYPE_FIND_LIKELY = 80,
  TLX_TYPE_FIND_NEARLY_CERTAIN = 99,
  TLX_TYPE_FIND_MAXIMUM = 100,
} TlxTypeFindProbability;

// What a type-find function sees of the stream. The caller fills it in.
struct _TlxTypeFind {
  // size bytes at offset (negative: from the end), or NULL when not available.
  const guint8 *(*peek)(gpointer data, gint64 offset, guint size);
  void (*suggest)(gpointer data, guint probability, TlxCaps *caps);
  gpointer data;
  guint64 (*get_length)(gpointer data);  // may be NULL; 0 when unknown
  gpointer _reserved[4];
};

typedef void (*TlxTypeFindFunction)(TlxTypeFind *find, gpointer user_data);

GType tlx_type_find_factory_get_type(void);

// Registers a type finder in plugin. extensions is a comma-separated list or
// NULL; possible_caps may be NULL (a reference is taken).
gboolean tlx_type_find_register(TlxPlugin *plugin, const gchar *name, guint rank, TlxTypeFindFunction func,
                                const gchar *extensions, TlxCaps *possible_caps, gpointer data,
                                GDestroyNotify data_notify);

const guint8 *tlx_type_find_peek(TlxTypeFind *find, gint64 offset, guint size);
void tlx_type_find_suggest(TlxTypeFind *find, guint probability, TlxCaps *caps);
guint64 tlx_type_find_get_length(TlxTypeFind *find);

// Every type finder of the registry, highest rank first (new references).
GList *tlx_type_find_factory_get_list(void);
const gchar *const *tlx_type_find_factory_get_extensions(TlxTypeFindFactory *factory);  // borrowed or NULL
TlxCaps *tlx_type_find_factory_get_caps(TlxTypeFindFactory *factory);                    // borrowed or NULL
gboolean tlx_type_find_factory_has_function(TlxTypeFindFactory *factory);
// Loads the plug-in when needed and runs the function on find.
void tlx_type_find_factory_call_function(TlxTypeFindFactory *factory, TlxTypeFind *find);

G_END_DECLS
