// The model fixture with what the physical side of entities and relationships reads: the
// "Many To Many Assoc" physical property of system 0, and stand-ins for tables and columns. The
// relationship's "Physical Name" text property (its view alias) is seeded.
#pragma once
#include <vector>

#include "model_fixture.h"
#include "zovev/nrv_item.h"

namespace model_test {

constexpr uint16_t kColumnClass = 9;
// The seeded id of the relationship's "Physical Name".
constexpr uint16_t kPhysicalNameProperty = 108;
constexpr uint16_t kManyToManyAssocProperty = 62;

class EntityFixture : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    const RTM_HANDLE physical = repository->GetPhysicalPropertyTable();
    const RTM_ROW assoc = RtmAddRow(physical);
    auto set = [&](const char* column, RTM_VAL value) {
      RtmSetValue(physical, assoc, RtmGetColumnIndex(physical, column), value);
    };
    set("Physical_Property_Id", RTM_VAL(int64_t{kManyToManyAssocProperty}));
    set("Physical_Property_Name", RTM_VAL("Many To Many Assoc"));
    set("System_Id", RTM_VAL(int64_t{0}));
    set("Is_Number", RTM_VAL(int64_t{0}));
    set("Is_String", RTM_VAL(int64_t{0}));
    set("Is_Object", RTM_VAL(int64_t{1}));
    set("Value_Object_Class_Id", RTM_VAL(int64_t{CFVRepository::m_nEntityClass}));
    // Adopting the list again rebuilds its lookups.
    ASSERT_EQ(repository->AdoptSystemTable("Physical Property List", physical), NRVRC_OK);
  }

  static void SetAlias(CFVRelationship* relationship, const char* alias) {
    ASSERT_EQ(relationship->SetProperty("Physical Name", NRV_DT_STRING, 64, const_cast<char*>(alias)), NRVRC_OK);
  }
  static void SetAssoc(CFVRelationship* relationship, CFVEntity* entity) {
    ASSERT_EQ(relationship->SetPhysicalProp(kManyToManyAssocProperty, entity, -1), NRVRC_OK);
  }
  void TearDown() override {
    for (CFVObject* twin : twins) twin->Drop();
    ModelFixture::TearDown();
  }

  // A stand-in physical twin (table or column) of object, on no chain; the fixture drops it.
  CFVObject* Twin(CFVObject* object, const char* name, uint16_t classId) {
    auto* twin = new containers_test::Member(classId, name, nullptr);
    object->SetTwin(twin);
    twins.push_back(twin);
    return twin;
  }

  std::vector<CFVObject*> twins;
};

}  // namespace model_test
