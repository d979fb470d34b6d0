// The lookup index against the walks it stands for: random models changed between lookups
// (objects made and released, renamed, given other ids, skipped, chains relinked by hand), each
// lookup of loaded objects answered with the index and again by the walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../../core/lookup_index.h"
#include "model_fixture.h"
#include "zovev/domain.h"
#include "zovev/list.h"
#include "zovev/object_open.h"
#include "zovev/table.h"

namespace {

using model_test::ModelFixture;

class LookupIndexTest : public ModelFixture {
 protected:
  void TearDown() override { CFVLookupIndex::SetIndexing(true); }

  // Runs the lookup with the index and by the walk and expects one answer.
  template <typename Lookup>
  void Same(const Lookup& lookup, const std::string& what) {
    CFVLookupIndex::SetIndexing(true);
    const auto indexed = lookup();
    CFVLookupIndex::SetIndexing(false);
    const auto walked = lookup();
    CFVLookupIndex::SetIndexing(true);
    ASSERT_EQ(indexed, walked) << what;
    if (walked != decltype(walked){}) ++found;
  }

  std::string Name(std::mt19937& random) { return "N" + std::to_string(random() % 12); }
  uint32_t Id(std::mt19937& random) { return 1 + random() % 40; }

  // Every object of the model, its containers first.
  std::vector<CFVObject*> Everything() {
    std::vector<CFVObject*> all;
    CFVIterator* iterator = diagram->GetIterator(NRV_ORDER_SKIPPED);
    for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
      all.push_back(object);
    delete iterator;
    return all;
  }

  int found = 0;
};

TEST_F(LookupIndexTest, LookupsAnswerAsTheWalksThroughRandomChanges) {
  for (unsigned seed : {3u, 17u, 2026u}) {
    std::mt19937 random(seed);
    std::vector<CFVEntity*> entities;
    std::vector<CFVTable*> tables;
    found = 0;
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      const unsigned op = random() % 12;
      std::vector<CFVObject*> all = Everything();
      CFVObject* some = all.empty() ? nullptr : all[random() % all.size()];
      if (op <= 2 || entities.empty()) {
        // A new entity (ids and names repeat, some unstored) with a few attributes.
        const uint32_t id = random() % 5 == 0 ? 0 : Id(random);
        CFVEntity* entity = Entity(Name(random).c_str(), id);
        entities.push_back(entity);
        for (unsigned a = random() % 4; a > 0; --a) Attribute(entity, Name(random).c_str(), false, Id(random));
      } else if (op == 3) {
        CFVEntity* entity = entities[random() % entities.size()];
        Attribute(entity, Name(random).c_str(), false, random() % 4 == 0 ? 0 : Id(random));
      } else if (op == 4) {
        CFVTable* table = factory.CreateTable(Name(random).c_str(), diagram, Id(random), CFVRepository::m_nTableClass);
        ASSERT_NE(table, nullptr);
        tables.push_back(table);
        factory.CreateDomain(Name(random).c_str(), diagram, Id(random));
      } else if (op == 5 && some != nullptr && some != diagram) {
        // Released: an entity with its attributes, or one attribute or domain.
        std::erase(entities, some);
        std::erase(tables, some);
        some->DropFromContextChain();
      } else if (op == 6 && some != nullptr) {
        some->SetName(Name(random).c_str());
      } else if (op == 7 && some != nullptr) {
        some->SetId(random() % 6 == 0 ? 0 : Id(random));
      } else if (op == 8 && some != nullptr) {
        if (some->IsSkipped())
          some->DontSkip();
        else
          some->Skip();
      } else if (op == 9 && entities.size() >= 4) {
        // Two entities of the chain change places by hand: a -> b -> c -> d becomes a -> c -> b -> d.
        CFVObject* a = *diagram->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nEntityClass));
        CFVObject* b = a->GetNextInContext();
        CFVObject* c = b != nullptr ? b->GetNextInContext() : nullptr;
        if (c != nullptr) {
          CFVObject* d = c->GetNextInContext();
          a->SetNextInContext(c);
          c->SetNextInContext(b);
          b->SetNextInContext(d);
        }
      } else if (op == 10 && some != nullptr) {
        some->SetParentId(Id(random));
      }

      // A burst of lookups, so that indexes are built and then kept.
      all = Everything();
      for (int probe = 0; probe < 12; ++probe) {
        const uint32_t id = probe == 0 ? 0 : Id(random);
        const std::string name = probe == 1 ? std::string() : Name(random);
        Same([&] { return CFVObject::ObjectFromId(nullptr, id, diagram); }, "id in the diagram's walk");
        Same([&] { return CFVObject::ObjectFromName(nullptr, name.c_str(), diagram); }, "name in the diagram's walk");
        Same([&] { return CFVObject::ObjectFromId("Entity", id, diagram); }, "id on the entity chain");
        Same([&] { return CFVObject::ObjectFromName("Entity", name.c_str(), diagram); }, "name on the entity chain");
        Same([&] { return CFVObject::ObjectFromId("Attribute", id, nullptr); }, "id on the attribute class chain");
        Same([&] { return CFVObject::ObjectFromName("Entity", name.c_str(), nullptr); }, "name on the class chain");
        Same([&] { return CFVObject::ObjectFromId(nullptr, id, library); }, "id in the library's walk");
        if (!entities.empty()) {
          CFVEntity* entity = entities[random() % entities.size()];
          Same([&] { return CFVObject::ObjectFromName("Attribute", name.c_str(), entity); }, "name in an entity");
          Same([&] { return CFVObject::ObjectFromId(nullptr, id, entity); }, "id in an entity's walk");
        }
        if (!all.empty()) {
          CFVObject* object = all[random() % all.size()];
          Same([&] { return object->GetParent(); }, "parent of " + std::string(object->GetName()));
        }
      }
    }
    EXPECT_GT(found, 100) << "the lookups should find something";
    EXPECT_GT(CFVLookupIndex::BuiltScopes(), 0u);
  }
  // The model goes with its indexes in place.
  library->Drop();
  library = nullptr;
  diagram = nullptr;
}

// A temporary made in the diagram and dropped again (as a refresh's row loaders do), with ids
// repeating the stored objects', keeps the diagram's walk index when nothing looks it up
// meanwhile; a lookup while it is there, or another change meanwhile, answers as the walk does.
// The last object of an id in the walk is answered too.
TEST_F(LookupIndexTest, AVisitingTemporaryKeepsTheWalkIndex) {
  std::mt19937 random(11);
  for (uint32_t i = 1; i <= 30; ++i) {
    CFVEntity* entity = Entity(("E" + std::to_string(i)).c_str(), i);
    Attribute(entity, "A", false, 100 + i);
  }
  Entity("Again", 7);  // a second object of id 7
  auto lastInWalk = [&](uint32_t id) {
    uint32_t last = 0;
    CFVIterator* iterator = diagram->GetIterator(0);
    for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
      if (object->GetId() == id) last = object->GetHandle();
    delete iterator;
    return last;
  };
  Same([&] { return CFVObject::ObjectFromId(nullptr, 5, diagram); }, "the first lookup builds the index");
  int kept = 0;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const unsigned op = random() % 4;
    const uint32_t id = 1 + random() % 40;
    uint32_t ignored = 0;
    const bool standing = CFVLookupIndex::TryWalkLast(diagram, id, &ignored);
    const size_t built = CFVLookupIndex::BuiltScopes();
    CFVEntity* temporary = factory.CreateEntity(Name(random).c_str(), diagram, id);
    ASSERT_NE(temporary, nullptr);
    if (op == 1) {
      Same([&] { return CFVObject::ObjectFromId(nullptr, id, diagram); }, "id while the temporary is there");
    } else if (op == 2) {
      Entity(Name(random).c_str(), 1 + random() % 40);  // a second object joins meanwhile
    }
    temporary->Drop();
    if (standing && (op == 0 || op == 3)) {
      uint32_t found = 0;
      ASSERT_TRUE(CFVLookupIndex::TryWalkLast(diagram, id, &found)) << "the index stands";
      EXPECT_EQ(found, lastInWalk(id));
      EXPECT_EQ(CFVLookupIndex::BuiltScopes(), built);
      ++kept;
    }
    for (int probe = 0; probe < 4; ++probe) {
      const uint32_t asked = 1 + random() % 140;
      Same([&] { return CFVObject::ObjectFromId(nullptr, asked, diagram); }, "id after the temporary went");
      uint32_t found = 0;
      if (CFVLookupIndex::TryWalkLast(diagram, asked, &found)) {
        EXPECT_EQ(found, lastInWalk(asked)) << asked;
      }
    }
  }
  EXPECT_GT(kept, 50) << "the index should stand through most visits";
}

// An id map with a source asks it once per id, before the first read, write or erase of that
// id, so that what the map is told afterwards stands: an erased id stays missing, a written one
// answers what was written.
TEST(IdMapSourceTest, EachIdIsAskedOnceAndWhatTheMapIsToldStands) {
  struct Counting : CFVIdMap::Source {
    CFVObject* Resolve(uint32_t id) override {
      ++asked[id];
      return id < 100 ? reinterpret_cast<CFVObject*>(static_cast<uintptr_t>(0x1000 + id * 16)) : nullptr;
    }
    std::map<uint32_t, int> asked;
  } source;
  auto object = [](uint32_t id) { return reinterpret_cast<CFVObject*>(static_cast<uintptr_t>(0x1000 + id * 16)); };
  CFVIdMap map;
  map.SetSource(&source);
  const CFVIdMap& read = map;
  EXPECT_EQ(read.find(5)->second, object(5));
  EXPECT_EQ(map.find(5)->second, object(5));
  EXPECT_EQ(map.count(500), 0u);
  EXPECT_TRUE(read.find(500) == read.end());
  map.erase(6);
  EXPECT_TRUE(map.find(6) == map.end()) << "an erased id is not asked again";
  map[7] = object(70);
  EXPECT_EQ(map.find(7)->second, object(70));
  map[600] = object(8);
  EXPECT_EQ(map.find(600)->second, object(8));
  auto at = map.find(9);
  ASSERT_TRUE(at != map.end());
  map.erase(at);
  EXPECT_FALSE(map.contains(9));
  for (uint32_t id : {5u, 500u, 6u, 7u, 600u, 9u}) EXPECT_EQ(source.asked[id], 1) << id;
  // A cleared map forgets what it was told and asks again.
  map.clear();
  ASSERT_TRUE(map.find(6) != map.end()) << "a cleared map asks its source again";
  EXPECT_EQ(map.find(6)->second, object(6));
  EXPECT_EQ(source.asked[6], 2);
  // Without a source the map is a plain map.
  CFVIdMap plain = {{1, object(1)}};
  EXPECT_EQ(plain.count(2), 0u);
  EXPECT_EQ(plain.find(1)->second, object(1));
}

// A referent's lookup asks the library first and then the diagram: ids held in both, in one or
// in neither, through objects made, released and given other ids, answer as the walks do.
TEST_F(LookupIndexTest, ReferentsAnswerAsTheWalksOfLibraryThenDiagram) {
  std::mt19937 random(11);
  CFVTable* table = factory.CreateTable("T", diagram, 1000, CFVRepository::m_nTableClass);
  std::vector<CFVObject*> made;
  found = 0;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(step);
    const unsigned op = random() % 6;
    if (op <= 2 || made.empty()) {
      CFVObject* container = random() % 2 == 0 ? static_cast<CFVObject*>(library) : diagram;
      made.push_back(factory.CreateDomain(Name(random).c_str(), container, Id(random)));
    } else if (op == 3) {
      made.push_back(Entity(Name(random).c_str(), Id(random)));
    } else if (op == 4) {
      CFVObject* gone = made[random() % made.size()];
      std::erase(made, gone);
      gone->DropFromContextChain();
    } else {
      made[random() % made.size()]->SetId(random() % 6 == 0 ? 0 : Id(random));
    }
    for (int probe = 0; probe < 8; ++probe) {
      const uint32_t id = probe == 0 ? 0 : Id(random);
      Same([&] { return table->ReferenceObjFromId(id); }, "referent " + std::to_string(id));
    }
  }
  EXPECT_GT(found, 100) << "the lookups should find something";
}

// Counts the walks of libraries.
class CountingFactory : public CFVClassFactory {
 public:
  CFVIterator* CreateLibraryIterator(CFVLibrary* library, uint16_t order) override {
    ++libraryWalks;
    return CFVClassFactory::CreateLibraryIterator(library, order);
  }
  int libraryWalks = 0;
};

// While a diagram opens, each physical property's referent is looked for in the library first and
// then in the open's id map: the library is walked once for all of them, not once per value,
// however the diagram grows in between.
TEST_F(LookupIndexTest, AReferentIsFoundWithoutAWalkOfTheLibraryPerValue) {
  CountingFactory counting;
  CFVObject::m_pClassFactory = &counting;
  std::vector<CFVDomain*> domains;
  for (uint32_t i = 0; i < 2000; ++i)
    domains.push_back(factory.CreateDomain(("D" + std::to_string(i)).c_str(), library, 5000 + i));
  CFVTable* table = factory.CreateTable("T", diagram, 10, CFVRepository::m_nTableClass);
  CFVDomain* tablespace = factory.CreateDomain("TS", diagram, 99);
  CFVIdMap map;
  map[99] = tablespace;
  {
    CFVOpenScope open(diagram, &map);
    for (uint32_t i = 0; i < 500; ++i) {
      CFVEntity* entity = Entity(("E" + std::to_string(i)).c_str(), 20000 + i);
      map[20000 + i] = entity;
      ASSERT_EQ(table->ReferenceObjFromId(99), tablespace->GetHandle());
      ASSERT_EQ(table->ReferenceObjFromId(5000 + i), domains[i]->GetHandle());
      ASSERT_EQ(table->ReferenceObjFromId(20000 + i), entity->GetHandle());
    }
  }
  EXPECT_LE(counting.libraryWalks, 1);
  CFVObject::m_pClassFactory = &factory;
}

// A list's size and members by position, through members joining and leaving in any order.
TEST_F(LookupIndexTest, ListPositionsAnswerAsTheWalk) {
  std::mt19937 random(5);
  auto* list = new CFVList("Other", nullptr);
  std::vector<CFVObject*> members;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const unsigned op = random() % 5;
    if (op <= 2 || members.empty()) {
      members.push_back(new containers_test::Member(containers_test::kEntityClass, "M", list, step));
    } else if (op == 3) {
      CFVObject* gone = members[random() % members.size()];
      std::erase(members, gone);
      gone->DropFromContextChain();
    } else {
      // Whole loops over the list, as a host walks it.
      Same([&] {
        std::vector<CFVObject*> at;
        for (int i = 0; i < list->GetSize(); ++i) at.push_back(list->GetAt(static_cast<uint32_t>(i)));
        at.push_back(list->GetAt(static_cast<uint32_t>(list->GetSize())));
        return at;
      }, "positions");
    }
    Same([&] { return list->GetSize(); }, "size");
    const auto position = static_cast<uint32_t>(random() % (members.size() + 2));
    Same([&] { return list->GetAt(position); }, "one position");
  }
  list->Drop();
}

}  // namespace
