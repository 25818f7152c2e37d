// tlx-catalog's property and signal descriptions.
#include <glib.h>
#include <glib/gi18n-lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tlx-catalog.h"

namespace tlx::catalog {
namespace {

// Property flag bits: GLib's and the framework's.
constexpr guint kReadable = 0x1;
constexpr guint kWritable = 0x2;
constexpr guint kConstructOnly = 0x8;
constexpr guint kDeprecated = 0x80000000;
constexpr guint kControllable = 0x200;
constexpr guint kMutableReady = 0x400;
constexpr guint kMutablePaused = 0x800;
constexpr guint kMutablePlaying = 0x1000;
constexpr guint kConditionallyAvailable = 0x4000;
// Holds none of the bits that have a word of their own above, so print_flag_words never shows a
// flag both as a word and as a number. Flags 0x10003 give "readable, writable, 0x10000".
constexpr guint kNumberedFlagsMask = 0x7FFF8100;
// Blanks before caps and structure fields shown as property values.
constexpr const char *kValueIndent = "                           ";

// Continues the line print_property has opened after "flags: " and ends it, so the value line that
// follows starts on a fresh line.
void print_flag_words(CatalogState &state, guint flags) {
  bool first = true;
  if (flags & kReadable) {
    g_print("%s%s%s%s", "", value_color(state), _("readable"), reset(state));
    first = false;
  }
  if (flags & kWritable) {
    g_print("%s%s%s%s", first ? "" : ", ", value_color(state), _("writable"), reset(state));
    first = false;
  }
  if (flags & kDeprecated) {
    g_print("%s%s%s%s", first ? "" : ", ", value_color(state), _("deprecated"), reset(state));
    first = false;
  }
  if (flags & kControllable) {
    g_print(", %s%s%s", value_color(state), _("controllable"), reset(state));
    first = false;
  }
  if (flags & kConditionallyAvailable) {
    g_print(", %s%s%s", value_color(state), _("conditionally available"), reset(state));
    first = false;
  }
  // Only one phrase is chosen, and the order of the tests decides. Construct-only outranks the
  // rest, and then the widest state wins: a property flagged for both READY and PLAYING is
  // described by the PLAYING phrase alone.
  const char *mutability = (flags & kConstructOnly)     ? _("can be set only at object construction time")
                           : (flags & kMutablePlaying) ? _("changeable in NULL, READY, PAUSED or PLAYING state")
                           : (flags & kMutablePaused)  ? _("changeable only in NULL, READY or PAUSED state")
                           : (flags & kMutableReady)   ? _("changeable only in NULL or READY state")
                                                       : nullptr;
  if (mutability != nullptr) {
    g_print(", %s%s%s", value_color(state), mutability, reset(state));
  }
  if (flags & kNumberedFlagsMask) {
    g_print("%s0x%s%0x%s", first ? "" : ", ", value_color(state), flags & kNumberedFlagsMask, reset(state));
  }
  g_print("\n");
}

// The arguments every ranged line takes around its three numbers.
#define RANGED(type_name, fmt) "%s" type_name "%s. %sRange%s: %s" fmt " - " fmt "%s %sDefault%s: %s" fmt "%s "
// Expands to the thirteen arguments that RANGED's format consumes, in its order, and expects a
// variable named state in the calling scope. min, max and val must have the type the fmt
// conversion reads, since variadic arguments aren't converted to fit it.
#define RANGED_ARGS(min, max, val)                                                                           \
  name_color(state), reset(state), heading(state), reset(state), value_color(state), min, max, reset(state), \
      heading(state), reset(state), value_color(state), val, reset(state)

// Goes to the framework's error log, apart from the page itself. It doesn't stop the property from
// being printed.
void warn_type(GObjectClass *klass, GParamSpec *pspec, const char *message) {
  TLX_ERROR("%s: property '%s' of type %s", G_OBJECT_CLASS_NAME(klass), g_param_spec_get_name(pspec), message);
}

void print_enum_value(CatalogState &state, GParamSpec *pspec, const GValue *value) {
  // The reference keeps the enum class, and so the nick pointer into it, alive until the line and
  // the member table are printed.
  g_autoptr(GEnumClass) enum_class = static_cast<GEnumClass *>(g_type_class_ref(pspec->value_type));
  gint current = g_value_get_enum(value);
  // Stays empty if the current number belongs to no member, so the line still prints with the bare
  // number.
  const char *nick = "";
  for (guint i = 0; i < enum_class->n_values; ++i) {
    if (enum_class->values[i].value == current) {
      nick = enum_class->values[i].value_nick;  // the last member of that value wins
    }
  }
  print_indented(state, "%sEnum \"%s\"%s %sDefault%s: %s%d, \"%s\"%s", name_color(state),
                 g_type_name(pspec->value_type), reset(state), heading(state), reset(state), value_color(state),
                 current, nick, reset(state));
  for (guint i = 0; i < enum_class->n_values; ++i) {
    const GEnumValue &member = enum_class->values[i];
    // The line break comes before each member, not after it, so the last line stays open.
    // print_property ends it for every kind of value.
    g_print("\n");
    g_print("   %s(%d)%s: %s%-16s%s - %s%s%s", heading(state), member.value, reset(state), value_color(state),
            member.value_nick, reset(state), reset(state), member.value_name, reset(state));
  }
}

void print_flags_value(CatalogState &state, GParamSpec *pspec, const GValue *value) {
  // Borrowed from the property spec, so unlike the enum class it needs no release here.
  GFlagsClass *flags_class = G_PARAM_SPEC_FLAGS(pspec)->flags_class;
  guint current = g_value_get_flags(value);
  // GLib's flags tables end with a zeroed entry, which is the terminator flags_to_string looks
  // for. The returned string is new and freed by g_autofree.
  g_autofree gchar *names = flags_to_string(flags_class->values, current);
  print_indented(state, "%sFlags \"%s\"%s %sDefault%s: %s0x%08x, \"%s\"%s", name_color(state),
                 g_type_name(pspec->value_type), reset(state), heading(state), reset(state), value_color(state),
                 current, names, reset(state));
  for (guint i = 0; i < flags_class->n_values; ++i) {
    const GFlagsValue &member = flags_class->values[i];
    g_print("\n");
    g_print("   %s(0x%08x)%s: %s%-16s%s - %s%s%s", heading(state), member.value, reset(state), value_color(state),
            member.value_nick, reset(state), reset(state), member.value_name, reset(state));
  }
}

// Value types without a fixed line of their own, first rule that applies.
void print_other_value(CatalogState &state, GParamSpec *pspec, const GValue *value) {
  // The order of the tests matters: caps come before the general boxed test, which could otherwise
  // report them as a mere boxed pointer without their contents.
  GType type = pspec->value_type;
  // g_value_array_get_type is deprecated in GLib, but properties of that type still have to be
  // recognised, so the warning is silenced around this one call.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GType value_array_type = g_value_array_get_type();
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (type == TLX_TYPE_CAPS) {
    const TlxCaps *caps = tlx_value_get_caps(value);
    if (caps != nullptr) {
      print_caps(state, caps, kValueIndent, "");
    } else {
      print_indented(state, "%sCaps%s (NULL)", name_color(state), reset(state));
    }
  } else if (G_IS_PARAM_SPEC_ENUM(pspec)) {
    print_enum_value(state, pspec, value);
  } else if (G_IS_PARAM_SPEC_FLAGS(pspec)) {
    print_flags_value(state, pspec, value);
  } else if (G_IS_PARAM_SPEC_OBJECT(pspec)) {
    print_indented(state, "%sObject of type%s %s\"%s\"%s", reset(state), reset(state), name_color(state),
                   g_type_name(type), reset(state));
  } else if (G_IS_PARAM_SPEC_BOXED(pspec)) {
    print_indented(state, "%sBoxed pointer of type%s %s\"%s\"%s", reset(state), reset(state), name_color(state),
                   g_type_name(type), reset(state));
    // A structure is boxed as well, so its type line comes first and its fields follow below. A
    // null structure ends with the type line, because print_fields needs a real one to walk.
    if (type == TLX_TYPE_STRUCTURE && tlx_value_get_structure(value) != nullptr) {
      g_print("\n");
      print_fields(state, tlx_value_get_structure(value), kValueIndent);
    }
  } else if (G_IS_PARAM_SPEC_POINTER(pspec)) {
    // A bare gpointer has no more specific type to name; a type derived from it does.
    if (type == G_TYPE_POINTER) {
      print_indented(state, "%sPointer.%s", reset(state), reset(state));
    } else {
      print_indented(state, "%sPointer of type%s %s\"%s\"%s.", reset(state), reset(state), name_color(state),
                     g_type_name(type), reset(state));
    }
  } else if (type == value_array_type) {
    GParamSpec *element = reinterpret_cast<GParamSpecValueArray *>(pspec)->element_spec;
    // The element spec is optional, so the type of the elements is named only when one was given.
    if (element != nullptr) {
      print_indented(state, "%sArray of GValues of type%s %s\"%s\"%s", reset(state), reset(state), name_color(state),
                     g_type_name(element->value_type), reset(state));
    } else {
      print_indented(state, "%sArray of GValues%s", reset(state), reset(state));
    }
  } else if (G_TYPE_CHECK_INSTANCE_TYPE(pspec, TLX_TYPE_PARAM_FRACTION)) {
    // The cast is valid because the instance check above has just confirmed the spec's type. Range
    // and default print as pairs: limits of 0/1 and 60/1 with a default of 30/1 give "0/1 - 60/1"
    // and "30/1".
    auto *fraction = reinterpret_cast<TlxParamSpecFraction *>(pspec);
    print_indented(state, "%sFraction%s. %sRange%s: %s%d/%d - %d/%d%s %sDefault%s: %s%d/%d%s ", name_color(state),
                   reset(state), heading(state), reset(state), value_color(state), fraction->min_num, fraction->min_den,
                   fraction->max_num, fraction->max_den, reset(state), heading(state), reset(state), value_color(state),
                   tlx_value_get_fraction_numerator(value), tlx_value_get_fraction_denominator(value), reset(state));
  } else if (type == TLX_TYPE_ARRAY) {
    // An unset array has no contents to serialize, so the default line is left out and only the
    // element type is printed.
    if (g_value_peek_pointer(value) != nullptr) {
      g_autofree gchar *text = tlx_value_serialize(value);
      print_indented(state, "%sDefault%s: \"%s\"\n", value_color(state), reset(state),
                     text != nullptr ? text : "(null)");
    }
    GParamSpec *element = reinterpret_cast<TlxParamSpecArray *>(pspec)->element_spec;
    if (element != nullptr) {
      print_indented(state, "%sTlxValueArray of GValues of type%s %s\"%s\"%s", reset(state), reset(state),
                     name_color(state), g_type_name(element->value_type), reset(state));
    } else {
      print_indented(state, "%sTlxValueArray of GValues%s", reset(state), reset(state));
    }
  } else {
    // Last resort, which prints the numeric GType beside its name. Character properties end up
    // here too, after their warning in print_value_line.
    print_indented(state, "%sUnknown type %ld%s %s\"%s\"%s", reset(state), static_cast<long>(type), reset(state),
                   name_color(state), g_type_name(type), reset(state));
  }
}

void print_value_line(CatalogState &state, GObjectClass *klass, GParamSpec *pspec, const GValue *value) {
  // The switch compares the exact type of the value, so an enum, flags or object type registered
  // by an element matches no case and goes on to print_other_value. The cases that return leave
  // the line open for print_property to end.
  switch (G_VALUE_TYPE(value)) {
    case G_TYPE_BOOLEAN:
      print_indented(state, "%sBoolean%s. %sDefault%s: %s%s%s", name_color(state), reset(state), heading(state),
                     reset(state), value_color(state), g_value_get_boolean(value) ? "true" : "false", reset(state));
      return;
    case G_TYPE_INT: {
      auto *p = G_PARAM_SPEC_INT(pspec);
      print_indented(state, RANGED("Integer", "%d"), RANGED_ARGS(p->minimum, p->maximum, g_value_get_int(value)));
      return;
    }
    case G_TYPE_UINT: {
      auto *p = G_PARAM_SPEC_UINT(pspec);
      print_indented(state, RANGED("Unsigned Integer", "%u"),
                     RANGED_ARGS(p->minimum, p->maximum, g_value_get_uint(value)));
      return;
    }
    case G_TYPE_LONG: {
      auto *p = G_PARAM_SPEC_LONG(pspec);
      // Logged before the line is printed; the range line still follows as for the other numbers.
      warn_type(klass, pspec, "long: consider changing to int/int64");
      print_indented(state, RANGED("Long", "%ld"), RANGED_ARGS(p->minimum, p->maximum, g_value_get_long(value)));
      return;
    }
    case G_TYPE_ULONG: {
      auto *p = G_PARAM_SPEC_ULONG(pspec);
      warn_type(klass, pspec, "ulong: consider changing to uint/uint64");
      print_indented(state, RANGED("Unsigned Long", "%lu"),
                     RANGED_ARGS(p->minimum, p->maximum, g_value_get_ulong(value)));
      return;
    }
    case G_TYPE_INT64: {
      auto *p = G_PARAM_SPEC_INT64(pspec);
      print_indented(state, RANGED("Integer64", "%" G_GINT64_FORMAT),
                     RANGED_ARGS(p->minimum, p->maximum, g_value_get_int64(value)));
      return;
    }
    case G_TYPE_UINT64: {
      auto *p = G_PARAM_SPEC_UINT64(pspec);
      print_indented(state, RANGED("Unsigned Integer64", "%" G_GUINT64_FORMAT),
                     RANGED_ARGS(p->minimum, p->maximum, g_value_get_uint64(value)));
      return;
    }
    case G_TYPE_FLOAT: {
      auto *p = G_PARAM_SPEC_FLOAT(pspec);
      // "%15.7g" pads each number to at least 15 columns and keeps seven significant digits. The
      // braces widen the floats to double explicitly.
      print_indented(state, RANGED("Float", "%15.7g"),
                     RANGED_ARGS(double{p->minimum}, double{p->maximum}, double{g_value_get_float(value)}));
      return;
    }
    case G_TYPE_DOUBLE: {
      auto *p = G_PARAM_SPEC_DOUBLE(pspec);
      print_indented(state, RANGED("Double", "%15.7g"), RANGED_ARGS(p->minimum, p->maximum, g_value_get_double(value)));
      return;
    }
    case G_TYPE_STRING: {
      const gchar *text = g_value_get_string(value);
      // The indentation is written once here; the rest of the line goes through g_print, which
      // adds none. A null string prints as bare null, so it can be told from the quoted text
      // "null".
      print_indented(state, "%sString%s. ", name_color(state), reset(state));
      if (text == nullptr) {
        g_print("%sDefault%s: %snull%s", heading(state), reset(state), value_color(state), reset(state));
      } else {
        g_print("%sDefault%s: %s\"%s\"%s", heading(state), reset(state), value_color(state), text, reset(state));
      }
      return;
    }
    case G_TYPE_CHAR:
    case G_TYPE_UCHAR:
      warn_type(klass, pspec, "char: consider changing to int/string");
      // Leaves the switch instead of returning, so the property still gets a line from
      // print_other_value.
      break;
    default:
      break;
  }
  print_other_value(state, pspec, value);
}

bool skip_property(GObject *object, GParamSpec *pspec, bool is_tracer) {
  // With only a class at hand, properties inherited from the base object types are left out. With
  // an object they are listed like the others.
  if (object == nullptr &&
      (pspec->owner_type == G_TYPE_OBJECT || pspec->owner_type == TLX_TYPE_OBJECT || pspec->owner_type == TLX_TYPE_PAD)) {
    return true;
  }
  return is_tracer && strcmp(g_param_spec_get_name(pspec), "params") == 0;
}

void print_property(CatalogState &state, GObject *object, GObjectClass *klass, GParamSpec *pspec) {
  // Initialised to the property's own type, as both ways of filling it below require, and released
  // by g_value_unset once the lines are printed.
  GValue value = G_VALUE_INIT;  // a fresh value per property
  g_value_init(&value, pspec->value_type);
  const gchar *blurb = g_param_spec_get_blurb(pspec);
  print_indented(state, "%s%-20s%s: %s%s%s\n", label(state), g_param_spec_get_name(pspec), reset(state), reset(state),
                 blurb != nullptr ? blurb : "", reset(state));
  push_indent_n(state, 11);
  print_indented(state, "%sflags%s: ", heading(state), reset(state));
  bool readable = (pspec->flags & G_PARAM_READABLE) != 0;
  // A readable property of a live object shows its current value. A write-only one, or one looked
  // up without an object, shows the default from its spec. Either way the printed line calls it
  // "Default".
  if (readable && object != nullptr) {
    g_object_get_property(object, g_param_spec_get_name(pspec), &value);
  } else {
    g_param_value_set_default(pspec, &value);
  }
  print_flag_words(state, pspec->flags);
  print_value_line(state, klass, pspec, &value);
  // Ends the line print_value_line left open, with a remark if the property can't be read.
  if (readable) {
    g_print("\n");
  } else {
    g_print(" %sWrite only%s\n", reset(state), reset(state));
  }
  pop_indent_n(state, 11);
  g_value_unset(&value);
  print_indented(state, "\n");
}

// The word and mark of a type in a C prototype.
void type_word(GType type, const char **word, const char **mark) {
  // Signal types may carry this marker bit, and with it set a string parameter would not compare
  // equal to G_TYPE_STRING. The bit is removed before the comparisons below.
  type &= ~G_SIGNAL_TYPE_STATIC_SCOPE;
  // Derived types are judged by their fundamental type: a boxed, object or derived pointer type
  // gets a star after its own name. Plain gpointer is tested earlier, because its name already
  // stands for a pointer. Numbers and void get just a blank.
  GType fundamental = G_TYPE_FUNDAMENTAL(type);
  if (type == G_TYPE_STRING) {
    *word = "gchar";
    *mark = " * ";
  } else if (type == G_TYPE_STRV) {
    *word = "gchar";
    *mark = " ** ";
  } else if (type == G_TYPE_POINTER) {
    *word = g_type_name(type);
    *mark = " ";
  } else if (fundamental == G_TYPE_POINTER || fundamental == G_TYPE_BOXED || fundamental == G_TYPE_OBJECT) {
    *word = g_type_name(type);
    *mark = " * ";
  } else {
    *word = g_type_name(type);
    *mark = " ";
  }
}

// One template for pads that come and go is enough to make the pad signals worth listing, so the
// walk stops at the first.
bool has_sometimes_template(TlxElement *element) {
  for (GList *l = tlx_element_class_get_pad_template_list(TLX_ELEMENT_GET_CLASS(element)); l != nullptr; l = l->next) {
    if (static_cast<TlxPadTemplate *>(l->data)->presence == TLX_PAD_SOMETIMES) {
      return true;
    }
  }
  return false;
}

// Stores a copy of the query, so the list doesn't depend on this local variable.
void add_query(std::vector<GSignalQuery> *list, guint id) {
  GSignalQuery query;
  g_signal_query(id, &query);
  list->push_back(query);
}

// The signals (or actions) of the element's own types, and the type the
// walk stopped at.
std::vector<GSignalQuery> collect_signals(TlxElement *element, bool actions, GType *object_type) {
  std::vector<GSignalQuery> list;
  // The pad signals belong to the base element type, which the walk below stops short of. They are
  // added by name, and only for elements whose pads can appear at run time, never to the list of
  // actions.
  if (!actions && has_sometimes_template(element)) {
    for (const char *name : {"pad-added", "pad-removed", "no-more-pads"}) {
      add_query(&list, g_signal_lookup(name, TLX_TYPE_ELEMENT));
    }
  }
  GType own = G_OBJECT_TYPE(element);
  GType type = own;
  // g_signal_list_ids reports only the signals a type itself introduces, so inherited ones are
  // gathered by climbing from parent to parent.
  for (; type != 0 && type != TLX_TYPE_ELEMENT && type != TLX_TYPE_OBJECT; type = g_type_parent(type)) {
    // A subclass of the bin type doesn't repeat the bin's signals, while the plain bin itself does
    // list them. continue still runs the loop's step, so the climb goes on to the parent.
    if (type == TLX_TYPE_BIN && own != TLX_TYPE_BIN) {
      continue;
    }
    guint count = 0;
    g_autofree guint *ids = g_signal_list_ids(type, &count);
    for (guint i = 0; i < count; ++i) {
      GSignalQuery query;
      g_signal_query(ids[i], &query);
      // Comparing two booleans serves both passes: signals with the action flag go to the actions
      // list and the others to the signals list.
      if (((query.signal_flags & G_SIGNAL_ACTION) != 0) == actions) {
        list.push_back(query);
      }
    }
  }
  *object_type = type;
  return list;
}

void print_prototype(CatalogState &state, const GSignalQuery &query, bool action, GType object_type) {
  const char *word = nullptr;
  const char *mark = nullptr;
  type_word(query.return_type, &word, &mark);
  // Computes the column for the parameters, one past the blanks needed. The texts around name,
  // word and mark take 23 columns for a signal and 35 for an action. For "pad-added" returning
  // void the sum is 9 + 4 + 1 + 24 = 38, so 37 blanks put each parameter right under the text
  // after the bracket. Colour sequences take no columns and aren't counted; changing the wording
  // of either format means changing 24 or 36.
  std::size_t width = strlen(query.signal_name) + strlen(word) + strlen(mark) + (action ? 36 : 24);
  std::string indent(width - 1, ' ');
  if (action) {
    print_indented(state, "  %s\"%s\"%s -> %s%s%s %s:  g_signal_emit_by_name%s (%selement%s, %s\"%s\"%s", label(state),
                   query.signal_name, reset(state), name_color(state), word, reset(state), mark, reset(state),
                   reset(state), reset(state), label(state), query.signal_name, reset(state));
  } else {
    // A signal is shown as the handler a user writes, whose first parameter is the emitting
    // object, typed as the type where collect_signals stopped. An action is shown as the call that
    // triggers it.
    print_indented(state, "  %s\"%s\"%s :  %s%s%s%suser_function%s (%s%s%s * object%s", label(state), query.signal_name,
                   reset(state), name_color(state), word, reset(state), mark, reset(state), name_color(state),
                   g_type_name(object_type), reset(state), reset(state));
  }
  for (guint j = 0; j < query.n_params; ++j) {
    const char *param_word = nullptr;
    const char *param_mark = nullptr;
    type_word(query.param_types[j], &param_word, &param_mark);
    // Strings are marked const. The star has to be checked too, because the plain character type
    // is also named "gchar" but has only a blank as its mark.
    bool is_const = strcmp(param_word, "gchar") == 0 && strchr(param_mark, '*') != nullptr;
    // The comma ends the line before it, so the last parameter stays open for the closing branch
    // below.
    g_print(",\n");
    print_indented(state, "%s%s%s%s%s%sarg%d%s", indent.c_str(), name_color(state), is_const ? "const " : "",
                   param_word, reset(state), param_mark, j, reset(state));
  }
  // A handler ends with user_data. An action that returns nothing just closes the call, and one
  // with a result adds a pointer through which g_signal_emit_by_name stores it.
  if (!action) {
    g_print(",\n");
    print_indented(state, "%s%sgpointer %suser_data%s);\n", indent.c_str(), name_color(state), reset(state),
                   reset(state));
  } else if ((query.return_type & ~G_SIGNAL_TYPE_STATIC_SCOPE) == G_TYPE_NONE) {
    print_indented(state, "%s);\n", reset(state));
  } else {
    g_print(",\n");
    print_indented(state, "%s%s%s%s *%sp_return_value%s);\n", indent.c_str(), name_color(state), word, reset(state),
                   mark, reset(state));
  }
  g_print("\n");
}

}  // namespace

// object may be null, in which case the class alone is described with default values.
void print_object_properties_info(CatalogState &state, GObject *object, GObjectClass *klass, const char *title) {
  bool is_tracer = object != nullptr && TLX_IS_TRACER(object);
  guint count = 0;
  // The array is new and freed here, but the specs in it belong to the class, so sorting the
  // pointers changes nothing outside.
  g_autofree GParamSpec **specs = g_object_class_list_properties(klass, &count);
  std::sort(specs, specs + count, [](GParamSpec *a, GParamSpec *b) {
    return g_strcmp0(g_param_spec_get_name(a), g_param_spec_get_name(b)) < 0;
  });
  print_indented(state, "%s%s%s:\n", heading(state), title, reset(state));
  print_indented(state, "\n");
  push_indent(state);
  // Printed only for a class without any properties. If skip_property drops every one, the section
  // stays empty below its title.
  if (count == 0) {
    print_indented(state, "%snone%s\n", reset(state), reset(state));
  }
  for (guint i = 0; i < count; ++i) {
    if (!skip_property(object, specs[i], is_tracer)) {
      print_property(state, object, klass, specs[i]);
    }
  }
  pop_indent(state);
}

void print_signal_info(CatalogState &state, TlxElement *element) {
  // Signals come first, then actions. Each pass collects its own list and prints a heading only if
  // there is something to show.
  for (bool actions : {false, true}) {
    GType object_type = 0;
    std::vector<GSignalQuery> signals = collect_signals(element, actions, &object_type);
    if (signals.empty()) {
      continue;
    }
    print_indented(state, "\n");
    print_indented(state, actions ? "%sElement Actions%s:\n" : "%sElement Signals%s:\n", heading(state), reset(state));
    print_indented(state, "\n");
    for (const GSignalQuery &query : signals) {
      print_prototype(state, query, actions, object_type);
    }
  }
}

}  // namespace tlx::catalog
