// The frei0r interface header, which declares its entry points without C
// linkage of its own.
#pragma once

extern "C" {
#include <frei0r.h>
}
