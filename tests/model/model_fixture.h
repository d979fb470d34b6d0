// A logical model in memory on the seeded repository: a library, a diagram, and helpers that make
// entities, attributes and relationships through the class factory and migrate a parent's key
// into a child the way the modelling tools do.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers_fixture.h"
#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/migrator.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"

namespace model_test {

class ModelFixture : public containers_test::ContainersFixture {
 protected:
  void SetUp() override {
    ContainersFixture::SetUp();
    ASSERT_NE(CFVRepository::m_nEntityClass, 0);
    ASSERT_NE(CFVRepository::m_nAttributeClass, 0);
    ASSERT_NE(CFVRepository::m_nRelationshipClass, 0);
    ASSERT_NE(CFVRepository::m_nIdRelType, 0) << "the seed lacks the \"Identifying\" type";
    ASSERT_NE(CFVRepository::m_nNonIdRelType, 0) << "the seed lacks the \"Non-identifying\" type";
    library = factory.CreateLibrary("LIB", nullptr, 0);
    ASSERT_NE(library, nullptr);
    diagram = factory.CreateDiagram("D", library, 0);
    ASSERT_NE(diagram, nullptr);
  }

  CFVEntity* Entity(const char* name, uint32_t id = 0, CFVObject* in = nullptr) {
    return factory.CreateEntity(name, in != nullptr ? in : diagram, id);
  }
  // An owned attribute at the end of entity's logical order.
  CFVAttribute* Attribute(CFVEntity* entity, const char* name, bool key = false, uint32_t id = 0) {
    CFVAttribute* attribute = factory.CreateAttribute(name, entity, id);
    if (attribute != nullptr && key) attribute->SetPrimary(1);
    return attribute;
  }
  // A relationship from parent to child of the seeded type "Identifying" or "Non-identifying".
  CFVRelationship* Relationship(CFVEntity* parent, CFVEntity* child, bool identifying, const char* phrase = nullptr,
                                uint32_t id = 0) {
    CFVRelationship* relationship =
        factory.CreateRelationship(parent, child, id, CFVRepository::m_nRelationshipClass);
    if (relationship == nullptr) return nullptr;
    relationship->SetType(identifying ? CFVRepository::m_nIdRelType : CFVRepository::m_nNonIdRelType);
    if (phrase != nullptr) relationship->SetParentPhrase(phrase);
    return relationship;
  }
  // The two forms the library makes: a dependency relationship of the type "Identifying" or
  // "Non-identifying", and a subtype relationship of the type "Complete Subtype".
  CFVDependencyRelationship* Dependency(CFVEntity* parent, CFVEntity* child, bool identifying,
                                        const char* phrase = nullptr, uint32_t id = 0) {
    CFVDependencyRelationship* relationship = factory.CreateDependencyRelationship(parent, child, id);
    if (relationship == nullptr) return nullptr;
    relationship->SetType(identifying ? CFVRepository::m_nIdRelType : CFVRepository::m_nNonIdRelType);
    if (phrase != nullptr) relationship->SetParentPhrase(phrase);
    return relationship;
  }
  CFVSubtypeRelationship* Subtype(CFVEntity* parent, CFVEntity* child, const char* phrase = nullptr,
                                  uint32_t id = 0) {
    CFVSubtypeRelationship* relationship = factory.CreateSubtypeRelationship(parent, child, id);
    if (relationship == nullptr) return nullptr;
    relationship->SetType(CFVRepository::m_nCompleteRelType);
    if (phrase != nullptr) relationship->SetParentPhrase(phrase);
    return relationship;
  }
  // Copies each primary-key attribute of the relationship's parent into its child: a new
  // attribute of the same name carried by the relationship, a migration child of the parent's,
  // and part of the child's key when the relationship identifies. The copies, in the parent's
  // logical order. With firstId the copies get the ids firstId, firstId + 1, ... as if loaded.
  static std::vector<CFVAttribute*> Migrate(CFVRelationship* relationship, uint32_t firstId = 0) {
    std::vector<CFVAttribute*> copies;
    CFVEntity* parent = relationship->GetParent();
    CFVEntity* child = relationship->GetChild();
    if (parent == nullptr || child == nullptr) return copies;
    std::vector<CFVAttribute*> keys;
    // In the parent's logical order (bounded, in case the order was linked into a loop).
    size_t steps = 0;
    for (CFVAttribute* a = parent->GetLogicalChainAnchor(); a != nullptr && steps < 10000;
         a = a->GetNextLogical(), ++steps)
      if (a->IsPrimaryKey()) keys.push_back(a);
    for (CFVAttribute* key : keys) {
      const uint32_t id = firstId != 0 ? firstId + static_cast<uint32_t>(copies.size()) : 0;
      CFVAttribute* copy = CFVObject::m_pClassFactory->CreateAttribute(key->GetName(), child, id);
      if (copy == nullptr) continue;
      copy->SetCarrierRel(relationship);
      key->MakeChild(copy);
      if (relationship->IsIdentifying()) copy->SetPrimary(1);
      copies.push_back(copy);
    }
    return copies;
  }
  // Names of a list of objects.
  static std::vector<std::string> Names(const std::vector<CFVObject*>& objects) {
    std::vector<std::string> names;
    for (CFVObject* o : objects) names.push_back(o != nullptr ? o->GetName() : "(null)");
    return names;
  }
  // What a walker yields from GetFirst, then GetNext(sense) until null, by name (bounded).
  static std::vector<std::string> WalkNames(CFVMigrator* walker, NRV_MIGRATION_SENSE sense, size_t limit = 100) {
    std::vector<std::string> names;
    for (CFVObject* o = walker->GetNext(sense); o != nullptr && names.size() < limit; o = walker->GetNext(sense))
      names.push_back(o->GetName());
    return names;
  }

  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
};

}  // namespace model_test
