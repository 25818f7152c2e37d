// TlxCaps and TlxCapsFeatures, with their text forms.
#include <tlx/caps.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <tlx/value.h>

#include "data/value_text.h"

namespace {

// Keeps sets of media formats as lists of structures, each paired with the features of its memory,
// and parses, prints, compares and combines them. The public pointers are cast by impl() and
// fimpl() to the private structs that own the arrays. Constructors and the parser go through
// tlx_caps_append_structure_full, which ties a structure to the refcount of its caps; removing or
// freeing an entry undoes that tie. The set operations pair up entries, test features before
// fields, and build new caps from copies. The fixation functions narrow lists and ranges within a
// structure to single values.
struct CapsEntry {
  TlxStructure *structure;
  TlxCapsFeatures *features;  // NULL: system memory
};

// The public TlxCaps must stay the first member: impl() and caps_free() cast between a pointer to
// it and a pointer to the whole struct.
struct CapsImpl {
  TlxCaps caps;
  GArray *entries;  // CapsEntry
};

// When any is set the names are not consulted, and tlx_caps_features_add leaves the list alone.
// Otherwise the list holds no name twice, which tlx_caps_features_is_equal relies on.
struct FeaturesImpl {
  gboolean any;
  GPtrArray *names;  // interned strings
};

// The const is cast away so that getters taking const caps can still hand out the stored
// structures and features as mutable pointers.
CapsImpl *impl(const TlxCaps *caps) { return reinterpret_cast<CapsImpl *>(const_cast<TlxCaps *>(caps)); }
FeaturesImpl *fimpl(const TlxCapsFeatures *f) {
  return reinterpret_cast<FeaturesImpl *>(const_cast<TlxCapsFeatures *>(f));
}

// Declared ahead because new_caps registers caps_copy as the copy function, while caps_copy itself
// starts from new_caps.
TlxCaps *caps_copy(const TlxCaps *caps);

// Runs as the free function registered in new_caps. The caps own their structures and features, so
// both go with them; features may be NULL.
void caps_free(TlxMiniObject *obj) {
  auto *c = reinterpret_cast<CapsImpl *>(obj);
  for (guint i = 0; i < c->entries->len; ++i) {
    CapsEntry *e = &g_array_index(c->entries, CapsEntry, i);
    // The structure was bound to this caps' refcount when it was appended, so the binding is
    // undone before the structure is freed.
    tlx_structure_set_parent_refcount(e->structure, nullptr);
    tlx_structure_free(e->structure);
    if (e->features) tlx_caps_features_free(e->features);
  }
  g_array_free(c->entries, TRUE);
  g_free(c);
}

// The flags are how ANY is stored: such caps start with an empty entry array just like EMPTY ones
// and differ only in the flag.
TlxCaps *new_caps(guint flags) {
  auto *c = g_new0(CapsImpl, 1);
  tlx_mini_object_init(&c->caps.mini_object, flags, tlx_caps_get_type(),
                       reinterpret_cast<TlxMiniObjectCopyFunction>(caps_copy), caps_free);
  c->entries = g_array_new(FALSE, TRUE, sizeof(CapsEntry));
  return &c->caps;
}

// Makes a deep copy: structures and features are duplicated, because a structure can be bound to
// the refcount of one caps only. Passing the flags on keeps a copy of ANY caps ANY.
TlxCaps *caps_copy(const TlxCaps *caps) {
  TlxCaps *copy = new_caps(caps->mini_object.flags);
  for (guint i = 0; i < impl(caps)->entries->len; ++i) {
    CapsEntry *e = &g_array_index(impl(caps)->entries, CapsEntry, i);
    tlx_caps_append_structure_full(copy, tlx_structure_copy(e->structure),
                                   e->features ? tlx_caps_features_copy(e->features) : nullptr);
  }
  return copy;
}

// System memory has two forms, NULL and a list with just that one name, and both count here. A
// list with no names, or ANY, does not.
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

// The shared object that NULL features are read as in comparisons. It belongs to no entry: code
// that needs to store it takes a copy, as tlx_caps_map_in_place does, because freeing an entry
// frees its features.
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

// Takes over the structures passed in. The argument list must end with NULL, and a NULL first
// argument gives EMPTY caps.
TlxCaps *tlx_caps_new_full(TlxStructure *struct1, ...) {
  TlxCaps *caps = tlx_caps_new_empty();
  va_list args;
  va_start(args, struct1);
  for (TlxStructure *s = struct1; s; s = va_arg(args, TlxStructure *)) tlx_caps_append_structure(caps, s);
  va_end(args);
  return caps;
}

// Returns a new reference that the caller must drop; the static keeps its own, so the parsed caps
// outlive every user. Text that does not parse is reported and gives NULL, and nothing is stored,
// so the next call tries again.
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
    // Only the thread that finds the slot still NULL stores its result. A loser drops its own
    // parse and reads the winner's pointer below, so all callers share one object.
    if (!g_atomic_pointer_compare_and_exchange(&static_caps->caps, nullptr, parsed)) tlx_caps_unref(parsed);
    caps = static_cast<TlxCaps *>(g_atomic_pointer_get(&static_caps->caps));
  }
  return tlx_caps_ref(caps);
}

gboolean tlx_caps_is_any(const TlxCaps *caps) {
  g_return_val_if_fail(caps != nullptr, FALSE);
  return (caps->mini_object.flags & TLX_CAPS_FLAG_ANY) != 0;
}

// The flag has to be tested as well as the length, since caps made by tlx_caps_new_any have no
// entries either.
gboolean tlx_caps_is_empty(const TlxCaps *caps) {
  g_return_val_if_fail(caps != nullptr, FALSE);
  return !tlx_caps_is_any(caps) && impl(caps)->entries->len == 0;
}

// Fixed means one structure whose fields each hold a single value. ANY and EMPTY caps without
// structures fail on the size test; NULL does too, as its size is reported as 0.
gboolean tlx_caps_is_fixed(const TlxCaps *caps) {
  if (tlx_caps_get_size(caps) != 1) return FALSE;
  TlxStructure *s = tlx_caps_get_structure(caps, 0);
  for (gint i = 0; i < tlx_structure_n_fields(s); ++i) {
    if (!tlx_value_is_fixed(tlx_structure_get_value(s, tlx_structure_nth_field_name(s, i)))) return FALSE;
  }
  return TRUE;
}

// Compares entry by entry in order, so "a; b" is not equal to "b; a"; tlx_caps_is_equal_sets is
// the test that ignores order. Two NULL pointers are equal, NULL and caps are not.
gboolean tlx_caps_is_equal(const TlxCaps *a, const TlxCaps *b) {
  if (a == b) return TRUE;
  if (!a || !b) return FALSE;
  if (tlx_caps_is_any(a) != tlx_caps_is_any(b)) return FALSE;
  guint n = tlx_caps_get_size(a);
  if (n != tlx_caps_get_size(b)) return FALSE;
  for (guint i = 0; i < n; ++i) {
    if (!tlx_structure_is_equal(tlx_caps_get_structure(a, i), tlx_caps_get_structure(b, i))) return FALSE;
    TlxCapsFeatures *fa = tlx_caps_get_features(a, i), *fb = tlx_caps_get_features(b, i);
    // NULL is replaced by the shared system memory object, so an entry that names system memory
    // outright equals one that leaves it out.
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

// The structure still belongs to the caps and must not be freed by the caller. It goes away with
// the caps or when its entry is removed.
TlxStructure *tlx_caps_get_structure(const TlxCaps *caps, guint index) {
  g_return_val_if_fail(caps != nullptr && index < tlx_caps_get_size(caps), nullptr);
  return g_array_index(impl(caps)->entries, CapsEntry, index).structure;
}

// A NULL result for a valid index means system memory, so callers must be ready for it.
TlxCapsFeatures *tlx_caps_get_features(const TlxCaps *caps, guint index) {
  g_return_val_if_fail(caps != nullptr && index < tlx_caps_get_size(caps), nullptr);
  return g_array_index(impl(caps)->entries, CapsEntry, index).features;
}

// Takes over the new features and frees the old ones. NULL is allowed and puts the entry back to
// system memory.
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

// On success the caps own both structure and features, and the caller must not free either. All
// entries are added here, so each stored structure is bound to the refcount of its caps.
void tlx_caps_append_structure_full(TlxCaps *caps, TlxStructure *structure, TlxCapsFeatures *features) {
  g_return_if_fail(caps != nullptr && structure != nullptr);
  g_return_if_fail(tlx_caps_is_writable(caps));
  // Binding fails when the structure is already bound to a refcount. This keeps one structure from
  // being owned, and later freed, by two caps.
  if (!tlx_structure_set_parent_refcount(structure, &caps->mini_object.refcount)) {
    g_critical("the structure already belongs to other caps");
    return;
  }
  CapsEntry e{structure, features};
  g_array_append_val(impl(caps)->entries, e);
}

// Takes over the reference to caps2 and copies its entries, since their structures stay bound to
// caps2. If either side is ANY, the result is ANY.
void tlx_caps_append(TlxCaps *caps1, TlxCaps *caps2) {
  g_return_if_fail(caps1 != nullptr && caps2 != nullptr);
  if (tlx_caps_is_any(caps1) || tlx_caps_is_any(caps2)) {
    caps1->mini_object.flags |= TLX_CAPS_FLAG_ANY;
  } else {
    for (guint i = 0; i < tlx_caps_get_size(caps2); ++i) {
      TlxCapsFeatures *f = tlx_caps_get_features(caps2, i);
      tlx_caps_append_structure_full(caps1, tlx_structure_copy(tlx_caps_get_structure(caps2, i)),
                                     f ? tlx_caps_features_copy(f) : nullptr);
    }
  }
  tlx_caps_unref(caps2);
}

void tlx_caps_remove_structure(TlxCaps *caps, guint index) {
  g_return_if_fail(caps != nullptr && index < tlx_caps_get_size(caps));
  g_return_if_fail(tlx_caps_is_writable(caps));
  // The entry is copied out first because g_array_remove_index moves the later entries down over
  // its slot. Indexes above the removed one shrink by one.
  CapsEntry e = g_array_index(impl(caps)->entries, CapsEntry, index);
  g_array_remove_index(impl(caps)->entries, index);
  tlx_structure_set_parent_refcount(e.structure, nullptr);
  tlx_structure_free(e.structure);
  if (e.features) tlx_caps_features_free(e.features);
}

// Sets the same fields in each structure; EMPTY caps are left as they are.
void tlx_caps_set_simple(TlxCaps *caps, const char *field, ...) {
  g_return_if_fail(caps != nullptr && tlx_caps_is_writable(caps));
  for (guint i = 0; i < tlx_caps_get_size(caps); ++i) {
    va_list args;
    // Reading the arguments uses up the va_list, so it is started afresh for each structure.
    va_start(args, field);
    tlx_structure_set_valist(tlx_caps_get_structure(caps, i), field, args);
    va_end(args);
  }
}

// Stops at the first FALSE from func and returns FALSE; changes made to that entry and the ones
// before it stay.
gboolean tlx_caps_map_in_place(TlxCaps *caps, TlxCapsMapFunc func, gpointer user_data) {
  g_return_val_if_fail(caps != nullptr && func != nullptr && tlx_caps_is_writable(caps), FALSE);
  for (guint i = 0; i < tlx_caps_get_size(caps); ++i) {
    CapsEntry *e = &g_array_index(impl(caps)->entries, CapsEntry, i);
    // Gives func real features to read or change in place of NULL. The entry gets its own copy,
    // since func may alter it and caps_free will free it.
    if (!e->features) e->features = tlx_caps_features_copy(_tlx_caps_features_memory_system_memory);
    if (!func(e->features, e->structure, user_data)) return FALSE;
  }
  return TRUE;
}

// The caller frees the returned string. ANY is tested before the entries, so the flag alone
// decides the text.
gchar *tlx_caps_to_string(const TlxCaps *caps) {
  if (!caps) return g_strdup("NULL");
  if (tlx_caps_is_any(caps)) return g_strdup("ANY");
  if (tlx_caps_is_empty(caps)) return g_strdup("EMPTY");
  std::string text;
  for (guint i = 0; i < tlx_caps_get_size(caps); ++i) {
    if (i) text += "; ";
    gchar *s = tlx_structure_to_string(tlx_caps_get_structure(caps, i));
    TlxCapsFeatures *f = tlx_caps_get_features(caps, i);
    // System memory is left out of the text whether stored as NULL or by name, so both print alike
    // and are read back as NULL.
    if (f && !features_are_system_memory(f)) {
      // Features go right after the media type: "video/x-raw(memory:GL), ...".
      std::string structure_text = s;
      size_t comma = structure_text.find(',');
      gchar *ft = tlx_caps_features_to_string(f);
      // With no comma the structure is a bare media type and the features go at its end.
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

namespace {

// The text without the blanks around it and one closing ";": "ANY ; "
// is the caps ANY as "ANY" is, since both are written "ANY".
std::string_view whole_word(std::string_view text) {
  const auto trim_end = [](std::string_view t) {
    while (!t.empty() && g_ascii_isspace(t.back())) t.remove_suffix(1);
    return t;
  };
  // Blanks are trimmed before the ";" test and again after it, so the semicolon is found behind
  // blanks and those in front of it go too.
  text = trim_end(text);
  if (!text.empty() && text.back() == ';') text = trim_end(text.substr(0, text.size() - 1));
  return text;
}

}  // namespace

// Returns NULL on any syntax error and drops the entries read so far, so callers never see
// half-parsed caps. The keywords count only when they are the whole text; an empty or blank string
// gives EMPTY.
TlxCaps *tlx_caps_from_string(const gchar *string) {
  g_return_val_if_fail(string != nullptr, nullptr);
  std::string_view text(string);
  size_t pos = 0;
  tlx::text::skip_spaces(text, &pos);
  const std::string_view word = whole_word(text.substr(pos));
  if (word == "ANY") return tlx_caps_new_any();
  if (word == "EMPTY" || word == "NONE" || text.substr(pos).empty()) return tlx_caps_new_empty();
  TlxCaps *caps = tlx_caps_new_empty();
  while (pos < text.size()) {
    // A structure, optionally with "(features)" right after its name.
    std::string piece(text.substr(pos));
    // The end of the name is found here so that a "(features)" part can be cut out before the
    // structure parser sees the text.
    size_t name_end = 0;
    while (name_end < piece.size() && (tlx::text::is_word_char(piece[name_end]) || piece[name_end] == '*')) ++name_end;
    TlxCapsFeatures *features = nullptr;
    if (name_end < piece.size() && piece[name_end] == '(') {
      size_t close = piece.find(')', name_end);
      if (close == std::string::npos) {
        tlx_caps_unref(caps);
        return nullptr;
      }
      // The features are read from between the parentheses. From here until the append they belong
      // to this function and must be freed on failure.
      features = tlx_caps_features_from_string(piece.substr(name_end + 1, close - name_end - 1).c_str());
      if (!features) {
        tlx_caps_unref(caps);
        return nullptr;
      }
      piece.erase(name_end, close - name_end + 1);
      // pos must also cover the text cut from piece, since end below is measured in the shortened
      // copy. In "video/x-raw(memory:GL), width=1" name_end is 11 and close is 21, so 11
      // characters are cut and pos moves on by 11.
      pos += close - name_end + 1;
    }
    const gchar *end = nullptr;
    TlxStructure *s = _tlx_structure_parse(piece.c_str(), &end);
    if (!s) {
      if (features) tlx_caps_features_free(features);
      tlx_caps_unref(caps);
      return nullptr;
    }
    // The caps own s and features from here, so the error path below only has to unref the caps.
    tlx_caps_append_structure_full(caps, s, features);
    pos += end - piece.c_str();
    tlx::text::skip_spaces(text, &pos);
    // Only a ";" or the end of the text may follow a structure. A last ";" with nothing but blanks
    // after it is accepted, because the loop then finds pos at the end.
    if (pos < text.size() && text[pos] != ';') {
      tlx_caps_unref(caps);
      return nullptr;
    }
    if (pos < text.size()) ++pos;
    tlx::text::skip_spaces(text, &pos);
  }
  return caps;
}

// ---- Features ---------------------------------------------------------------

TlxCapsFeatures *tlx_caps_features_new_empty(void) {
  auto *f = g_new0(FeaturesImpl, 1);
  // The array gets no free function: its strings are interned by GLib, live as long as the
  // process, and must not be freed with it.
  f->names = g_ptr_array_new();
  return reinterpret_cast<TlxCapsFeatures *>(f);
}

TlxCapsFeatures *tlx_caps_features_new_any(void) {
  TlxCapsFeatures *f = tlx_caps_features_new_empty();
  fimpl(f)->any = TRUE;
  return f;
}

// The names must end with NULL. Repeated names are dropped by tlx_caps_features_add.
TlxCapsFeatures *tlx_caps_features_new(const gchar *feature1, ...) {
  TlxCapsFeatures *f = tlx_caps_features_new_empty();
  va_list args;
  va_start(args, feature1);
  for (const gchar *name = feature1; name; name = va_arg(args, const gchar *)) tlx_caps_features_add(f, name);
  va_end(args);
  return f;
}

TlxCapsFeatures *tlx_caps_features_copy(const TlxCapsFeatures *features) {
  g_return_val_if_fail(features != nullptr, nullptr);
  TlxCapsFeatures *copy = tlx_caps_features_new_empty();
  fimpl(copy)->any = fimpl(features)->any;
  for (guint i = 0; i < fimpl(features)->names->len; ++i) {
    // Interned pointers can be shared between copies, so only the array is new.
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

// ANY contains every name.
gboolean tlx_caps_features_contains(const TlxCapsFeatures *features, const gchar *feature) {
  g_return_val_if_fail(features != nullptr && feature != nullptr, FALSE);
  if (fimpl(features)->any) return TRUE;
  // Names are stored interned, and equal strings intern to the same pointer, so comparing pointers
  // below is enough.
  const gchar *interned = g_intern_string(feature);
  for (guint i = 0; i < fimpl(features)->names->len; ++i) {
    if (g_ptr_array_index(fimpl(features)->names, i) == interned) return TRUE;
  }
  return FALSE;
}

// Order does not matter. ANY equals only ANY, although it contains every name.
gboolean tlx_caps_features_is_equal(const TlxCapsFeatures *a, const TlxCapsFeatures *b) {
  g_return_val_if_fail(a != nullptr && b != nullptr, FALSE);
  if (fimpl(a)->any || fimpl(b)->any) return fimpl(a)->any == fimpl(b)->any;
  // With equal counts and no repeats on either side, finding each name of a in b proves the sets
  // are the same; no check the other way is needed.
  if (fimpl(a)->names->len != fimpl(b)->names->len) return FALSE;
  for (guint i = 0; i < fimpl(a)->names->len; ++i) {
    if (!tlx_caps_features_contains(b, static_cast<const gchar *>(g_ptr_array_index(fimpl(a)->names, i)))) {
      return FALSE;
    }
  }
  return TRUE;
}

guint tlx_caps_features_get_size(const TlxCapsFeatures *features) { return fimpl(features)->names->len; }

// The string is interned: the caller must not free it, and it stays valid after the features are
// gone.
const gchar *tlx_caps_features_get_nth(const TlxCapsFeatures *features, guint i) {
  g_return_val_if_fail(i < fimpl(features)->names->len, nullptr);
  return static_cast<const gchar *>(g_ptr_array_index(fimpl(features)->names, i));
}

void tlx_caps_features_add(TlxCapsFeatures *features, const gchar *feature) {
  g_return_if_fail(features != nullptr && feature != nullptr);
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

// Accepts ANY alone or names split by commas, such as "memory:GL, meta:Foo". One empty name or one
// without a ":" makes the whole text fail with NULL, so "memory:GL,," is refused.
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
    // g_strstrip shifts the text within its own buffer, so g_strfreev can still free the pieces.
    gchar *name = g_strstrip(*n);
    // Once ok is false it stays false, and the names that follow are not added.
    ok = ok && *name && strchr(name, ':');
    if (ok) tlx_caps_features_add(f, name);
  }
  g_strfreev(names);
  g_free(trimmed);
  if (!ok) {
    tlx_caps_features_free(f);
    return nullptr;
  }
  return f;
}

// ---- Set operations -----------------------------------------------------------

namespace {

const TlxCapsFeatures *features_or_system(const TlxCapsFeatures *f) {
  return f ? f : _tlx_caps_features_memory_system_memory;
}

// The features two structures share: equal ones, or the other side of ANY.
// NULL result with TRUE means system memory.
bool features_meet(const TlxCapsFeatures *a, const TlxCapsFeatures *b, TlxCapsFeatures **out) {
  const TlxCapsFeatures *fa = features_or_system(a), *fb = features_or_system(b);
  if (tlx_caps_features_is_any(fa) && tlx_caps_features_is_any(fb)) {
    *out = tlx_caps_features_new_any();
    return true;
  }
  // Different named sets share nothing, even if some names are in both. Returning false here
  // leaves *out untouched.
  if (!tlx_caps_features_is_any(fa) && !tlx_caps_features_is_any(fb) && !tlx_caps_features_is_equal(fa, fb)) {
    return false;
  }
  // The more specific side is kept: ANY with "memory:GL" gives "memory:GL", and ANY with NULL
  // gives NULL. The copy belongs to the caller.
  const TlxCapsFeatures *kept = tlx_caps_features_is_any(fa) ? fb : fa;
  *out = features_are_system_memory(kept) ? nullptr : tlx_caps_features_copy(kept);
  return true;
}

// Every format of features a is one of b's.
bool features_within(const TlxCapsFeatures *a, const TlxCapsFeatures *b) {
  const TlxCapsFeatures *fa = features_or_system(a), *fb = features_or_system(b);
  if (tlx_caps_features_is_any(fb)) return true;
  return !tlx_caps_features_is_any(fa) && tlx_caps_features_is_equal(fa, fb);
}

// Carries the state of one intersection through the field walk. The result starts as a copy of
// other, so fields found only there are in it from the start.
struct IntersectData {
  const TlxStructure *other;
  TlxStructure *result;
};

// Adds the fields of other missing from the result; fields present in
// both are intersected into the result, and one that does not meet ends
// the intersection.
gboolean intersect_field(const TlxIdStr *field, const GValue *value, gpointer data) {
  auto *d = static_cast<IntersectData *>(data);
  const GValue *other = tlx_structure_get_value(d->other, field->str);
  if (!other) {
    tlx_structure_set_value(d->result, field->str, value);
    return TRUE;
  }
  GValue met = G_VALUE_INIT;
  // Two values with nothing in common, such as 5 and a range from 10 to 20, make the whole
  // structure intersection fail.
  if (!tlx_value_intersect(&met, value, other)) return FALSE;
  // The result takes over the contents of met, so it is not unset here.
  tlx_structure_take_value(d->result, field->str, &met);
  return TRUE;
}

// A field missing on the other side sets no limit there, so it fits whatever its value.
gboolean field_fits(const TlxIdStr *field, const GValue *value, gpointer data) {
  const GValue *other = tlx_structure_get_value(static_cast<const TlxStructure *>(data), field->str);
  return !other || tlx_value_can_intersect(value, other);
}

// Every field of the superset is in the subset, with a value within.
gboolean field_within(const TlxIdStr *field, const GValue *value, gpointer data) {
  const GValue *mine = tlx_structure_get_value(static_cast<const TlxStructure *>(data), field->str);
  // A field missing from the subset leaves it open to values the superset rules out, so that
  // counts as not within.
  return mine && tlx_value_is_subset(mine, value);
}

// A single entry must hold s whole; two entries that cover it only between them do not count. With
// NULL f, s is taken to be in system memory.
bool structure_already_in(const TlxCaps *caps, const TlxStructure *s, const TlxCapsFeatures *f) {
  for (guint i = 0; i < tlx_caps_get_size(caps); ++i) {
    if (features_within(f, tlx_caps_get_features(caps, i)) &&
        tlx_structure_is_subset(s, tlx_caps_get_structure(caps, i))) {
      return true;
    }
  }
  return false;
}

// Appends the intersection of structure i of caps1 and j of caps2, unless
// the result already holds it.
void append_meeting(TlxCaps *result, const TlxCaps *caps1, guint i, const TlxCaps *caps2, guint j) {
  TlxCapsFeatures *features = nullptr;
  // Features are tested first, being cheaper than building a structure. After this both features
  // and met belong to this function until they are appended.
  if (!features_meet(tlx_caps_get_features(caps1, i), tlx_caps_get_features(caps2, j), &features)) return;
  TlxStructure *met = tlx_structure_intersect(tlx_caps_get_structure(caps1, i), tlx_caps_get_structure(caps2, j));
  // A new meeting is dropped when an earlier one holds it, so earlier, preferred entries keep
  // their place. An earlier, smaller entry is not removed when a larger one follows.
  if (!met || structure_already_in(result, met, features)) {
    if (met) tlx_structure_free(met);
    if (features) tlx_caps_features_free(features);
    return;
  }
  tlx_caps_append_structure_full(result, met, features);
}

TlxCapsFeatures *copy_features(const TlxCapsFeatures *f) { return f ? tlx_caps_features_copy(f) : nullptr; }

// Expands the first list field of s into one structure per entry
// (recursively for the others), appended to out with features f.
void append_expanded(TlxCaps *out, TlxStructure *s, const TlxCapsFeatures *f) {
  for (gint i = 0; i < tlx_structure_n_fields(s); ++i) {
    const gchar *name = tlx_structure_nth_field_name(s, i);
    const GValue *v = tlx_structure_get_value(s, name);
    if (!TLX_VALUE_HOLDS_LIST(v)) continue;
    for (guint k = 0; k < tlx_value_list_get_size(v); ++k) {
      // Each piece starts as a full copy with the list replaced by one entry. The recursive call
      // scans it from the first field again, so an entry that is itself a list is expanded too.
      TlxStructure *piece = tlx_structure_copy(s);
      tlx_structure_set_value(piece, name, tlx_value_list_get_value(v, k));
      append_expanded(out, piece, f);
    }
    // name and v point into s, so it can be freed only after the last piece is made. An empty list
    // makes no pieces, and s then vanishes from the output.
    tlx_structure_free(s);
    return;
  }
  tlx_caps_append_structure_full(out, s, copy_features(f));
}

}  // namespace

// Returns a new structure owned by the caller, or NULL if the names differ or a shared field has
// no common value. Fields on one side only are kept: "width=1" and "height=2" meet as both fields
// together.
TlxStructure *tlx_structure_intersect(const TlxStructure *struct1, const TlxStructure *struct2) {
  g_return_val_if_fail(struct1 != nullptr && struct2 != nullptr, nullptr);
  if (tlx_structure_get_name_id(struct1) != tlx_structure_get_name_id(struct2)) return nullptr;
  IntersectData data{struct2, tlx_structure_copy(struct2)};
  if (!tlx_structure_foreach_id_str(struct1, intersect_field, &data)) {
    tlx_structure_free(data.result);
    return nullptr;
  }
  // The order of struct1's fields first reads better: rebuild in that order.
  TlxStructure *ordered = tlx_structure_new_empty(tlx_structure_get_name(struct1));
  for (gint i = 0; i < tlx_structure_n_fields(struct1); ++i) {
    const gchar *name = tlx_structure_nth_field_name(struct1, i);
    tlx_structure_set_value(ordered, name, tlx_structure_get_value(data.result, name));
  }
  // Adds what only struct2 had, after struct1's fields.
  for (gint i = 0; i < tlx_structure_n_fields(data.result); ++i) {
    const gchar *name = tlx_structure_nth_field_name(data.result, i);
    if (!tlx_structure_has_field(ordered, name)) {
      tlx_structure_set_value(ordered, name, tlx_structure_get_value(data.result, name));
    }
  }
  tlx_structure_free(data.result);
  return ordered;
}

// Gives the answer of tlx_structure_intersect without building a structure. Looking only at
// struct1's fields is enough, since a field only in struct2 cannot clash.
gboolean tlx_structure_can_intersect(const TlxStructure *struct1, const TlxStructure *struct2) {
  g_return_val_if_fail(struct1 != nullptr && struct2 != nullptr, FALSE);
  if (tlx_structure_get_name_id(struct1) != tlx_structure_get_name_id(struct2)) return FALSE;
  return tlx_structure_foreach_id_str(struct1, field_fits, const_cast<TlxStructure *>(struct2));
}

// Walks the superset's fields, since those are the limits to meet; extra fields in the subset only
// narrow it further. A superset with no fields holds any structure of the same name.
gboolean tlx_structure_is_subset(const TlxStructure *subset, const TlxStructure *superset) {
  g_return_val_if_fail(subset != nullptr && superset != nullptr, FALSE);
  if (tlx_structure_get_name_id(subset) != tlx_structure_get_name_id(superset)) return FALSE;
  return tlx_structure_foreach_id_str(superset, field_within, const_cast<TlxStructure *>(subset));
}

TlxCaps *tlx_caps_intersect(TlxCaps *caps1, TlxCaps *caps2) {
  return tlx_caps_intersect_full(caps1, caps2, TLX_CAPS_INTERSECT_ZIG_ZAG);
}

// Returns a reference owned by the caller, which may be one of the inputs and so may be shared. In
// the FIRST mode the order of caps1 decides and that of caps2 only breaks ties.
TlxCaps *tlx_caps_intersect_full(TlxCaps *caps1, TlxCaps *caps2, TlxCapsIntersectMode mode) {
  g_return_val_if_fail(caps1 != nullptr && caps2 != nullptr, nullptr);
  if (caps1 == caps2 || tlx_caps_is_any(caps2)) return tlx_caps_ref(caps1);
  if (tlx_caps_is_any(caps1)) return tlx_caps_ref(caps2);
  TlxCaps *result = tlx_caps_new_empty();
  guint n1 = tlx_caps_get_size(caps1), n2 = tlx_caps_get_size(caps2);
  if (mode == TLX_CAPS_INTERSECT_FIRST) {
    for (guint i = 0; i < n1; ++i) {
      for (guint j = 0; j < n2; ++j) append_meeting(result, caps1, i, caps2, j);
    }
    return result;
  }
  // Diagonals of the n1 x n2 grid: (0,0), then (1,0) (0,1), then (2,0)
  // (1,1) (0,2), ...: the first choices of both sides come before the
  // later choices of either; along a diagonal caps2's order decides.
  for (guint k = 0; n1 && n2 && k < n1 + n2 - 1; ++k) {
    // On later diagonals i stays at the last row and j starts at k - i instead of 0: with n1 of 2
    // and k of 3, the start is (1,2).
    guint i = MIN(k, n1 - 1);
    for (guint j = k - i; j < n2; ++j, --i) {
      append_meeting(result, caps1, i, caps2, j);
      // i is unsigned, so the loop has to stop before --i would wrap below zero.
      if (i == 0) break;
    }
  }
  return result;
}

// Stops at the first pair that meets. ANY meets everything but EMPTY, which holds no format.
gboolean tlx_caps_can_intersect(const TlxCaps *caps1, const TlxCaps *caps2) {
  g_return_val_if_fail(caps1 != nullptr && caps2 != nullptr, FALSE);
  if (tlx_caps_is_any(caps1) || tlx_caps_is_any(caps2)) return !tlx_caps_is_empty(caps1) && !tlx_caps_is_empty(caps2);
  for (guint i = 0; i < tlx_caps_get_size(caps1); ++i) {
    for (guint j = 0; j < tlx_caps_get_size(caps2); ++j) {
      TlxCapsFeatures *features = nullptr;
      if (!features_meet(tlx_caps_get_features(caps1, i), tlx_caps_get_features(caps2, j), &features)) continue;
      // Only the yes or no matters here, so the features made by features_meet are freed at once.
      if (features) tlx_caps_features_free(features);
      if (tlx_structure_can_intersect(tlx_caps_get_structure(caps1, i), tlx_caps_get_structure(caps2, j))) return TRUE;
    }
  }
  return FALSE;
}

// A bare structure carries no features and is judged as system memory, so it fits entries with
// system memory or ANY features.
gboolean tlx_caps_is_subset_structure(const TlxCaps *caps, const TlxStructure *structure) {
  g_return_val_if_fail(caps != nullptr && structure != nullptr, FALSE);
  if (tlx_caps_is_any(caps)) return TRUE;
  return structure_already_in(caps, structure, nullptr);
}

// EMPTY is within any caps, and ANY is within ANY only. These cases are settled first, so the walk
// below deals with plain entries.
gboolean tlx_caps_is_subset(const TlxCaps *subset, const TlxCaps *superset) {
  g_return_val_if_fail(subset != nullptr && superset != nullptr, FALSE);
  if (tlx_caps_is_any(superset) || tlx_caps_is_empty(subset)) return TRUE;
  if (tlx_caps_is_any(subset)) return FALSE;
  // Lists are expanded first, so that {a, b} fits "a; b"; a structure with
  // an empty list expands to nothing, as it holds no format, and fits any
  // caps, EMPTY too.
  TlxCaps *expanded = tlx_caps_normalize(tlx_caps_ref(const_cast<TlxCaps *>(subset)));
  gboolean result = TRUE;
  for (guint i = 0; i < tlx_caps_get_size(expanded) && result; ++i) {
    result = structure_already_in(superset, tlx_caps_get_structure(expanded, i), tlx_caps_get_features(expanded, i));
  }
  tlx_caps_unref(expanded);
  return result;
}

gboolean tlx_caps_is_equal_sets(const TlxCaps *caps1, const TlxCaps *caps2) {
  return tlx_caps_is_subset(caps1, caps2) && tlx_caps_is_subset(caps2, caps1);
}

// Takes over the caps and returns caps to use in their place, which may be a writable copy. The
// first entry is the one kept.
TlxCaps *tlx_caps_truncate(TlxCaps *caps) {
  g_return_val_if_fail(caps != nullptr, nullptr);
  if (tlx_caps_get_size(caps) <= 1) return caps;
  caps = tlx_caps_make_writable(caps);
  while (tlx_caps_get_size(caps) > 1) tlx_caps_remove_structure(caps, tlx_caps_get_size(caps) - 1);
  return caps;
}

// Takes over the caps. ANY and EMPTY come back as they are, since they have no structure to choose
// from.
TlxCaps *tlx_caps_fixate(TlxCaps *caps) {
  g_return_val_if_fail(caps != nullptr, nullptr);
  if (tlx_caps_is_any(caps) || tlx_caps_is_empty(caps)) return caps;
  // tlx_caps_truncate returns caps with a single entry without making them writable, so that is
  // done here before the structure is changed.
  caps = tlx_caps_make_writable(tlx_caps_truncate(caps));
  tlx_structure_fixate(tlx_caps_get_structure(caps, 0));
  TlxCapsFeatures *f = tlx_caps_get_features(caps, 0);
  // ANY features become system memory: fixed caps name one kind of memory.
  if (f && tlx_caps_features_is_any(f)) tlx_caps_set_features(caps, 0, nullptr);
  return caps;
}

// Takes over the caps and returns caps in which no field is a list; ranges stay as they are. ANY
// comes back unchanged.
TlxCaps *tlx_caps_normalize(TlxCaps *caps) {
  g_return_val_if_fail(caps != nullptr, nullptr);
  if (tlx_caps_is_any(caps)) return caps;
  TlxCaps *result = tlx_caps_new_empty();
  for (guint i = 0; i < tlx_caps_get_size(caps); ++i) {
    append_expanded(result, tlx_structure_copy(tlx_caps_get_structure(caps, i)), tlx_caps_get_features(caps, i));
  }
  tlx_caps_unref(caps);
  return result;
}

// Takes over the caps and drops entries that another one holds, keeping the order of the rest.
// Neighbouring ranges are not joined.
TlxCaps *tlx_caps_simplify(TlxCaps *caps) {
  g_return_val_if_fail(caps != nullptr, nullptr);
  if (tlx_caps_is_any(caps) || tlx_caps_get_size(caps) <= 1) return caps;
  TlxCaps *result = tlx_caps_new_empty();
  guint n = tlx_caps_get_size(caps);
  for (guint i = 0; i < n; ++i) {
    const TlxStructure *s = tlx_caps_get_structure(caps, i);
    const TlxCapsFeatures *f = tlx_caps_get_features(caps, i);
    // Dropped when a later structure holds it, or an earlier one kept.
    bool covered = structure_already_in(result, s, f);
    for (guint j = i + 1; j < n && !covered; ++j) {
      // The later entry must be strictly larger. If two entries are equal, the first is kept and
      // the second is dropped by the check against result; without the last test, equal entries
      // could each drop out in favour of the other.
      covered = features_within(f, tlx_caps_get_features(caps, j)) &&
                tlx_structure_is_subset(s, tlx_caps_get_structure(caps, j)) &&
                !tlx_structure_is_subset(tlx_caps_get_structure(caps, j), s);
    }
    if (!covered) tlx_caps_append_structure_full(result, tlx_structure_copy(s), copy_features(f));
  }
  tlx_caps_unref(caps);
  return result;
}

// Takes over both caps. Entries of caps1 stay first and those of caps2 follow only where nothing
// already there holds them; "a; b" merged with "b; c" gives "a; b; c".
TlxCaps *tlx_caps_merge(TlxCaps *caps1, TlxCaps *caps2) {
  g_return_val_if_fail(caps1 != nullptr && caps2 != nullptr, nullptr);
  if (tlx_caps_is_any(caps1)) {
    tlx_caps_unref(caps2);
    return caps1;
  }
  if (tlx_caps_is_any(caps2)) {
    tlx_caps_unref(caps1);
    return caps2;
  }
  caps1 = tlx_caps_make_writable(caps1);
  for (guint i = 0; i < tlx_caps_get_size(caps2); ++i) {
    const TlxStructure *s = tlx_caps_get_structure(caps2, i);
    const TlxCapsFeatures *f = tlx_caps_get_features(caps2, i);
    if (!structure_already_in(caps1, s, f)) {
      tlx_caps_append_structure_full(caps1, tlx_structure_copy(s), copy_features(f));
    }
  }
  tlx_caps_unref(caps2);
  return caps1;
}

// ---- Fixation -------------------------------------------------------------------

namespace {

// Fixed candidates of a field: the value itself, or the entries of a list.
template <typename Visit>
void for_each_candidate(const GValue *v, Visit visit) {
  if (TLX_VALUE_HOLDS_LIST(v)) {
    for (guint i = 0; i < tlx_value_list_get_size(v); ++i) visit(tlx_value_list_get_value(v, i));
  } else {
    visit(v);
  }
}

// The value of an int set nearest target: clamped into the range, then
// rounded to the nearest step (ties to the lower).
gint64 nearest_in_int_range(gint64 min, gint64 max, gint64 step, gint64 target) {
  gint64 t = CLAMP(target, min, max);
  gint64 below = min + (t - min) / step * step;
  gint64 above = below + step;
  return (above <= max && above - t < t - below) ? above : below;
}

}  // namespace

// Returns FALSE and leaves the field alone if it is missing or holds no int or int range.
// Candidates of other types in a list are skipped.
gboolean tlx_structure_fixate_field_nearest_int(TlxStructure *structure, const gchar *field_name, gint target) {
  const GValue *v = tlx_structure_get_value(structure, field_name);
  if (!v) return FALSE;
  bool found = false;
  // 64 bits keep the differences below from overflowing when target and value lie at opposite ends
  // of the int range.
  gint64 best = 0;
  for_each_candidate(v, [&](const GValue *c) {
    gint64 value;
    if (G_VALUE_HOLDS_INT(c)) {
      value = g_value_get_int(c);
    } else if (G_VALUE_HOLDS(c, TLX_TYPE_INT_RANGE)) {
      value = nearest_in_int_range(tlx_value_get_int_range_min(c), tlx_value_get_int_range_max(c),
                                   tlx_value_get_int_range_step(c), target);
    } else {
      return;
    }
    // Only a strictly smaller distance wins, so on a tie the earlier entry stays: {20, 10} with
    // target 15 gives 20.
    if (!found || ABS(value - target) < ABS(best - target)) best = value;
    found = true;
  });
  // Written only after the walk, because v and its list entries belong to the field being
  // replaced.
  if (found) tlx_structure_set(structure, field_name, G_TYPE_INT, static_cast<gint>(best), nullptr);
  return found;
}

// Works as the int form does, but a double range has no step, so a target inside it is taken
// exactly.
gboolean tlx_structure_fixate_field_nearest_double(TlxStructure *structure, const gchar *field_name,
                                                   gdouble target) {
  const GValue *v = tlx_structure_get_value(structure, field_name);
  if (!v) return FALSE;
  bool found = false;
  gdouble best = 0;
  for_each_candidate(v, [&](const GValue *c) {
    gdouble value;
    if (G_VALUE_HOLDS_DOUBLE(c)) {
      value = g_value_get_double(c);
    } else if (G_VALUE_HOLDS(c, TLX_TYPE_DOUBLE_RANGE)) {
      value = CLAMP(target, tlx_value_get_double_range_min(c), tlx_value_get_double_range_max(c));
    } else {
      return;
    }
    if (!found || std::abs(value - target) < std::abs(best - target)) best = value;
    found = true;
  });
  if (found) tlx_structure_set(structure, field_name, G_TYPE_DOUBLE, best, nullptr);
  return found;
}

gboolean tlx_structure_fixate_field_nearest_fraction(TlxStructure *structure, const gchar *field_name,
                                                     gint target_numerator, gint target_denominator) {
  const GValue *v = tlx_structure_get_value(structure, field_name);
  // A zero denominator is refused before the division that gives t.
  if (!v || target_denominator == 0) return FALSE;
  GValue target = G_VALUE_INIT;
  g_value_init(&target, TLX_TYPE_FRACTION);
  tlx_value_set_fraction(&target, target_numerator, target_denominator);
  // The double is used only to rank candidates by distance. The value stored is a fraction, so
  // 30000/1001 is not rounded.
  gdouble t = static_cast<gdouble>(target_numerator) / target_denominator;
  bool found = false;
  gdouble best_distance = 0;
  GValue best = G_VALUE_INIT;
  g_value_init(&best, TLX_TYPE_FRACTION);
  auto as_double = [](const GValue *f) {
    return static_cast<gdouble>(tlx_value_get_fraction_numerator(f)) / tlx_value_get_fraction_denominator(f);
  };
  for_each_candidate(v, [&](const GValue *c) {
    const GValue *pick = nullptr;
    if (TLX_VALUE_HOLDS_FRACTION(c)) {
      pick = c;
    } else if (G_VALUE_HOLDS(c, TLX_TYPE_FRACTION_RANGE)) {
      const GValue *lo = tlx_value_get_fraction_range_min(c), *hi = tlx_value_get_fraction_range_max(c);
      // The target is clamped by exact fraction comparison: below the range gives its lower end,
      // above it the upper end, and inside it the target itself.
      pick = tlx_value_compare(&target, lo) == TLX_VALUE_LESS_THAN   ? lo
             : tlx_value_compare(&target, hi) == TLX_VALUE_GREATER_THAN ? hi
                                                                         : &target;
    } else {
      return;
    }
    gdouble distance = std::abs(as_double(pick) - t);
    if (!found || distance < best_distance) {
      // pick may point into the field or at the local target, so the value is copied. best then
      // stays valid while the field is overwritten.
      g_value_copy(pick, &best);
      best_distance = distance;
    }
    found = true;
  });
  if (found) tlx_structure_set_value(structure, field_name, &best);
  g_value_unset(&best);
  g_value_unset(&target);
  return found;
}

gboolean tlx_structure_fixate_field_boolean(TlxStructure *structure, const gchar *field_name, gboolean target) {
  const GValue *v = tlx_structure_get_value(structure, field_name);
  if (!v) return FALSE;
  bool found = false, best = false;
  for_each_candidate(v, [&](const GValue *c) {
    if (!G_VALUE_HOLDS_BOOLEAN(c)) return;
    bool value = g_value_get_boolean(c);
    // The first boolean is taken as a fallback and replaced only by one that matches the target,
    // so {false, true} with target TRUE gives true.
    if (!found || value == static_cast<bool>(target)) best = value;
    found = true;
  });
  if (found) tlx_structure_set(structure, field_name, G_TYPE_BOOLEAN, best, nullptr);
  return found;
}

// Picks the target if it is among the candidates, otherwise the first string. A NULL target simply
// gives the first one, and NULL strings are skipped.
gboolean tlx_structure_fixate_field_string(TlxStructure *structure, const gchar *field_name, const gchar *target) {
  const GValue *v = tlx_structure_get_value(structure, field_name);
  if (!v) return FALSE;
  // Held as a copy, since the candidate strings belong to the field that is replaced at the end.
  std::string best;
  bool found = false;
  for_each_candidate(v, [&](const GValue *c) {
    if (!G_VALUE_HOLDS_STRING(c) || !g_value_get_string(c)) return;
    if (!found || (target && strcmp(g_value_get_string(c), target) == 0)) best = g_value_get_string(c);
    found = true;
  });
  if (found) tlx_structure_set(structure, field_name, G_TYPE_STRING, best.c_str(), nullptr);
  return found;
}

// The result tells whether the field exists, not whether it ended up fixed; tlx_structure_fixate
// tests that itself.
gboolean tlx_structure_fixate_field(TlxStructure *structure, const gchar *field_name) {
  const GValue *v = tlx_structure_get_value(structure, field_name);
  if (!v) return FALSE;
  GValue fixed = G_VALUE_INIT;
  if (tlx_value_fixate(&fixed, v)) tlx_structure_take_value(structure, field_name, &fixed);
  return TRUE;
}

// Goes through the fields in order and stops with FALSE at the first one that cannot be fixed;
// fields before it keep their new values. A structure without fields gives TRUE.
gboolean tlx_structure_fixate(TlxStructure *structure) {
  g_return_val_if_fail(structure != nullptr, FALSE);
  for (gint i = 0; i < tlx_structure_n_fields(structure); ++i) {
    const gchar *name = tlx_structure_nth_field_name(structure, i);
    tlx_structure_fixate_field(structure, name);
    if (!tlx_value_is_fixed(tlx_structure_get_value(structure, name))) return FALSE;
  }
  return TRUE;
}
