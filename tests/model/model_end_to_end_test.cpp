// A whole logical model in memory: a library and a diagram of CUSTOMER, ORDER and LINE with owned
// and migrated keys; its walks, logical and create orders, and the comparison of the stored
// image that the diagram's assignment makes with a changed copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "model_fixture.h"

using namespace model_test;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// What one build of the model made, by name: entities by name, attributes as "ENTITY.ATTRIBUTE"
// (a second attribute of one name in an entity as "ENTITY.ATTRIBUTE#2"), relationships by phrase.
struct Built {
  std::map<std::string, CFVEntity*> entities;
  std::map<std::string, CFVAttribute*> attributes;
  std::map<std::string, CFVRelationship*> relationships;
  std::vector<CFVObject*> all;  // entities, then relationships and attributes, in build order
};

class ModelEndToEndTest : public ModelFixture {
 protected:
  // CUSTOMER -> ORDER and ORDER -> LINE identifying, CUSTOMER -> CUSTOMER ("refers") non-identifying.
  // Every object has the id a load from the server would give it. The changed copy renames
  // CUSTOMER.NAME, makes LINE.LINE_NO a plain attribute and gives "contains" another
  // parent-delete rule.
  Built Build(CFVDiagram* in, bool changed) {
    Built b;
    auto entity = [&](const char* name, uint32_t id) {
      CFVEntity* e = Entity(name, id, in);
      b.entities[name] = e;
      b.all.push_back(e);
      return e;
    };
    auto attribute = [&](CFVEntity* e, const char* name, bool key, uint32_t id, const char* as = nullptr) {
      CFVAttribute* a = Attribute(e, name, key, id);
      b.attributes[std::string(e->GetName()) + "." + (as != nullptr ? as : name)] = a;
      b.all.push_back(a);
    };
    auto relationship = [&](CFVEntity* parent, CFVEntity* child, bool identifying, const char* phrase,
                            const char* as, uint32_t id, uint32_t firstAttributeId) {
      CFVRelationship* r = Relationship(parent, child, identifying, phrase, id);
      b.relationships[as] = r;
      b.all.push_back(r);
      for (CFVAttribute* copy : Migrate(r, firstAttributeId)) {
        std::string key = std::string(child->GetName()) + "." + copy->GetName();
        if (b.attributes.count(key) != 0) key += "#2";
        b.attributes[key] = copy;
        b.all.push_back(copy);
      }
    };
    CFVEntity* customer = entity("CUSTOMER", 1);
    CFVEntity* order = entity("ORDER", 2);
    CFVEntity* line = entity("LINE", 3);
    attribute(customer, "CUSTOMER_ID", true, 10);
    attribute(customer, changed ? "FULL_NAME" : "NAME", false, 11, "NAME");
    attribute(order, "ORDER_NO", true, 20);
    attribute(order, "PLACED", false, 21);
    attribute(line, "LINE_NO", !changed, 30);
    relationship(customer, order, true, "places", "places", 100, 40);
    relationship(order, line, true, "contains", "contains", 101, 50);
    if (changed) b.relationships.at("contains")->SetRule(CFVRelationship::kParentDelete, 2);
    relationship(customer, customer, false, "refers", "refers", 102, 60);
    return b;
  }
  static std::vector<std::string> Logical(CFVEntity* entity) {
    std::vector<std::string> names;
    for (CFVAttribute* a = entity->GetLogicalChainAnchor(); a != nullptr && names.size() < 50; a = a->GetNextLogical())
      names.push_back(a->GetName());
    return names;
  }
  static std::vector<int> CreateOrders(CFVEntity* entity) {
    std::vector<int> orders;
    for (CFVAttribute* a = entity->GetLogicalChainAnchor(); a != nullptr && orders.size() < 50; a = a->GetNextLogical())
      orders.push_back(a->GetCreateOrder());
    return orders;
  }
  // The counterpart in image of an object of the copy: entities in the diagram, attributes and
  // relationships in the counterpart of their entity.
  static CFVObject* Counterpart(CFVObject* object, CFVDiagram* image) {
    CFVObject* context = object->GetContext();
    if (context == nullptr) return nullptr;
    if (static_cast<uint16_t>(context->GetClass()) == CFVRepository::m_nDiagramClass) return object->FindMatch(image);
    CFVObject* entity = context->FindMatch(image);
    return entity != nullptr ? object->FindMatch(entity) : nullptr;
  }
};

TEST_F(ModelEndToEndTest, WalksOrdersAndTheStoredImageAgainstAChangedCopy) {
  const Built model = Build(diagram, false);
  CFVEntity* customer = model.entities.at("CUSTOMER");
  CFVEntity* order = model.entities.at("ORDER");
  CFVEntity* line = model.entities.at("LINE");

  // Walks: the recursive relationship does not lead back into CUSTOMER going down; going up it
  // is followed at the first level only.
  CFVMigrator* walker = diagram->GetMigrator();
  ASSERT_NE(walker, nullptr);
  walker->StartAt(customer, 0);
  EXPECT_THAT(WalkNames(walker, NRV_MIGRATE_DOWN), ElementsAre("ORDER", "LINE"));
  walker->StartAt(line, 0);
  EXPECT_THAT(WalkNames(walker, NRV_MIGRATE_UP), ElementsAre("ORDER", "CUSTOMER"));
  walker->StartAt(customer, 0);
  EXPECT_THAT(WalkNames(walker, NRV_MIGRATE_UP), ElementsAre("CUSTOMER"));
  walker->StartAt(model.attributes.at("CUSTOMER.CUSTOMER_ID"));
  const std::vector<std::string> down = WalkNames(walker, NRV_MIGRATE_DOWN);
  EXPECT_THAT(down, UnorderedElementsAre("CUSTOMER_ID", "CUSTOMER_ID", "CUSTOMER_ID"));
  walker->StartAt(model.attributes.at("LINE.CUSTOMER_ID"));
  EXPECT_EQ(walker->GetNext(NRV_MIGRATE_UP), model.attributes.at("ORDER.CUSTOMER_ID"));
  EXPECT_EQ(walker->GetNext(NRV_MIGRATE_UP), model.attributes.at("CUSTOMER.CUSTOMER_ID"));
  EXPECT_EQ(walker->GetNext(NRV_MIGRATE_UP), nullptr);

  // Logical orders: owned attributes, then the migrated ones in the order they came; create
  // orders after the predecessor and after the attribute migrated from.
  EXPECT_THAT(Logical(customer), ElementsAre("CUSTOMER_ID", "NAME", "CUSTOMER_ID"));
  EXPECT_THAT(Logical(order), ElementsAre("ORDER_NO", "PLACED", "CUSTOMER_ID"));
  EXPECT_THAT(Logical(line), ElementsAre("LINE_NO", "ORDER_NO", "CUSTOMER_ID"));
  EXPECT_THAT(CreateOrders(customer), ElementsAre(5, 6, 7));
  EXPECT_THAT(CreateOrders(order), ElementsAre(5, 6, 7));
  EXPECT_THAT(CreateOrders(line), ElementsAre(5, 6, 8));
  EXPECT_EQ(model.attributes.at("LINE.CUSTOMER_ID")->GetOwner(), model.attributes.at("CUSTOMER.CUSTOMER_ID"));
  EXPECT_EQ(model.attributes.at("CUSTOMER.CUSTOMER_ID#2")->IsPrimaryKey(), 0);
  EXPECT_EQ(model.attributes.at("LINE.CUSTOMER_ID")->IsPrimaryKey(), 1);
  EXPECT_EQ(customer->GetCreateOrder(), 3);
  EXPECT_EQ(model.relationships.at("places")->GetCreateOrder(), 4);

  // The stored image: the diagram's assignment moves everything into it.
  ASSERT_EQ(diagram->MarkOpen(2), 0);
  CFVDiagram* image = factory.CreateDiagram("IMAGE", library, 0);
  diagram->AssignTo(image);
  for (CFVObject* object : {static_cast<CFVObject*>(customer), static_cast<CFVObject*>(order),
                            static_cast<CFVObject*>(line)})
    EXPECT_EQ(object->GetContext(), image) << object->GetName();
  walker = image->GetMigrator();
  ASSERT_NE(walker, nullptr);
  walker->StartAt(customer, 0);
  EXPECT_THAT(WalkNames(walker, NRV_MIGRATE_DOWN), ElementsAre("ORDER", "LINE"));

  // A changed copy: exactly the objects changed are modified against their counterparts.
  CFVDiagram* edited = factory.CreateDiagram("D", library, 0);
  const Built copy = Build(edited, true);
  std::vector<std::string> modified, unmatched;
  for (CFVObject* object : copy.all) {
    CFVObject* counterpart = Counterpart(object, image);
    auto* relationship = dynamic_cast<CFVRelationship*>(object);
    const std::string name = std::string(object->GetContext()->GetName()) + "." +
                             (relationship != nullptr ? relationship->GetName() : object->GetName());
    if (counterpart == nullptr)
      unmatched.push_back(name);
    else if (object->IsModified(counterpart))
      modified.push_back(name);
  }
  EXPECT_THAT(unmatched, ElementsAre());
  EXPECT_THAT(modified, UnorderedElementsAre("CUSTOMER.FULL_NAME", "LINE.LINE_NO", "LINE.contains"));
  diagram->MarkClosed();
  image->MarkClosed();
}

}  // namespace
