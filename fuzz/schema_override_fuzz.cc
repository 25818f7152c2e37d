// Override files as prefs-db-build applies them, over a fixed schema with a
// key of each kind (enumerations, flags, ranges, choices and an extending
// schema included), then the cache written.
#include <glib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_glib.h"
#include "fuzz_support.h"
#include "overrides.h"
#include "schema_cache.h"
#include "schema_parser.h"

namespace {

// Applies the input as an override file to a schema table built from this fixed text, and writes
// the cache only when the overrides are accepted. The text goes to a scratch file once at
// start-up, and each non-empty input parses that file anew, so initialization has to come first.
constexpr char kSchema[] = R"(<schemalist>
  <enum id="org.example.Mode">
    <value nick="off" value="0"/>
    <value nick="on" value="1"/>
  </enum>
  <flags id="org.example.Bits">
    <value nick="a" value="1"/>
    <value nick="b" value="2"/>
  </flags>
  <schema id="org.example.App" path="/org/example/app/">
    <key name="count" type="i"><default>3</default><range min="0" max="10"/></key>
    <key name="name" type="s"><default>'x'</default></key>
    <key name="level" type="s"><choices><choice value="low"/><choice value="high"/></choices><default>'low'</default></key>
    <key name="mode" enum="org.example.Mode"><default>'off'</default></key>
    <key name="bits" flags="org.example.Bits"><default>[]</default></key>
    <key name="pairs" type="a{sv}"><default>{}</default></key>
    <key name="ratio" type="d"><default>0.5</default></key>
    <key name="maybe" type="ms"><default>nothing</default></key>
    <child name="sub" schema="org.example.App.Sub"/>
  </schema>
  <schema id="org.example.App.Sub" path="/org/example/app/sub/">
    <key name="flag" type="b"><default>false</default></key>
  </schema>
  <schema id="org.example.Extended" extends="org.example.App">
    <override name="count">5</override>
  </schema>
</schemalist>
)";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::quiet_glib_output();
  fuzz::write_scratch_file("base.prefs.xml", kSchema);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  // A new table for each run, so that nothing one input puts into it is left for the next.
  prefs::SchemaTable schemas;
  // This file doesn't depend on the input, so failing to parse it means a broken set-up and
  // aborts, while a refused override file just ends the run.
  if (!prefs::parse_schema_files({fuzz::scratch_dir() + "/base.prefs.xml"}, {}, &schemas)) std::abort();
  std::string path = fuzz::write_scratch_file("fuzz.override", fuzz::as_text(data + 1, size - 1));
  // The lowest bit of the first byte sets the flag: 3 passes true, 2 passes false.
  if (!prefs::set_overrides(schemas, {path}, (data[0] & 1) != 0)) return 0;
  std::string cache = fuzz::scratch_dir() + "/prefs.compiled";
  GError *error = nullptr;
  GvdbTablePtr tables;
  // A failed write is an allowed outcome: its error is freed and the run ends normally.
  if (!prefs::write_schema_cache(schemas, cache.c_str(), &tables, &error)) g_clear_error(&error);
  return 0;
}
