// The owner of one variant reference, for a variant that outlives the scope
// that made it: a member, a return value, an element of a container. A
// variant used within one scope is held by g_autoptr(GVariant) instead.
#pragma once

#include <glib.h>

#include <memory>

struct VariantUnref {
  void operator()(GVariant *value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
