// The memos behind the create orders and the walker's index against the walks they stand in for:
// random models (migration trees, logical orders moved, parent links set by hand into loops,
// domain trees, references between physical objects, relationships between entities) asked for
// every answer, changed, and asked again; and the orders that would pass 65535.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model_fixture.h"
#include "zovev/att_group.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/index.h"
#include "zovev/message.h"
#include "zovev/physical_obj.h"
#include "zovev/table.h"

using testing::HasSubstr;

namespace {

constexpr uint16_t kTablespaceProp = 2;  // an object-valued physical property of the seed

class CreateOrderMemoTest : public model_test::ModelFixture {
 protected:
  // An attribute's order by the fresh walk of each call: a map started empty, provisional 5, one
  // more than the parent attribute, at least one more than the predecessor in logical order.
  static uint16_t WalkedOrder(CFVAttribute* attribute, std::unordered_map<CFVAttribute*, uint16_t>& orders) {
    auto [it, fresh] = orders.try_emplace(attribute, uint16_t{5});
    if (!fresh) return it->second;
    uint16_t order = 5;
    if (CFVAttribute* parent = attribute->GetParentAttribute())
      order = static_cast<uint16_t>(WalkedOrder(parent, orders) + 1);
    if (CFVAttribute* previous = attribute->GetPrevLogical()) {
      const uint16_t after = static_cast<uint16_t>(WalkedOrder(previous, orders) + 1);
      if (after >= order) order = after;
    }
    orders[attribute] = order;
    return order;
  }
  static uint16_t WalkedOrder(CFVAttribute* attribute) {
    std::unordered_map<CFVAttribute*, uint16_t> orders;
    return WalkedOrder(attribute, orders);
  }

  // A physical object's order by the walk along every path: an object met again on its own path
  // shows the message and counts 1.
  static uint16_t WalkedOrder(CFVObject* object, std::unordered_set<CFVObject*>& path, size_t& messages) {
    if (typeid(*object) != typeid(CFVPhysicalObj)) return object->GetCreateOrder();
    if (path.count(object) != 0) {
      ++messages;
      return 1;
    }
    path.insert(object);
    uint16_t highest = 0;
    for (int i = 0; i < object->GetPhysicalPropCount(); ++i)
      for (int j = 0; j < object->GetPhysicalPropValueCount(i); ++j) {
        if (object->GetPhysicalPropType(i, j) != PHYSPROP_TYPE_OBJECT) continue;
        auto* referent = static_cast<CFVObject*>(object->GetPhysicalPropValue(i, j).pValue);
        if (referent == nullptr) continue;
        const uint16_t order = WalkedOrder(referent, path, messages);
        if (order > highest) highest = order;
      }
    path.erase(object);
    return static_cast<uint16_t>(highest + 1);
  }

  static size_t Interdependencies() {
    size_t count = 0;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr && std::string(m->GetMessageText()).find("Interdependency") != std::string::npos) ++count;
    return count;
  }
  static std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) texts.push_back(m->GetMessageText());
    return texts;
  }

  // The entities a walk down from entity meets, by name.
  static std::vector<std::string> WalkDown(CFVMigrator* walker, CFVEntity* entity, int skipMarked) {
    walker->StartAt(entity, skipMarked);
    return WalkNames(walker, NRV_MIGRATE_DOWN, 1000);
  }
};

TEST_F(CreateOrderMemoTest, AttributeOrdersAgreeWithTheWalkAsTheModelChanges) {
  std::mt19937 random(11);
  std::vector<CFVEntity*> entities;
  std::vector<CFVAttribute*> attributes;
  for (int e = 0; e < 12; ++e) {
    CFVEntity* entity = Entity(("E" + std::to_string(e)).c_str());
    entities.push_back(entity);
    for (int a = 0, n = static_cast<int>(random() % 5); a < n; ++a)
      attributes.push_back(Attribute(entity, ("A" + std::to_string(a)).c_str(), random() % 2 == 0));
  }
  // Relationships down the list of entities, their keys migrated (parents first).
  for (int r = 0; r < 16; ++r) {
    const size_t parent = random() % (entities.size() - 1);
    const size_t child = parent + 1 + random() % (entities.size() - parent - 1);
    for (CFVAttribute* copy : Migrate(Relationship(entities[parent], entities[child], random() % 2 == 0)))
      attributes.push_back(copy);
  }
  auto check = [&](const char* round) {
    SCOPED_TRACE(round);
    // Every attribute, in two orders of asking: the memo of the first pass serves the second.
    for (int pass = 0; pass < 2; ++pass)
      for (size_t k = 0; k < attributes.size(); ++k) {
        CFVAttribute* a = attributes[pass == 0 ? k : attributes.size() - 1 - k];
        ASSERT_EQ(a->GetCreateOrder(), WalkedOrder(a)) << a->GetName() << " of " << a->GetContext()->GetName();
      }
  };
  check("as migrated");
  for (int round = 0; round < 30; ++round) {
    CFVAttribute* a = attributes[random() % attributes.size()];
    CFVAttribute* b = attributes[random() % attributes.size()];
    switch (random() % 5) {
      case 0:  // moved in its order
        a->OrderLogical(b->GetEntity() == a->GetEntity() && a != b ? b : nullptr);
        break;
      case 1:  // a new attribute at the end of an order
        attributes.push_back(Attribute(entities[random() % entities.size()], "NEW"));
        break;
      case 2:  // a parent link set by hand, a loop now and then
        if (a != b) a->SetParentAttribute(b);
        break;
      case 3:  // taken off its order
        a->UnchainLogical();
        break;
      case 4:  // its position set
        a->SetSequence(static_cast<int16_t>(random() % 4));
        break;
    }
    check(("round " + std::to_string(round)).c_str());
  }
}

TEST_F(CreateOrderMemoTest, PhysicalOrdersAgreeWithTheWalkAsReferencesChange) {
  std::mt19937 random(5);
  const uint16_t type = CFVRepository::m_nTableSpaceType;
  ASSERT_NE(type, 0);
  std::vector<CFVPhysicalObj*> objects;
  std::vector<CFVObject*> kinds = {factory.CreateDefault("DEF", 0, diagram, 0),
                                   factory.CreateValidValue("VV", 0, diagram, 0)};
  for (int i = 0; i < 40; ++i)
    objects.push_back(factory.CreatePhysicalObj(("P" + std::to_string(i)).c_str(), 2, type, diagram, 0));
  // A lattice: each refers to up to three of those after it, and now and then to a kind.
  for (size_t i = 0; i < objects.size(); ++i) {
    for (int r = 0, n = static_cast<int>(random() % 4); r < n && i + 1 < objects.size(); ++r)
      ASSERT_EQ(objects[i]->SetPhysicalProp(kTablespaceProp, objects[i + 1 + random() % (objects.size() - i - 1)], -1), 0);
    if (random() % 6 == 0) {
      ASSERT_EQ(objects[i]->SetPhysicalProp(kTablespaceProp, kinds[random() % 2], -1), 0);
    }
  }
  auto check = [&](const char* round) {
    SCOPED_TRACE(round);
    for (int pass = 0; pass < 2; ++pass)
      for (size_t k = 0; k < objects.size(); ++k) {
        CFVPhysicalObj* o = objects[pass == 0 ? objects.size() - 1 - k : k];
        std::unordered_set<CFVObject*> path;
        size_t expected = 0;
        const uint16_t walked = WalkedOrder(o, path, expected);
        CMessage::ClearEventLog();
        ASSERT_EQ(o->GetCreateOrder(), walked) << o->GetName();
        ASSERT_EQ(Interdependencies(), expected) << o->GetName();
      }
  };
  check("a lattice");
  // References to any object, so that cycles come. One reference per object keeps every cycle a
  // simple one, which the walk along paths meets once per object asked.
  for (CFVPhysicalObj* o : objects)
    if (o->GetPhysicalPropCount() > 0 && o->GetPhysicalPropValueCount(0) > 1) o->ClearPhysicalProps();
  for (int round = 0; round < 20; ++round) {
    CFVPhysicalObj* from = objects[random() % objects.size()];
    from->ClearPhysicalProps();
    ASSERT_EQ(from->SetPhysicalProp(kTablespaceProp, objects[random() % objects.size()], -1), 0);
    if (round % 5 == 4) {
      // An object that goes is a reference to nothing.
      CFVPhysicalObj* gone = objects.back();
      objects.pop_back();
      gone->DropFromContextChain();
    }
    check(("round " + std::to_string(round)).c_str());
  }
}

TEST_F(CreateOrderMemoTest, DomainColumnAndMemberOrdersAgreeWithTheClimbAsParentsChange) {
  std::mt19937 random(3);
  std::vector<CFVDomain*> domains;
  for (int i = 0; i < 30; ++i) {
    domains.push_back(factory.CreateDomain(("D" + std::to_string(i)).c_str(), library, 0));
    if (i > 0 && random() % 4 != 0) domains.back()->SetParent(domains[random() % i]);
  }
  CFVTable* table = factory.CreateTable("T", diagram, 0, CFVRepository::m_nTableClass);
  CFVIndex* index = factory.CreateIndex("X", table, 0);
  std::vector<CFVColumn*> columns;
  std::vector<CFVIndexMember*> members;
  for (int i = 0; i < 20; ++i) {
    columns.push_back(factory.CreateColumn(("C" + std::to_string(i)).c_str(), table, domains[random() % domains.size()],
                                           0, CFVRepository::m_nColumnClass));
    members.push_back(factory.CreateIndexMember(index, columns.back(), 0));
  }
  auto climbed = [](CFVDomain* domain) {
    uint16_t order = 509;
    for (CFVDomain* d = domain->GetParent(); d != nullptr; d = d->GetParent()) ++order;
    return order;
  };
  auto check = [&](const char* round) {
    SCOPED_TRACE(round);
    for (CFVDomain* d : domains) ASSERT_EQ(d->GetCreateOrder(), climbed(d)) << d->GetName();
    for (size_t i = 0; i < columns.size(); ++i) {
      const uint16_t column = std::max<uint16_t>(511, climbed(columns[i]->GetDomain()) + 1);
      ASSERT_EQ(columns[i]->GetCreateOrder(), column) << columns[i]->GetName();
      ASSERT_EQ(members[i]->GetCreateOrder(), std::max<uint16_t>(513, column + 1)) << columns[i]->GetName();
    }
  };
  check("as built");
  for (int round = 0; round < 40; ++round) {
    CFVDomain* d = domains[random() % domains.size()];
    if (round % 3 == 0) {
      columns[random() % columns.size()]->SetDomain(domains[random() % domains.size()]);
    } else {
      // A parent at or below the domain is refused; the chain stays as it was.
      CMessage::ClearEventLog();
      CFVDomain* parent = random() % 5 == 0 ? nullptr : domains[random() % domains.size()];
      bool below = false;
      for (CFVDomain* p = parent; p != nullptr && !below; p = p->GetParent()) below = p == d;
      CFVDomain* before = d->GetParent();
      d->SetParent(parent);
      EXPECT_EQ(d->GetParent(), below ? before : parent) << d->GetName();
    }
    check(("round " + std::to_string(round)).c_str());
  }
}

TEST_F(CreateOrderMemoTest, TheWalkersIndexAgreesWithAFreshOneAsRelationshipsChange) {
  std::mt19937 random(9);
  std::vector<CFVEntity*> entities;
  for (int e = 0; e < 14; ++e) entities.push_back(Entity(("E" + std::to_string(e)).c_str()));
  std::vector<CFVRelationship*> relationships;
  auto relate = [&]() {
    CFVEntity* parent = entities[random() % entities.size()];
    CFVEntity* child = entities[random() % entities.size()];
    relationships.push_back(Relationship(parent, child, random() % 3 != 0));
  };
  for (int r = 0; r < 20; ++r) relate();
  CFVMigrator* kept = diagram->GetMigrator();
  ASSERT_NE(kept, nullptr);
  auto check = [&](const char* round) {
    SCOPED_TRACE(round);
    for (int skip = 0; skip < 2; ++skip)
      for (CFVEntity* entity : entities) {
        CFVMigrator* fresh = factory.CreateMigrator();
        EXPECT_EQ(WalkDown(kept, entity, skip), WalkDown(fresh, entity, skip)) << entity->GetName();
        delete fresh;
      }
  };
  check("as built");
  for (int round = 0; round < 15; ++round) {
    switch (random() % 4) {
      case 0:
      case 1:
        relate();
        break;
      case 2:
        if (!relationships.empty()) {
          const size_t k = random() % relationships.size();
          relationships[k]->DropFromContextChain();
          relationships.erase(relationships.begin() + static_cast<long>(k));
        }
        break;
      case 3: {
        // An entity that goes, and another in its place.
        const size_t k = random() % entities.size();
        std::vector<CFVRelationship*> left;
        for (CFVRelationship* r : relationships)
          if (r->GetParent() != entities[k] && r->GetChild() != entities[k]) left.push_back(r);
          else r->DropFromContextChain();
        relationships = left;
        entities[k]->DropFromContextChain();
        entities[k] = Entity(("N" + std::to_string(round)).c_str());
        break;
      }
    }
    entities[random() % entities.size()]->SetFlag(CFVEntity::kIncluded, random() % 2);
    check(("round " + std::to_string(round)).c_str());
  }
}

// An order never wraps: the object whose order would pass 65535 has none, with a message
// naming it, and so has every object after it. A long chain of references does not deepen the
// call stack either (the last of the chain is asked first).
TEST_F(CreateOrderMemoTest, AnOrderThatWouldPass65535LeavesTheObjectWithout) {
  const uint16_t type = CFVRepository::m_nTableSpaceType;
  std::vector<CFVPhysicalObj*> chain;
  for (int i = 0; i < 66000; ++i) {
    chain.push_back(factory.CreatePhysicalObj(("TS" + std::to_string(i)).c_str(), 2, type, diagram, 0));
    if (i > 0) {
      ASSERT_EQ(chain.back()->SetPhysicalProp(kTablespaceProp, chain[chain.size() - 2], -1), 0);
    }
  }
  CMessage::ClearEventLog();
  EXPECT_EQ(chain.back()->GetCreateOrder(), 0);
  EXPECT_THAT(Texts(), testing::ElementsAre(HasSubstr("Create order of Physical Object 'TS65535' passes 65535")));
  EXPECT_EQ(chain[65535]->GetCreateOrder(), 0);
  EXPECT_EQ(chain[65534]->GetCreateOrder(), 65535);
  EXPECT_EQ(chain[0]->GetCreateOrder(), 1);

  // Attributes one after the other, a key group of the last ones, and a chain of domains.
  CFVEntity* entity = Entity("WIDE");
  std::vector<CFVAttribute*> attributes;
  for (int i = 0; i < 65532; ++i) attributes.push_back(Attribute(entity, "A"));
  CFVAttGroup* group = entity->GetAttGroup("PK_WIDE", "Primary Key");
  ASSERT_NE(group, nullptr);
  group->Enroll(attributes[65530]);
  EXPECT_EQ(group->GetCreateOrder(), 0);  // after an attribute of order 65535
  CMessage::ClearEventLog();
  EXPECT_EQ(attributes[65531]->GetCreateOrder(), 0);
  EXPECT_THAT(Texts(), testing::ElementsAre(HasSubstr("'A' passes 65535")));
  EXPECT_EQ(attributes[65530]->GetCreateOrder(), 65535);

  std::vector<CFVDomain*> domains;
  for (int i = 0; i < 65030; ++i) domains.push_back(factory.CreateDomain(("D" + std::to_string(i)).c_str(), library, 0));
  // Deepest first, so that each parent has no parent yet when it is taken.
  for (size_t i = domains.size(); i-- > 1;) ASSERT_EQ(domains[i]->SetParent(domains[i - 1]), 0);
  CFVTable* table = factory.CreateTable("T", diagram, 0, CFVRepository::m_nTableClass);
  CFVColumn* deep = factory.CreateColumn("C", table, domains[65026], 0, CFVRepository::m_nColumnClass);
  EXPECT_EQ(domains[65026]->GetCreateOrder(), 65535);
  EXPECT_EQ(deep->GetCreateOrder(), 0);
  EXPECT_EQ(domains[65027]->GetCreateOrder(), 0);
  EXPECT_EQ(domains[65029]->GetCreateOrder(), 0);
}

}  // namespace
