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
constexpr guint kNumberedFlagsMask = 0x7FFF8100;
// Blanks before caps and structure fields shown as property values.
constexpr const char *kValueIndent = "                           ";

void print_flag_words(guint flags) {
  bool first = true;
  if (flags & kReadable) {
    g_print("%s%s%s%s", "", value_color(), _("readable"), reset());
    first = false;
  }
  if (flags & kWritable) {
    g_print("%s%s%s%s", first ? "" : ", ", value_color(), _("writable"), reset());
    first = false;
  }
  if (flags & kDeprecated) {
    g_print("%s%s%s%s", first ? "" : ", ", value_color(), _("deprecated"), reset());
    first = false;
  }
  if (flags & kControllable) {
    g_print(", %s%s%s", value_color(), _("controllable"), reset());
    first = false;
  }
  if (flags & kConditionallyAvailable) {
    g_print(", %s%s%s", value_color(), _("conditionally available"), reset());
    first = false;
  }
  const char *mutability = (flags & kConstructOnly)     ? _("can be set only at object construction time")
                           : (flags & kMutablePlaying) ? _("changeable in NULL, READY, PAUSED or PLAYING state")
                           : (flags & kMutablePaused)  ? _("changeable only in NULL, READY or PAUSED state")
                           : (flags & kMutableReady)   ? _("changeable only in NULL or READY state")
                                                       : nullptr;
  if (mutability != nullptr) {
    g_print(", %s%s%s", value_color(), mutability, reset());
  }
  if (flags & kNumberedFlagsMask) {
    g_print("%s0x%s%0x%s", first ? "" : ", ", value_color(), flags & kNumberedFlagsMask, reset());
  }
  g_print("\n");
}

// The arguments every ranged line takes around its three numbers.
#define RANGED(type_name, fmt) "%s" type_name "%s. %sRange%s: %s" fmt " - " fmt "%s %sDefault%s: %s" fmt "%s "
#define RANGED_ARGS(min, max, val) \
  name_color(), reset(), heading(), reset(), value_color(), min, max, reset(), heading(), reset(), value_color(), val, reset()

void warn_type(GObjectClass *klass, GParamSpec *pspec, const char *message) {
  TLX_ERROR("%s: property '%s' of type %s", G_OBJECT_CLASS_NAME(klass), g_param_spec_get_name(pspec), message);
}

void print_enum_value(GParamSpec *pspec, const GValue *value) {
  g_autoptr(GEnumClass) enum_class = static_cast<GEnumClass *>(g_type_class_ref(pspec->value_type));
  gint current = g_value_get_enum(value);
  const char *nick = "";
  for (guint i = 0; i < enum_class->n_values; ++i) {
    if (enum_class->values[i].value == current) {
      nick = enum_class->values[i].value_nick;  // the last member of that value wins
    }
  }
  print_indented("%sEnum \"%s\"%s %sDefault%s: %s%d, \"%s\"%s", name_color(), g_type_name(pspec->value_type), reset(),
                 heading(), reset(), value_color(), current, nick, reset());
  for (guint i = 0; i < enum_class->n_values; ++i) {
    const GEnumValue &member = enum_class->values[i];
    g_print("\n");
    g_print("   %s(%d)%s: %s%-16s%s - %s%s%s", heading(), member.value, reset(), value_color(), member.value_nick,
            reset(), reset(), member.value_name, reset());
  }
}

void print_flags_value(GParamSpec *pspec, const GValue *value) {
  GFlagsClass *flags_class = G_PARAM_SPEC_FLAGS(pspec)->flags_class;
  guint current = g_value_get_flags(value);
  g_autofree gchar *names = flags_to_string(flags_class->values, current);
  print_indented("%sFlags \"%s\"%s %sDefault%s: %s0x%08x, \"%s\"%s", name_color(), g_type_name(pspec->value_type),
                 reset(), heading(), reset(), value_color(), current, names, reset());
  for (guint i = 0; i < flags_class->n_values; ++i) {
    const GFlagsValue &member = flags_class->values[i];
    g_print("\n");
    g_print("   %s(0x%08x)%s: %s%-16s%s - %s%s%s", heading(), member.value, reset(), value_color(), member.value_nick,
            reset(), reset(), member.value_name, reset());
  }
}

// Value types without a fixed line of their own, first rule that applies.
void print_other_value(GParamSpec *pspec, const GValue *value) {
  GType type = pspec->value_type;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GType value_array_type = g_value_array_get_type();
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (type == TLX_TYPE_CAPS) {
    const TlxCaps *caps = tlx_value_get_caps(value);
    if (caps != nullptr) {
      print_caps(caps, kValueIndent, "");
    } else {
      print_indented("%sCaps%s (NULL)", name_color(), reset());
    }
  } else if (G_IS_PARAM_SPEC_ENUM(pspec)) {
    print_enum_value(pspec, value);
  } else if (G_IS_PARAM_SPEC_FLAGS(pspec)) {
    print_flags_value(pspec, value);
  } else if (G_IS_PARAM_SPEC_OBJECT(pspec)) {
    print_indented("%sObject of type%s %s\"%s\"%s", reset(), reset(), name_color(), g_type_name(type), reset());
  } else if (G_IS_PARAM_SPEC_BOXED(pspec)) {
    print_indented("%sBoxed pointer of type%s %s\"%s\"%s", reset(), reset(), name_color(), g_type_name(type), reset());
    if (type == TLX_TYPE_STRUCTURE && tlx_value_get_structure(value) != nullptr) {
      g_print("\n");
      tlx_structure_foreach_id_str(tlx_value_get_structure(value), print_field, const_cast<char *>(kValueIndent));
    }
  } else if (G_IS_PARAM_SPEC_POINTER(pspec)) {
    if (type == G_TYPE_POINTER) {
      print_indented("%sPointer.%s", reset(), reset());
    } else {
      print_indented("%sPointer of type%s %s\"%s\"%s.", reset(), reset(), name_color(), g_type_name(type), reset());
    }
  } else if (type == value_array_type) {
    GParamSpec *element = reinterpret_cast<GParamSpecValueArray *>(pspec)->element_spec;
    if (element != nullptr) {
      print_indented("%sArray of GValues of type%s %s\"%s\"%s", reset(), reset(), name_color(),
                     g_type_name(element->value_type), reset());
    } else {
      print_indented("%sArray of GValues%s", reset(), reset());
    }
  } else if (G_TYPE_CHECK_INSTANCE_TYPE(pspec, TLX_TYPE_PARAM_FRACTION)) {
    auto *fraction = reinterpret_cast<TlxParamSpecFraction *>(pspec);
    print_indented("%sFraction%s. %sRange%s: %s%d/%d - %d/%d%s %sDefault%s: %s%d/%d%s ", name_color(), reset(), heading(),
                   reset(), value_color(), fraction->min_num, fraction->min_den, fraction->max_num, fraction->max_den,
                   reset(), heading(), reset(), value_color(), tlx_value_get_fraction_numerator(value),
                   tlx_value_get_fraction_denominator(value), reset());
  } else if (type == TLX_TYPE_ARRAY) {
    if (g_value_peek_pointer(value) != nullptr) {
      g_autofree gchar *text = tlx_value_serialize(value);
      print_indented("%sDefault%s: \"%s\"\n", value_color(), reset(), text != nullptr ? text : "(null)");
    }
    GParamSpec *element = reinterpret_cast<TlxParamSpecArray *>(pspec)->element_spec;
    if (element != nullptr) {
      print_indented("%sTlxValueArray of GValues of type%s %s\"%s\"%s", reset(), reset(), name_color(),
                     g_type_name(element->value_type), reset());
    } else {
      print_indented("%sTlxValueArray of GValues%s", reset(), reset());
    }
  } else {
    print_indented("%sUnknown type %ld%s %s\"%s\"%s", reset(), static_cast<long>(type), reset(), name_color(),
                   g_type_name(type), reset());
  }
}

void print_value_line(GObjectClass *klass, GParamSpec *pspec, const GValue *value) {
  switch (G_VALUE_TYPE(value)) {
    case G_TYPE_BOOLEAN:
      print_indented("%sBoolean%s. %sDefault%s: %s%s%s", name_color(), reset(), heading(), reset(), value_color(),
                     g_value_get_boolean(value) ? "true" : "false", reset());
      return;
    case G_TYPE_INT: {
      auto *p = G_PARAM_SPEC_INT(pspec);
      print_indented(RANGED("Integer", "%d"), RANGED_ARGS(p->minimum, p->maximum, g_value_get_int(value)));
      return;
    }
    case G_TYPE_UINT: {
      auto *p = G_PARAM_SPEC_UINT(pspec);
      print_indented(RANGED("Unsigned Integer", "%u"), RANGED_ARGS(p->minimum, p->maximum, g_value_get_uint(value)));
      return;
    }
    case G_TYPE_LONG: {
      auto *p = G_PARAM_SPEC_LONG(pspec);
      warn_type(klass, pspec, "long: consider changing to int/int64");
      print_indented(RANGED("Long", "%ld"), RANGED_ARGS(p->minimum, p->maximum, g_value_get_long(value)));
      return;
    }
    case G_TYPE_ULONG: {
      auto *p = G_PARAM_SPEC_ULONG(pspec);
      warn_type(klass, pspec, "ulong: consider changing to uint/uint64");
      print_indented(RANGED("Unsigned Long", "%lu"), RANGED_ARGS(p->minimum, p->maximum, g_value_get_ulong(value)));
      return;
    }
    case G_TYPE_INT64: {
      auto *p = G_PARAM_SPEC_INT64(pspec);
      print_indented(RANGED("Integer64", "%" G_GINT64_FORMAT),
                     RANGED_ARGS(p->minimum, p->maximum, g_value_get_int64(value)));
      return;
    }
    case G_TYPE_UINT64: {
      auto *p = G_PARAM_SPEC_UINT64(pspec);
      print_indented(RANGED("Unsigned Integer64", "%" G_GUINT64_FORMAT),
                     RANGED_ARGS(p->minimum, p->maximum, g_value_get_uint64(value)));
      return;
    }
    case G_TYPE_FLOAT: {
      auto *p = G_PARAM_SPEC_FLOAT(pspec);
      print_indented(RANGED("Float", "%15.7g"), RANGED_ARGS(double{p->minimum}, double{p->maximum},
                                                            double{g_value_get_float(value)}));
      return;
    }
    case G_TYPE_DOUBLE: {
      auto *p = G_PARAM_SPEC_DOUBLE(pspec);
      print_indented(RANGED("Double", "%15.7g"), RANGED_ARGS(p->minimum, p->maximum, g_value_get_double(value)));
      return;
    }
    case G_TYPE_STRING: {
      const gchar *text = g_value_get_string(value);
      print_indented("%sString%s. ", name_color(), reset());
      if (text == nullptr) {
        g_print("%sDefault%s: %snull%s", heading(), reset(), value_color(), reset());
      } else {
        g_print("%sDefault%s: %s\"%s\"%s", heading(), reset(), value_color(), text, reset());
      }
      return;
    }
    case G_TYPE_CHAR:
    case G_TYPE_UCHAR:
      warn_type(klass, pspec, "char: consider changing to int/string");
      break;
    default:
      break;
  }
  print_other_value(pspec, value);
}

bool skip_property(GObject *object, GParamSpec *pspec, bool is_tracer) {
  if (object == nullptr &&
      (pspec->owner_type == G_TYPE_OBJECT || pspec->owner_type == TLX_TYPE_OBJECT || pspec->owner_type == TLX_TYPE_PAD)) {
    return true;
  }
  return is_tracer && strcmp(g_param_spec_get_name(pspec), "params") == 0;
}

void print_property(GObject *object, GObjectClass *klass, GParamSpec *pspec) {
  GValue value = G_VALUE_INIT;  // a fresh value per property
  g_value_init(&value, pspec->value_type);
  const gchar *blurb = g_param_spec_get_blurb(pspec);
  print_indented("%s%-20s%s: %s%s%s\n", label(), g_param_spec_get_name(pspec), reset(), reset(),
                 blurb != nullptr ? blurb : "", reset());
  push_indent_n(11);
  print_indented("%sflags%s: ", heading(), reset());
  bool readable = (pspec->flags & G_PARAM_READABLE) != 0;
  if (readable && object != nullptr) {
    g_object_get_property(object, g_param_spec_get_name(pspec), &value);
  } else {
    g_param_value_set_default(pspec, &value);
  }
  print_flag_words(pspec->flags);
  print_value_line(klass, pspec, &value);
  if (readable) {
    g_print("\n");
  } else {
    g_print(" %sWrite only%s\n", reset(), reset());
  }
  pop_indent_n(11);
  g_value_unset(&value);
  print_indented("\n");
}

// The word and mark of a type in a C prototype.
void type_word(GType type, const char **word, const char **mark) {
  type &= ~G_SIGNAL_TYPE_STATIC_SCOPE;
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

bool has_sometimes_template(TlxElement *element) {
  for (GList *l = tlx_element_class_get_pad_template_list(TLX_ELEMENT_GET_CLASS(element)); l != nullptr; l = l->next) {
    if (static_cast<TlxPadTemplate *>(l->data)->presence == TLX_PAD_SOMETIMES) {
      return true;
    }
  }
  return false;
}

void add_query(std::vector<GSignalQuery> *list, guint id) {
  GSignalQuery query;
  g_signal_query(id, &query);
  list->push_back(query);
}

// The signals (or actions) of the element's own types, and the type the
// walk stopped at.
std::vector<GSignalQuery> collect_signals(TlxElement *element, bool actions, GType *object_type) {
  std::vector<GSignalQuery> list;
  if (!actions && has_sometimes_template(element)) {
    for (const char *name : {"pad-added", "pad-removed", "no-more-pads"}) {
      add_query(&list, g_signal_lookup(name, TLX_TYPE_ELEMENT));
    }
  }
  GType own = G_OBJECT_TYPE(element);
  GType type = own;
  for (; type != 0 && type != TLX_TYPE_ELEMENT && type != TLX_TYPE_OBJECT; type = g_type_parent(type)) {
    if (type == TLX_TYPE_BIN && own != TLX_TYPE_BIN) {
      continue;
    }
    guint count = 0;
    g_autofree guint *ids = g_signal_list_ids(type, &count);
    for (guint i = 0; i < count; ++i) {
      GSignalQuery query;
      g_signal_query(ids[i], &query);
      if (((query.signal_flags & G_SIGNAL_ACTION) != 0) == actions) {
        list.push_back(query);
      }
    }
  }
  *object_type = type;
  return list;
}

void print_prototype(const GSignalQuery &query, bool action, GType object_type) {
  const char *word = nullptr;
  const char *mark = nullptr;
  type_word(query.return_type, &word, &mark);
  std::size_t width = strlen(query.signal_name) + strlen(word) + strlen(mark) + (action ? 36 : 24);
  std::string indent(width - 1, ' ');
  if (action) {
    print_indented("  %s\"%s\"%s -> %s%s%s %s:  g_signal_emit_by_name%s (%selement%s, %s\"%s\"%s", label(),
                   query.signal_name, reset(), name_color(), word, reset(), mark, reset(), reset(), reset(), label(),
                   query.signal_name, reset());
  } else {
    print_indented("  %s\"%s\"%s :  %s%s%s%suser_function%s (%s%s%s * object%s", label(), query.signal_name, reset(),
                   name_color(), word, reset(), mark, reset(), name_color(), g_type_name(object_type), reset(), reset());
  }
  for (guint j = 0; j < query.n_params; ++j) {
    const char *param_word = nullptr;
    const char *param_mark = nullptr;
    type_word(query.param_types[j], &param_word, &param_mark);
    bool is_const = strcmp(param_word, "gchar") == 0 && strchr(param_mark, '*') != nullptr;
    g_print(",\n");
    print_indented("%s%s%s%s%s%sarg%d%s", indent.c_str(), name_color(), is_const ? "const " : "", param_word, reset(),
                   param_mark, j, reset());
  }
  if (!action) {
    g_print(",\n");
    print_indented("%s%sgpointer %suser_data%s);\n", indent.c_str(), name_color(), reset(), reset());
  } else if ((query.return_type & ~G_SIGNAL_TYPE_STATIC_SCOPE) == G_TYPE_NONE) {
    print_indented("%s);\n", reset());
  } else {
    g_print(",\n");
    print_indented("%s%s%s%s *%sp_return_value%s);\n", indent.c_str(), name_color(), word, reset(), mark, reset());
  }
  g_print("\n");
}

}  // namespace

void print_object_properties_info(GObject *object, GObjectClass *klass, const char *title) {
  bool is_tracer = object != nullptr && TLX_IS_TRACER(object);
  guint count = 0;
  g_autofree GParamSpec **specs = g_object_class_list_properties(klass, &count);
  std::sort(specs, specs + count, [](GParamSpec *a, GParamSpec *b) {
    return g_strcmp0(g_param_spec_get_name(a), g_param_spec_get_name(b)) < 0;
  });
  print_indented("%s%s%s:\n", heading(), title, reset());
  print_indented("\n");
  push_indent();
  if (count == 0) {
    print_indented("%snone%s\n", reset(), reset());
  }
  for (guint i = 0; i < count; ++i) {
    if (!skip_property(object, specs[i], is_tracer)) {
      print_property(object, klass, specs[i]);
    }
  }
  pop_indent();
}

void print_signal_info(TlxElement *element) {
  for (bool actions : {false, true}) {
    GType object_type = 0;
    std::vector<GSignalQuery> signals = collect_signals(element, actions, &object_type);
    if (signals.empty()) {
      continue;
    }
    print_indented("\n");
    print_indented(actions ? "%sElement Actions%s:\n" : "%sElement Signals%s:\n", heading(), reset());
    print_indented("\n");
    for (const GSignalQuery &query : signals) {
      print_prototype(query, actions, object_type);
    }
  }
}

}  // namespace tlx::catalog
