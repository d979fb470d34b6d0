// The logical order of one entity of many attributes: attributes made one after the other (each
// appended to the order), unification with the consolidation of the unified attributes, and the
// rebuild of the order from stored successor ids; and the key-migration walker's walk down a
// diagram; and the omission of a diagram's domains. Each beside a plain efficient baseline doing
// the same work (a hash map or multimap, positions taken once, a tail pointer), and beside the
// direct form that scans lists (quadratic), whose answers the efficient one must give. Each reports
// ns per attribute (per domain for the domains) of the three, and the ratio to the efficient one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/migrator.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The class ids the model classes need, as the seeded class list gives them.
struct ModelClasses {
  ModelClasses() {
    if (CFVRepository::m_nEntityClass == 0) CFVRepository::m_nEntityClass = 4;
    if (CFVRepository::m_nAttributeClass == 0) CFVRepository::m_nAttributeClass = 5;
  }
};

// An attribute as a plain struct, for the baselines.
struct Plain {
  std::string name;
  bool key = false;
  uint32_t id = 0;
  uint32_t successorId = 0;
  Plain* next = nullptr;     // logical order
  Plain* chain = nullptr;    // attribute chain
  Plain* target = nullptr;
  int unify = -1;
  size_t chainPosition = 0;    // place in the attribute chain
  size_t logicalPosition = 0;  // place in the logical order, taken by the efficient forms
};

// The shape shared by both sides: n attributes, names shared by groups of four, one in five a key
// member, ids on two in three; the logical order shuffled against the attribute chain.
struct Shape {
  std::vector<std::string> names;
  std::vector<bool> keys;
  std::vector<uint32_t> ids;
  std::vector<size_t> order;  // positions in the logical order of the chain's attributes
  explicit Shape(size_t n) {
    std::mt19937 random(11);
    for (size_t i = 0; i < n; ++i) {
      names.push_back("ATT_" + std::to_string(random() % (n / 4 + 1)));
      keys.push_back(random() % 5 == 0);
      ids.push_back(random() % 3 == 0 ? 0 : static_cast<uint32_t>(i + 1));
      order.push_back(i);
    }
    std::shuffle(order.begin(), order.end(), random);
  }
};

// An entity holding the shape's attributes (chain order as in the shape), the logical order
// linked directly.
CFVEntity* MakeEntity(const Shape& shape, std::vector<CFVAttribute*>& chain) {
  auto* entity = new CFVEntity("E", nullptr, 0);
  const size_t n = shape.names.size();
  chain.assign(n, nullptr);
  // The chain is newest first: made from the last.
  for (size_t i = n; i-- > 0;) {
    chain[i] = new CFVAttribute(shape.names[i].c_str(), static_cast<CFVObject*>(entity), shape.ids[i]);
    chain[i]->SetPrimary(shape.keys[i]);
  }
  std::vector<CFVAttribute*> logical(n);
  for (size_t i = 0; i < n; ++i) logical[shape.order[i]] = chain[i];
  entity->SetLogicalChainAnchor(n != 0 ? logical[0] : nullptr);
  for (size_t i = 0; i + 1 < n; ++i) logical[i]->SetNextLogical(logical[i + 1]);
  return entity;
}

// Each attribute leaves the entity (the order is let go first, so that none walks it), then the
// entity goes with its own use.
void Release(CFVEntity* entity, const std::vector<CFVAttribute*>& chain) {
  entity->SetLogicalChainAnchor(nullptr);
  for (CFVAttribute* attribute : chain) attribute->DropFromContextChain();
  entity->Drop();
}

std::vector<Plain*> MakePlain(const Shape& shape, Plain*& head, Plain*& chainHead) {
  const size_t n = shape.names.size();
  std::vector<Plain*> chain(n);
  for (size_t i = 0; i < n; ++i) {
    chain[i] = new Plain;
    chain[i]->name = shape.names[i];
    chain[i]->key = shape.keys[i];
    chain[i]->id = shape.ids[i];
  }
  for (size_t i = 0; i < n; ++i) chain[i]->chainPosition = i;
  for (size_t i = 0; i + 1 < n; ++i) chain[i]->chain = chain[i + 1];
  chainHead = n != 0 ? chain[0] : nullptr;
  std::vector<Plain*> logical(n);
  for (size_t i = 0; i < n; ++i) logical[shape.order[i]] = chain[i];
  for (size_t i = 0; i + 1 < n; ++i) logical[i]->next = logical[i + 1];
  head = n != 0 ? logical[0] : nullptr;
  return chain;
}

// ---- Baselines: the direct forms ----

int Sequence(Plain* head, const Plain* a) {
  int position = 0;
  for (Plain* p = head; p != nullptr; p = p->next, ++position)
    if (p == a) return position;
  return -1;
}

void PlainUnify(Plain* head, Plain* chainHead) {
  for (Plain* a = chainHead; a != nullptr; a = a->chain) {
    a->unify = -1;
    a->target = nullptr;
  }
  for (Plain* a = chainHead; a != nullptr; a = a->chain) {
    if (a->unify == -1) {
      Plain* best = nullptr;
      for (Plain* b = chainHead; b != nullptr; b = b->chain) {
        if (b->name != a->name) continue;
        if (best == nullptr || (b->key && !best->key) || (b->key == best->key && Sequence(head, b) < Sequence(head, best)))
          best = b;
        if (b != a && b->unify == -1) {
          b->unify = 1;
          b->target = a;
        }
      }
      a->target = best;
      a->unify = best == nullptr || best == a ? 0 : 1;
    } else if (a->target != nullptr) {
      a->target = a->target->target;
      if (a->target == a) {
        a->target = nullptr;
        a->unify = 0;
      }
    }
  }
}

bool PlainElder(Plain* chainHead, Plain* a, Plain* b) {
  if (a->key != b->key) return a->key;
  if (a->id != 0 && b->id != 0) return a->id <= b->id;
  if (a->id != 0 || b->id != 0) return a->id != 0;
  for (Plain* p = a; p != nullptr; p = p->chain)
    if (p == b) return true;
  (void)chainHead;
  return false;
}

Plain* PlainConsolidate(Plain* head, Plain* chainHead) {
  std::vector<Plain*> list;
  for (Plain* a = head; a != nullptr; a = a->next) {
    int previous = 0;
    auto it = list.begin();
    for (; it != list.end(); ++it) {
      const int unified = (*it)->name == a->name ? 1 : 0;
      if ((previous == 1 && unified == 0) || (unified == 1 && PlainElder(chainHead, a, *it))) break;
      previous = unified;
    }
    list.insert(it, a);
  }
  for (size_t i = 0; i + 1 < list.size(); ++i) list[i]->next = list[i + 1];
  if (!list.empty()) list.back()->next = nullptr;
  return list.empty() ? nullptr : list.front();
}

Plain* PlainSort(Plain* chainHead, const std::vector<Plain*>& byId) {
  std::vector<Plain*> predecessors;
  for (Plain* a = chainHead; a != nullptr; a = a->chain) {
    a->next = a->successorId != 0 && a->successorId < byId.size() ? byId[a->successorId] : nullptr;
    if (a->next != nullptr) predecessors.push_back(a->next);
  }
  Plain* head = nullptr;
  for (Plain* a = chainHead; a != nullptr && head == nullptr; a = a->chain)
    if (std::find(predecessors.begin(), predecessors.end(), a) == predecessors.end()) head = a;
  std::vector<Plain*> visited;
  Plain* last = nullptr;
  for (Plain* a = head; a != nullptr;) {
    visited.push_back(a);
    last = a;
    if (a->next != nullptr && std::find(visited.begin(), visited.end(), a->next) != visited.end()) a->next = nullptr;
    a = a->next;
  }
  for (Plain* a = chainHead; a != nullptr; a = a->chain) {
    if (std::find(visited.begin(), visited.end(), a) != visited.end()) continue;
    a->next = nullptr;
    if (last != nullptr) last->next = a; else head = a;
    last = a;
  }
  return head;
}

// ---- Baselines: the plain efficient forms ----

// Unification: the positions in the logical order taken in one walk, the best of each name (a key
// first, then the first in the logical order) and its first in the chain found through a hash map.
void EfficientUnify(Plain* head, Plain* chainHead) {
  size_t position = 0;
  for (Plain* p = head; p != nullptr; p = p->next) p->logicalPosition = position++;
  struct Group {
    Plain* first = nullptr;
    Plain* best = nullptr;
  };
  std::unordered_map<std::string_view, Group> groups;
  for (Plain* b = chainHead; b != nullptr; b = b->chain) {
    Group& g = groups[b->name];
    if (g.first == nullptr) g.first = b;
    if (g.best == nullptr || (b->key && !g.best->key) ||
        (b->key == g.best->key && b->logicalPosition < g.best->logicalPosition))
      g.best = b;
  }
  // The first of a name points at the best (itself included); the others at the best, the best
  // itself at none.
  for (Plain* a = chainHead; a != nullptr; a = a->chain) {
    const Group& g = groups[a->name];
    if (a == g.first) {
      a->target = g.best;
      a->unify = g.best == a ? 0 : 1;
    } else {
      a->target = g.best == a ? nullptr : g.best;
      a->unify = g.best == a ? 0 : 1;
    }
  }
}

// The order in which PlainElder puts two attributes, with chain positions taken once.
bool EfficientElder(const Plain* a, const Plain* b) {
  if (a->key != b->key) return a->key;
  if (a->id != 0 && b->id != 0) return a->id < b->id;
  if (a->id != 0 || b->id != 0) return a->id != 0;
  return a->chainPosition < b->chainPosition;
}

// Consolidation: the names in the order they first come in the logical order, each name's
// attributes gathered through a hash map and sorted eldest first.
Plain* EfficientConsolidate(Plain* head) {
  std::unordered_map<std::string_view, size_t> groupOf;
  std::vector<std::vector<Plain*>> groups;
  for (Plain* a = head; a != nullptr; a = a->next) {
    const auto [it, added] = groupOf.try_emplace(a->name, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(a);
  }
  Plain* first = nullptr;
  Plain** link = &first;
  for (std::vector<Plain*>& group : groups) {
    std::sort(group.begin(), group.end(), EfficientElder);
    for (Plain* a : group) {
      *link = a;
      link = &a->next;
    }
  }
  *link = nullptr;
  return first;
}

// The rebuild from stored successors with hash sets for the successors and the visited.
Plain* EfficientSort(Plain* chainHead, const std::vector<Plain*>& byId) {
  std::unordered_set<const Plain*> successors;
  for (Plain* a = chainHead; a != nullptr; a = a->chain) {
    a->next = a->successorId != 0 && a->successorId < byId.size() ? byId[a->successorId] : nullptr;
    if (a->next != nullptr) successors.insert(a->next);
  }
  Plain* head = nullptr;
  for (Plain* a = chainHead; a != nullptr && head == nullptr; a = a->chain)
    if (successors.count(a) == 0) head = a;
  std::unordered_set<const Plain*> visited;
  Plain* last = nullptr;
  for (Plain* a = head; a != nullptr;) {
    visited.insert(a);
    last = a;
    if (a->next != nullptr && visited.count(a->next) != 0) a->next = nullptr;
    a = a->next;
  }
  for (Plain* a = chainHead; a != nullptr; a = a->chain) {
    if (visited.count(a) != 0) continue;
    a->next = nullptr;
    if (last != nullptr) last->next = a; else head = a;
    last = a;
  }
  return head;
}

// The positions in the chain of an order's attributes, and the unification's answers, for
// comparing the baselines' results.
std::vector<size_t> OrderOf(const Plain* head) {
  std::vector<size_t> order;
  for (const Plain* p = head; p != nullptr; p = p->next) order.push_back(p->chainPosition);
  return order;
}

std::vector<std::pair<int, long>> UnificationOf(const Plain* chainHead) {
  std::vector<std::pair<int, long>> answers;
  for (const Plain* a = chainHead; a != nullptr; a = a->chain)
    answers.emplace_back(a->unify, a->target != nullptr ? static_cast<long>(a->target->chainPosition) : -1L);
  return answers;
}

// The library's figure, the efficient baseline's and the ratio between them, and the quadratic
// form's when it ran (scan > 0).
void Report(benchmark::State& state, size_t n, double operation, double baseline, double scan,
            const char* unit = "attribute") {
  const double attributes = static_cast<double>(n) * static_cast<double>(state.iterations());
  state.counters[std::string("ns_per_") + unit] = operation * 1e9 / attributes;
  state.counters[std::string("baseline_ns_per_") + unit] = baseline * 1e9 / attributes;
  state.counters["ratio"] = baseline > 0 ? operation / baseline : 0;
  if (scan > 0) {
    state.counters[std::string("scan_ns_per_") + unit] = scan * 1e9 / attributes;
    state.counters["ratio_scan"] = operation / scan;
  }
  state.SetItemsProcessed(static_cast<int64_t>(attributes));
}

// ---- Unification and consolidation ----

void BM_UnifyAndConsolidate(benchmark::State& state) {
  static ModelClasses classes;
  const size_t n = static_cast<size_t>(state.range(0));
  const Shape shape(n);
  double operation = 0;
  double baseline = 0;
  double scan = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CFVAttribute*> chain;
    CFVEntity* entity = MakeEntity(shape, chain);
    Plain* head = nullptr;
    Plain* chainHead = nullptr;
    std::vector<Plain*> plain = MakePlain(shape, head, chainHead);
    Plain* scanHead = nullptr;
    Plain* scanChainHead = nullptr;
    std::vector<Plain*> scanned = MakePlain(shape, scanHead, scanChainHead);
    state.ResumeTiming();
    Clock::time_point start = Clock::now();
    entity->UnifyAttributes();
    entity->ConsolidateUnifiedAttributes();
    operation += Since(start);
    start = Clock::now();
    EfficientUnify(head, chainHead);
    head = EfficientConsolidate(head);
    baseline += Since(start);
    start = Clock::now();
    PlainUnify(scanHead, scanChainHead);
    scanHead = PlainConsolidate(scanHead, scanChainHead);
    scan += Since(start);
    benchmark::DoNotOptimize(head);
    state.PauseTiming();
    if (OrderOf(head) != OrderOf(scanHead) || UnificationOf(chainHead) != UnificationOf(scanChainHead))
      state.SkipWithError("the baselines disagree");
    Release(entity, chain);
    for (Plain* p : plain) delete p;
    for (Plain* p : scanned) delete p;
    state.ResumeTiming();
  }
  Report(state, n, operation, baseline, scan);
}
BENCHMARK(BM_UnifyAndConsolidate)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// ---- The rebuild from stored successors ----

void BM_SortAttributesByLogicalOrder(benchmark::State& state) {
  static ModelClasses classes;
  const size_t n = static_cast<size_t>(state.range(0));
  Shape shape(n);
  // Every attribute has an id here, its successor the next of the shuffled order.
  for (size_t i = 0; i < n; ++i) shape.ids[i] = static_cast<uint32_t>(i + 1);
  std::vector<size_t> atPosition(n);
  for (size_t i = 0; i < n; ++i) atPosition[shape.order[i]] = i;
  double operation = 0;
  double baseline = 0;
  double scan = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CFVAttribute*> chain;
    CFVEntity* entity = MakeEntity(shape, chain);
    CFVIdMap ids;
    Plain* head = nullptr;
    Plain* chainHead = nullptr;
    std::vector<Plain*> plain = MakePlain(shape, head, chainHead);
    Plain* scanHead = nullptr;
    Plain* scanChainHead = nullptr;
    std::vector<Plain*> scanned = MakePlain(shape, scanHead, scanChainHead);
    std::vector<Plain*> byId(n + 1, nullptr);
    std::vector<Plain*> scanById(n + 1, nullptr);
    for (size_t i = 0; i < n; ++i) {
      const size_t position = shape.order[i];
      const uint32_t successor = position + 1 < n ? static_cast<uint32_t>(atPosition[position + 1] + 1) : 0;
      chain[i]->SetWord(successor);
      chain[i]->SetNextLogical(nullptr);
      ids[chain[i]->GetId()] = chain[i];
      plain[i]->successorId = successor;
      byId[plain[i]->id] = plain[i];
      scanned[i]->successorId = successor;
      scanById[scanned[i]->id] = scanned[i];
    }
    state.ResumeTiming();
    Clock::time_point start = Clock::now();
    entity->SortAttributesByLogicalOrder(&ids);
    operation += Since(start);
    start = Clock::now();
    head = EfficientSort(chainHead, byId);
    baseline += Since(start);
    start = Clock::now();
    scanHead = PlainSort(scanChainHead, scanById);
    scan += Since(start);
    benchmark::DoNotOptimize(head);
    state.PauseTiming();
    if (OrderOf(head) != OrderOf(scanHead)) state.SkipWithError("the baselines disagree");
    Release(entity, chain);
    for (Plain* p : plain) delete p;
    for (Plain* p : scanned) delete p;
    state.ResumeTiming();
  }
  Report(state, n, operation, baseline, scan);
}
BENCHMARK(BM_SortAttributesByLogicalOrder)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// ---- Attributes made one after the other ----

// Each new attribute of an entity ends its logical order; the entity notes its last attribute, so
// appending needs no walk. The baseline makes plain structs (a name and an id) one after the
// other and appends each through a tail pointer; the scan appends made ones, walking to the end
// for each.
void BM_AppendAttributes(benchmark::State& state) {
  static ModelClasses classes;
  const size_t n = static_cast<size_t>(state.range(0));
  double operation = 0;
  double baseline = 0;
  double scan = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* entity = new CFVEntity("E", nullptr, 0);
    std::vector<CFVAttribute*> chain;
    chain.reserve(n);
    std::vector<Plain*> plain;
    plain.reserve(n);
    std::vector<Plain> scanned(n);
    state.ResumeTiming();
    Clock::time_point start = Clock::now();
    for (size_t i = 0; i < n; ++i) chain.push_back(new CFVAttribute("A", entity, static_cast<uint32_t>(i + 1)));
    operation += Since(start);
    start = Clock::now();
    Plain* head = nullptr;
    Plain** tail = &head;
    for (size_t i = 0; i < n; ++i) {
      auto* p = new Plain;
      p->name = "A";
      p->id = static_cast<uint32_t>(i + 1);
      plain.push_back(p);
      *tail = p;
      tail = &p->next;
    }
    baseline += Since(start);
    start = Clock::now();
    Plain* scanHead = nullptr;
    for (Plain& p : scanned) {
      Plain** link = &scanHead;
      while (*link != nullptr) link = &(*link)->next;
      *link = &p;
    }
    scan += Since(start);
    benchmark::DoNotOptimize(head);
    benchmark::DoNotOptimize(scanHead);
    state.PauseTiming();
    Release(entity, chain);
    for (Plain* p : plain) delete p;
    state.ResumeTiming();
  }
  Report(state, n, operation, baseline, scan);
}
BENCHMARK(BM_AppendAttributes)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// ---- The walk down a diagram ----

// A diagram of n entities in one line of identifying relationships, walked down from the first:
// the walker looks up each entity's relationships in the index it makes at the walk's start. The
// baseline does the same over plain links with a hash multimap of children by parent made at the
// walk's start; the scan reads every link at each level, as a scan of the diagram's walk per
// entity reached would.
void BM_WalkDown(benchmark::State& state) {
  static ModelClasses classes;
  if (CFVRepository::m_nDiagramClass == 0) CFVRepository::m_nDiagramClass = 3;
  if (CFVRepository::m_nRelationshipClass == 0) CFVRepository::m_nRelationshipClass = 7;
  if (CFVRepository::m_nIdRelType == 0) CFVRepository::m_nIdRelType = 1;
  static CFVClassFactory factory;
  if (CFVObject::m_pClassFactory == nullptr) CFVObject::m_pClassFactory = &factory;
  const size_t n = static_cast<size_t>(state.range(0));
  CFVDiagram* diagram = CFVObject::m_pClassFactory->CreateDiagram("D", nullptr, 0);
  std::vector<CFVEntity*> entities;
  for (size_t i = 0; i < n; ++i) entities.push_back(CFVObject::m_pClassFactory->CreateEntity("E", diagram, 0));
  struct Link {
    size_t parent;
    size_t child;
  };
  std::vector<Link> links;
  for (size_t i = 0; i + 1 < n; ++i) {
    CFVRelationship* relationship = CFVObject::m_pClassFactory->CreateRelationship(
        entities[i], entities[i + 1], 0, CFVRepository::m_nRelationshipClass);
    relationship->SetType(CFVRepository::m_nIdRelType);
    links.push_back({i, i + 1});
  }
  CFVMigrator* walker = diagram->GetMigrator();
  double operation = 0;
  double baseline = 0;
  double scan = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    size_t reached = 0;
    walker->StartAt(entities[0], 0);
    while (walker->GetNext(1) != nullptr) ++reached;
    operation += Since(start);
    start = Clock::now();
    size_t plainReached = 0;
    {
      std::unordered_multimap<size_t, size_t> children;
      children.reserve(links.size());
      for (const Link& link : links) children.emplace(link.parent, link.child);
      std::vector<size_t> pending{0};
      std::vector<bool> seen(n, false);
      seen[0] = true;
      while (!pending.empty()) {
        const size_t current = pending.back();
        pending.pop_back();
        const auto [first, last] = children.equal_range(current);
        for (auto it = first; it != last; ++it)
          if (!seen[it->second]) {
            seen[it->second] = true;
            pending.push_back(it->second);
            ++plainReached;
          }
      }
    }
    baseline += Since(start);
    start = Clock::now();
    size_t scanReached = 0;
    for (size_t current = 0;;) {
      size_t next = n;
      for (const Link& link : links)
        if (link.parent == current) next = link.child;
      if (next == n) break;
      current = next;
      ++scanReached;
    }
    scan += Since(start);
    if (reached != n - 1 || plainReached != n - 1 || scanReached != n - 1) state.SkipWithError("the walks disagree");
  }
  Report(state, n, operation, baseline, scan);
  for (CFVEntity* entity : entities) entity->DropFromContextChain();
  diagram->Drop();
}
BENCHMARK(BM_WalkDown)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- Omission of discriminators ----

#include "zovev/iterator.h"
#include "zovev/relationship_forms.h"

namespace {

// A diagram of n subtype relationships whose supertypes (one per four subtypes, each of four
// attributes) are hidden and reached downwards, so that each attribute is left out unless a
// subtype relationship that is kept uses it as its discriminator; every second subtype is left
// out. Each attribute asks whether it is left out: it reads its own list of the subtype
// relationships that use it. The baseline asks a hash multimap of the subtype relationships by
// discriminator, made beside the library's lists (outside the timing, as they are); the scan walks
// the diagram's relationships for each attribute in use, as the rule is stated.
void BM_DiscriminatorOmission(benchmark::State& state) {
  static ModelClasses classes;
  if (CFVRepository::m_nDiagramClass == 0) CFVRepository::m_nDiagramClass = 3;
  if (CFVRepository::m_nRelationshipClass == 0) CFVRepository::m_nRelationshipClass = 7;
  static CFVClassFactory factory;
  if (CFVObject::m_pClassFactory == nullptr) CFVObject::m_pClassFactory = &factory;
  CFVClassFactory* make = CFVObject::m_pClassFactory;
  const size_t n = static_cast<size_t>(state.range(0));
  CFVDiagram* diagram = make->CreateDiagram("D", nullptr, 0);
  std::vector<CFVEntity*> supertypes;
  std::vector<CFVEntity*> subtypes;
  std::vector<CFVAttribute*> attributes;
  const char* const names[] = {"A0", "A1", "A2", "A3"};
  for (size_t i = 0; i < n / 4 + 1; ++i) {
    CFVEntity* supertype = make->CreateEntity("SUPER", diagram, 0);
    supertype->SetVisible(0);
    supertype->SetFlag(CFVEntity::kReachedDown, 1);
    for (const char* name : names) attributes.push_back(make->CreateAttribute(name, supertype, 0));
    supertypes.push_back(supertype);
  }
  for (size_t i = 0; i < n; ++i) {
    CFVEntity* subtype = make->CreateEntity("SUB", diagram, 0);
    if (i % 2 == 1) subtype->SetFlag(CFVEntity::kOmitted, 1);
    CFVSubtypeRelationship* relationship = make->CreateSubtypeRelationship(supertypes[i / 4], subtype, 0);
    relationship->SetDiscriminatorName(names[(i / 2) % 4]);
    subtypes.push_back(subtype);
  }
  diagram->SetDiscriminators();
  auto walkKeeps = [diagram](CFVAttribute* attribute) {
    bool kept = false;
    CFVIterator* iterator = diagram->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nRelationshipClass); o != nullptr && !kept;
         o = iterator->GetNext()) {
      auto* relationship = dynamic_cast<CFVSubtypeRelationship*>(o);
      kept = relationship != nullptr && relationship->IsSubtype() &&
             relationship->GetDiscriminator() == attribute->GetHandle() && !relationship->IsOmitted();
    }
    delete iterator;
    return kept;
  };
  std::unordered_multimap<decltype(attributes[0]->GetHandle()), CFVSubtypeRelationship*> byDiscriminator;
  {
    CFVIterator* iterator = diagram->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nRelationshipClass); o != nullptr; o = iterator->GetNext())
      if (auto* relationship = dynamic_cast<CFVSubtypeRelationship*>(o))
        byDiscriminator.emplace(relationship->GetDiscriminator(), relationship);
    delete iterator;
  }
  auto mapKeeps = [&byDiscriminator](CFVAttribute* attribute) {
    const auto [first, last] = byDiscriminator.equal_range(attribute->GetHandle());
    for (auto it = first; it != last; ++it)
      if (it->second->IsSubtype() && !it->second->IsOmitted()) return true;
    return false;
  };
  double operation = 0;
  double baseline = 0;
  double scan = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    size_t omitted = 0;
    for (CFVAttribute* attribute : attributes) omitted += attribute->IsOmitted() ? 1 : 0;
    operation += Since(start);
    start = Clock::now();
    size_t mappedOmitted = 0;
    for (CFVAttribute* attribute : attributes)
      mappedOmitted += attribute->GetUseCount() > 1 && mapKeeps(attribute) ? 0 : 1;
    baseline += Since(start);
    start = Clock::now();
    size_t walkedOmitted = 0;
    for (CFVAttribute* attribute : attributes)
      walkedOmitted += attribute->GetUseCount() > 1 && walkKeeps(attribute) ? 0 : 1;
    scan += Since(start);
    if (omitted != walkedOmitted || omitted != mappedOmitted || omitted == 0 || omitted == attributes.size())
      state.SkipWithError("the index and the walk disagree");
  }
  Report(state, attributes.size(), operation, baseline, scan);
  for (CFVEntity* entity : subtypes) entity->DropFromContextChain();
  for (CFVEntity* entity : supertypes) entity->DropFromContextChain();
  diagram->Drop();
}
BENCHMARK(BM_DiscriminatorOmission)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- Omission of a diagram's domains ----

#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/table.h"

namespace {

// A diagram of n columns in n / 8 tables (every second one left out with its entity) on a tree of
// n / 4 local domains. Each domain asks whether it is left out: it asks its own users and those of
// the domains below it. The baseline walks every column of the diagram once, marking in a hash set
// the domains up each kept column's domain chain (up to one marked already), and asks the set for
// each domain; the scan walks every column for each domain, up the column's domain chain, as the
// rule is stated. ns per domain.
void BM_DomainOmission(benchmark::State& state) {
  static ModelClasses classes;
  if (CFVRepository::m_nDiagramClass == 0) CFVRepository::m_nDiagramClass = 3;
  if (CFVRepository::m_nDomainClass == 0) CFVRepository::m_nDomainClass = 6;
  if (CFVRepository::m_nTableClass == 0) CFVRepository::m_nTableClass = 8;
  if (CFVRepository::m_nColumnClass == 0) CFVRepository::m_nColumnClass = 9;
  static CFVClassFactory factory;
  if (CFVObject::m_pClassFactory == nullptr) CFVObject::m_pClassFactory = &factory;
  CFVClassFactory* make = CFVObject::m_pClassFactory;
  const size_t n = static_cast<size_t>(state.range(0));
  std::mt19937 random(5);
  CFVDiagram* diagram = make->CreateDiagram("D", nullptr, 0);
  std::vector<CFVDomain*> domains;
  for (size_t i = 0; i < n / 4 + 1; ++i)
    domains.push_back(make->CreateDomain("DOMAIN", diagram, 0));
  for (size_t i = 4; i < domains.size(); ++i) domains[i]->SetParent(domains[random() % i]);
  std::vector<CFVEntity*> entities;
  for (size_t t = 0; t < n / 8 + 1; ++t) {
    CFVEntity* entity = make->CreateEntity("E", diagram, 0);
    CFVTable* table = make->CreateTable("T", diagram, 0, CFVRepository::m_nTableClass);
    table->SetTwin(entity);
    entity->SetTwin(table);
    if (t % 2 == 1) entity->SetFlag(CFVEntity::kOmitted, 1);
    for (size_t c = 0; c < 8; ++c)
      make->CreateColumn("C", table, domains[random() % domains.size()], 0, CFVRepository::m_nColumnClass);
    entities.push_back(entity);
  }
  auto walkOmits = [diagram](CFVDomain* domain) {
    bool used = false;
    CFVIterator* iterator = diagram->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nColumnClass); o != nullptr && !used;
         o = iterator->GetNext()) {
      auto* column = dynamic_cast<CFVColumn*>(o);
      if (column == nullptr || column->IsOmitted()) continue;
      for (CFVDomain* d = column->GetDomain(); d != nullptr && !used; d = d->GetParent()) used = d == domain;
    }
    delete iterator;
    return !used;
  };
  double operation = 0;
  double baseline = 0;
  double scan = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    size_t omitted = 0;
    for (CFVDomain* domain : domains) omitted += domain->IsOmitted() ? 1 : 0;
    operation += Since(start);
    start = Clock::now();
    size_t markedOmitted = 0;
    {
      std::unordered_set<const CFVDomain*> used;
      CFVIterator* iterator = diagram->GetIterator(0);
      for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nColumnClass); o != nullptr; o = iterator->GetNext()) {
        auto* column = dynamic_cast<CFVColumn*>(o);
        if (column == nullptr || column->IsOmitted()) continue;
        for (CFVDomain* d = column->GetDomain(); d != nullptr && used.insert(d).second; d = d->GetParent()) {
        }
      }
      delete iterator;
      for (CFVDomain* domain : domains) markedOmitted += used.count(domain) == 0 ? 1 : 0;
    }
    baseline += Since(start);
    start = Clock::now();
    size_t walkedOmitted = 0;
    for (CFVDomain* domain : domains) walkedOmitted += walkOmits(domain) ? 1 : 0;
    scan += Since(start);
    if (omitted != walkedOmitted || omitted != markedOmitted || omitted == 0 || omitted == domains.size())
      state.SkipWithError("the users and the walk disagree");
  }
  Report(state, domains.size(), operation, baseline, scan, "domain");
  diagram->DropContents(nullptr);
  diagram->Drop();
}
BENCHMARK(BM_DomainOmission)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
