// `norva diff`'s script build in memory: a stored image of a generated diagram and an edited copy
// of it (about 1% of its objects each renamed, moved, added and deleted), at about 10^4, 10^5 and
// 10^6 objects of a realistic mix (entities, attributes with keys migrated through dependency and
// subtype relationships, key groups, tables, columns, indexes and their members, domains, subject
// areas). It times CFVUpdateScript::Build (matching, transformations, linking) and, beside it,
// the rendering of the script's change lines, against the plain form of the same difference:
// both images copied beforehand into plain records (key, class, name and the values the build
// compares), joined through one hash map and compared field by field, one output record per
// difference. Also a table of 1,000 columns that all move (the sequence rule). Counters: ns per
// object of the build, the rendering and the join, and the ratio build / join.
//
//   zovev_bench --benchmark_filter=ScriptBuild --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui.h"
#include "system_tables_fixture.h"
#include "timing.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/table.h"
#include "zovev/update_script.h"

namespace {

using zovev_bench::Clock;
using zovev_bench::Median;
using zovev_bench::Since;

// The seeded repository current while a benchmark runs, with the action ids a load from the
// server caches, and the message boxes counted instead of shown; the state it replaced comes back
// at its end.
class Scene {
 public:
  Scene() : m_pOldRepository(CFVObject::m_pCurrentRepository), m_pOldFactory(CFVObject::m_pClassFactory) {
    m_OldBox = platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
      ++m_nBoxes;
      return platform::DefaultAnswer(box.style);
    });
    CFVObject::m_pCurrentRepository = nullptr;
    m_pRepository = zovev_test::MakeSeededRepository(m_Factory);
    CFVRepository* r = m_pRepository;
    CFVRepository::m_nDoNothing = r->GetActionId("Nothing");
    CFVRepository::m_nDoCreate = r->GetActionId("Create");
    CFVRepository::m_nDoDelete = r->GetActionId("Delete");
    CFVRepository::m_nDoAddMember = r->GetActionId("Add Member");
    CFVRepository::m_nDoRemoveMember = r->GetActionId("Remove Member");
    CFVRepository::m_nDoSetProperty = r->GetActionId("Set Property");
    CFVRepository::m_nDoSetPhysicalProp = r->GetActionId("Set Physical Property");
    CFVRepository::m_nDoSetFeature = r->GetActionId("Set Feature");
    CFVRepository::m_nDoSetPermission = r->GetActionId("Set Permission");
    CFVRepository::m_nDoSetProfileAssignment = r->GetActionId("Set Profile Assignment");
  }
  ~Scene() {
    zovev_test::ReleaseSeededRepository(m_pRepository);
    CFVObject::m_pCurrentRepository = m_pOldRepository;
    CFVObject::m_pClassFactory = m_pOldFactory;
    CMessage::ClearEventLog();
    platform::SetMessageBoxHook(m_OldBox);
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  CFVClassFactory& Factory() { return m_Factory; }
  CFVRepository* Repository() { return m_pRepository; }
  size_t Boxes() const { return m_nBoxes; }

 private:
  platform::MessageBoxHook m_OldBox;
  size_t m_nBoxes = 0;
  CFVRepository* m_pOldRepository;
  CFVClassFactory* m_pOldFactory;
  CFVRepository* m_pRepository = nullptr;
  CFVClassFactory m_Factory;
};

// ---- The generated diagrams ----

// Ids of an entity's block: the entity, its owned attributes, up to 24 migrated ones, its key
// group, two relationships, its table, a column per attribute, two indexes and their members.
constexpr uint32_t kBlock = 128;
constexpr uint32_t kBase = 1000;
enum : uint32_t {
  kEntityAt = 0,
  kOwnedAt = 1,      // 4 owned attributes
  kMigratedAt = 5,   // up to 24 migrated attributes
  kGroupAt = 29,
  kRelationAt = 30,  // 2 relationships
  kTableAt = 32,
  kColumnAt = 33,    // up to 28 columns
  kIndexAt = 61,     // 2 indexes
  kMemberAt = 63,    // up to 29 members
};
constexpr size_t kMaxMigrated = 24;

// The edits of the edited image, by entity (i) and by id: every hundredth entity (never a
// parent) is deleted with all it holds; every hundredth gets a new entity beside it; objects
// whose id ends in 07 are renamed; every twentieth entity has its second and third attributes
// (and their columns) swapped.
bool Deleted(size_t i) { return i % 100 == 99; }
bool Added(size_t i) { return i % 100 == 50; }
bool Renamed(uint32_t id) { return id % 100 == 7; }
bool Moved(size_t i) { return i % 20 == 5; }

struct Generated {
  CFVDiagram* diagram = nullptr;
  std::vector<CFVObject*> objects;  // everything made, in the order made
};

// A diagram of the library with n entities; edited makes the edited image of the same seed.
Generated Generate(CFVClassFactory& f, CFVRepository* repository, CFVLibrary* library, size_t n, bool edited) {
  std::mt19937 random(33);
  Generated g;
  g.diagram = f.CreateDiagram("BENCH", library, 500);
  auto made = [&](CFVObject* o) {
    if (o != nullptr) g.objects.push_back(o);
    return o;
  };
  auto name = [&](std::string base, uint32_t id) {
    if (edited && Renamed(id)) base += "_R";
    return base;
  };
  const uint16_t pkGroup = repository->GetAttGroupTypeId("Primary Key");
  const uint16_t pkIndex = repository->GetIndexTypeId("Primary Key");
  const uint16_t ieIndex = repository->GetIndexTypeId("Inversion");
  const uint16_t classTable = CFVRepository::m_nTableClass, classColumn = CFVRepository::m_nColumnClass;

  // Twenty domains of the diagram.
  std::vector<CFVDomain*> domains;
  for (uint32_t k = 0; k < 20; ++k) {
    const uint32_t id = 100 + k;
    domains.push_back(static_cast<CFVDomain*>(made(f.CreateDomain(name("DOM" + std::to_string(k), id).c_str(), g.diagram, id))));
  }

  std::vector<CFVEntity*> entities(n, nullptr);
  std::vector<std::vector<CFVAttribute*>> keys(n);
  std::vector<int> depth(n, 0);
  std::vector<std::vector<CFVAttribute*>> all(n);  // each entity's attributes in logical order
  for (size_t i = 0; i < n; ++i) {
    // The random draws are the same in both images whatever is left out.
    const unsigned roll = random() % 100;
    const size_t p = i > 0 ? i - 1 - random() % std::min<size_t>(i, 1000) : 0;
    const size_t q = i > 0 ? i - 1 - random() % std::min<size_t>(i, 1000) : 0;
    const bool second = random() % 100 < 50;
    const uint32_t block = kBase + static_cast<uint32_t>(i) * kBlock;
    if (edited && Deleted(i)) continue;

    const std::string e = "E" + std::to_string(i);
    auto* entity = static_cast<CFVEntity*>(made(f.CreateEntity(name(e, block).c_str(), g.diagram, block)));
    entities[i] = entity;
    const char* suffixes[] = {"_ID", "_NAME", "_NOTE", "_KIND"};
    std::vector<CFVAttribute*> owned;
    for (uint32_t k = 0; k < 4; ++k) {
      // A moved entity's second and third attributes come in the other order.
      const uint32_t at = edited && Moved(i) && (k == 1 || k == 2) ? 3 - k : k;
      const uint32_t id = block + kOwnedAt + at;
      auto* a = static_cast<CFVAttribute*>(made(f.CreateAttribute(name(e + suffixes[at], id).c_str(), entity, id)));
      owned.push_back(a);
    }
    std::sort(owned.begin(), owned.end(), [](CFVAttribute* x, CFVAttribute* y) { return x->GetId() < y->GetId(); });
    owned[0]->SetPrimary(1);
    keys[i] = {owned[0]};
    all[i] = owned;
    if (edited && Moved(i)) std::swap(all[i][1], all[i][2]);

    // Relationships: identifying or subtype from a parent while its line is under 5 deep, and a
    // non-identifying one, each carrying the parent's key into the entity.
    uint32_t migrated = 0, relations = 0;
    auto relate = [&](size_t parent, bool identifying, bool subtype) {
      if (entities[parent] == nullptr || keys[parent].size() + migrated > kMaxMigrated) return false;
      for (CFVAttribute* k : keys[parent])
        for (CFVAttribute* a : all[i])
          if (std::string(a->GetName()) == k->GetName()) return false;
      const uint32_t id = block + kRelationAt + relations++;
      CFVRelationship* r = nullptr;
      if (subtype) {
        CFVSubtypeRelationship* s = f.CreateSubtypeRelationship(entities[parent], entity, id);
        if (s != nullptr) s->SetType(CFVRepository::m_nCompleteRelType);
        r = s;
      } else {
        CFVDependencyRelationship* d = f.CreateDependencyRelationship(entities[parent], entity, id);
        if (d != nullptr) d->SetType(identifying ? CFVRepository::m_nIdRelType : CFVRepository::m_nNonIdRelType);
        r = d;
      }
      if (r == nullptr) return false;
      made(r);
      r->SetParentPhrase(subtype ? "is a" : identifying ? "has" : "refers to");
      for (CFVAttribute* k : std::vector<CFVAttribute*>(keys[parent])) {
        const uint32_t cid = block + kMigratedAt + migrated++;
        auto* copy = static_cast<CFVAttribute*>(made(f.CreateAttribute(k->GetName(), entity, cid)));
        copy->SetCarrierRel(r);
        k->MakeChild(copy);
        if (identifying || subtype) {
          copy->SetPrimary(1);
          keys[i].push_back(copy);
        }
        all[i].push_back(copy);
      }
      return true;
    };
    if (i > 0) {
      const bool parentKept = !Deleted(p);
      if (roll < 45 && depth[p] < 5 && parentKept && relate(p, roll < 40, roll >= 40)) depth[i] = depth[p] + 1;
      if (second && !Deleted(q) && q != p) relate(q, false, false);
    }

    // The primary key group.
    CFVAttGroup* group = f.CreateAttGroup(name("PK" + std::to_string(i), block + kGroupAt).c_str(), pkGroup, entity,
                                          block + kGroupAt);
    made(group);
    for (CFVAttribute* k : keys[i]) group->Enroll(k);

    // The table, a column per attribute (owned ones with a domain), the key's index and an
    // inversion entry on the name.
    auto* table = static_cast<CFVTable*>(
        made(f.CreateTable(name("T" + std::to_string(i), block + kTableAt).c_str(), g.diagram, block + kTableAt, classTable)));
    table->SetTwin(entity);
    std::unordered_map<CFVAttribute*, CFVColumn*> columnOf;
    int sequence = 0;
    for (CFVAttribute* a : all[i]) {
      const uint32_t id = a->GetId() - block - kOwnedAt + block + kColumnAt;
      CFVDomain* domain = a->GetId() < block + kMigratedAt ? domains[(i + a->GetId()) % domains.size()] : nullptr;
      CFVColumn* c = domain != nullptr ? f.CreateColumn(name(a->GetName(), id).c_str(), table, domain, id, classColumn)
                                       : f.CreateColumn(name(a->GetName(), id).c_str(), table, id, classColumn);
      made(c);
      c->SetTwin(a);
      c->SetSequence(sequence++);
      columnOf[a] = c;
    }
    uint32_t member = 0;
    auto index = [&](const char* prefix, uint32_t at, uint16_t type, bool unique, const std::vector<CFVAttribute*>& on) {
      const uint32_t id = block + kIndexAt + at;
      CFVIndex* x = f.CreateIndex(name(prefix + std::to_string(i), id).c_str(), table, id);
      made(x);
      x->SetType(type);
      x->SetUnique(unique ? 1 : 0);
      int16_t seq = 0;
      for (CFVAttribute* a : on) {
        CFVIndexMember* m = f.CreateIndexMember(x, columnOf.at(a), block + kMemberAt + member++);
        made(m);
        m->SetSequence(seq++);
      }
      return x;
    };
    group->SetTwin(index("XPK", 0, pkIndex, true, keys[i]));
    index("XIE", 1, ieIndex, false, {owned[1]});

    // The new entity beside every hundredth: no ids, so the build makes them.
    if (edited && Added(i)) {
      const std::string a = "N" + std::to_string(i);
      CFVEntity* fresh = f.CreateEntity(a.c_str(), g.diagram, 0);
      made(fresh);
      CFVTable* freshTable = f.CreateTable(("TN" + std::to_string(i)).c_str(), g.diagram, 0, classTable);
      made(freshTable);
      freshTable->SetTwin(fresh);
      for (int k = 0; k < 10; ++k) {
        CFVAttribute* x = f.CreateAttribute((a + "_A" + std::to_string(k)).c_str(), fresh, 0);
        made(x);
        CFVColumn* c = f.CreateColumn(x->GetName(), freshTable, domains[static_cast<size_t>(k)], 0, classColumn);
        made(c);
        c->SetTwin(x);
        c->SetSequence(k);
      }
    }
  }
  // A subject area per 200 entities, holding them.
  for (size_t s = 0; s * 200 < n; ++s) {
    const uint32_t id = 200 + static_cast<uint32_t>(s);
    CFVSubjectArea* area = f.CreateSubjectArea(name("SA" + std::to_string(s), id).c_str(), g.diagram, id);
    made(area);
    for (size_t i = s * 200; i < std::min(n, s * 200 + 200); ++i)
      if (entities[i] != nullptr) area->AddMember(entities[i]);
  }
  return g;
}

// One table of n columns twinned with the attributes of its entity; the edited image gives every
// column the place of its mirror (the first last).
Generated WideTable(CFVClassFactory& f, CFVLibrary* library, size_t n, bool edited) {
  Generated g;
  g.diagram = f.CreateDiagram("WIDE", library, 500);
  CFVEntity* entity = f.CreateEntity("E", g.diagram, 1000);
  CFVTable* table = f.CreateTable("T", g.diagram, 1001, CFVRepository::m_nTableClass);
  table->SetTwin(entity);
  g.objects = {entity, table};
  for (size_t k = 0; k < n; ++k) {
    const uint32_t id = 2000 + static_cast<uint32_t>(k);
    const std::string name = std::string("A").append(std::to_string(k));
    CFVAttribute* a = f.CreateAttribute(name.c_str(), entity, id);
    CFVColumn* c = f.CreateColumn(a->GetName(), table, id + 100000, CFVRepository::m_nColumnClass);
    c->SetTwin(a);
    c->SetSequence(static_cast<int>(edited ? n - 1 - k : k));
    g.objects.push_back(a);
    g.objects.push_back(c);
  }
  return g;
}

// ---- The plain baseline ----

// What the build compares of an object, copied out of the image beforehand.
struct Record {
  uint32_t key = 0;
  int16_t classId = 0;
  std::string name;
  uint32_t context = 0;
  int sequence = -1;
  uint32_t twin = 0;
  uint32_t reference = 0;  // a column's domain, a member's column, an attribute's parent
  uint32_t flags = 0;      // key flag, index type and uniqueness, relationship type
};
struct Difference {
  uint32_t key;
  int field;  // 0 create, 1 delete, then the record's fields
};

uint32_t IdOf(CFVObject* o) { return o != nullptr ? o->GetId() : 0; }

std::vector<Record> Records(const std::vector<CFVObject*>& objects) {
  std::vector<Record> records;
  records.reserve(objects.size());
  for (CFVObject* o : objects) {
    Record r;
    r.key = o->GetId();
    r.classId = static_cast<int16_t>(o->GetClass());
    r.name = o->GetName() != nullptr ? o->GetName() : "";
    r.context = IdOf(o->GetContext());
    r.sequence = o->GetSequence();
    r.twin = IdOf(o->GetTwin());
    if (auto* a = dynamic_cast<CFVAttribute*>(o)) {
      r.reference = IdOf(a->GetParentAttribute());
      r.flags = static_cast<uint32_t>(a->IsPrimaryKey());
    } else if (auto* c = dynamic_cast<CFVColumn*>(o)) {
      r.reference = IdOf(c->GetDomain());
    } else if (auto* m = dynamic_cast<CFVIndexMember*>(o)) {
      r.reference = IdOf(m->GetColumn());
    } else if (auto* x = dynamic_cast<CFVIndex*>(o)) {
      r.flags = static_cast<uint32_t>(x->GetType()) * 2u + static_cast<uint32_t>(x->IsUnique());
    } else if (auto* rel = dynamic_cast<CFVRelationship*>(o)) {
      r.flags = rel->GetType();
      r.reference = IdOf(rel->GetParent()) ^ (IdOf(rel->GetChild()) << 1);
    }
    records.push_back(std::move(r));
  }
  return records;
}

// The join of the two images' records by key, one difference per field that differs, a create
// for each edited record without a stored one and a delete for each stored one without an
// edited one.
size_t PlainJoin(const std::vector<Record>& stored, const std::vector<Record>& edited, std::vector<Difference>& out) {
  out.clear();
  std::unordered_map<uint32_t, size_t> byKey;
  byKey.reserve(edited.size());
  for (size_t k = 0; k < edited.size(); ++k)
    if (edited[k].key != 0) byKey.emplace(edited[k].key, k);
  std::vector<char> seen(edited.size(), 0);
  for (const Record& s : stored) {
    auto found = byKey.find(s.key);
    if (found == byKey.end() || edited[found->second].classId != s.classId) {
      out.push_back({s.key, 1});
      continue;
    }
    const Record& e = edited[found->second];
    seen[found->second] = 1;
    if (e.name != s.name) out.push_back({s.key, 2});
    if (e.context != s.context) out.push_back({s.key, 3});
    if (e.sequence != s.sequence) out.push_back({s.key, 4});
    if (e.twin != s.twin) out.push_back({s.key, 5});
    if (e.reference != s.reference) out.push_back({s.key, 6});
    if (e.flags != s.flags) out.push_back({s.key, 7});
  }
  for (size_t k = 0; k < edited.size(); ++k)
    if (seen[k] == 0) out.push_back({edited[k].key, 0});
  return out.size();
}

// ---- The measure ----

using Maker = Generated (*)(CFVClassFactory&, CFVRepository*, CFVLibrary*, size_t, bool);

// Builds the script from a fresh pair of images samples times, renders it, and runs the plain
// join of the same pair; reports the medians per object of the stored image.
void Measure(benchmark::State& state, Maker make, size_t n, int samples) {
  std::vector<double> built, rendered, plain;
  size_t objects = 0, updates = 0, rows = 0, differences = 0, boxes = 0;
  for (auto _ : state) {
    for (int s = 0; s < samples; ++s) {
      Scene scene;
      CFVClassFactory& f = scene.Factory();
      CFVLibrary* library = f.CreateLibrary("LIB", nullptr, 0);
      Generated stored = make(f, scene.Repository(), library, n, false);
      Generated edited = make(f, scene.Repository(), library, n, true);
      objects = stored.objects.size();
      const std::vector<Record> before = Records(stored.objects), after = Records(edited.objects);

      CFVUpdateScript script(stored.diagram);
      auto start = Clock::now();
      const NRVRC rc = script.Build(stored.diagram, edited.diagram, 0, 0, 0);
      built.push_back(Since(start));
      if (rc != NRVRC_OK) {
        state.SkipWithError(("the build failed with code " + std::to_string(rc)).c_str());
        return;
      }
      updates = script.GetCount();
      start = Clock::now();
      CFVDisplayList* lines = script.GetEnglish();
      rendered.push_back(Since(start));
      rows = lines != nullptr ? lines->size() : 0;
      CFVUpdateScript::DeleteDisplay(lines);
      boxes = scene.Boxes();

      std::vector<Difference> out;
      start = Clock::now();
      differences = PlainJoin(before, after, out);
      plain.push_back(Since(start));
      benchmark::DoNotOptimize(out.data());
    }
    state.SetIterationTime(Median(built));
  }
  const double b = Median(built), r = Median(rendered), p = Median(plain);
  const double per = static_cast<double>(std::max<size_t>(objects, 1));
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["updates"] = static_cast<double>(updates);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["differences"] = static_cast<double>(differences);
  // Messages of the build and the rendering (a change line no writer renders yet reports one).
  state.counters["messages"] = static_cast<double>(boxes);
  state.counters["build_ms"] = b * 1e3;
  state.counters["render_ms"] = r * 1e3;
  state.counters["plain_ms"] = p * 1e3;
  state.counters["ns_per_object"] = b * 1e9 / per;
  state.counters["render_ns_per_object"] = r * 1e9 / per;
  state.counters["plain_ns_per_object"] = p * 1e9 / per;
  state.counters["build_per_plain"] = p > 0 ? b / p : 0;
}

// About 21 objects per entity: n objects take n / 21 entities.
void BM_ScriptBuild(benchmark::State& state) {
  const size_t objects = static_cast<size_t>(state.range(0));
  Measure(state, Generate, objects / 21, objects >= 1000000 ? 1 : 3);
}
BENCHMARK(BM_ScriptBuild)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

Generated WideMaker(CFVClassFactory& f, CFVRepository*, CFVLibrary* library, size_t n, bool edited) {
  return WideTable(f, library, n, edited);
}
void BM_ScriptBuildMovedColumns(benchmark::State& state) {
  Measure(state, WideMaker, static_cast<size_t>(state.range(0)), 3);
}
BENCHMARK(BM_ScriptBuildMovedColumns)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
