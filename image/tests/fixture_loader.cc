// A fake image loader module for the cache builder's tests: it describes a
// format according to FIXTURE_SCENARIO and is never asked to load anything.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>

namespace {

// Builds one loader module per FIXTURE_SCENARIO: the value picks a scenario at compile time,
// fill_info describes the format and fill_vtable hands out stub functions to match. Both start
// from a description and a plain load that pass, and a scenario changes only the part it is about.
// The numbering matters, because the preprocessor guard around fill_vtable tests for the literal
// 8, which must stay the value of kNoVtable.
enum Scenario {
  kReadOnly,              // plain load, no save: passes
  kWritable,              // incremental load and save, flag 0x1: passes
  kEmptyPattern,
  kMaskLengthMismatch,
  kBadMaskChar,
  kIncrementalIncomplete,
  kNoLoadMethod,
  kClaimsSave,
  kNoVtable,              // exports fill_info only
  kAwkwardTexts,          // quotes and backslashes in its texts: passes
  kFillsNothing,          // fill_info leaves the record as it was given
};

constexpr Scenario kScenario = static_cast<Scenario>(FIXTURE_SCENARIO);

// With fill_vtable compiled out nothing refers to the stubs, hence maybe_unused.
[[maybe_unused]] GdkPixbuf *fake_load(FILE *, GError **) { return nullptr; }
[[maybe_unused]] gpointer fake_begin(GdkPixbufModuleSizeFunc, GdkPixbufModulePreparedFunc, GdkPixbufModuleUpdatedFunc, gpointer,
                    GError **) {
  return nullptr;
}
[[maybe_unused]] gboolean fake_stop(gpointer, GError **) { return FALSE; }
[[maybe_unused]] gboolean fake_increment(gpointer, const guchar *, guint, GError **) { return FALSE; }
[[maybe_unused]] gboolean fake_save(FILE *, GdkPixbuf *, gchar **, gchar **, GError **) { return FALSE; }

// A mask has one character per prefix byte: a space demands a match and x accepts anything, so
// "FXT1" with "  x " also matches "FXZ1". A null mask demands every byte, and the zeroed entry
// ends the list.
GdkPixbufModulePattern good_patterns[] = {{(char *)"FXT1", (char *)"  x ", 100}, {(char *)"FX", nullptr, 50}, {}};
GdkPixbufModulePattern empty_patterns[] = {{(char *)"", nullptr, 100}, {}};
// Two mask characters against three prefix bytes.
GdkPixbufModulePattern short_mask_patterns[] = {{(char *)"ABC", (char *)"xx", 100}, {}};
GdkPixbufModulePattern bad_mask_patterns[] = {{(char *)"ABC", (char *)"xqx", 100}, {}};
// FIXTURE_FORMAT must be a string literal, since it is joined to the text before it.
const gchar *mime_types[] = {"image/x-" FIXTURE_FORMAT, "image/x-fixture", nullptr};
const gchar *extensions[] = {FIXTURE_FORMAT, "fxt", nullptr};

}  // namespace

extern "C" G_MODULE_EXPORT void fill_info(GdkPixbufFormat *info) {
  if (kScenario == kFillsNothing) return;
  info->name = (gchar *)FIXTURE_FORMAT;
  info->description = (gchar *)"Fixture format";
  info->mime_types = (gchar **)mime_types;
  info->extensions = (gchar **)extensions;
  info->signature = good_patterns;
  info->license = (gchar *)"LGPL";
  switch (kScenario) {
    case kEmptyPattern: info->signature = empty_patterns; break;
    case kMaskLengthMismatch: info->signature = short_mask_patterns; break;
    case kBadMaskChar: info->signature = bad_mask_patterns; break;
    case kWritable:
    // The flag promises saving, but fill_vtable's default branch sets only load.
    case kClaimsSave: info->flags = GDK_PIXBUF_FORMAT_WRITABLE; break;
    case kAwkwardTexts:
      info->description = (gchar *)"Say \"hi\" \\ done";
      info->domain = (gchar *)"fixture-domain";
      info->license = nullptr;
      break;
    default: break;
  }
}

#if FIXTURE_SCENARIO != 8
extern "C" G_MODULE_EXPORT void fill_vtable(GdkPixbufModule *module) {
  switch (kScenario) {
    case kWritable:
      module->begin_load = fake_begin;
      module->stop_load = fake_stop;
      module->load_increment = fake_increment;
      module->save = fake_save;
      break;
    // stop_load and load_increment stay unset, so the incremental trio is incomplete.
    case kIncrementalIncomplete: module->begin_load = fake_begin; break;
    case kNoLoadMethod: break;
    default: module->load = fake_load; break;
  }
}
#endif
