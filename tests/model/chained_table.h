// Test support: a table that keeps its columns on a chain of its own, so that columns made in it
// have the table as context whatever the table's own chains do, and a fixture that makes
// domains, such tables and columns through the class factory and releases the columns first.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "model_fixture.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/table.h"

namespace model_test {

class ChainedTable : public CFVTable {
 public:
  ChainedTable(const char* name, CFVObject* context) : CFVTable(name, context, 0, CFVRepository::m_nTableClass) {}
  CFVObject** GetContextChainAnchor(int16_t classId) override {
    if (classId == static_cast<int16_t>(CFVRepository::m_nColumnClass)) return &m_pColumns;
    return CFVTable::GetContextChainAnchor(classId);
  }
  // Takes every column off the chain (each chained column holds a use of the table).
  void ReleaseColumns() {
    while (m_pColumns != nullptr) m_pColumns->DropFromContextChain();
  }

 private:
  CFVObject* m_pColumns = nullptr;
};

class PhysicalModelFixture : public ModelFixture {
 protected:
  void TearDown() override {
    for (ChainedTable* table : tables) table->ReleaseColumns();
    tables.clear();
    ModelFixture::TearDown();
  }
  CFVDomain* Domain(const char* name, CFVObject* context, CFVDomain* parent = nullptr, uint32_t id = 0) {
    CFVDomain* domain = factory.CreateDomain(name, context, id);
    if (domain != nullptr && parent != nullptr) EXPECT_EQ(domain->SetParent(parent), NRVRC_OK);
    return domain;
  }
  // A domain two levels below a root of its own, where names and ids decide its identity.
  CFVDomain* DeepDomain(const char* name, CFVObject* context, uint32_t id = 0) {
    CFVDomain* root = Domain("ROOT", context);
    return Domain(name, context, Domain("MID", context, root), id);
  }
  ChainedTable* Table(const char* name, CFVObject* in = nullptr) {
    auto* table = new ChainedTable(name, in != nullptr ? in : diagram);
    tables.push_back(table);
    return table;
  }
  CFVColumn* Column(const char* name, CFVTable* table, CFVDomain* domain, uint32_t id = 0) {
    if (domain == nullptr) return factory.CreateColumn(name, table, id, CFVRepository::m_nColumnClass);
    return factory.CreateColumn(name, table, domain, id, CFVRepository::m_nColumnClass);
  }
  static void Twin(CFVObject* a, CFVObject* b) {
    a->SetTwin(b);
    b->SetTwin(a);
  }

  std::vector<ChainedTable*> tables;
};

}  // namespace model_test
