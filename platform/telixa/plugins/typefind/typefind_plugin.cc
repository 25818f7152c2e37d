// The type finding plug-in: the typefind element and a type-finder feature
// for each finder of type_finders.h.
#include <tlx/caps.h>
#include <tlx/elementfactory.h>
#include <tlx/plugin.h>
#include <tlx/typefindfactory.h>

#include "type_finders.h"
#include "typefind_element.h"

namespace {

using tlx::typefind::FinderEntry;

// The framework's view of the stream as a finder's byte source.
class FindSource : public tlx::typefind::ByteSource {
 public:
  explicit FindSource(TlxTypeFind *find) : find_(find) {}
  std::span<const std::uint8_t> peek(std::int64_t offset, std::size_t size) const override {
    // The framework takes a guint size. A larger one would be cut short by the cast, and the span
    // below would then claim more bytes than were asked for.
    if (size > G_MAXUINT) return {};
    const guint8 *data = tlx_type_find_peek(find_, offset, static_cast<guint>(size));
    // Null turns into the empty span, which the finders take as bytes not there.
    return data ? std::span<const std::uint8_t>(data, size) : std::span<const std::uint8_t>();
  }
  std::uint64_t length() const override { return tlx_type_find_get_length(find_); }

 private:
  TlxTypeFind *find_;
};

// One callback serves every finder: data is the table entry given at registration, and its find
// function reads the stream through a FindSource that lives just for the call.
void run_finder(TlxTypeFind *find, gpointer data) {
  const auto *entry = static_cast<const FinderEntry *>(data);
  const tlx::typefind::Suggestion found = entry->find(FindSource(find));
  if (found.probability == 0) return;
  g_autoptr(TlxCaps) caps = tlx_caps_from_string(found.caps.c_str());
  if (caps) tlx_type_find_suggest(find, found.probability, caps);
}

gboolean plugin_init(TlxPlugin *plugin) {
  if (!tlx_element_register(plugin, "typefind", TLX_RANK_NONE, tlx_type_find_element_get_type())) return FALSE;
  for (const FinderEntry &entry : tlx::typefind::finders()) {
    TlxCaps *caps = tlx_caps_from_string(entry.caps);
    // The entry's address goes along as the callback's data. It points into a constexpr table of
    // static lifetime, so no destroy function is passed, and run_finder casts it back to const.
    const gboolean ok = tlx_type_find_register(plugin, entry.name, entry.rank, run_finder, entry.extensions, caps,
                                               const_cast<FinderEntry *>(&entry), nullptr);
    if (caps) tlx_caps_unref(caps);
    if (!ok) return FALSE;
  }
  return TRUE;
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "typefind", "Type finding of media streams", plugin_init,
                  "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
