// The lookups of loaded objects over every object of a container of n objects (a diagram of n/2
// entities with one attribute each, a list of n members, n display rows): each lookup through
// the library's index beside a plain hash-map lookup loop of the same work (the same keys, the
// same answers). They report ns per lookup and the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "rowset/rtm.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/library.h"
#include "zovev/list.h"
#include "zovev/repository.h"
#include "zovev/table.h"
#include "zovev/update_script.h"

namespace {

using Clock = std::chrono::steady_clock;
// Seconds elapsed as a double, taken from the steady clock, so an adjustment of the wall clock
// during a pass cannot distort a figure.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A repository that knows the class names the lookups take, current while the benchmark runs;
// the state it replaced comes back at its end.
class Scene {
 public:
  // The initialiser list saves both current pointers before the body replaces them, so the
  // destructor can put the same ones back.
  Scene() : m_pOldRepository(CFVObject::m_pCurrentRepository), m_pOldFactory(CFVObject::m_pClassFactory) {
    // Each row pairs an id and a name with the address of the static that holds the class id, so
    // one loop fills both the class list and the statics.
    struct Class {
      uint16_t id;
      const char* name;
      uint16_t* slot;
    } classes[] = {{2, "Library", &CFVRepository::m_nLibraryClass}, {3, "Diagram", &CFVRepository::m_nDiagramClass},
                   {4, "Entity", &CFVRepository::m_nEntityClass},   {5, "Attribute", &CFVRepository::m_nAttributeClass},
                   {6, "Domain", &CFVRepository::m_nDomainClass},   {8, "Table", &CFVRepository::m_nTableClass},
                   {9, "Column", &CFVRepository::m_nColumnClass}};
    m_pRepository = new CFVRepository("LOOKUP_BENCH");
    RTM_HANDLE list = RtmCreateTable("Class List", 8, 2);
    // The columns are added in the order the loop below addresses them: 0 is the id, 1 the name.
    RtmAddColumn(list, RTM_SHORT, "Class_Id");
    RtmAddColumn(list, RTM_STRING, "Class_Name");
    for (const Class& c : classes) {
      RTM_ROW row = RtmAddRow(list);
      RtmSetValue(list, row, 0, RTM_VAL(int64_t{c.id}));
      RtmSetValue(list, row, 1, RTM_VAL(c.name));
      // An id that is already set is kept. The slots are static and outlive the scene, so a later
      // scene finds them filled and leaves them as they are.
      if (*c.slot == 0) *c.slot = c.id;
    }
    m_pRepository->AdoptSystemTable("Class List", list);
    CFVObject::m_pCurrentRepository = m_pRepository;
    CFVObject::m_pClassFactory = &m_Factory;
  }
  // The old pointers return before the repository is dropped and before m_Factory is destroyed
  // after this body, so neither static is left pointing at something gone.
  ~Scene() {
    CFVObject::m_pCurrentRepository = m_pOldRepository;
    CFVObject::m_pClassFactory = m_pOldFactory;
    m_pRepository->Drop();
  }
  CFVClassFactory& Factory() { return m_Factory; }

 private:
  CFVRepository* m_pOldRepository;
  CFVClassFactory* m_pOldFactory;
  CFVRepository* m_pRepository = nullptr;
  CFVClassFactory m_Factory;
};

// A library holding a diagram of n/2 entities, each with one attribute whose parent is the
// attribute of the next entity, and a table with one column; ids 1000 on, names unique.
struct Model {
  // Only the library is dropped by the destructor; the other pointers and the vectors are plain
  // references into what it holds, usable only while the model lives.
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
  CFVColumn* column = nullptr;
  std::vector<CFVObject*> objects;  // everything the diagram's walk yields
  std::vector<CFVEntity*> entities;
  std::vector<CFVAttribute*> attributes;

  // Needs a live Scene, whose factory and class ids it uses. Declaring the scene first in a
  // benchmark also makes the model go first, while that repository and factory are still current.
  // Entities and attributes take ids in turn: for n = 1000 the entities get 1000, 1002 to 1998,
  // the attributes 1001, 1003 to 1999, then the table 2000 and the column 2001.
  Model(CFVClassFactory& factory, uint32_t n) {
    library = factory.CreateLibrary("L", nullptr, 1);
    diagram = factory.CreateDiagram("D", library, 2);
    uint32_t id = 1000;
    for (uint32_t i = 0; i < n / 2; ++i) {
      const std::string number = std::to_string(i);
      std::string entityName = "E", attributeName = "A";
      entityName += number;
      attributeName += number;
      CFVEntity* entity = factory.CreateEntity(entityName.c_str(), diagram, id++);
      CFVAttribute* attribute = factory.CreateAttribute(attributeName.c_str(), entity, id++);
      entities.push_back(entity);
      attributes.push_back(attribute);
    }
    // A second pass, because an attribute's parent is made after it. The modulo closes the ring:
    // of 500 attributes, number 499 gets number 0 as its parent, so every attribute has a parent
    // that can be found.
    for (size_t i = 0; i < attributes.size(); ++i)
      attributes[i]->SetParentId(attributes[(i + 1) % attributes.size()]->GetId());
    CFVTable* table = factory.CreateTable("T", diagram, id++, CFVRepository::m_nTableClass);
    column = factory.CreateColumn("C", table, id++, CFVRepository::m_nColumnClass);
    // Walked only once the table and column exist, so that the snapshot is taken of the finished
    // diagram. The caller deletes the iterator.
    CFVIterator* iterator = diagram->GetIterator(0);
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) objects.push_back(o);
    delete iterator;
  }
  ~Model() { library->Drop(); }
};

// Times look over the keys (each answering a handle) and the baseline over the same keys, and
// reports both per key and their ratio.
template <typename Key, typename Look, typename Plain>
void Report(benchmark::State& state, const std::vector<Key>& keys, const Look& look, const Plain& plain) {
  // Both times add up over all passes and are divided only at the end, which keeps single clock
  // readings from weighing much.
  double indexed = 0, baseline = 0;
  size_t runs = 0;
  for (auto _ : state) {
    // Summing the answers gives both loops a result that is used, so the compiler cannot drop
    // them, and lets one comparison after the timing check a whole pass.
    uint64_t a = 0, b = 0;
    auto start = Clock::now();
    for (const Key& key : keys) a += look(key);
    indexed += Since(start);
    start = Clock::now();
    for (const Key& key : keys) b += plain(key);
    baseline += Since(start);
    if (a != b) {
      state.SkipWithError("the lookups and the hash map answer differently");
      break;
    }
    benchmark::DoNotOptimize(a);
    ++runs;
  }
  // With no agreeing pass there is nothing to report, and the division below would be by zero.
  if (runs == 0) return;
  // Turns total seconds into nanoseconds per key: 10 passes over 1000 keys taking 0.0005 s in all
  // give 0.0005 * 1e9 / 10000 = 50 ns.
  const double per = 1e9 / (static_cast<double>(runs) * static_cast<double>(keys.size()));
  state.counters["ns_per_lookup"] = indexed * per;
  state.counters["hashmap_ns_per_lookup"] = baseline * per;
  // Above 1 the library is slower than the hash map; 0 stands for a baseline too short to measure.
  state.counters["ratio"] = baseline > 0 ? indexed / baseline : 0;
}

void BM_LookupObjectFromId(benchmark::State& state) {
  Scene scene;
  Model model(scene.Factory(), static_cast<uint32_t>(state.range(0)));
  std::vector<uint32_t> ids;
  std::unordered_map<uint32_t, uint32_t> map;
  for (CFVObject* o : model.objects) {
    ids.push_back(o->GetId());
    map.emplace(o->GetId(), o->GetHandle());
  }
  // The map's result is used without a check for end, since every key was entered from the same
  // objects.
  Report(state, ids, [&](uint32_t id) { return CFVObject::ObjectFromId(nullptr, id, model.diagram); },
         [&](uint32_t id) { return map.find(id)->second; });
}

void BM_LookupObjectFromName(benchmark::State& state) {
  Scene scene;
  Model model(scene.Factory(), static_cast<uint32_t>(state.range(0)));
  std::vector<std::string> names;
  std::unordered_map<std::string, uint32_t> map;
  for (CFVObject* o : model.objects) {
    names.emplace_back(o->GetName());
    // emplace keeps the first of equal names, so the two sides can be compared only because the
    // model's names are unique.
    map.emplace(o->GetName(), o->GetHandle());
  }
  Report(state, names,
         [&](const std::string& name) { return CFVObject::ObjectFromName(nullptr, name.c_str(), model.diagram); },
         [&](const std::string& name) { return map.find(name)->second; });
}

// Here a class name goes with each lookup, and the keys are the n/2 entities alone.
void BM_LookupObjectFromNameOfClass(benchmark::State& state) {
  Scene scene;
  Model model(scene.Factory(), static_cast<uint32_t>(state.range(0)));
  std::vector<std::string> names;
  std::unordered_map<std::string, uint32_t> map;
  for (CFVEntity* o : model.entities) {
    names.emplace_back(o->GetName());
    map.emplace(o->GetName(), o->GetHandle());
  }
  Report(state, names,
         [&](const std::string& name) { return CFVObject::ObjectFromName("Entity", name.c_str(), model.diagram); },
         [&](const std::string& name) { return map.find(name)->second; });
}

void BM_LookupReferenceObjFromId(benchmark::State& state) {
  Scene scene;
  Model model(scene.Factory(), static_cast<uint32_t>(state.range(0)));
  // The same work by hash maps: the library's objects (where the entity is not), then the
  // diagram's.
  std::vector<uint32_t> ids;
  std::unordered_map<uint32_t, uint32_t> inLibrary, inDiagram;
  // The diagram is the only entry here and its id lies below 1000, so each entity id misses this
  // map and is then found in the second: two probes per key.
  inLibrary.emplace(model.diagram->GetId(), model.diagram->GetHandle());
  for (CFVObject* o : model.objects) inDiagram.emplace(o->GetId(), o->GetHandle());
  for (CFVEntity* o : model.entities) ids.push_back(o->GetId());
  Report(state, ids, [&](uint32_t id) { return model.column->ReferenceObjFromId(id); },
         [&](uint32_t id) {
           auto found = inLibrary.find(id);
           if (found != inLibrary.end()) return found->second;
           found = inDiagram.find(id);
           return found != inDiagram.end() ? found->second : 0u;
         });
}

void BM_LookupGetParent(benchmark::State& state) {
  Scene scene;
  Model model(scene.Factory(), static_cast<uint32_t>(state.range(0)));
  std::vector<CFVAttribute*> attributes = model.attributes;
  std::unordered_map<uint32_t, uint32_t> map;
  for (CFVAttribute* o : model.attributes) map.emplace(o->GetId(), o->GetHandle());
  // The baseline also starts from the attribute, reading its parent id before the probe. The ring
  // of parents guarantees a hit.
  Report(state, attributes, [&](CFVAttribute* a) { return a->GetParent(); },
         [&](CFVAttribute* a) { return map.find(a->GetParentId())->second; });
}

void BM_LookupListGetAt(benchmark::State& state) {
  Scene scene;
  const auto n = static_cast<uint32_t>(state.range(0));
  CFVList* list = scene.Factory().CreateList("Other", nullptr);
  for (uint32_t i = 0; i < n; ++i) {
    // Made outside and then put on the list, which then holds the only use.
    CFVEntity* entity = scene.Factory().CreateEntity("M", nullptr, 10 + i);
    // The list must take its use before the creator's is dropped, or the entity would lose its
    // last one.
    list->AddToContextChain(entity);
    entity->Drop();
  }
  // Both read each member's handle from the member.
  std::unordered_map<uint32_t, CFVObject*> map;
  {
    uint32_t i = 0;
    for (CFVObject* o = *list->GetContextChainAnchor(0); o != nullptr; o = o->GetNextInContext(), ++i)
      map.emplace(i, o);
  }
  std::vector<uint32_t> positions;
  for (uint32_t i = 0; i < n; ++i) positions.push_back(i);
  // Both sides test the position against the size on each call, so the bounds check is timed
  // alike.
  Report(state, positions,
         [&](uint32_t i) { return i < static_cast<uint32_t>(list->GetSize()) ? list->GetAt(i)->GetHandle() : 0; },
         [&](uint32_t i) { return i < map.size() ? map.find(i)->second->GetHandle() : 0; });
  list->Drop();
}

void BM_LookupFindInDisplay(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  auto* rows = new CFVDisplayList;
  std::vector<uint64_t> values;
  std::unordered_map<uint64_t, CFVUpdateDisplay*> map;
  for (uint32_t i = 0; i < n; ++i) {
    // Distinct made-up addresses 16 apart: i = 0 gives 0x10000, i = 2 gives 0x10020. They serve as
    // search keys only; no update object lies behind them, so nothing may dereference them.
    const uint64_t value = 0x10000 + 16 * uint64_t{i};
    auto* row = new CFVUpdateDisplay(i, nullptr, 0, reinterpret_cast<CFVUpdate*>(static_cast<uintptr_t>(value)), 0,
                                     0, 0, 0, nullptr, 0);
    rows->push_back(row);
    values.push_back(value);
    map.emplace(value, row);
  }
  Report(state, values,
         [&](uint64_t v) {
           // The row's address becomes an integer so that Report can sum and compare it like a
           // handle.
           return reinterpret_cast<uintptr_t>(CFVUpdateScript::FindInDisplay(rows, NRV_UPDATE_COLUMN_UPDATE, v));
         },
         [&](uint64_t v) { return reinterpret_cast<uintptr_t>(map.find(v)->second); });
  // Only after Report, because the map holds bare pointers to these rows.
  CFVUpdateScript::DeleteDisplay(rows);
}

// Each size reaches its benchmark as state.range(0). The milliseconds are for a whole pass of both
// loops; the counters give the cost of one lookup, which shows across the sizes whether it grows
// with n.
#define LOOKUP_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_LookupObjectFromId) LOOKUP_SIZES;
BENCHMARK(BM_LookupObjectFromName) LOOKUP_SIZES;
BENCHMARK(BM_LookupObjectFromNameOfClass) LOOKUP_SIZES;
BENCHMARK(BM_LookupReferenceObjFromId) LOOKUP_SIZES;
BENCHMARK(BM_LookupGetParent) LOOKUP_SIZES;
BENCHMARK(BM_LookupListGetAt) LOOKUP_SIZES;
BENCHMARK(BM_LookupFindInDisplay) LOOKUP_SIZES;

}  // namespace
