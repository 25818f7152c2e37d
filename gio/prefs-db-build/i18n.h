// Messages of the schema compiler are translated in the "viro20" domain.
#pragma once

#define GETTEXT_PACKAGE "viro20"
#include <glib/gi18n-lib.h>
