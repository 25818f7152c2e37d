// The registry built from private plug-in paths: order, feature kinds,
// ranks, versions, blacklisting, the load worker and the cache. Each test
// runs in its own process (the framework initialises once per process).
#include <gtest/gtest.h>
#include <tlx/deviceproviderfactory.h>
#include <tlx/dynamictypefactory.h>
#include <tlx/element.h>
#include <tlx/elementfactory.h>
#include <tlx/init.h>
#include <tlx/registry.h>
#include <tlx/tracer.h>
#include <tlx/tracerfactory.h>
#include <tlx/typefindfactory.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "registry/element_factory_internal.h"
#include "registry/registry_internal.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::TempDir;

// Gives each test two plug-in directories and a cache file below a temporary directory. SetUp only
// prepares the environment: a test first fills the directories, then calls init(), which scans
// them, and finally inspects the registry. Modules or variables that a test adds after init() have
// no effect until _tlx_registry_shutdown() and _tlx_registry_startup() are called.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_a());
    fs::create_directories(dir_b());
    // Directory a is searched before b, and the expected plug-in orders below depend on that.
    std::string path = dir_a().string() + ":" + dir_b().string();
    g_setenv("TLX_PLUGIN_PATH", path.c_str(), TRUE);
    g_setenv("TLX_REGISTRY", cache().c_str(), TRUE);
    // Names the real worker program. Tests that want modules loaded in this process overwrite it
    // with a path that does not exist.
    g_setenv("TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER, TRUE);
  }

  fs::path dir_a() const { return temp_ / "a"; }
  fs::path dir_b() const { return temp_ / "b"; }
  fs::path cache() const { return temp_ / "registry.bin"; }

  // Registry order is path order, then file-name order; the names are
  // chosen so that neither matches the plug-in names' order.
  void populate(bool with_crash) {
    // By file name alone "m-alpha.so" would precede "zz-old.so", and by plug-in name
    // "fixture-alpha" would precede "fixture-old". Only path order puts the old plug-in first.
    fs::copy_file(PROGRAM_FIXTURE_OLD, dir_a() / "zz-old.so");
    fs::copy_file(PROGRAM_FIXTURE_ALPHA, dir_b() / "m-alpha.so");
    tlx::test::write_file(dir_b() / "n-garbage.so", "this is not a module\n");
    fs::copy_file(PROGRAM_FIXTURE_NODESC, dir_b() / "o-nodesc.so");
    if (with_crash) {
      // Sorts after "m-alpha.so" and before "n-garbage.so", since '-' is below '0'. The crash thus
      // falls in mid-scan, with modules left for the next worker.
      fs::copy_file(PROGRAM_FIXTURE_CRASH, dir_b() / "m0-crash.so");
    }
  }

  // A failed ASSERT returns from this function only, so the test that called it goes on.
  static void init() {
    GError *error = nullptr;
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, &error)) << (error ? error->message : "");
  }

  // Returns the names in registry order. A blacklisted module appears under its file name with a
  // suffix, for example "n-garbage.so (blacklisted)".
  static std::vector<std::string> plugin_names() {
    std::vector<std::string> names;
    GList *plugins = tlx_registry_get_plugin_list(tlx_registry_get());
    for (GList *l = plugins; l != nullptr; l = l->next) {
      auto *plugin = static_cast<TlxPlugin *>(l->data);
      names.push_back(std::string(tlx_plugin_get_name(plugin)) + (TLX_PLUGIN_IS_BLACKLISTED(plugin) ? " (blacklisted)" : ""));
    }
    // The names were copied into strings, so the list can be released before they are returned.
    tlx_plugin_list_free(plugins);
    return names;
  }

  TempDir temp_;
};

struct StaticThing {
  TlxElement element;
};
struct StaticThingClass {
  TlxElementClass parent_class;
};
G_DEFINE_TYPE(StaticThing, static_thing, TLX_TYPE_ELEMENT)
void static_thing_class_init(StaticThingClass *klass) {
  tlx_element_class_set_static_metadata(reinterpret_cast<TlxElementClass *>(klass), "Static thing", "Generic",
                                        "Linked into the test", "Telixa developers");
}
void static_thing_init(StaticThing *) {}

// Plays the part that plugin_init has in a module. Two tests pass it to
// tlx_plugin_register_static() under different plug-in names.
gboolean register_static_thing(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "staticthing", TLX_RANK_NONE, static_thing_get_type());
}

// A tracer that counts the elements it is told about.
struct CountingTracer {
  TlxTracer tracer;
  // Starts at zero without being set, because GObject clears the memory of a new instance.
  int elements;
};
struct CountingTracerClass {
  TlxTracerClass parent_class;
};
G_DEFINE_TYPE(CountingTracer, counting_tracer, TLX_TYPE_TRACER)
void count_element(TlxTracer *tracer, guint64, TlxElement *) {
  // The cast holds because the hook is registered only by counting_tracer_init, with the tracer
  // that is being created.
  reinterpret_cast<CountingTracer *>(tracer)->elements++;
}
void counting_tracer_class_init(CountingTracerClass *) {}
// The hook is registered as part of creation, so making an instance is enough to start counting.
void counting_tracer_init(CountingTracer *self) {
  tlx_tracing_register_hook(TLX_TRACER(self), "element-new", G_CALLBACK(count_element));
}

// What populate(true) leads to: "zz-old.so" from directory a, then the modules of b by file name.
// The tests for the first scan and for the cache share it, so both routes must give the same list.
const std::vector<std::string> kExpectedPlugins = {
    "fixture-old", "fixture-alpha", "m0-crash.so (blacklisted)", "n-garbage.so (blacklisted)",
    "o-nodesc.so (blacklisted)"};

TEST_F(RegistryTest, WorkerScanKeepsPathOrderAndBlacklistsBadModules) {
  populate(true);
  init();
  EXPECT_EQ(plugin_names(), kExpectedPlugins);
  // The crash took one worker down; a second one finished the scan.
  EXPECT_EQ(_tlx_registry_worker_starts(), 2);
  // Startup itself writes the cache, with no call to shut the registry down.
  EXPECT_TRUE(fs::exists(cache()));
}

TEST_F(RegistryTest, FeatureKindsRanksAndOwnersComeFromTheWorker) {
  populate(false);
  init();
  TlxRegistry *registry = tlx_registry_get();
  // One row for each registration in fixture_alpha.cc. The last row uses the type's name, and it
  // and the tracer expect no rank because they were registered without one.
  struct Case {
    const char *name;
    GType type;
    guint rank;
  } cases[] = {
      {"fxalphasrc", TLX_TYPE_ELEMENT_FACTORY, TLX_RANK_PRIMARY},
      {"fxalpha-typefind", TLX_TYPE_TYPE_FIND_FACTORY, TLX_RANK_SECONDARY},
      {"fxalphatracer", TLX_TYPE_TRACER_FACTORY, TLX_RANK_NONE},
      {"fxalphaprovider", TLX_TYPE_DEVICE_PROVIDER_FACTORY, TLX_RANK_MARGINAL},
      {"FxAlphaSrc", TLX_TYPE_DYNAMIC_TYPE_FACTORY, TLX_RANK_NONE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_autoptr(TlxPluginFeature) feature = tlx_registry_find_feature(registry, c.name, c.type);
    ASSERT_NE(feature, nullptr);
    EXPECT_EQ(tlx_plugin_feature_get_rank(feature), c.rank);
    EXPECT_FALSE(feature->loaded);  // described by the worker, not loaded here
    EXPECT_STREQ(tlx_plugin_feature_get_plugin_name(feature), "fixture-alpha");
    // The lookup by name alone must give the same object as the one by name and kind, not an equal
    // copy.
    g_autoptr(TlxPluginFeature) any = tlx_registry_lookup_feature(registry, c.name);
    EXPECT_EQ(any, feature);
  }
  // The name exists, but under another kind, so the search has to come back empty.
  g_autoptr(TlxPluginFeature) wrong_kind = tlx_registry_find_feature(registry, "fxalphasrc", TLX_TYPE_TRACER_FACTORY);
  EXPECT_EQ(wrong_kind, nullptr);

  GList *features = tlx_registry_get_feature_list_by_plugin(registry, "fixture-alpha");
  // Five features, one for each registration call in the plug-in's init.
  EXPECT_EQ(g_list_length(features), 5u);
  tlx_plugin_feature_list_free(features);

  g_autoptr(TlxElementFactory) factory = tlx_element_factory_find("fxalphasrc");
  ASSERT_NE(factory, nullptr);
  g_auto(GStrv) keys = tlx_element_factory_get_metadata_keys(factory);
  // The four standard texts plus "extra-key", which comes last.
  ASSERT_EQ(g_strv_length(keys), 5u);
  EXPECT_STREQ(keys[4], "extra-key");
  EXPECT_STREQ(tlx_element_factory_get_metadata(factory, "klass"), "Source/Video");
  ASSERT_EQ(tlx_element_factory_get_num_pad_templates(factory), 1u);
  auto *templ = static_cast<TlxStaticPadTemplate *>(tlx_element_factory_get_static_pad_templates(factory)->data);
  EXPECT_STREQ(templ->name_template, "src");
  EXPECT_EQ(templ->direction, TLX_PAD_SRC);

  g_autoptr(TlxPluginFeature) typefind =
      tlx_registry_find_feature(registry, "fxalpha-typefind", TLX_TYPE_TYPE_FIND_FACTORY);
  const gchar *const *extensions = tlx_type_find_factory_get_extensions(TLX_TYPE_FIND_FACTORY(typefind));
  ASSERT_NE(extensions, nullptr);
  // The extensions were registered as the single string "fxa,fxb" and come back split, so index 1
  // holds the second.
  EXPECT_STREQ(extensions[1], "fxb");
  EXPECT_NE(tlx_type_find_factory_get_caps(TLX_TYPE_FIND_FACTORY(typefind)), nullptr);

  g_autoptr(TlxPluginFeature) provider =
      tlx_registry_find_feature(registry, "fxalphaprovider", TLX_TYPE_DEVICE_PROVIDER_FACTORY);
  EXPECT_STREQ(tlx_device_provider_factory_get_metadata(TLX_DEVICE_PROVIDER_FACTORY(provider), "long-name"),
               "Alpha fixture devices");

  g_autoptr(TlxPlugin) alpha = tlx_registry_find_plugin(registry, "fixture-alpha");
  g_auto(GStrv) warnings = tlx_plugin_get_status_warnings(alpha);
  ASSERT_NE(warnings, nullptr);
  EXPECT_STREQ(warnings[0], "alpha does nothing");
  EXPECT_STREQ(tlx_plugin_get_release_date_string(alpha), "2026-12-01T10:00Z");
}

TEST_F(RegistryTest, StaticPluginsComeFirstAndAreLoaded) {
  populate(false);
  // Registered ahead of init(), which then has to place it before the modules found on the path.
  ASSERT_TRUE(tlx_plugin_register_static(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "static-things", "Linked in",
                                         register_static_thing, "1.28.8", "LGPL", "tests", "tests",
                                         "https://telixa.invalid/"));
  // The name is already taken, so the second registration is refused even though its description
  // differs.
  EXPECT_FALSE(tlx_plugin_register_static(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "static-things", "Twice",
                                          register_static_thing, "1.28.8", "LGPL", "tests", "tests",
                                          "https://telixa.invalid/"));
  init();
  std::vector<std::string> names = plugin_names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "static-things");
  g_autoptr(TlxPluginFeature) feature = tlx_registry_lookup_feature(tlx_registry_get(), "staticthing");
  ASSERT_NE(feature, nullptr);
  // A static plug-in's init function runs in this process, so its feature is loaded at once,
  // unlike those a worker describes.
  EXPECT_TRUE(feature->loaded);
  g_autoptr(TlxPlugin) plugin = tlx_plugin_feature_get_plugin(feature);
  // Linked-in code has no module file, hence the null file name.
  EXPECT_EQ(tlx_plugin_get_filename(plugin), nullptr);
  EXPECT_TRUE(tlx_plugin_is_loaded(plugin));
}

TEST_F(RegistryTest, PluginPathOptionWinsOverTheVariable) {
  populate(false);
  std::string option = "--tlx-plugin-path=" + dir_a().string();
  // The entries point into option and must stay valid during the call. The closing null follows
  // the argv convention and is not counted in argc, which is 2.
  std::vector<char *> argv = {const_cast<char *>("registry_test"), option.data(), nullptr};
  int argc = 2;
  char **args = argv.data();
  ASSERT_TRUE(tlx_init_check(&argc, &args, nullptr));
  // Drops from 2 to 1 because init takes its own option out of the arguments.
  EXPECT_EQ(argc, 1);
  // Only directory a was scanned. Had the variable still counted, the modules in b would be listed
  // as well.
  EXPECT_EQ(plugin_names(), std::vector<std::string>{"fixture-old"});
}

TEST_F(RegistryTest, VersionChecks) {
  populate(false);
  init();
  TlxRegistry *registry = tlx_registry_get();
  // The number parts are compared as numbers, from the major one down. Version 1.28.8 satisfies
  // 1.4.0 because 28 is more than 4, although "28" sorts before "4" as text. Version 1.20.0
  // satisfies 0.99.99 because the major number already decides. An unknown feature fails even for
  // 0.0.0.
  struct Case {
    const char *feature;
    guint major, minor, micro;
    bool expected;
  } cases[] = {
      {"fxalphasrc", 1, 28, 8, true},  {"fxalphasrc", 1, 28, 9, false}, {"fxalphasrc", 1, 4, 0, true},
      {"fxalphasrc", 2, 0, 0, false},  {"fxoldsink", 1, 20, 0, true},   {"fxoldsink", 1, 28, 0, false},
      {"fxoldsink", 0, 99, 99, true},  {"nosuchfeature", 0, 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.feature << " " << c.major << "." << c.minor << "." << c.micro);
    EXPECT_EQ(bool(tlx_registry_check_feature_version(registry, c.feature, c.major, c.minor, c.micro)), c.expected);
  }
}

TEST_F(RegistryTest, VersionWithoutMicroNumberCountsItAsZero) {
  // A static plug-in allows a version string of the test's own choosing, here one with two
  // numbers.
  ASSERT_TRUE(tlx_plugin_register_static(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "short-version", "Two numbers",
                                         register_static_thing, "1.2", "LGPL", "tests", "tests",
                                         "https://telixa.invalid/"));
  init();
  // "1.2" has to behave as 1.2.0: it meets 1.2.0 and 1.1.9 but not 1.2.1.
  struct Case {
    guint major, minor, micro;
    bool expected;
  } cases[] = {{1, 2, 0, true}, {1, 1, 9, true}, {0, 0, 0, true}, {1, 2, 1, false}, {1, 3, 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << "." << c.micro);
    EXPECT_EQ(bool(tlx_registry_check_feature_version(tlx_registry_get(), "staticthing", c.major, c.minor, c.micro)),
              c.expected);
  }
}

TEST_F(RegistryTest, LoadingInProcessKeepsTheRegistrysObjects) {
  populate(false);
  init();
  TlxRegistry *registry = tlx_registry_get();
  g_autoptr(TlxPlugin) described = tlx_registry_find_plugin(registry, "fixture-alpha");
  g_autoptr(TlxPluginFeature) feature = tlx_registry_lookup_feature(registry, "fxalphasrc");
  // Precondition for the rest: so far the plug-in is only described, so the load below has
  // something to do.
  ASSERT_FALSE(tlx_plugin_is_loaded(described));

  g_autoptr(TlxPluginFeature) loaded = tlx_plugin_feature_load(feature);
  // Loading fills in the existing feature and returns it. A new object would leave earlier holders
  // with an outdated one.
  ASSERT_EQ(loaded, feature);
  EXPECT_TRUE(feature->loaded);
  EXPECT_TRUE(tlx_plugin_is_loaded(described));
  EXPECT_NE(tlx_element_factory_get_element_type(TLX_ELEMENT_FACTORY(feature)), G_TYPE_INVALID);

  g_autoptr(GError) error = nullptr;
  std::string filename = (dir_b() / "m-alpha.so").string();
  // Uses the same path as the scan, so it must yield the registry's plug-in object instead of a
  // second one for the same module.
  g_autoptr(TlxPlugin) by_file = tlx_plugin_load_file(filename.c_str(), &error);
  EXPECT_EQ(by_file, described);
  g_autoptr(TlxPlugin) owner = tlx_plugin_feature_get_plugin(feature);
  EXPECT_EQ(owner, described);

  TlxElement *element = tlx_element_factory_make("fxalphasrc", nullptr);
  ASSERT_NE(element, nullptr);
  // With no name given, the element is named after its factory plus a counter, which is 0 for the
  // first one in this process.
  EXPECT_STREQ(TLX_OBJECT_NAME(element), "fxalphasrc0");
  tlx_object_unref(element);
}

TEST_F(RegistryTest, LoadFileRefusesModulesThatAreNotPlugins) {
  init();
  // The two files fail at different stages: the first can't be opened because it does not exist,
  // while the second is a module that lacks a plug-in description. Each stage has its own error
  // code.
  struct Case {
    std::string file;
    int code;
  } cases[] = {
      {(temp_ / "missing.so").string(), TLX_PLUGIN_ERROR_MODULE},
      {PROGRAM_FIXTURE_NODESC, TLX_PLUGIN_ERROR_DEPENDENCIES},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    g_autoptr(GError) error = nullptr;
    EXPECT_EQ(tlx_plugin_load_file(c.file.c_str(), &error), nullptr);
    EXPECT_TRUE(g_error_matches(error, TLX_PLUGIN_ERROR, c.code));
  }
}

TEST_F(RegistryTest, SecondStartupReadsTheCacheWithoutAWorker) {
  populate(true);
  init();
  // Two starts, because the crashing module ended the first worker.
  ASSERT_EQ(_tlx_registry_worker_starts(), 2);
  _tlx_registry_shutdown();
  ASSERT_TRUE(_tlx_registry_startup(nullptr));
  EXPECT_EQ(plugin_names(), kExpectedPlugins);
  // The count runs on across a shutdown, so an unchanged 2 proves that the second startup launched
  // no worker, not even for the blacklisted modules.
  EXPECT_EQ(_tlx_registry_worker_starts(), 2);
}

TEST_F(RegistryTest, ChangedModuleIsScannedAgain) {
  populate(false);
  init();
  // Without the crashing module one worker is enough for the whole scan.
  ASSERT_EQ(_tlx_registry_worker_starts(), 1);
  _tlx_registry_shutdown();
  fs::remove(dir_a() / "zz-old.so");
  // The same plug-in under a new path. It still comes first, since directory a is now empty and
  // "a-old.so" sorts before "m-alpha.so" in b.
  fs::copy_file(PROGRAM_FIXTURE_OLD, dir_b() / "a-old.so");
  ASSERT_TRUE(_tlx_registry_startup(nullptr));
  // One worker from the first startup and one for the changed set of files.
  EXPECT_EQ(_tlx_registry_worker_starts(), 2);
  EXPECT_EQ(plugin_names(), (std::vector<std::string>{"fixture-old", "fixture-alpha", "n-garbage.so (blacklisted)",
                                                      "o-nodesc.so (blacklisted)"}));
}

TEST_F(RegistryTest, DamagedCacheIsRebuilt) {
  populate(false);
  // Written before init(), so that the first startup already meets an unreadable cache.
  tlx::test::write_file(cache(), std::string(64, '\xff'));
  init();
  EXPECT_EQ(_tlx_registry_worker_starts(), 1);
  EXPECT_EQ(plugin_names().size(), 4u);
  // The bytes must be gone: the scan replaced the damaged file instead of merely ignoring it.
  EXPECT_NE(tlx::test::read_file(cache()), std::string(64, '\xff'));
}

TEST_F(RegistryTest, ModuleThatHangsIsBlacklistedAfterTheTimeout) {
  fs::copy_file(PROGRAM_FIXTURE_HANG, dir_a() / "a-hang.so");
  fs::copy_file(PROGRAM_FIXTURE_OLD, dir_a() / "b-old.so");
  // Must be set before init(), which does the scanning. The low value keeps the wait for the
  // hanging module short.
  g_setenv("TLX_REGISTRY_SCAN_TIMEOUT", "1", TRUE);
  init();
  EXPECT_EQ(plugin_names(), (std::vector<std::string>{"a-hang.so (blacklisted)", "fixture-old"}));
  // The worker stuck in "a-hang.so" is given up, and a second one scans "b-old.so".
  EXPECT_EQ(_tlx_registry_worker_starts(), 2);
  g_unsetenv("TLX_REGISTRY_SCAN_TIMEOUT");
}

TEST_F(RegistryTest, WorkerThatEndsBetweenRequestsLeavesTheNextModuleUnblamed) {
  // The first module leaves its worker unable to read; the second one's
  // request finds the worker gone before it announced any load.
  fs::copy_file(PROGRAM_FIXTURE_SPENT, dir_a() / "a-spent.so");
  fs::copy_file(PROGRAM_FIXTURE_OLD, dir_a() / "b-old.so");
  // Descriptor 3 is the worker's channel. The variable has to be in the environment before init()
  // starts the worker, which passes it on to the module.
  g_setenv("TLX_FIXTURE_SPENT_FD", "3", TRUE);
  init();
  g_unsetenv("TLX_FIXTURE_SPENT_FD");
  // Neither module is blacklisted: the first did load, and the second is asked for again from a
  // new worker.
  EXPECT_EQ(plugin_names(), (std::vector<std::string>{"fixture-spent", "fixture-old"}));
  EXPECT_EQ(_tlx_registry_worker_starts(), 2);
}

TEST_F(RegistryTest, SecondCopyOfAPluginIsLeftOutNotBlacklisted) {
  fs::copy_file(PROGRAM_FIXTURE_OLD, dir_a() / "x-old.so");
  fs::copy_file(PROGRAM_FIXTURE_OLD, dir_b() / "y-old.so");
  fs::copy_file(PROGRAM_FIXTURE_ALPHA, dir_b() / "z-alpha.so");
  init();
  // Three files but two plug-ins. The second copy is missing altogether and not even listed as
  // "y-old.so (blacklisted)".
  EXPECT_EQ(plugin_names(), (std::vector<std::string>{"fixture-old", "fixture-alpha"}));
  // Once the first copy goes, the second one takes its place.
  _tlx_registry_shutdown();
  fs::remove(dir_a() / "x-old.so");
  ASSERT_TRUE(_tlx_registry_startup(nullptr));
  EXPECT_EQ(plugin_names(), (std::vector<std::string>{"fixture-old", "fixture-alpha"}));
  g_autoptr(TlxPlugin) old = tlx_registry_find_plugin(tlx_registry_get(), "fixture-old");
  // The names read the same before and after, so only the file name shows that the copy from
  // directory b took over.
  EXPECT_EQ(tlx_plugin_get_filename(old), (dir_b() / "y-old.so").string());
}

TEST_F(RegistryTest, SecondCopyOfAPluginLoadedInProcessIsLeftOut) {
  fs::copy_file(PROGRAM_FIXTURE_OLD, dir_a() / "x-old.so");
  fs::copy_file(PROGRAM_FIXTURE_OLD, dir_b() / "y-old.so");
  // With no worker to start, init() loads both copies into this process, where the duplicate has
  // to be noticed as well.
  g_setenv("TLX_LOAD_WORKER", (temp_ / "no-such-worker").c_str(), TRUE);
  init();
  EXPECT_EQ(plugin_names(), std::vector<std::string>{"fixture-old"});
}

TEST_F(RegistryTest, TracersFromTheEnvironmentGetTheirParamsAndProperties) {
  fs::copy_file(PROGRAM_FIXTURE_KITCHEN, dir_a() / "kitchen.so");
  // Semicolons separate the tracers, and the text in parentheses holds a tracer's parameters. The
  // second name has no factory and must be skipped without stopping the first.
  g_setenv("TLX_TRACERS", "fxtracer(level=7,mode=fast);nosuchtracer", TRUE);
  init();
  GList *tracers = tlx_tracing_get_active_tracers();
  ASSERT_EQ(g_list_length(tracers), 1u);
  auto *tracer = TLX_TRACER(tracers->data);
  // The text between the parentheses is kept as it was written; the property check below shows
  // that "level" was also converted to the integer 7.
  EXPECT_STREQ(tracer->params, "level=7,mode=fast");
  gint level = 0;
  g_object_get(tracer, "level", &level, nullptr);
  EXPECT_EQ(level, 7);
  // Releases the reference held for each tracer as well as the list itself.
  g_list_free_full(tracers, tlx_object_unref);
  g_unsetenv("TLX_TRACERS");
}

TEST_F(RegistryTest, HooksRunOnlyForTheirPoint) {
  init();
  EXPECT_FALSE(_tlx_tracers_active);
  // Taking over the floating reference makes this the owner, so that the unref further down really
  // frees the tracer.
  auto *tracer = reinterpret_cast<CountingTracer *>(tlx_object_ref_sink(g_object_new(counting_tracer_get_type(), nullptr)));
  ASSERT_TRUE(_tlx_tracers_active);
  using ElementHook = void (*)(TlxTracer *, guint64, TlxElement *);
  // The null element does no harm, as count_element ignores it. Of the three dispatches two name
  // the hook's own point, so the count must be 2.
  TLX_TRACER_DISPATCH("element-new", ElementHook, nullptr);
  TLX_TRACER_DISPATCH("element-new", ElementHook, nullptr);
  TLX_TRACER_DISPATCH("pad-push-pre", ElementHook, nullptr);
  EXPECT_EQ(tracer->elements, 2);
  tlx_object_unref(tracer);
  TLX_TRACER_DISPATCH("element-new", ElementHook, nullptr);  // no hook of the freed tracer is left
}

// What a decoding bin asks of each feature while it picks one: rank,
// metadata and sink templates. A tracer factory seen loaded must have its
// type by then (counted in *unready otherwise).
gboolean reads_description(TlxPluginFeature *feature, gpointer unready) {
  // Reads the flag atomically because another thread may be loading the plug-in. The type has to
  // be in place before the flag is set, or a reader could see a loaded factory without one.
  if (TLX_IS_TRACER_FACTORY(feature) && g_atomic_int_get(&feature->loaded) &&
      tlx_tracer_factory_get_tracer_type(TLX_TRACER_FACTORY(feature)) == 0) {
    ++*static_cast<std::atomic<int> *>(unready);
  }
  // Anything that is not an element, or has no rank, is dropped before its description is read.
  if (!TLX_IS_ELEMENT_FACTORY(feature) || tlx_plugin_feature_get_rank(feature) == TLX_RANK_NONE) return FALSE;
  auto *factory = TLX_ELEMENT_FACTORY(feature);
  gboolean has_sink = FALSE;
  for (const GList *l = tlx_element_factory_get_static_pad_templates(factory); l != nullptr; l = l->next) {
    has_sink |= static_cast<TlxStaticPadTemplate *>(l->data)->direction == TLX_PAD_SINK;
  }
  // For "fxalphasrc" has_sink stays false, as its only template is a source pad. The metadata is
  // then read too, and the feature is kept because its class text is present.
  return has_sink || tlx_element_factory_get_metadata(factory, TLX_ELEMENT_METADATA_KLASS) != nullptr;
}

// A plug-in loading on one thread brings its features' descriptions, ranks
// and types up to date while another thread filters and sorts the registry
// by them; under the thread sanitizer an unguarded access fails the test.
TEST_F(RegistryTest, LoadingWhileAnotherThreadFiltersByRankAndTemplates) {
  populate(false);
  init();
  std::atomic<int> passes{0};
  std::atomic<int> unready{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      // The callback reads the descriptions during the filter, whereas the sort below reads the
      // ranks after the filter has returned, so the two cover different accesses.
      GList *found = tlx_registry_feature_filter(tlx_registry_get(), reads_description, FALSE, &unready);
      // Sorting relinks the list and may change its head, so the result of the sort is what must
      // be freed.
      tlx_plugin_feature_list_free(g_list_sort(found, tlx_plugin_feature_rank_compare_func));
      ++passes;
    }
  });
  while (passes == 0) std::this_thread::yield();
  g_autoptr(TlxPluginFeature) feature = tlx_registry_lookup_feature(tlx_registry_get(), "fxalphasrc");
  g_autoptr(TlxPluginFeature) loaded = tlx_plugin_feature_load(feature);
  tlx_plugin_feature_set_rank(feature, TLX_RANK_SECONDARY);
  for (int seen = passes; passes == seen;) std::this_thread::yield();  // one more pass sees the change
  done = true;
  // The reader uses local variables by reference and must have ended before they are checked and
  // go out of scope.
  reader.join();
  EXPECT_EQ(loaded, feature);
  EXPECT_EQ(tlx_plugin_feature_get_rank(feature), guint{TLX_RANK_SECONDARY});
  EXPECT_EQ(unready, 0);
}

// What a reader copied out of a factory's description, to compare with what
// it still reads through the pointers it kept.
struct HeldDescription {
  // The two pointers refer to the factory's own data, while the two strings further down are
  // independent copies. Comparing them after a load shows whether the old data is still intact.
  const GList *templates;
  const gchar *klass;
  std::vector<std::string> template_texts;
  std::string klass_text;
};

// Gives one text for each template, made of its name and caps, such as "src video/x-fixture". An
// empty list gives an empty vector.
std::vector<std::string> template_texts(const GList *templates) {
  std::vector<std::string> texts;
  for (const GList *l = templates; l != nullptr; l = l->next) {
    auto *templ = static_cast<const TlxStaticPadTemplate *>(l->data);
    texts.push_back(std::string(templ->name_template) + " " + templ->static_caps.string);
  }
  return texts;
}

HeldDescription hold_description(TlxElementFactory *factory) {
  // Takes the pointers first and makes the copies through them, so both sides describe the same
  // state of the factory.
  HeldDescription held{tlx_element_factory_get_static_pad_templates(factory),
                       tlx_element_factory_get_metadata(factory, TLX_ELEMENT_METADATA_KLASS), {}, {}};
  held.template_texts = template_texts(held.templates);
  // A std::string can't be built from a null pointer, so a missing class text is stored as empty.
  held.klass_text = held.klass != nullptr ? held.klass : "";
  return held;
}

// Code that got a factory's pad templates or metadata texts outside the
// registry lock (a decoding bin picking an element, a tool printing one)
// still reads them after another thread loaded the plug-in. A load that
// finds the description it already had keeps its objects; one that finds
// it changed (a stale record) puts up the new one and leaves the old
// readable. Under the address sanitizer a freed part fails the test.
TEST_F(RegistryTest, DescriptionHeldWhileAnotherThreadLoadsThePluginStaysReadable) {
  populate(false);
  init();
  struct Case {
    const char *name;
    bool stale;  // the record describes a sink pad and a class the element does not have
  } cases[] = {{"record matches the element", false}, {"record is stale", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A restart for each case gives a feature that is described but not loaded; the load in the
    // previous round would otherwise leave nothing to do.
    _tlx_registry_shutdown();
    ASSERT_TRUE(_tlx_registry_startup(nullptr));  // described again, from the cache
    g_autoptr(TlxPluginFeature) feature = tlx_registry_lookup_feature(tlx_registry_get(), "fxalphasrc");
    ASSERT_NE(feature, nullptr);
    auto *factory = TLX_ELEMENT_FACTORY(feature);
    ASSERT_FALSE(g_atomic_int_get(&feature->loaded));
    if (c.stale) {
      // Adds a sink template beside the real "src" one, then replaces all metadata with a single
      // class text. The loaded element differs in both, so the load has to put up a new
      // description.
      _tlx_element_factory_add_static_pad_template(factory, "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, "audio/x-stale");
      g_ptr_array_set_size(factory->metadata, 0);
      _tlx_element_factory_add_metadata(factory, TLX_ELEMENT_METADATA_KLASS, "Sink/Stale");
    }
    // Taken after the record was made stale and before the load, so in the second case it holds
    // the old description.
    HeldDescription held = hold_description(factory);

    // The join right after the start means that the load is complete when the checks run. The
    // reference returned by the load is dropped inside the thread.
    std::thread([&] { tlx_object_unref(tlx_plugin_feature_load(feature)); }).join();
    ASSERT_TRUE(g_atomic_int_get(&feature->loaded));

    EXPECT_EQ(template_texts(held.templates), held.template_texts);
    EXPECT_STREQ(held.klass, held.klass_text.c_str());
    const GList *now = tlx_element_factory_get_static_pad_templates(factory);
    // Whatever was held, the factory now has to show the element's real single template; in the
    // stale case that means going from two to one.
    EXPECT_EQ(template_texts(now), (std::vector<std::string>{"src video/x-fixture"}));
    EXPECT_STREQ(tlx_element_factory_get_metadata(factory, TLX_ELEMENT_METADATA_KLASS), "Source/Video");
    EXPECT_EQ(tlx_element_factory_get_num_pad_templates(factory), 1u);
    // The list must be the same object when the record matched and a different one when it was
    // stale.
    EXPECT_EQ(now == held.templates, !c.stale);
  }
}

// Weak pointers to every plug-in of the default registry and every feature
// of those plug-ins: each slot turns NULL when its object is freed.
std::vector<std::unique_ptr<gpointer>> watch_registry_objects() {
  // Each slot is allocated separately because GObject remembers its address. A gpointer stored
  // directly in the vector would move when the vector grows.
  std::vector<std::unique_ptr<gpointer>> slots;
  auto watch = [&](gpointer object) {
    slots.push_back(std::make_unique<gpointer>(object));
    g_object_add_weak_pointer(G_OBJECT(object), slots.back().get());
  };
  GList *plugins = tlx_registry_get_plugin_list(tlx_registry_get());
  for (GList *p = plugins; p != nullptr; p = p->next) {
    watch(p->data);
    GList *features = tlx_registry_get_feature_list_by_plugin(tlx_registry_get(),
                                                              tlx_plugin_get_name(TLX_PLUGIN(p->data)));
    for (GList *f = features; f != nullptr; f = f->next) watch(f->data);
    tlx_plugin_feature_list_free(features);
  }
  // Both kinds of list are released before returning, so that no reference left here keeps an
  // object alive past the shutdown.
  tlx_plugin_list_free(plugins);
  return slots;
}

// Whichever way the registry came to know its plug-ins, shutting it down
// frees every plug-in and feature object with what they own (pad
// templates, metadata), instead of leaving them unreachable at exit.
TEST_F(RegistryTest, ShutdownFreesThePluginsOfEveryStartupRoute) {
  populate(false);
  init();  // the load worker describes the modules
  // The order matters: the first route checks the state that init() left, and the cache written
  // then serves the second.
  struct Route {
    const char *name;
    std::function<void()> restart;  // prepares a new startup; empty: the one init() did
  } routes[] = {
      {"load worker", nullptr},
      {"cache", [] {}},
      {"in process",
       [this] {
         // The cache has to go too, or startup would read the descriptions from it and load no
         // module.
         fs::remove(cache());
         g_setenv("TLX_LOAD_WORKER", (temp_ / "no-such-worker").c_str(), TRUE);
       }},
  };
  for (const Route &route : routes) {
    SCOPED_TRACE(route.name);
    // An empty std::function tests as false, so the first route skips the restart.
    if (route.restart) {
      route.restart();
      ASSERT_TRUE(_tlx_registry_startup(nullptr));
    }
    std::vector<std::unique_ptr<gpointer>> slots = watch_registry_objects();
    // Guards against a check that passes for want of features: there must be more slots than
    // plug-ins.
    ASSERT_GT(slots.size(), plugin_names().size());  // plug-ins and their features
    _tlx_registry_shutdown();
    for (const auto &slot : slots) EXPECT_EQ(*slot, nullptr);
  }
}

TEST_F(RegistryTest, WithoutAWorkerModulesLoadInProcess) {
  // The crashing module must stay out, because it would abort the test process itself when loaded
  // here.
  populate(false);
  g_setenv("TLX_LOAD_WORKER", (temp_ / "no-such-worker").c_str(), TRUE);
  init();
  // The list equals that of a scan with a worker: the same order, and the bad modules are still
  // blacklisted.
  EXPECT_EQ(plugin_names(), (std::vector<std::string>{"fixture-old", "fixture-alpha", "n-garbage.so (blacklisted)",
                                                      "o-nodesc.so (blacklisted)"}));
  g_autoptr(TlxPlugin) alpha = tlx_registry_find_plugin(tlx_registry_get(), "fixture-alpha");
  // Shows that the in-process route was taken, since a plug-in described by a worker would not be
  // loaded yet.
  EXPECT_TRUE(tlx_plugin_is_loaded(alpha));
}

}  // namespace
