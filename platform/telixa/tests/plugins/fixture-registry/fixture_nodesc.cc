// A loadable module that is not a plug-in: it exports no description.
#include <gmodule.h>

extern "C" G_MODULE_EXPORT int fixture_nodesc_answer(void);

int fixture_nodesc_answer(void) {
  return 42;
}
