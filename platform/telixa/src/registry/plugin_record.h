// The serialised description of a plug-in and its features: what a load
// worker sends back for each module and what the registry cache holds.
//
// A record is a GVariant (native byte order, as GVariant lays it out) of the
// type kPluginRecordType:
//
//   FIELD          TYPE      DESCRIPTION
//   name           s         plug-in name, a valid name (see _tlx_plugin_name_is_valid)
//   description    s
//   version        s
//   license        s
//   source         s
//   package        s
//   origin         s
//   release        ms        release date, or nothing
//   filename       s         absolute path of the module
//   infos          as        status notes, then warnings, then errors
//   warnings       as
//   errors         as
//   flags          u         TlxPluginFlags; only BLACKLISTED (0x20) is kept
//   mtime          x         module modification time, microseconds since the epoch
//   size           t         module size in bytes
//   features       a(...)    one entry per feature, in registration order:
//     kind         u         1 element, 2 type finder, 3 tracer, 4 device provider, 5 dynamic type
//     name         s         a valid name
//     rank         u
//     metadata     a(ss)     key and value, in the order set (elements, device providers)
//     templates    a(suus)   name template, direction 0-2, presence 0-2, caps text (elements)
//     uri_type     u         0-2 (elements)
//     protocols    as        URI protocols (elements)
//     interfaces   as        implemented interface type names (elements)
//     skip_doc     b         (elements)
//     extensions   as        (type finders)
//     caps         ms        possible caps text (type finders), or nothing
//
// The registry cache file is a GVariant of type kCacheType: the text
// kCacheMagic, the format version kCacheVersion and the plug-in records in
// registry order.
//
// Readers take records from outside (a worker running foreign code, a file
// anyone may have written), so parse_plugin_record checks every field: a
// success means no fault was found, and the result holds nothing unchecked.
#pragma once

#include <glib.h>

#include "plugin_internal.h"

G_BEGIN_DECLS

#define TLX_PLUGIN_RECORD_TYPE "(sssssssmssasasasuxta(usua(ss)a(suus)uasasbasms))"
#define TLX_REGISTRY_CACHE_TYPE "(sua" TLX_PLUGIN_RECORD_TYPE ")"
#define TLX_REGISTRY_CACHE_MAGIC "telixa-registry"
#define TLX_REGISTRY_CACHE_VERSION 1u

enum {
  kFeatureKindElement = 1,
  kFeatureKindTypeFind = 2,
  kFeatureKindTracer = 3,
  kFeatureKindDeviceProvider = 4,
  kFeatureKindDynamicType = 5,
};

// Limits a record must keep: texts, lists and feature counts beyond them
// are a fault.
#define TLX_PLUGIN_RECORD_MAX_TEXT 65536
#define TLX_PLUGIN_RECORD_MAX_ITEMS 4096

// A new floating record of the plug-in and its features.
GVariant *_tlx_plugin_record_build(TlxPlugin *plugin);
// A described plug-in (CACHED, with its features, not in any registry) from
// a record, or NULL with error set naming the first fault.
TlxPlugin *_tlx_plugin_record_parse(GVariant *record, GError **error);

G_END_DECLS
