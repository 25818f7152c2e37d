// TlxCaps and TlxCapsFeatures, with their text forms.
#include <tlx/caps.h>

#include <string>
#include <vector>

#include <tlx/value.h>

#include "data/value_text.h"

namespace {

// Implements caps as an ordered list of structures, each with an optional set of feature names,
// plus a flag that stands for "anything". Structures are given to the caps, which links each to
// its own refcount and frees it at the end. A NULL feature set means system memory, and
// comparison, printing and mapping all treat it as such. The text reader splits the features off
// each entry, leaves the rest to the structure parser, and builds the result through the same
// append call that other code uses.
struct CapsEntry {
  TlxStructure *structure;
  TlxCapsFeatures *features;  // NULL: system memory
};

struct CapsImpl {
  // Must stay first, because impl and caps_free cast between this member and the whole object.
  TlxCaps caps;
  GArray *entries;  // CapsEntry
};

struct FeaturesImpl {
  gboolean any;
  // Interned strings with equal text share one address, so names are compared as pointers, and no
  // name is freed with the set.
  GPtrArray *names;  // interned strings
};

CapsImpl *impl(const TlxCaps *caps) { return reinterpret_cast<CapsImpl *>(const_cast<TlxCaps *>(caps)); }
FeaturesImpl *fimpl(const TlxCapsFeatures *f) {
  return reinterpret_cast<FeaturesImpl *>(const_cast<TlxCapsFeatures *>(f));
}

TlxCaps *caps_copy(const TlxCaps *caps);

void caps_free(TlxMiniObject *obj) {
  auto *c = reinterpret_cast<CapsImpl *>(obj);
  for (guint i = 0; i < c->entries->len; ++i) {
    CapsEntry *e = &g_array_index(c->entries, CapsEntry, i);
    // The structure points at the refcount inside these caps, so it is detached before it is
    // freed.
    tlx_structure_set_parent_refcount(e->structure, nullptr);
    tlx_structure_free(e->structure);
    if (e->features) tlx_caps_features_free(e->features);
  }
  // Frees the array's storage only; what the entries point to was released in the loop.
  g_array_free(c->entries, TRUE);
  g_free(c);
}

TlxCaps *new_caps(guint flags) {
  auto *c = g_new0(CapsImpl, 1);
  tlx_mini_object_init(&c->caps.mini_object, flags, tlx_caps_get_type(),
                       reinterpret_cast<TlxMiniObjectCopyFunction>(caps_copy), caps_free);
  c->entries = g_array_new(FALSE, TRUE, sizeof(CapsEntry));
  return &c->caps;
}

TlxCaps *caps_copy(const TlxCaps *caps) {
  // Passing the flags on keeps a copy of ANY caps ANY.
  TlxCaps *copy = new_caps(caps->mini_object.flags);
  for (guint i = 0; i < impl(caps)->entries->len; ++i) {
    CapsEntry *e = &g_array_index(impl(caps)->entries, CapsEntry, i);
    // A structure can belong to only one caps, so the copy needs its own structures and feature
    // sets.
    tlx_caps_append_structure_full(copy, tlx_structure_copy(e->structure),
                                   e->features ? tlx_caps_features_copy(e->features) : nullptr);
  }
  return copy;
}

// True for NULL and for a set holding exactly the system memory name. An ANY set and an empty set
// are both different from it.
bool features_are_system_memory(const TlxCapsFeatures *f) {
  return !f || (!fimpl(f)->any && fimpl(f)->names->len == 1 &&
                strcmp(static_cast<const char *>(g_ptr_array_index(fimpl(f)->names, 0)),
                       TLX_CAPS_FEATURE_MEMORY_SYSTEM_MEMORY) == 0);
}

TlxCapsFeatures *make_system_memory_features() {
  TlxCapsFeatures *f = tlx_caps_features_new(TLX_CAPS_FEATURE_MEMORY_SYSTEM_MEMORY, nullptr);
  return f;
}

}  // namespace

TlxCapsFeatures *_tlx_caps_features_memory_system_memory = make_system_memory_features();

TLX_DEFINE_MINI_OBJECT_TYPE(TlxCaps, tlx_caps)
G_DEFINE_BOXED_TYPE(TlxCapsFeatures, tlx_caps_features, tlx_caps_features_copy, tlx_caps_features_free)

TlxCaps *tlx_caps_new_empty(void) { return new_caps(0); }
TlxCaps *tlx_caps_new_any(void) { return new_caps(TLX_CAPS_FLAG_ANY); }

TlxCaps *tlx_caps_new_empty_simple(const char *media_type) {
  TlxCaps *caps = tlx_caps_new_empty();
  tlx_caps_append_structure(caps, tlx_structure_new_empty(media_type));
  return caps;
}

TlxCaps *tlx_caps_new_simple(const char *media_type, const char *fieldname, ...) {
  va_list args;
  va_start(args, fieldname);
  TlxCaps *caps = tlx_caps_new_empty();
  tlx_caps_append_structure(caps, tlx_structure_new_valist(media_type, fieldname, args));
  va_end(args);
  return caps;
}

// The list must end with NULL. Each structure becomes the property of the new caps, and a NULL
// first argument gives empty caps.
TlxCaps *tlx_caps_new_full(TlxStructure *struct1, ...) {
  TlxCaps *caps = tlx_caps_new_empty();
  va_list args;
  va_start(args, struct1);
  for (TlxStructure *s = struct1; s; s = va_arg(args, TlxStructure *)) tlx_caps_append_structure(caps, s);
  va_end(args);
  return caps;
}

TlxCaps *tlx_static_caps_get(TlxStaticCaps *static_caps) {
  g_return_val_if_fail(static_caps != nullptr, nullptr);
  // Parsed once; racing first users both parse, and one result is kept.
  TlxCaps *caps = static_cast<TlxCaps *>(g_atomic_pointer_get(&static_caps->caps));
  if (!caps) {
    TlxCaps *parsed = tlx_caps_from_string(static_caps->string);
    if (!parsed) {
      g_critical("could not read static caps \"%s\"", static_caps->string);
      return nullptr;
    }
    // Only the thread that finds the slot still NULL stores its result. A loser drops its own copy
    // and reads the winner's on the next line.
    if (!g_atomic_pointer_compare_and_exchange(&static_caps->caps, nullptr, parsed)) tlx_caps_unref(parsed);
    caps = static_cast<TlxCaps *>(g_atomic_pointer_get(&static_caps->caps));
  }
  // The static slot keeps its own reference for later calls; the caller gets a separate one to
  // unref.
  return tlx_caps_ref(caps);
}

gboolean tlx_caps_is_any(const TlxCaps *caps) {
  g_return_val_if_fail(caps != nullptr, FALSE);
  return (caps->mini_object.flags & TLX_CAPS_FLAG_ANY) != 0;
}

// ANY caps normally hold no structures either, so the flag has to be ruled out before a length of
// 0 means empty.
gboolean tlx_caps_is_empty(const TlxCaps *caps) {
  g_return_val_if_fail(caps != nullptr, FALSE);
  return !tlx_caps_is_any(caps) && impl(caps)->entries->len == 0;
}

// Fixed means exactly one structure whose field values are all fixed. Empty caps fail on the size
// test, as do caps offering two alternatives.
gboolean tlx_caps_is_fixed(const TlxCaps *caps) {
  if (tlx_caps_get_size(caps) != 1) return FALSE;
  TlxStructure *s = tlx_caps_get_structure(caps, 0);
  for (gint i = 0; i < tlx_structure_n_fields(s); ++i) {
    if (!tlx_value_is_fixed(tlx_structure_get_value(s, tlx_structure_nth_field_name(s, i)))) return FALSE;
  }
  return TRUE;
}

// Order matters: the same structures in a different sequence are not equal.
gboolean tlx_caps_is_equal(const TlxCaps *a, const TlxCaps *b) {
  if (a == b) return TRUE;
  if (!a || !b) return FALSE;
  if (tlx_caps_is_any(a) != tlx_caps_is_any(b)) return FALSE;
  guint n = tlx_caps_get_size(a);
  if (n != tlx_caps_get_size(b)) return FALSE;
  for (guint i = 0; i < n; ++i) {
    if (!tlx_structure_is_equal(tlx_caps_get_structure(a, i), tlx_caps_get_structure(b, i))) return FALSE;
    TlxCapsFeatures *fa = tlx_caps_get_features(a, i), *fb = tlx_caps_get_features(b, i);
    // Substituting the shared set makes a NULL entry equal to one that names system memory
    // explicitly.
    if (!tlx_caps_features_is_equal(fa ? fa : _tlx_caps_features_memory_system_memory,
                                    fb ? fb : _tlx_caps_features_memory_system_memory)) {
      return FALSE;
    }
  }
  return TRUE;
}

guint tlx_caps_get_size(const TlxCaps *caps) {
  g_return_val_if_fail(caps != nullptr, 0);
  return impl(caps)->entries->len;
}

// Lends the stored structure, which stays owned by the caps. An index out of range yields NULL
// with a critical message.
TlxStructure *tlx_caps_get_structure(const TlxCaps *caps, guint index) {
  g_return_val_if_fail(caps != nullptr && index < tlx_caps_get_size(caps), nullptr);
  return g_array_index(impl(caps)->entries, CapsEntry, index).structure;
}

// NULL is also a normal answer here, for an entry with implicit system memory.
TlxCapsFeatures *tlx_caps_get_features(const TlxCaps *caps, guint index) {
  g_return_val_if_fail(caps != nullptr && index < tlx_caps_get_size(caps), nullptr);
  return g_array_index(impl(caps)->entries, CapsEntry, index).features;
}

// Takes ownership of features and frees the set it replaces. Passing NULL returns the entry to
// implicit system memory.
void tlx_caps_set_features(TlxCaps *caps, guint index, TlxCapsFeatures *features) {
  g_return_if_fail(caps != nullptr && index < tlx_caps_get_size(caps));
  g_return_if_fail(tlx_caps_is_writable(caps));
  CapsEntry *e = &g_array_index(impl(caps)->entries, CapsEntry, index);
  if (e->features) tlx_caps_features_free(e->features);
  e->features = features;
}

void tlx_caps_append_structure(TlxCaps *caps, TlxStructure *structure) {
  tlx_caps_append_structure_full(caps, structure, nullptr);
}

// On success both structure and features belong to the caps, and callers must not free them.
void tlx_caps_append_structure_full(TlxCaps *caps, TlxStructure *structure, TlxCapsFeatures *features) {
  g_return_if_fail(caps != nullptr && structure != nullptr);
  g_return_if_fail(tlx_caps_is_writable(caps));
  // Links the structure to this caps' refcount, and fails if it already has a parent. This is what
  // prevents two caps from freeing the same structure.
  if (!tlx_structure_set_parent_refcount(structure, &caps->mini_object.refcount)) {
    g_critical("the structure already belongs to other caps");
    return;
  }
  CapsEntry e{structure, features};
  g_array_append_val(impl(caps)->entries, e);
}

// Consumes the caller's reference on caps2, whichever branch runs.
void tlx_caps_append(TlxCaps *caps1, TlxCaps *caps2) {
  g_return_if_fail(caps1 != nullptr && caps2 != nullptr);
  if (tlx_caps_is_any(caps1) || tlx_caps_is_any(caps2)) {
    // ANY already covers whatever could be added, so setting the flag is enough and no structures
    // are copied.
    caps1->mini_object.flags |= TLX_CAPS_FLAG_ANY;
  } else {
    for (guint i = 0; i < tlx_caps_get_size(caps2); ++i) {
      TlxCapsFeatures *f = tlx_caps_get_features(caps2, i);
      // Copied rather than moved, since others may still hold caps2 and its structures are tied to
      // it.
      tlx_caps_append_structure_full(caps1, tlx_structure_copy(tlx_caps_get_structure(caps2, i)),
                                     f ? tlx_caps_features_copy(f) : nullptr);
    }
  }
  tlx_caps_unref(caps2);
}

void tlx_caps_remove_structure(TlxCaps *caps, guint index) {
  g_return_if_fail(caps != nullptr && index < tlx_caps_get_size(caps));
  g_return_if_fail(tlx_caps_is_writable(caps));
  // The entry is taken out by value first, because removal shifts the later entries down over its
  // slot. The order of the others is kept.
  CapsEntry e = g_array_index(impl(caps)->entries, CapsEntry, index);
  g_array_remove_index(impl(caps)->entries, index);
  tlx_structure_set_parent_refcount(e.structure, nullptr);
  tlx_structure_free(e.structure);
  if (e.features) tlx_caps_features_free(e.features);
}

void tlx_caps_set_simple(TlxCaps *caps, const char *field, ...) {
  g_return_if_fail(caps != nullptr && tlx_caps_is_writable(caps));
  for (guint i = 0; i < tlx_caps_get_size(caps); ++i) {
    va_list args;
    // Reading the arguments uses them up, so the list is restarted for each structure; otherwise
    // only the first would get the fields.
    va_start(args, field);
    tlx_structure_set_valist(tlx_caps_get_structure(caps, i), field, args);
    va_end(args);
  }
}

// Stops at the first callback that returns FALSE. Changes made up to then stay in place.
gboolean tlx_caps_map_in_place(TlxCaps *caps, TlxCapsMapFunc func, gpointer user_data) {
  g_return_val_if_fail(caps != nullptr && func != nullptr && tlx_caps_is_writable(caps), FALSE);
  for (guint i = 0; i < tlx_caps_get_size(caps); ++i) {
    CapsEntry *e = &g_array_index(impl(caps)->entries, CapsEntry, i);
    // Gives the callback a real set to read or change instead of NULL. The entry becomes explicit
    // system memory, which still compares and prints as before.
    if (!e->features) e->features = tlx_caps_features_copy(_tlx_caps_features_memory_system_memory);
    if (!func(e->features, e->structure, user_data)) return FALSE;
  }
  return TRUE;
}

gchar *tlx_caps_to_string(const TlxCaps *caps) {
  // NULL caps are accepted so that callers can print without checking. The caller frees the result
  // in every case.
  if (!caps) return g_strdup("NULL");
  if (tlx_caps_is_any(caps)) return g_strdup("ANY");
  if (tlx_caps_is_empty(caps)) return g_strdup("EMPTY");
  std::string text;
  for (guint i = 0; i < tlx_caps_get_size(caps); ++i) {
    if (i) text += "; ";
    gchar *s = tlx_structure_to_string(tlx_caps_get_structure(caps, i));
    TlxCapsFeatures *f = tlx_caps_get_features(caps, i);
    // System memory is left out of the text, whether implicit or explicit, so both forms print
    // alike.
    if (f && !features_are_system_memory(f)) {
      // Features go right after the media type: "video/x-raw(memory:GL), ...".
      std::string structure_text = s;
      // The first comma ends the media type. In "video/x-raw, width=320" the features go in at
      // index 11; with no comma they go at the end.
      size_t comma = structure_text.find(',');
      gchar *ft = tlx_caps_features_to_string(f);
      structure_text.insert(comma == std::string::npos ? structure_text.size() : comma, std::string("(") + ft + ")");
      g_free(ft);
      text += structure_text;
    } else {
      text += s;
    }
    g_free(s);
  }
  return g_strdup(text.c_str());
}

// Returns NULL when any entry is malformed, releasing those already read. Blank text counts as
// empty caps, not as an error.
TlxCaps *tlx_caps_from_string(const gchar *string) {
  g_return_val_if_fail(string != nullptr, nullptr);
  std::string_view text(string);
  size_t pos = 0;
  tlx::text::skip_spaces(text, &pos);
  std::string_view rest = text.substr(pos);
  if (rest == "ANY" || rest == "ANY;") return tlx_caps_new_any();
  if (rest == "EMPTY" || rest == "NONE" || rest.empty()) return tlx_caps_new_empty();
  TlxCaps *caps = tlx_caps_new_empty();
  while (pos < text.size()) {
    // A structure, optionally with "(features)" right after its name.
    std::string piece(text.substr(pos));
    // Finds where the name stops, so that a parenthesis counts as features only when it directly
    // follows the name and not when it belongs to a field's type.
    size_t name_end = 0;
    while (name_end < piece.size() && (tlx::text::is_word_char(piece[name_end]) || piece[name_end] == '*')) ++name_end;
    TlxCapsFeatures *features = nullptr;
    if (name_end < piece.size() && piece[name_end] == '(') {
      size_t close = piece.find(')', name_end);
      if (close == std::string::npos) {
        tlx_caps_unref(caps);
        return nullptr;
      }
      features = tlx_caps_features_from_string(piece.substr(name_end + 1, close - name_end - 1).c_str());
      if (!features) {
        tlx_caps_unref(caps);
        return nullptr;
      }
      // The structure parser does not get to see the features, so they are cut from this copy and
      // pos is moved by the same length. For "video/x-raw(memory:GL)" the name ends at 11 and the
      // parenthesis closes at 21, so 11 characters go.
      piece.erase(name_end, close - name_end + 1);
      pos += close - name_end + 1;
    }
    const gchar *end = nullptr;
    TlxStructure *s = _tlx_structure_parse(piece.c_str(), &end);
    if (!s) {
      // The features have no owner until the append below, so they are freed separately here.
      if (features) tlx_caps_features_free(features);
      tlx_caps_unref(caps);
      return nullptr;
    }
    tlx_caps_append_structure_full(caps, s, features);
    // end points into the shortened copy. Together with the earlier step over the features, this
    // puts pos at the matching place in the original text.
    pos += end - piece.c_str();
    tlx::text::skip_spaces(text, &pos);
    if (pos < text.size() && text[pos] != ';') {
      tlx_caps_unref(caps);
      return nullptr;
    }
    // Steps over the semicolon. If nothing but spaces follows, the loop ends, so a trailing
    // semicolon is accepted.
    if (pos < text.size()) ++pos;
    tlx::text::skip_spaces(text, &pos);
  }
  return caps;
}

// ---- Features ---------------------------------------------------------------

TlxCapsFeatures *tlx_caps_features_new_empty(void) {
  auto *f = g_new0(FeaturesImpl, 1);
  f->names = g_ptr_array_new();
  return reinterpret_cast<TlxCapsFeatures *>(f);
}

TlxCapsFeatures *tlx_caps_features_new_any(void) {
  TlxCapsFeatures *f = tlx_caps_features_new_empty();
  fimpl(f)->any = TRUE;
  return f;
}

TlxCapsFeatures *tlx_caps_features_new(const gchar *feature1, ...) {
  TlxCapsFeatures *f = tlx_caps_features_new_empty();
  va_list args;
  va_start(args, feature1);
  // The arguments must end with NULL. Repeated names are dropped by tlx_caps_features_add.
  for (const gchar *name = feature1; name; name = va_arg(args, const gchar *)) tlx_caps_features_add(f, name);
  va_end(args);
  return f;
}

TlxCapsFeatures *tlx_caps_features_copy(const TlxCapsFeatures *features) {
  g_return_val_if_fail(features != nullptr, nullptr);
  TlxCapsFeatures *copy = tlx_caps_features_new_empty();
  fimpl(copy)->any = fimpl(features)->any;
  for (guint i = 0; i < fimpl(features)->names->len; ++i) {
    // Copying the pointers is enough, as interned names live as long as the process.
    g_ptr_array_add(fimpl(copy)->names, g_ptr_array_index(fimpl(features)->names, i));
  }
  return copy;
}

void tlx_caps_features_free(TlxCapsFeatures *features) {
  g_return_if_fail(features != nullptr);
  g_ptr_array_free(fimpl(features)->names, TRUE);
  g_free(fimpl(features));
}

gboolean tlx_caps_features_is_any(const TlxCapsFeatures *features) {
  g_return_val_if_fail(features != nullptr, FALSE);
  return fimpl(features)->any;
}

gboolean tlx_caps_features_contains(const TlxCapsFeatures *features, const gchar *feature) {
  g_return_val_if_fail(features != nullptr && feature != nullptr, FALSE);
  // An ANY set contains every name, although its own list is empty.
  if (fimpl(features)->any) return TRUE;
  // Interning gives the address that an equal name in the set would have, so the loop can compare
  // pointers.
  const gchar *interned = g_intern_string(feature);
  for (guint i = 0; i < fimpl(features)->names->len; ++i) {
    if (g_ptr_array_index(fimpl(features)->names, i) == interned) return TRUE;
  }
  return FALSE;
}

gboolean tlx_caps_features_is_equal(const TlxCapsFeatures *a, const TlxCapsFeatures *b) {
  g_return_val_if_fail(a != nullptr && b != nullptr, FALSE);
  // ANY equals only another ANY; it does not match a set just because it contains that set's
  // names.
  if (fimpl(a)->any || fimpl(b)->any) return fimpl(a)->any == fimpl(b)->any;
  if (fimpl(a)->names->len != fimpl(b)->names->len) return FALSE;
  // Order is ignored. Names within a set are unique, so with equal lengths it is enough to find
  // each name of a in b.
  for (guint i = 0; i < fimpl(a)->names->len; ++i) {
    if (!tlx_caps_features_contains(b, static_cast<const gchar *>(g_ptr_array_index(fimpl(a)->names, i)))) {
      return FALSE;
    }
  }
  return TRUE;
}

// An ANY set reports 0, the same as an empty one, so use tlx_caps_features_is_any to tell them
// apart.
guint tlx_caps_features_get_size(const TlxCapsFeatures *features) { return fimpl(features)->names->len; }

const gchar *tlx_caps_features_get_nth(const TlxCapsFeatures *features, guint i) {
  g_return_val_if_fail(i < fimpl(features)->names->len, nullptr);
  return static_cast<const gchar *>(g_ptr_array_index(fimpl(features)->names, i));
}

void tlx_caps_features_add(TlxCapsFeatures *features, const gchar *feature) {
  g_return_if_fail(features != nullptr && feature != nullptr);
  // Adding to ANY would change nothing, and skipping names already present keeps the set free of
  // duplicates, which tlx_caps_features_is_equal depends on.
  if (fimpl(features)->any || tlx_caps_features_contains(features, feature)) return;
  g_ptr_array_add(fimpl(features)->names, const_cast<gchar *>(g_intern_string(feature)));
}

gchar *tlx_caps_features_to_string(const TlxCapsFeatures *features) {
  g_return_val_if_fail(features != nullptr, nullptr);
  if (fimpl(features)->any) return g_strdup("ANY");
  std::string text;
  for (guint i = 0; i < fimpl(features)->names->len; ++i) {
    if (i) text += ", ";
    text += static_cast<const gchar *>(g_ptr_array_index(fimpl(features)->names, i));
  }
  return g_strdup(text.c_str());
}

// Reads "ANY" or names separated by commas, with spaces around each ignored. Text with no names
// gives an empty set, which is not the same as system memory.
TlxCapsFeatures *tlx_caps_features_from_string(const gchar *features) {
  g_return_val_if_fail(features != nullptr, nullptr);
  gchar *trimmed = g_strstrip(g_strdup(features));
  if (strcmp(trimmed, "ANY") == 0) {
    g_free(trimmed);
    return tlx_caps_features_new_any();
  }
  TlxCapsFeatures *f = tlx_caps_features_new_empty();
  gchar **names = g_strsplit(trimmed, ",", -1);
  bool ok = true;
  for (gchar **n = names; *n; ++n) {
    gchar *name = g_strstrip(*n);
    // Each name must be non-empty and contain a colon, so "memory:GL" passes while "GL" or a
    // doubled comma fails. Once ok is false it stays false and no further names are added.
    ok = ok && *name && strchr(name, ':');
    if (ok) tlx_caps_features_add(f, name);
  }
  g_strfreev(names);
  g_free(trimmed);
  if (!ok) {
    // One bad name rejects the whole list, so a partly filled set is never returned.
    tlx_caps_features_free(f);
    return nullptr;
  }
  return f;
}
