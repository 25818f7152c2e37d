// TlxCaps: a media type description, an ordered list of structures each with
// optional features; or ANY, or EMPTY. Text form: "ANY", "EMPTY", or
// structures joined by "; ", features in parentheses after the name, e.g.
// "video/x-raw(memory:SystemMemory), width=(int)320".
#pragma once

#include <tlx/miniobject.h>
#include <tlx/structure.h>

G_BEGIN_DECLS

#define TLX_TYPE_CAPS (tlx_caps_get_type())
#define TLX_TYPE_CAPS_FEATURES (tlx_caps_features_get_type())
#define TLX_CAPS_FEATURE_MEMORY_SYSTEM_MEMORY "memory:SystemMemory"

typedef struct _TlxCaps TlxCaps;
typedef struct _TlxCapsFeatures TlxCapsFeatures;
typedef struct _TlxStaticCaps TlxStaticCaps;

struct _TlxCaps {
  TlxMiniObject mini_object;
};

// Caps written as text in a static table and parsed once on first use.
struct _TlxStaticCaps {
  TlxCaps *caps;       // the parsed caps, set by tlx_static_caps_get
  const char *string;  // the text form
  gpointer _reserved[4];
};

#define TLX_STATIC_CAPS(string) {NULL, string, {NULL, NULL, NULL, NULL}}
#define TLX_STATIC_CAPS_ANY TLX_STATIC_CAPS("ANY")

typedef enum {
  TLX_CAPS_FLAG_ANY = 1 << 4,
} TlxCapsFlags;

GType tlx_caps_get_type(void);
GType tlx_caps_features_get_type(void);

// The features "memory:SystemMemory" (owned by the framework).
extern TlxCapsFeatures *_tlx_caps_features_memory_system_memory;

TlxCaps *tlx_caps_new_empty(void);
TlxCaps *tlx_caps_new_any(void);
TlxCaps *tlx_caps_new_empty_simple(const char *media_type);
// media type, then (field, GType, value) triples ending with NULL.
TlxCaps *tlx_caps_new_simple(const char *media_type, const char *fieldname, ...) G_GNUC_NULL_TERMINATED;
TlxCaps *tlx_caps_new_full(TlxStructure *struct1, ...) G_GNUC_NULL_TERMINATED;
static inline TlxCaps *tlx_caps_ref(TlxCaps *caps) { return (TlxCaps *)tlx_mini_object_ref(TLX_MINI_OBJECT_CAST(caps)); }
static inline void tlx_caps_unref(TlxCaps *caps) { tlx_mini_object_unref(TLX_MINI_OBJECT_CAST(caps)); }
static inline TlxCaps *tlx_caps_copy(const TlxCaps *caps) { return (TlxCaps *)tlx_mini_object_copy(TLX_MINI_OBJECT_CAST(caps)); }
#define tlx_caps_make_writable(caps) ((TlxCaps *)tlx_mini_object_make_writable(TLX_MINI_OBJECT_CAST(caps)))
#define tlx_caps_is_writable(caps) tlx_mini_object_is_writable(TLX_MINI_OBJECT_CAST(caps))

TlxCaps *tlx_static_caps_get(TlxStaticCaps *static_caps);  // new reference

gboolean tlx_caps_is_any(const TlxCaps *caps);
gboolean tlx_caps_is_empty(const TlxCaps *caps);
gboolean tlx_caps_is_fixed(const TlxCaps *caps);
gboolean tlx_caps_is_equal(const TlxCaps *a, const TlxCaps *b);
guint tlx_caps_get_size(const TlxCaps *caps);
TlxStructure *tlx_caps_get_structure(const TlxCaps *caps, guint index);         // borrowed
TlxCapsFeatures *tlx_caps_get_features(const TlxCaps *caps, guint index);       // borrowed or NULL
void tlx_caps_set_features(TlxCaps *caps, guint index, TlxCapsFeatures *features);  // takes features
void tlx_caps_append_structure(TlxCaps *caps, TlxStructure *structure);         // takes structure
void tlx_caps_append_structure_full(TlxCaps *caps, TlxStructure *structure, TlxCapsFeatures *features);
void tlx_caps_append(TlxCaps *caps1, TlxCaps *caps2);                           // takes caps2
void tlx_caps_remove_structure(TlxCaps *caps, guint index);
void tlx_caps_set_simple(TlxCaps *caps, const char *field, ...) G_GNUC_NULL_TERMINATED;

// Calls func on each structure (with its features) until it returns FALSE.
typedef gboolean (*TlxCapsMapFunc)(TlxCapsFeatures *features, TlxStructure *structure, gpointer user_data);
gboolean tlx_caps_map_in_place(TlxCaps *caps, TlxCapsMapFunc func, gpointer user_data);

gchar *tlx_caps_to_string(const TlxCaps *caps);  // new text
TlxCaps *tlx_caps_from_string(const gchar *string);  // NULL on a parse error

TlxCapsFeatures *tlx_caps_features_new_empty(void);
TlxCapsFeatures *tlx_caps_features_new_any(void);
TlxCapsFeatures *tlx_caps_features_new(const gchar *feature1, ...) G_GNUC_NULL_TERMINATED;
TlxCapsFeatures *tlx_caps_features_copy(const TlxCapsFeatures *features);
void tlx_caps_features_free(TlxCapsFeatures *features);
gboolean tlx_caps_features_is_any(const TlxCapsFeatures *features);
gboolean tlx_caps_features_is_equal(const TlxCapsFeatures *a, const TlxCapsFeatures *b);
gboolean tlx_caps_features_contains(const TlxCapsFeatures *features, const gchar *feature);
guint tlx_caps_features_get_size(const TlxCapsFeatures *features);
const gchar *tlx_caps_features_get_nth(const TlxCapsFeatures *features, guint i);
void tlx_caps_features_add(TlxCapsFeatures *features, const gchar *feature);
gchar *tlx_caps_features_to_string(const TlxCapsFeatures *features);  // "ANY" or names joined by ", "
TlxCapsFeatures *tlx_caps_features_from_string(const gchar *features);

// ---- Set operations ----------------------------------------------------
// Caps describe sets of formats: each structure is the set of the media
// type's formats whose fields lie in its values (a missing field allows
// any value). ANY is every format, EMPTY none.

typedef enum {
  // Structures of both in turns, so that neither side's order wins.
  TLX_CAPS_INTERSECT_ZIG_ZAG = 0,
  // The order of caps1's structures is kept: the first preference of
  // caps1 stays first.
  TLX_CAPS_INTERSECT_FIRST = 1,
} TlxCapsIntersectMode;

// The formats in both (new caps; never NULL).
TlxCaps *tlx_caps_intersect(TlxCaps *caps1, TlxCaps *caps2);
TlxCaps *tlx_caps_intersect_full(TlxCaps *caps1, TlxCaps *caps2, TlxCapsIntersectMode mode);
gboolean tlx_caps_can_intersect(const TlxCaps *caps1, const TlxCaps *caps2);
// TRUE when every format of subset is one of superset.
gboolean tlx_caps_is_subset(const TlxCaps *subset, const TlxCaps *superset);
gboolean tlx_caps_is_subset_structure(const TlxCaps *caps, const TlxStructure *structure);
// Equal as sets (both subsets of the other).
gboolean tlx_caps_is_equal_sets(const TlxCaps *caps1, const TlxCaps *caps2);
// Takes caps; the first structure with every field fixed to the value
// nearest the lowest (ranges: the minimum, lists: the first entry).
// ANY and EMPTY stay as they are.
TlxCaps *tlx_caps_fixate(TlxCaps *caps);
// Takes caps; only the first structure.
TlxCaps *tlx_caps_truncate(TlxCaps *caps);
// Takes caps; lists are expanded into one structure per entry.
TlxCaps *tlx_caps_normalize(TlxCaps *caps);
// Takes caps; structures that are subsets of earlier ones are dropped.
TlxCaps *tlx_caps_simplify(TlxCaps *caps);
// Takes both; caps1 followed by the structures of caps2 not already in it.
TlxCaps *tlx_caps_merge(TlxCaps *caps1, TlxCaps *caps2);

// Structure set operations used by negotiation.
// A new structure with the fields of both intersected, or NULL.
TlxStructure *tlx_structure_intersect(const TlxStructure *struct1, const TlxStructure *struct2);
gboolean tlx_structure_can_intersect(const TlxStructure *struct1, const TlxStructure *struct2);
gboolean tlx_structure_is_subset(const TlxStructure *subset, const TlxStructure *superset);
// Fixes every field (as tlx_caps_fixate); FALSE when one cannot be fixed.
gboolean tlx_structure_fixate(TlxStructure *structure);
// Fixes one field as tlx_caps_fixate does; FALSE when it is missing.
gboolean tlx_structure_fixate_field(TlxStructure *structure, const gchar *field_name);
// Fix one field to the allowed value nearest target (a string or boolean:
// target when allowed, else the first); FALSE when the field is missing or
// holds no value of that type.
gboolean tlx_structure_fixate_field_nearest_int(TlxStructure *structure, const gchar *field_name, gint target);
gboolean tlx_structure_fixate_field_nearest_double(TlxStructure *structure, const gchar *field_name,
                                                   gdouble target);
gboolean tlx_structure_fixate_field_nearest_fraction(TlxStructure *structure, const gchar *field_name,
                                                     gint target_numerator, gint target_denominator);
gboolean tlx_structure_fixate_field_boolean(TlxStructure *structure, const gchar *field_name, gboolean target);
gboolean tlx_structure_fixate_field_string(TlxStructure *structure, const gchar *field_name, const gchar *target);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxCaps, tlx_caps_unref)
G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxCapsFeatures, tlx_caps_features_free)

G_END_DECLS
