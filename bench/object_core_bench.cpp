// The object core at whole-model sizes, each operation beside a plain C++ baseline timed in the
// same run: creating and chaining objects, walking a container with its iterator, walking a list,
// dropping objects oldest first and in random order, releasing a container, and matching and
// comparing two images. Each benchmark reports ns per object for the operation and its baseline,
// their ratio, the heap bytes per object the operation holds, and the process's peak RSS.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "zovev/class_factory.h"
#include "zovev/iterator.h"
#include "zovev/list.h"
#include "zovev/message.h"
#include "zovev/object.h"

namespace {

constexpr uint16_t kItemClass = 901;
constexpr uint16_t kFolderClass = 902;

class BenchItem : public CFVObject {
 public:
  static inline CFVObject* m_pFirst = nullptr;
  BenchItem(const char* name, CFVObject* context, uint32_t id) : CFVObject(kItemClass, name, context, id) {
    JoinClassChain();
    AddObject(this, sizeof(BenchItem));
  }
  ~BenchItem() override { DeleteObject(this, sizeof(BenchItem)); }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  const char* GetClassName() override { return "Bench Item"; }
};

class BenchFolder;

// Walks the folder's item chain.
class BenchFolderIterator : public CFVIterator {
 public:
  BenchFolderIterator(CFVObject* folder, uint16_t order);
  void Initialize(int select) override;
};

class BenchFolder : public CFVObject {
 public:
  static inline CFVObject* m_pFirst = nullptr;
  explicit BenchFolder(const char* name) : CFVObject(kFolderClass, name, nullptr, 0) {
    JoinClassChain();
    AddObject(this, sizeof(BenchFolder));
  }
  ~BenchFolder() override { DeleteObject(this, sizeof(BenchFolder)); }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  CFVObject** GetContextChainAnchor(int16_t cls) override { return cls == kItemClass ? &m_pItems : nullptr; }
  CFVIterator* GetIterator(uint16_t order) override { return new BenchFolderIterator(this, order); }
  const char* GetClassName() override { return "Bench Folder"; }
  CFVObject* m_pItems = nullptr;
};

BenchFolderIterator::BenchFolderIterator(CFVObject* folder, uint16_t order) : CFVIterator(folder, order) {
  BenchFolderIterator::Initialize(m_nSelect);
}

void BenchFolderIterator::Initialize(int select) {
  CFVIterator::Initialize(select);
  if (GetObject() != nullptr) SetChainWalk(&static_cast<BenchFolder*>(GetObject())->m_pItems);
}

// The baseline object: as large as an item, with a name and an id, on a plain singly linked list.
struct PlainObject {
  PlainObject* next = nullptr;
  uint32_t id = 0;
  std::string name;
  char payload[sizeof(BenchItem) > sizeof(void*) + 8 + sizeof(std::string)
                   ? sizeof(BenchItem) - sizeof(void*) - 8 - sizeof(std::string)
                   : 1] = {};
};

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string ItemName(uint32_t i) {
  char text[24];
  std::snprintf(text, sizeof text, "item%u", static_cast<unsigned>(i));
  return text;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

double PeakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Times of one benchmark, summed over its iterations.
struct Totals {
  double operation = 0;
  double baseline = 0;
  size_t bytes = 0;  // heap held by the operation's objects (the largest of any iteration)

  void Report(benchmark::State& state, size_t n) const {
    const double objects = static_cast<double>(n) * static_cast<double>(state.iterations());
    state.counters["ns_per_object"] = operation * 1e9 / objects;
    state.counters["baseline_ns_per_object"] = baseline * 1e9 / objects;
    state.counters["ratio"] = baseline > 0 ? operation / baseline : 0;
    state.counters["heap_bytes_per_object"] = static_cast<double>(bytes) / static_cast<double>(n);
    state.counters["peak_rss_MB"] = PeakRssMegabytes();
    state.SetItemsProcessed(static_cast<int64_t>(objects));
  }
};

std::vector<PlainObject*> MakePlain(size_t n, PlainObject** head) {
  std::vector<PlainObject*> plain;
  plain.reserve(n);
  *head = nullptr;
  for (size_t i = 0; i < n; ++i) {
    auto* p = new PlainObject;
    p->id = static_cast<uint32_t>(i + 1);
    p->name = ItemName(static_cast<uint32_t>(i + 1));
    p->next = *head;
    *head = p;
    plain.push_back(p);
  }
  return plain;
}

// n items in a new folder, oldest first in the vector.
BenchFolder* MakeFolder(size_t n, std::vector<CFVObject*>* items = nullptr) {
  auto* folder = new BenchFolder("folder");
  if (items != nullptr) items->reserve(n);
  for (size_t i = 0; i < n; ++i) {
    auto* item = new BenchItem(ItemName(static_cast<uint32_t>(i + 1)).c_str(), folder, static_cast<uint32_t>(i + 1));
    if (items != nullptr) items->push_back(item);
  }
  return folder;
}

// n items in container and n plain objects, made in turns so that both take their memory from
// the heap in the same state (a heap left fragmented by an earlier benchmark favours neither).
// The items are oldest first in the vector; the plain list is newest first, as a chain is.
std::vector<PlainObject*> MakeBoth(CFVObject* container, size_t n, PlainObject** head,
                                   std::vector<CFVObject*>* items = nullptr, bool shuffledNames = false) {
  std::vector<PlainObject*> plain;
  plain.reserve(n);
  if (items != nullptr) items->reserve(n);
  *head = nullptr;
  std::mt19937 rng(7);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t id = static_cast<uint32_t>(i + 1);
    const std::string name = ItemName(shuffledNames ? static_cast<uint32_t>(rng() % n) : id);
    auto* item = new BenchItem(name.c_str(), container, id);
    if (items != nullptr) items->push_back(item);
    auto* p = new PlainObject;
    p->id = id;
    p->name = name;
    p->next = *head;
    *head = p;
    plain.push_back(p);
  }
  return plain;
}

// A container is released as a close does it: its contents leave their chains (each released
// with its last use), then the container goes with its own last use.
void Release(CFVObject* container) {
  container->DropContents(nullptr);
  container->Drop();
}

void ReleasePlain(std::vector<PlainObject*>& plain) {
  for (PlainObject* p : plain) delete p;
  plain.clear();
}

// ---- Create and chain ----

void BM_CreateAndChain(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Totals totals;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    Clock::time_point start = Clock::now();
    BenchFolder* folder = MakeFolder(n);
    const double operation = Since(start);
    totals.bytes = std::max(totals.bytes, HeapInUse() - before);
    start = Clock::now();
    PlainObject* head = nullptr;
    std::vector<PlainObject*> plain = MakePlain(n, &head);
    const double baseline = Since(start);
    benchmark::DoNotOptimize(head);
    Release(folder);
    ReleasePlain(plain);
    totals.operation += operation;
    totals.baseline += baseline;
    state.SetIterationTime(operation);
  }
  totals.Report(state, n);
}

// ---- Walks ----

uint64_t WalkPlain(PlainObject* head) {
  uint64_t sum = 0;
  for (PlainObject* p = head; p != nullptr; p = p->next) sum += p->id;
  return sum;
}

void BM_IteratorWalk(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  auto* folder = new BenchFolder("folder");
  PlainObject* head = nullptr;
  std::vector<PlainObject*> plain = MakeBoth(folder, n, &head);
  Totals totals;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    CFVIterator* iterator = folder->GetIterator(0);
    uint64_t sum = 0;
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) sum += o->GetId();
    delete iterator;
    const double operation = Since(start);
    benchmark::DoNotOptimize(sum);
    start = Clock::now();
    benchmark::DoNotOptimize(WalkPlain(head));
    totals.operation += operation;
    totals.baseline += Since(start);
    state.SetIterationTime(operation);
  }
  totals.Report(state, n);
  Release(folder);
  ReleasePlain(plain);
}

void ListWalk(benchmark::State& state, uint16_t order) {
  const size_t n = static_cast<size_t>(state.range(0));
  CFVClassFactory factory;
  CFVObject::m_pClassFactory = &factory;
  CFVList* list = factory.CreateList("Bench", nullptr);
  // Names in an order unlike the list's, so the sorted walk has work to do.
  PlainObject* head = nullptr;
  std::vector<PlainObject*> plain = MakeBoth(list, n, &head, nullptr, true);
  Totals totals;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    CFVIterator* iterator = list->GetIterator(order);
    uint64_t sum = 0;
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) sum += o->GetId();
    delete iterator;
    const double operation = Since(start);
    benchmark::DoNotOptimize(sum);
    start = Clock::now();
    if (order == NRV_ORDER_LIST_CHAIN) {
      benchmark::DoNotOptimize(WalkPlain(head));
    } else {
      // The plain sorted walk: keys copied, folded and stably sorted once, then stepped through.
      std::vector<std::pair<std::string, PlainObject*>> sorted;
      sorted.reserve(n);
      for (PlainObject* p = head; p != nullptr; p = p->next) sorted.push_back({p->name, p});
      for (auto& entry : sorted)
        for (char& c : entry.first) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      uint64_t plainSum = 0;
      for (const auto& entry : sorted) plainSum += entry.second->id;
      benchmark::DoNotOptimize(plainSum);
    }
    totals.operation += operation;
    totals.baseline += Since(start);
    state.SetIterationTime(operation);
  }
  totals.Report(state, n);
  list->SetEmpty();
  list->Drop();
  ReleasePlain(plain);
  CFVObject::m_pClassFactory = nullptr;
}

void BM_ListWalk(benchmark::State& state) { ListWalk(state, NRV_ORDER_LIST_CHAIN); }
void BM_ListWalkByName(benchmark::State& state) { ListWalk(state, NRV_ORDER_LIST_BY_NAME); }

// ---- Dropping and releasing ----

void DropInOrder(benchmark::State& state, bool shuffled) {
  const size_t n = static_cast<size_t>(state.range(0));
  Totals totals;
  for (auto _ : state) {
    std::vector<CFVObject*> items;
    auto* folder = new BenchFolder("folder");
    PlainObject* head = nullptr;
    std::vector<PlainObject*> plain = MakeBoth(folder, n, &head, &items);
    if (shuffled) {
      std::mt19937 rng(11);
      std::shuffle(items.begin(), items.end(), rng);
      std::mt19937 same(11);
      std::shuffle(plain.begin(), plain.end(), same);
    }
    Clock::time_point start = Clock::now();
    for (CFVObject* item : items) item->DropFromContextChain();  // each is released with its last use
    const double operation = Since(start);
    start = Clock::now();
    for (PlainObject* p : plain) delete p;
    totals.baseline += Since(start);
    totals.operation += operation;
    state.SetIterationTime(operation);
    Release(folder);
  }
  totals.Report(state, n);
}

void BM_DropOldestFirst(benchmark::State& state) { DropInOrder(state, false); }
void BM_DropRandomOrder(benchmark::State& state) { DropInOrder(state, true); }

// The plain baseline of a release: deletes a chain of plain objects; the seconds it took.
double DeletePlainChain(PlainObject* head) {
  const Clock::time_point start = Clock::now();
  for (PlainObject* p = head; p != nullptr;) {
    PlainObject* next = p->next;
    delete p;
    p = next;
  }
  return Since(start);
}

void BM_ReleaseContainer(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Totals totals;
  for (auto _ : state) {
    auto* folder = new BenchFolder("folder");
    PlainObject* head = nullptr;
    std::vector<PlainObject*> plain = MakeBoth(folder, n, &head);
    Clock::time_point start = Clock::now();
    Release(folder);
    const double operation = Since(start);
    totals.baseline += DeletePlainChain(head);
    totals.operation += operation;
    state.SetIterationTime(operation);
  }
  totals.Report(state, n);
}

// A list releases its members itself, one by one off its chain.
void BM_ReleaseList(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  CFVClassFactory factory;
  CFVObject::m_pClassFactory = &factory;
  Totals totals;
  for (auto _ : state) {
    CFVList* list = factory.CreateList("Bench", nullptr);
    PlainObject* head = nullptr;
    std::vector<PlainObject*> plain = MakeBoth(list, n, &head);
    Clock::time_point start = Clock::now();
    list->SetEmpty();
    list->Drop();
    const double operation = Since(start);
    totals.baseline += DeletePlainChain(head);
    totals.operation += operation;
    state.SetIterationTime(operation);
  }
  totals.Report(state, n);
  CFVObject::m_pClassFactory = nullptr;
}

// ---- Matching two images ----

// Two images of n objects with the same ids; one object in ten renamed and one in twenty only
// in the edited image.
void BM_MatchAndCompare(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Totals totals;
  double releaseIndexed = 0;
  for (auto _ : state) {
    std::vector<CFVObject*> storedItems, editedItems;
    BenchFolder* stored = MakeFolder(n, &storedItems);
    auto* edited = new BenchFolder("edited");
    editedItems.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t id = i % 20 == 19 ? 0 : static_cast<uint32_t>(i + 1);
      std::string name = ItemName(static_cast<uint32_t>(i + 1));
      if (i % 10 == 3) name += "x";
      editedItems.push_back(new BenchItem(name.c_str(), edited, id));
    }
    for (size_t i = 0; i < n; ++i) {
      storedItems[i]->SetTextProp(2, NRV_DT_TEXTPTR, 0, "definition");
      editedItems[i]->SetTextProp(2, NRV_DT_TEXTPTR, 0, "definition");
    }
    // The plain images: the same ids and names.
    std::vector<PlainObject> plainStored(n), plainEdited(n);
    for (size_t i = 0; i < n; ++i) {
      plainStored[i].id = static_cast<uint32_t>(i + 1);
      plainStored[i].name = storedItems[i]->GetName();
      plainEdited[i].id = editedItems[i]->GetId();
      plainEdited[i].name = editedItems[i]->GetName();
    }

    const size_t before = HeapInUse();
    Clock::time_point start = Clock::now();
    size_t modified = 0, unmatched = 0;
    for (CFVObject* item : editedItems) {
      CFVObject* match = item->FindMatch(stored);
      if (match == nullptr) {
        ++unmatched;
        continue;
      }
      if (item->Compare(match, 1) == NRVCOMP_MODIFIED) ++modified;
    }
    const double operation = Since(start);
    totals.bytes = std::max(totals.bytes, HeapInUse() - before);
    if (unmatched != n / 20 || modified != n / 10) state.SkipWithError("unexpected matching result");

    start = Clock::now();
    std::unordered_map<uint32_t, PlainObject*> byId;
    byId.reserve(n);
    for (PlainObject& p : plainStored) byId.emplace(p.id, &p);
    size_t plainModified = 0;
    for (PlainObject& p : plainEdited) {
      auto found = byId.find(p.id);
      if (found != byId.end() && found->second->name != p.name) ++plainModified;
    }
    totals.baseline += Since(start);
    benchmark::DoNotOptimize(plainModified);
    totals.operation += operation;
    state.SetIterationTime(operation);
    // Releasing the searched image, whose chain is indexed, as a save does with the older image.
    start = Clock::now();
    Release(stored);
    releaseIndexed += Since(start);
    Release(edited);
  }
  totals.Report(state, n);
  state.counters["release_indexed_ns_per_object"] =
      releaseIndexed * 1e9 / (static_cast<double>(n) * static_cast<double>(state.iterations()));
}

// Each size runs its own number of iterations, so the largest stays within seconds.
template <typename F>
void Register(const char* name, F function) {
  const std::pair<int64_t, int64_t> sizes[] = {{10000, 50}, {100000, 10}, {1000000, 3}};
  for (const auto& [n, iterations] : sizes)
    benchmark::RegisterBenchmark(name, function)
        ->Arg(n)
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// Dropping in random order leaves the heap and the handle table's free slots scattered, which
// slows every later benchmark of the process (its baselines less so), so it runs last; run it on
// its own (--benchmark_filter) to see the others after it.
const bool registered = [] {
  Register("ObjectCore/CreateAndChain", BM_CreateAndChain);
  Register("ObjectCore/IteratorWalk", BM_IteratorWalk);
  Register("ObjectCore/ListWalk", BM_ListWalk);
  Register("ObjectCore/ListWalkByName", BM_ListWalkByName);
  Register("ObjectCore/DropOldestFirst", BM_DropOldestFirst);
  Register("ObjectCore/ReleaseContainer", BM_ReleaseContainer);
  Register("ObjectCore/ReleaseList", BM_ReleaseList);
  Register("ObjectCore/MatchAndCompare", BM_MatchAndCompare);
  Register("ObjectCore/DropRandomOrder", BM_DropRandomOrder);
  return true;
}();

}  // namespace
