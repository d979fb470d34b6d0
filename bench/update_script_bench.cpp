// Ordered insertion into an update script: n updates of mixed order numbers (runs of a few
// hundred equal create and set orders, and spread numbers) inserted through the bucket index and
// skip links, beside the plain form that scans a std::list from its head for each insertion
// (quadratic). Both give the same order; they report ns per insertion and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <random>
#include <utility>
#include <vector>

#include "zovev/update_script.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class BenchUpdate : public CFVUpdate {
 public:
  explicit BenchUpdate(uint16_t order) : CFVUpdate(nullptr) { SetOrder(order); }
};

// Order numbers as building makes them: mostly a few dozen class orders (creates at 1000 and
// above, set updates in the 4000s, deletes below 1000), a tenth spread over the whole range.
std::vector<uint16_t> MixedOrders(uint32_t n) {
  std::mt19937 random(20);
  std::vector<uint16_t> orders(n);
  for (uint16_t& order : orders) {
    switch (random() % 10) {
      case 0:
        order = static_cast<uint16_t>(random());
        break;
      case 1:
      case 2:
        order = static_cast<uint16_t>(600 + random() % 24 * 3);
        break;
      case 3:
      case 4:
      case 5:
        order = static_cast<uint16_t>(1000 + random() % 30 * 7);
        break;
      default:
        order = static_cast<uint16_t>(4000 + random() % 40 * 11);
        break;
    }
  }
  return orders;
}

void BM_UpdateScriptInsert(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const std::vector<uint16_t> orders = MixedOrders(n);
  double indexed = 0, scanned = 0;
  size_t runs = 0;
  for (auto _ : state) {
    std::vector<CFVUpdate*> updates;
    updates.reserve(n);
    for (uint16_t order : orders) updates.push_back(new BenchUpdate(order));

    auto* script = new CFVUpdateScript(nullptr);
    auto start = Clock::now();
    for (CFVUpdate* update : updates) script->Insert(update);
    indexed += Since(start);

    // The plain list keeps each order number beside its update, so its scan reads only nodes.
    std::list<std::pair<uint16_t, CFVUpdate*>> plain;
    start = Clock::now();
    for (CFVUpdate* update : updates) {
      const uint16_t order = update->GetOrder();
      auto at = plain.begin();
      while (at != plain.end() && at->first <= order) ++at;
      plain.emplace(at, order, update);
    }
    scanned += Since(start);

    CFVUpdatePosition position = script->GetHeadPosition();
    for (const auto& [order, expected] : plain) {
      if (script->GetNext(position) != expected) {
        state.SkipWithError("the two orders differ");
        break;
      }
    }
    ++runs;
    delete script;
  }
  const double perInsert = 1e9 / (static_cast<double>(runs) * n);
  state.counters["ns_per_insert"] = indexed * perInsert;
  state.counters["baseline_ns_per_insert"] = scanned * perInsert;
  state.counters["ratio"] = scanned > 0 ? indexed / scanned : 0;
}
BENCHMARK(BM_UpdateScriptInsert)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
