// Ordered insertion into an update script: n updates of mixed order numbers (runs of equal
// create and set orders, and spread numbers) inserted through the script's index of runs, beside
// the plain efficient form (a multimap by order number, each insert after its equals) and, at
// 10^4 only, the scan of a std::list from its head (quadratic). All give the same order; they
// report ns per insertion, the ratio to the multimap, and the growth against a script of 10^4.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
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

// Inserts the updates of orders into a new script and answers the seconds it took; the script
// is checked against want (the same updates in stable order) when it is given.
double TimeScript(const std::vector<CFVUpdate*>& updates, const std::vector<CFVUpdate*>* want, bool& same) {
  auto* script = new CFVUpdateScript(nullptr);
  const auto start = Clock::now();
  for (CFVUpdate* update : updates) script->Insert(update);
  const double seconds = Since(start);
  same = true;
  if (want != nullptr) {
    CFVUpdatePosition position = script->GetHeadPosition();
    for (CFVUpdate* expected : *want) {
      if (script->GetNext(position) != expected) {
        same = false;
        break;
      }
    }
  }
  // The script deletes its updates with it: they are taken out first.
  while (CFVUpdatePosition head = script->GetHeadPosition()) script->RemoveAt(head);
  delete script;
  return seconds;
}

void BM_UpdateScriptInsert(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const std::vector<uint16_t> orders = MixedOrders(n);
  std::vector<CFVUpdate*> updates;
  updates.reserve(n);
  for (uint16_t order : orders) updates.push_back(new BenchUpdate(order));
  // The per-insert time of a script of 10^4 updates, measured in the same run, for the growth.
  constexpr uint32_t kSmall = 10000;
  const std::vector<CFVUpdate*> small(updates.begin(), updates.begin() + std::min(n, kSmall));
  double indexed = 0, plain = 0, scanned = 0, smallTime = 0;
  size_t runs = 0;
  for (auto _ : state) {
    // The plain efficient form: a multimap by order number, each insert after its equals.
    std::multimap<uint16_t, CFVUpdate*> byOrder;
    auto start = Clock::now();
    for (CFVUpdate* update : updates) byOrder.emplace(update->GetOrder(), update);
    plain += Since(start);
    std::vector<CFVUpdate*> want;
    want.reserve(n);
    for (const auto& [order, update] : byOrder) want.push_back(update);

    bool same = true;
    indexed += TimeScript(updates, &want, same);
    if (!same) {
      state.SkipWithError("the script and the multimap order differently");
      break;
    }
    bool ignored = true;
    smallTime += TimeScript(small, nullptr, ignored);

    // The scan from the head of a plain list (quadratic), only where it takes under a second.
    if (n <= kSmall) {
      std::list<std::pair<uint16_t, CFVUpdate*>> list;
      start = Clock::now();
      for (CFVUpdate* update : updates) {
        const uint16_t order = update->GetOrder();
        auto at = list.begin();
        while (at != list.end() && at->first <= order) ++at;
        list.emplace(at, order, update);
      }
      scanned += Since(start);
    }
    ++runs;
  }
  for (CFVUpdate* update : updates) delete update;
  if (runs == 0) return;
  const double perInsert = 1e9 / (static_cast<double>(runs) * n);
  state.counters["ns_per_insert"] = indexed * perInsert;
  state.counters["multimap_ns_per_insert"] = plain * perInsert;
  state.counters["ratio"] = plain > 0 ? indexed / plain : 0;
  const double smallPerInsert = smallTime * 1e9 / (static_cast<double>(runs) * static_cast<double>(small.size()));
  state.counters["vs_1e4_per_insert"] = smallPerInsert > 0 ? indexed * perInsert / smallPerInsert : 0;
  if (n <= kSmall) state.counters["scan_ns_per_insert"] = scanned * perInsert;
}
BENCHMARK(BM_UpdateScriptInsert)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(200000)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
