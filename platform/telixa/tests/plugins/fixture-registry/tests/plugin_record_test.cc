// Plug-in records, the form in which load workers describe modules and the
// registry cache stores them: round trip, truncation and every rejected field.
#include <gtest/gtest.h>
#include <tlx/elementfactory.h>
#include <tlx/init.h>

#include <string>

#include "registry/element_factory_internal.h"
#include "registry/plugin_record.h"

namespace {

// The text form of a record whose fields the cases below change one at a time.
struct RecordText {
  // The values are pieces of GVariant text, so strings carry their own single quotes and numbers
  // are bare digits. Together the defaults make a record that the parser accepts.
  std::string name = "'fixture'";
  std::string filename = "'/plugins/fixture.so'";
  std::string kind = "1";
  std::string feature = "'fxthing'";
  std::string direction = "1";
  std::string presence = "0";
  std::string uri_type = "2";

  // Builds a record with exactly one feature, which has one pad template. With kind set to "9",
  // for example, the feature starts "(uint32 9, 'fxthing', ". The rest of the text is fixed, so
  // two records differ only in the fields above.
  std::string text() const {
    return "(" + name + ", 'desc', '1.2.3', 'LGPL', 'src', 'pkg', 'https://o/', just 'date', " + filename +
           ", ['info'], @as [], @as [], uint32 0, int64 7, uint64 9, [(uint32 " + kind + ", " + feature +
           ", uint32 256, [('long-name', 'A thing'), ('klass', 'Source')], [('src', uint32 " + direction +
           ", uint32 " + presence + ", 'video/x-raw')], uint32 " + uri_type +
           ", ['fx'], ['TlxURIHandler'], false, @as [], @ms nothing)])";
  }
};

GVariant *parse_text(const std::string &text) {
  GError *error = nullptr;
  // Passing the type makes text of any other shape fail here, before the record parser sees it.
  GVariant *v = g_variant_parse(G_VARIANT_TYPE(TLX_PLUGIN_RECORD_TYPE), text.c_str(), nullptr, nullptr, &error);
  // EXPECT is used because ASSERT can't return from a function with a result; after a failure the
  // caller receives null.
  EXPECT_NE(v, nullptr) << (error ? error->message : "") << "\n" << text;
  g_clear_error(&error);
  return v;  // a full reference already
}

class PluginRecordTest : public testing::Test {
 protected:
  // Runs once ahead of all cases in this suite, and the variable is set before the framework
  // starts up.
  static void SetUpTestSuite() {
    g_setenv("TLX_PLUGIN_PATH", "", TRUE);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }
};

TEST_F(PluginRecordTest, RoundTripKeepsEveryField) {
  g_autoptr(GVariant) record = parse_text(RecordText().text());
  g_autoptr(GError) error = nullptr;
  g_autoptr(TlxPlugin) plugin = _tlx_plugin_record_parse(record, &error);
  ASSERT_NE(plugin, nullptr) << error->message;
  EXPECT_STREQ(tlx_plugin_get_release_date_string(plugin), "date");
  ASSERT_EQ(g_list_length(plugin->features), 1u);
  auto *factory = TLX_ELEMENT_FACTORY(plugin->features->data);
  EXPECT_EQ(tlx_element_factory_get_uri_type(factory), TLX_URI_SRC);
  EXPECT_TRUE(tlx_element_factory_has_interface(factory, "TlxURIHandler"));
  EXPECT_STREQ(tlx_element_factory_get_metadata(factory, "klass"), "Source");

  // Sinking turns a floating reference into an owned one, which g_autoptr then releases.
  g_autoptr(GVariant) rebuilt = g_variant_ref_sink(_tlx_plugin_record_build(plugin));
  // Compares type and whole value, so fields without a check of their own above, such as the
  // numbers 7 and 9, are covered too.
  EXPECT_TRUE(g_variant_equal(rebuilt, record)) << g_variant_print(rebuilt, TRUE);
}

TEST_F(PluginRecordTest, EachInvalidFieldIsRefused) {
  struct Case {
    const char *what;
    RecordText record;
  };
  // Starts from the valid defaults and changes one field, so a refusal can only be due to that
  // field.
  auto with = [](auto change) {
    RecordText r;
    change(r);
    return r;
  };
  const Case cases[] = {
      {"empty plug-in name", with([](RecordText &r) { r.name = "''"; })},
      {"plug-in name with a slash", with([](RecordText &r) { r.name = "'a/b'"; })},
      {"relative file name", with([](RecordText &r) { r.filename = "'fixture.so'"; })},
      {"unknown feature kind", with([](RecordText &r) { r.kind = "9"; })},
      {"feature name with a blank", with([](RecordText &r) { r.feature = "'fx thing'"; })},
      {"pad direction 3", with([](RecordText &r) { r.direction = "3"; })},
      {"pad presence 3", with([](RecordText &r) { r.presence = "3"; })},
      {"URI type 3", with([](RecordText &r) { r.uri_type = "3"; })},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every bad value still fits the record's GVariant type, so this parse succeeds and the
    // refusal has to come from _tlx_plugin_record_parse().
    g_autoptr(GVariant) record = parse_text(c.record.text());
    g_autoptr(GError) error = nullptr;
    g_autoptr(TlxPlugin) plugin = _tlx_plugin_record_parse(record, &error);
    EXPECT_EQ(plugin, nullptr);
    EXPECT_NE(error, nullptr);
  }
}

TEST_F(PluginRecordTest, TruncatedBytesNeverGiveAnUncheckedPlugin) {
  g_autoptr(GVariant) record = parse_text(RecordText().text());
  // The size is given explicitly because the serialised form contains zero bytes, at which a plain
  // C string would end.
  std::string bytes(static_cast<const char *>(g_variant_get_data(record)), g_variant_get_size(record));
  // Tries every proper prefix, from no bytes at all to all but the last one.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    g_autoptr(GBytes) data = g_bytes_new(bytes.data(), size);
    // FALSE says that the bytes may not be in normal form, so GVariant checks them and reads
    // damaged parts as default values, such as an empty string. A cut record can therefore still
    // look like a record, with fields missing.
    g_autoptr(GVariant) cut =
        g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(TLX_PLUGIN_RECORD_TYPE), data, FALSE));
    g_autoptr(GError) error = nullptr;
    g_autoptr(TlxPlugin) plugin = _tlx_plugin_record_parse(cut, &error);
    // Whatever a cut record reads as, what is accepted passed every check.
    if (plugin != nullptr) {
      EXPECT_TRUE(g_path_is_absolute(tlx_plugin_get_filename(plugin)));
      EXPECT_NE(tlx_plugin_get_name(plugin)[0], '\0');
    } else {
      EXPECT_NE(error, nullptr);
    }
  }
}

}  // namespace
