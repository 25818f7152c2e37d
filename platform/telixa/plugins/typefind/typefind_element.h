// "typefind": holds the start of a stream until the registry's type finders
// agree on its media type, announces it with the "have-type" signal and
// as caps on its source pad, then hands the data on unchanged.
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

GType tlx_type_find_element_get_type(void);

G_END_DECLS
