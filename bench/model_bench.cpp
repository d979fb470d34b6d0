// The logical order of one entity of many attributes: attributes made one after the other (each
// appended to the order), unification with the consolidation of the unified attributes, and the
// rebuild of the order from stored successor ids; and the key-migration walker's walk down a
// diagram; and the omission of a diagram's domains. Each beside a
// baseline over plain structs that does the same work in the direct form, scanning lists (the
// quadratic form). Both report ns per attribute (per domain for the domains) and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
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

void Report(benchmark::State& state, size_t n, double operation, double baseline, const char* unit = "attribute") {
  const double attributes = static_cast<double>(n) * static_cast<double>(state.iterations());
  state.counters[std::string("ns_per_") + unit] = operation * 1e9 / attributes;
  state.counters[std::string("baseline_ns_per_") + unit] = baseline * 1e9 / attributes;
  state.counters["ratio"] = baseline > 0 ? operation / baseline : 0;
  state.SetItemsProcessed(static_cast<int64_t>(attributes));
}

// ---- Unification and consolidation ----

void BM_UnifyAndConsolidate(benchmark::State& state) {
  static ModelClasses classes;
  const size_t n = static_cast<size_t>(state.range(0));
  const Shape shape(n);
  double operation = 0;
  double baseline = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CFVAttribute*> chain;
    CFVEntity* entity = MakeEntity(shape, chain);
    Plain* head = nullptr;
    Plain* chainHead = nullptr;
    std::vector<Plain*> plain = MakePlain(shape, head, chainHead);
    state.ResumeTiming();
    Clock::time_point start = Clock::now();
    entity->UnifyAttributes();
    entity->ConsolidateUnifiedAttributes();
    operation += Since(start);
    start = Clock::now();
    PlainUnify(head, chainHead);
    head = PlainConsolidate(head, chainHead);
    baseline += Since(start);
    benchmark::DoNotOptimize(head);
    state.PauseTiming();
    Release(entity, chain);
    for (Plain* p : plain) delete p;
    state.ResumeTiming();
  }
  Report(state, n, operation, baseline);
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
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CFVAttribute*> chain;
    CFVEntity* entity = MakeEntity(shape, chain);
    CFVIdMap ids;
    Plain* head = nullptr;
    Plain* chainHead = nullptr;
    std::vector<Plain*> plain = MakePlain(shape, head, chainHead);
    std::vector<Plain*> byId(n + 1, nullptr);
    for (size_t i = 0; i < n; ++i) {
      const size_t position = shape.order[i];
      const uint32_t successor = position + 1 < n ? static_cast<uint32_t>(atPosition[position + 1] + 1) : 0;
      chain[i]->SetWord(successor);
      chain[i]->SetNextLogical(nullptr);
      ids[chain[i]->GetId()] = chain[i];
      plain[i]->successorId = successor;
      byId[plain[i]->id] = plain[i];
    }
    state.ResumeTiming();
    Clock::time_point start = Clock::now();
    entity->SortAttributesByLogicalOrder(&ids);
    operation += Since(start);
    start = Clock::now();
    head = PlainSort(chainHead, byId);
    baseline += Since(start);
    benchmark::DoNotOptimize(head);
    state.PauseTiming();
    Release(entity, chain);
    for (Plain* p : plain) delete p;
    state.ResumeTiming();
  }
  Report(state, n, operation, baseline);
}
BENCHMARK(BM_SortAttributesByLogicalOrder)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// ---- Attributes made one after the other ----

// Each new attribute of an entity ends its logical order; the entity notes its last attribute, so
// appending needs no walk. The baseline appends plain structs by walking to the end.
void BM_AppendAttributes(benchmark::State& state) {
  static ModelClasses classes;
  const size_t n = static_cast<size_t>(state.range(0));
  double operation = 0;
  double baseline = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* entity = new CFVEntity("E", nullptr, 0);
    std::vector<CFVAttribute*> chain;
    chain.reserve(n);
    std::vector<Plain> plain(n);
    state.ResumeTiming();
    Clock::time_point start = Clock::now();
    for (size_t i = 0; i < n; ++i) chain.push_back(new CFVAttribute("A", entity, static_cast<uint32_t>(i + 1)));
    operation += Since(start);
    start = Clock::now();
    Plain* head = nullptr;
    for (Plain& p : plain) {
      Plain** link = &head;
      while (*link != nullptr) link = &(*link)->next;
      *link = &p;
    }
    baseline += Since(start);
    benchmark::DoNotOptimize(head);
    state.PauseTiming();
    Release(entity, chain);
    state.ResumeTiming();
  }
  Report(state, n, operation, baseline);
}
BENCHMARK(BM_AppendAttributes)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// ---- The walk down a diagram ----

// A diagram of n entities in one line of identifying relationships, walked down from the first:
// the walker looks up each entity's relationships in the index it makes at the walk's start. The
// baseline scans every relationship at each level, as a scan of the diagram's walk per entity
// reached would.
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
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    size_t reached = 0;
    walker->StartAt(entities[0], 0);
    while (walker->GetNext(1) != nullptr) ++reached;
    operation += Since(start);
    start = Clock::now();
    size_t plainReached = 0;
    for (size_t current = 0;;) {
      size_t next = n;
      for (const Link& link : links)
        if (link.parent == current) next = link.child;
      if (next == n) break;
      current = next;
      ++plainReached;
    }
    baseline += Since(start);
    if (reached != n - 1 || plainReached != n - 1) state.SkipWithError("the walks disagree");
  }
  Report(state, n, operation, baseline);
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
// relationships that use it. The baseline walks the diagram's relationships for each attribute
// in use, as the rule is stated.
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
  double operation = 0;
  double baseline = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    size_t omitted = 0;
    for (CFVAttribute* attribute : attributes) omitted += attribute->IsOmitted() ? 1 : 0;
    operation += Since(start);
    start = Clock::now();
    size_t walkedOmitted = 0;
    for (CFVAttribute* attribute : attributes)
      walkedOmitted += attribute->GetUseCount() > 1 && walkKeeps(attribute) ? 0 : 1;
    baseline += Since(start);
    if (omitted != walkedOmitted || omitted == 0 || omitted == attributes.size())
      state.SkipWithError("the index and the walk disagree");
  }
  Report(state, attributes.size(), operation, baseline);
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
// the domains below it. The baseline walks every column of the diagram for each domain, up the
// column's domain chain, as the rule is stated. ns per domain.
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
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    size_t omitted = 0;
    for (CFVDomain* domain : domains) omitted += domain->IsOmitted() ? 1 : 0;
    operation += Since(start);
    start = Clock::now();
    size_t walkedOmitted = 0;
    for (CFVDomain* domain : domains) walkedOmitted += walkOmits(domain) ? 1 : 0;
    baseline += Since(start);
    if (omitted != walkedOmitted || omitted == 0 || omitted == domains.size())
      state.SkipWithError("the users and the walk disagree");
  }
  Report(state, domains.size(), operation, baseline, "domain");
  diagram->DropContents(nullptr);
  diagram->Drop();
}
BENCHMARK(BM_DomainOmission)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
