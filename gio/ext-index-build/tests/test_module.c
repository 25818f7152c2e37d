/* A GIO extension module for the tests, built several times: MODULE_QUERY
   names its query function (none when undefined), MODULE_POINTS is what the
   query answers, MODULE_TYPE the type its load registers for
   "tlx-test-point". Loading it sets the environment variable MODULE_TYPE. */
#include <gio/gio.h>

#ifdef MODULE_QUERY
G_MODULE_EXPORT char **MODULE_QUERY(void);
char **MODULE_QUERY(void) {
#ifdef MODULE_NULL_ANSWER
  return NULL;
#else
  const char *points[] = {MODULE_POINTS NULL};
  return g_strdupv((char **)points);
#endif
}
#endif

G_MODULE_EXPORT void g_io_module_load(GIOModule *module);
G_MODULE_EXPORT void g_io_module_unload(GIOModule *module);

static void class_init(gpointer klass, gpointer data) {
  (void)klass;
  (void)data;
}

void g_io_module_load(GIOModule *module) {
  static const GTypeInfo kTypeInfo = {sizeof(GObjectClass), NULL, NULL, class_init, NULL, NULL, sizeof(GObject), 0, NULL, NULL};
  GType type = g_type_module_register_type(G_TYPE_MODULE(module), G_TYPE_OBJECT, MODULE_TYPE, &kTypeInfo, 0);
  g_setenv(MODULE_TYPE, "loaded", TRUE);
  g_io_extension_point_implement("tlx-test-point", type, MODULE_TYPE, 10);
}

void g_io_module_unload(GIOModule *module) { (void)module; }
