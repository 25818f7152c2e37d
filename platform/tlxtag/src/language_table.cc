/*
 * Fills a hash map from language codes to English names and looks codes up in it. Both loaders,
 * one reading JSON and one walking the compiled-in array, store through add, which lowers the case
 * of each code, and find lowers its argument in the same way, so the two sides meet on one key
 * form. Loads add to what the table already holds and the first name stored for a code stays, so
 * the order of loads matters.
 */
#include "language_table.h"

#include <json-glib/json-glib.h>

#include <algorithm>
#include <cctype>

namespace tlx::tag {

namespace {

struct Builtin {
  const char *alpha_2;  // "" when there is none
  const char *alpha_3;
  const char *bibliographic;  // "" when it is alpha_3
  const char *name;
};

// The languages media files name most often.
constexpr Builtin kBuiltin[] = {
    {"ar", "ara", "", "Arabic"},        {"bg", "bul", "", "Bulgarian"},   {"ca", "cat", "", "Catalan; Valencian"},
    {"cs", "ces", "cze", "Czech"},      {"da", "dan", "", "Danish"},      {"de", "deu", "ger", "German"},
    {"el", "ell", "gre", "Greek, Modern (1453-)"},                        {"en", "eng", "", "English"},
    {"es", "spa", "", "Spanish; Castilian"},                              {"et", "est", "", "Estonian"},
    {"eu", "eus", "baq", "Basque"},     {"fa", "fas", "per", "Persian"},  {"fi", "fin", "", "Finnish"},
    {"fr", "fra", "fre", "French"},     {"ga", "gle", "", "Irish"},       {"he", "heb", "", "Hebrew"},
    {"hi", "hin", "", "Hindi"},         {"hr", "hrv", "", "Croatian"},    {"hu", "hun", "", "Hungarian"},
    {"id", "ind", "", "Indonesian"},    {"is", "isl", "ice", "Icelandic"}, {"it", "ita", "", "Italian"},
    {"ja", "jpn", "", "Japanese"},      {"ko", "kor", "", "Korean"},      {"lt", "lit", "", "Lithuanian"},
    {"lv", "lav", "", "Latvian"},       {"nl", "nld", "dut", "Dutch; Flemish"},
    {"no", "nor", "", "Norwegian"},     {"pl", "pol", "", "Polish"},      {"pt", "por", "", "Portuguese"},
    {"ro", "ron", "rum", "Romanian; Moldavian; Moldovan"},                {"ru", "rus", "", "Russian"},
    {"sk", "slk", "slo", "Slovak"},     {"sl", "slv", "", "Slovenian"},   {"sr", "srp", "", "Serbian"},
    {"sv", "swe", "", "Swedish"},       {"th", "tha", "", "Thai"},        {"tr", "tur", "", "Turkish"},
    {"uk", "ukr", "", "Ukrainian"},     {"vi", "vie", "", "Vietnamese"},  {"zh", "zho", "chi", "Chinese"},
};

// The bytes go through unsigned char because std::tolower is undefined for negative values, which
// a plain char can hold for non-ASCII input.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Gives NULL for an absent member, a JSON null, an object, an array or a number, so callers need
// one check. The string belongs to the parser's tree and dies with it.
const char *member_string(JsonObject *entry, const char *member) {
  JsonNode *node = json_object_get_member(entry, member);
  return node && JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_STRING
             ? json_node_get_string(node)
             : nullptr;
}

}  // namespace

// The length test also drops the "" that kBuiltin uses for a code that does not exist. emplace
// leaves an existing key alone, so a repeated code keeps its first name.
void LanguageTable::add(std::string_view code, const std::string &name) {
  if (code.size() == 2 || code.size() == 3) names_.emplace(lower(code), name);
}

bool LanguageTable::load_iso_codes(const char *path) {
  g_autoptr(JsonParser) parser = json_parser_new();
  if (!json_parser_load_from_file(parser, path, nullptr)) return false;
  JsonNode *root = json_parser_get_root(parser);
  // An empty document can leave the parser with no root at all, hence the NULL test before the
  // type test.
  if (!root || !JSON_NODE_HOLDS_OBJECT(root)) return false;
  JsonNode *list = json_object_get_member(json_node_get_object(root), "639-2");
  if (!list || !JSON_NODE_HOLDS_ARRAY(list)) return false;
  JsonArray *entries = json_node_get_array(list);
  for (guint i = 0; i < json_array_get_length(entries); ++i) {
    JsonNode *node = json_array_get_element(entries, i);
    if (!JSON_NODE_HOLDS_OBJECT(node)) continue;
    JsonObject *entry = json_node_get_object(node);
    const char *name = member_string(entry, "name");
    if (!name) continue;
    for (const char *member : {"alpha_2", "alpha_3", "bibliographic"}) {
      // add takes std::string, so the name is copied here and outlives the parser. An entry with a
      // name but no usable code adds nothing.
      if (const char *code = member_string(entry, member)) add(code, name);
    }
  }
  // True means the form was right, not that a name was stored: an empty "639-2" array gets here
  // too, which is why load_table also asks empty().
  return true;
}

void LanguageTable::load_builtin() {
  for (const Builtin &entry : kBuiltin) {
    for (const char *code : {entry.alpha_2, entry.alpha_3, entry.bibliographic}) add(code, entry.name);
  }
}

// The pointer leads into the stored string. It stays good as long as the table lives, even if
// later loads make the map rehash, since its nodes do not move.
const char *LanguageTable::find(std::string_view code) const {
  auto found = names_.find(lower(code));
  return found == names_.end() ? nullptr : found->second.c_str();
}

}  // namespace tlx::tag
