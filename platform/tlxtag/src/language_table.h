// Codes of languages to their English names: the table behind
// tlx_tag_get_language_name.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace tlx::tag {

class LanguageTable {
 public:
  // Reads the iso-codes JSON file at path: an object whose "639-2" array
  // holds objects with "alpha_3", optional "alpha_2" and "bibliographic"
  // codes and a "name". False (table unchanged) when the file is missing or
  // not of that form; entries without a name or code are skipped.
  bool load_iso_codes(const char *path);
  // The common languages, for systems without the data.
  void load_builtin();
  // The name for a code of two or three letters in any case, or NULL.
  const char *find(std::string_view code) const;
  bool empty() const { return names_.empty(); }

 private:
  void add(std::string_view code, const std::string &name);
  std::unordered_map<std::string, std::string> names_;  // lower-case code to name
};

}  // namespace tlx::tag
