// A plug-in of elements with few sections: one without pads or flags whose
// factory names its documentation, one left out of the documentation, an
// abstract type that can't be created, bins with and without children, and a
// tracer that can't be created.
#include <tlx/bin.h>
#include <tlx/tlx.h>

#include <initializer_list>

namespace {

// Each instance struct in these shapes begins with its parent's struct, and each class struct with
// its parent's class struct. GObject casts pointers between a type and its parent, so a field
// placed ahead of the parent would break those casts.
struct FxPlain {
  TlxElement element;
};
struct FxPlainClass {
  TlxElementClass parent_class;
};
struct FxAbstract {
  TlxElement element;
};
struct FxAbstractClass {
  TlxElementClass parent_class;
};
struct FxHidden {
  TlxElement element;
};
struct FxHiddenClass {
  TlxElementClass parent_class;
};
// Derives from TlxBin rather than TlxElement so that its init can add children through
// TLX_BIN(self).
struct FxFullBin {
  TlxBin bin;
};
struct FxFullBinClass {
  TlxBinClass parent_class;
};
struct FxEmptyBin {
  TlxBin bin;
};
struct FxEmptyBinClass {
  TlxBinClass parent_class;
};
struct FxAbstractTracer {
  TlxTracer tracer;
};
struct FxAbstractTracerClass {
  TlxTracerClass parent_class;
};

}  // namespace

// Each macro generates the matching _get_type() function and refers to a _class_init and an _init
// function by name, so both must exist below even when they are empty. The abstract variants set a
// flag on the type that makes g_object_new() refuse it.
G_DEFINE_TYPE(FxPlain, fx_plain, TLX_TYPE_ELEMENT)
G_DEFINE_ABSTRACT_TYPE(FxAbstract, fx_abstract, TLX_TYPE_ELEMENT)
G_DEFINE_TYPE(FxHidden, fx_hidden, TLX_TYPE_ELEMENT)
G_DEFINE_TYPE(FxFullBin, fx_full_bin, TLX_TYPE_BIN)
G_DEFINE_TYPE(FxEmptyBin, fx_empty_bin, TLX_TYPE_BIN)
G_DEFINE_ABSTRACT_TYPE(FxAbstractTracer, fx_abstract_tracer, TLX_TYPE_TRACER)

static void fx_abstract_tracer_class_init(FxAbstractTracerClass *) {}
static void fx_abstract_tracer_init(FxAbstractTracer *) {}

// Runs once, when the class is first set up, and not for each instance. The four texts set here
// are shared by all elements of the type.
static void fx_plain_class_init(FxPlainClass *klass) {
  auto *element_class = reinterpret_cast<TlxElementClass *>(klass);
  tlx_element_class_set_static_metadata(element_class, "Plain element", "Generic", "Has no pads and no flags",
                                        "Telixa developers");
  // A further key beside the four standard texts; it is the only thing that sets this class apart
  // from the other plain elements.
  tlx_element_class_add_static_metadata(element_class, "doc-uri", "https://telixa.invalid/fxplain");
}
static void fx_plain_init(FxPlain *) {}

static void fx_abstract_class_init(FxAbstractClass *klass) {
  tlx_element_class_set_static_metadata(reinterpret_cast<TlxElementClass *>(klass), "Abstract element", "Generic",
                                        "Can't be created", "Telixa developers");
}
// Would run only as part of creating a derived type's instance, and no type here derives from
// FxAbstract.
static void fx_abstract_init(FxAbstract *) {}

// Nothing in the class marks it as hidden. The mark is put on the type in plugin_init.
static void fx_hidden_class_init(FxHiddenClass *klass) {
  tlx_element_class_set_static_metadata(reinterpret_cast<TlxElementClass *>(klass), "Hidden element", "Generic",
                                        "Not documented", "Telixa developers");
}
static void fx_hidden_init(FxHidden *) {}

static void fx_full_bin_class_init(FxFullBinClass *klass) {
  tlx_element_class_set_static_metadata(reinterpret_cast<TlxElementClass *>(klass), "Full bin", "Generic/Bin",
                                        "Holds two plain elements", "Telixa developers");
}
// Runs for every new bin, so each one gets two children of its own. They are created straight from
// the type, without looking up the factory "fxplain" by name.
static void fx_full_bin_init(FxFullBin *self) {
  for (const char *name : {"first", "second"}) {
    auto *child = TLX_ELEMENT(g_object_new(fx_plain_get_type(), nullptr));
    // The fixed name is given before the child joins the bin, so the children are "first" and
    // "second" in every bin.
    tlx_object_set_name(TLX_OBJECT(child), name);
    tlx_bin_add(TLX_BIN(self), child);
  }
}

static void fx_empty_bin_class_init(FxEmptyBinClass *klass) {
  tlx_element_class_set_static_metadata(reinterpret_cast<TlxElementClass *>(klass), "Empty bin", "Generic/Bin",
                                        "Holds nothing", "Telixa developers");
}
static void fx_empty_bin_init(FxEmptyBin *) {}

static gboolean plugin_init(TlxPlugin *plugin) {
  // Marks the type, not a factory, and does so before the registration of "fxhidden" below. The
  // element is still registered like the others.
  tlx_element_type_set_skip_documentation(fx_hidden_get_type());
  // The chain stops at the first registration that fails and returns FALSE, so the features after
  // it are not tried. Registering needs only the type and no instance, which is why the abstract
  // types can be passed too.
  return tlx_element_register(plugin, "fxplain", TLX_RANK_NONE, fx_plain_get_type()) &&
         tlx_element_register(plugin, "fxabstract", TLX_RANK_NONE, fx_abstract_get_type()) &&
         tlx_element_register(plugin, "fxhidden", TLX_RANK_NONE, fx_hidden_get_type()) &&
         tlx_element_register(plugin, "fxfullbin", TLX_RANK_NONE, fx_full_bin_get_type()) &&
         tlx_element_register(plugin, "fxemptybin", TLX_RANK_NONE, fx_empty_bin_get_type()) &&
         tlx_tracer_register(plugin, "fxabstracttracer", fx_abstract_tracer_get_type());
}

// A release date without a time of day.
TLX_PLUGIN_DEFINE_WITH_DATE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "fixture-shapes", "Shapes fixture plug-in",
                            plugin_init, "1.28.8", "MIT", "telixa-base", "Telixa fixtures", "https://telixa.invalid/",
                            "2026-10-05")
