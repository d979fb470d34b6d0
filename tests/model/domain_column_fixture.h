// Test support: a fixture that makes domains, tables and columns through the class factory.
#pragma once
#include <gtest/gtest.h>

#include "model_fixture.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/table.h"

namespace model_test {

class PhysicalModelFixture : public ModelFixture {
 protected:
  CFVDomain* Domain(const char* name, CFVObject* context, CFVDomain* parent = nullptr, uint32_t id = 0) {
    CFVDomain* domain = factory.CreateDomain(name, context, id);
    if (domain != nullptr && parent != nullptr) {
      EXPECT_EQ(domain->SetParent(parent), NRVRC_OK);
    }
    return domain;
  }
  // A domain two levels below a root of its own, where names and ids decide its identity.
  CFVDomain* DeepDomain(const char* name, CFVObject* context, uint32_t id = 0) {
    CFVDomain* root = Domain("ROOT", context);
    return Domain(name, context, Domain("MID", context, root), id);
  }
  CFVTable* Table(const char* name, CFVObject* in = nullptr) {
    return factory.CreateTable(name, in != nullptr ? in : diagram, 0, CFVRepository::m_nTableClass);
  }
  CFVColumn* Column(const char* name, CFVTable* table, CFVDomain* domain, uint32_t id = 0) {
    if (domain == nullptr) return factory.CreateColumn(name, table, id, CFVRepository::m_nColumnClass);
    return factory.CreateColumn(name, table, domain, id, CFVRepository::m_nColumnClass);
  }
  static void Twin(CFVObject* a, CFVObject* b) {
    a->SetTwin(b);
    b->SetTwin(a);
  }
};

}  // namespace model_test
