// Registers "fakedevsrc", "fakedevsink" and "fakecamsrc".
#pragma once

#include <tlx/plugin.h>

namespace tlx::fake {

gboolean register_elements(TlxPlugin *plugin);

}  // namespace tlx::fake
