// Laying out tables of growing size: one root list holding every item, the
// shape of a large schema or a flat bundle directory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "gvdb/gvdb_builder.h"

namespace {

// Each item's value (i, "a value") is given as a variant or, as the settings
// compiler gives its values, as its serialised bytes.
GvdbTablePtr make_table(int count, bool serialised = false) {
  GvdbTablePtr root(gvdb_table_new(nullptr, nullptr));
  GvdbItem *list = gvdb_table_insert_item(root.get(), "");
  for (int i = 0; i < count; ++i) {
    std::string key = "item-" + std::to_string(static_cast<long long>(i) * 7919 % count);
    GvdbItem *item = gvdb_table_insert_item(root.get(), key.c_str());
    if (serialised) {
      // The tuple's normal form: the little-endian int32, then the string
      // with its zero byte (the last member needs no end offset).
      const guint32 number = GUINT32_TO_LE(static_cast<guint32>(i));
      char bytes[4 + sizeof "a value"];
      std::memcpy(bytes, &number, 4);
      std::memcpy(bytes + 4, "a value", sizeof "a value");
      gvdb_item_set_serialised(item, "(is)", std::string_view(bytes, sizeof bytes));
    } else {
      gvdb_item_set_value(item, g_variant_new("(is)", i, "a value"));
    }
    gvdb_item_set_parent(item, list);
  }
  return root;
}

void BM_BuildAndLayOut(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  const bool serialised = state.range(1) != 0;
  gsize size = 0;
  for (auto _ : state) {
    GvdbTablePtr root = make_table(count, serialised);
    GBytes *bytes = gvdb_table_get_contents(root.get(), FALSE, nullptr);
    size = g_bytes_get_size(bytes);
    g_bytes_unref(bytes);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["file_bytes"] = static_cast<double>(size);
}
// Second argument: 0 for values given as variants, 1 as serialised bytes.
BENCHMARK(BM_BuildAndLayOut)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The layout alone, on a table built once.
void BM_LayOut(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  GvdbTablePtr root = make_table(count);
  for (auto _ : state) {
    GBytes *bytes = gvdb_table_get_contents(root.get(), FALSE, nullptr);
    benchmark::DoNotOptimize(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LayOut)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
