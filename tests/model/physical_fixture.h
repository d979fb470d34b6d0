// A physical model in memory on the seeded repository: ModelFixture's logical model plus helpers
// that make tables twinned with entities, domains, columns twinned with attributes, indexes of a
// named index type and their members, all through the class factory.
#pragma once
#include <gtest/gtest.h>

#include "model_fixture.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/index.h"
#include "zovev/repository.h"
#include "zovev/table.h"

namespace model_test {

class PhysicalFixture : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    ASSERT_NE(CFVRepository::m_nTableClass, 0);
    ASSERT_NE(CFVRepository::m_nColumnClass, 0);
    ASSERT_NE(CFVRepository::m_nDomainClass, 0);
    ASSERT_NE(CFVRepository::m_nIndexClass, 0);
    ASSERT_NE(CFVRepository::m_nIndexMemberClass, 0);
    ASSERT_NE(IndexType("Primary Key"), 0) << "the seed lacks the index types";
  }

  // The id of a seeded index type ("Primary Key", "Foreign Key", "Alternate Key", "Inversion").
  uint16_t IndexType(const char* name) { return repository->GetIndexTypeId(name); }

  // A table of the diagram, twinned both ways with entity (none when entity is null).
  CFVTable* Table(CFVEntity* entity, const char* name, uint32_t id = 0) {
    CFVTable* table = factory.CreateTable(name, diagram, id, CFVRepository::m_nTableClass);
    if (table != nullptr && entity != nullptr) table->SetTwin(entity);
    return table;
  }
  // A domain of the library (or of in).
  CFVDomain* Domain(const char* name, CFVObject* in = nullptr, uint32_t id = 0) {
    return factory.CreateDomain(name, in != nullptr ? in : library, id);
  }
  // A column of table named as its attribute (or "C<n>" without one), twinned with the attribute,
  // holding a use of domain (a column without domain when domain is null).
  CFVColumn* Column(CFVTable* table, CFVAttribute* attribute, CFVDomain* domain = nullptr, const char* name = nullptr,
                    uint32_t id = 0) {
    const char* columnName = name != nullptr ? name : attribute != nullptr ? attribute->GetName() : "C";
    CFVColumn* column = domain != nullptr
                            ? factory.CreateColumn(columnName, table, domain, id, CFVRepository::m_nColumnClass)
                            : factory.CreateColumn(columnName, table, id, CFVRepository::m_nColumnClass);
    if (column != nullptr && attribute != nullptr) column->SetTwin(attribute);
    return column;
  }
  // An index of table of the named index type, unique or not.
  CFVIndex* Index(CFVTable* table, const char* name, const char* typeName, bool unique = false, uint32_t id = 0) {
    CFVIndex* index = factory.CreateIndex(name, table, id);
    if (index == nullptr) return nullptr;
    if (typeName != nullptr) index->SetType(IndexType(typeName));
    index->SetUnique(unique ? 1 : 0);
    return index;
  }
  // A member of index on column with sequence seq (a member without column when column is null).
  CFVIndexMember* Member(CFVIndex* index, CFVColumn* column, int16_t seq, uint32_t id = 0) {
    CFVIndexMember* member =
        column != nullptr ? factory.CreateIndexMember(index, column, id) : factory.CreateIndexMember(index, id);
    if (member != nullptr) member->SetSequence(seq);
    return member;
  }
};

}  // namespace model_test
