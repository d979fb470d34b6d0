// Objects with the in-object caches of features and physical properties, and a container that
// keeps users and permission profiles, for the tests of the property stores. Builds on the
// repository with seeded system tables of the generic-property tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "props_fixture.h"
#include "zovev/physical_props.h"
#include "zovev/user.h"

namespace stores_test {

using props_test::Thing;

constexpr uint16_t kUserClass = 14;
constexpr uint16_t kProfileClass = 19;
constexpr uint16_t kStoredDisplayClass = 18;

// A thing with a feature cache of 5 entries and a physical-property cache of 2 properties and
// 2 values, with its tables open to the tests.
class CachedThing : public Thing {
 public:
  CachedThing(const char* name, CFVObject* context, uint32_t id) : Thing(name, context, id) {
    InitializePhysicalPropCache();
  }
  int GetFeatureCacheSize() override { return 5; }
  FEATURE* GetFeatureCache() override { return m_Features; }
  PHYSICAL_PROP_TABLE* HeapTable() const { return m_pPhysicalPropTable; }
  PHYSICAL_PROP_CACHE<2, 2>& Cache() { return m_Cache; }

 private:
  PHYSICAL_PROP_TABLE* GetPhysicalPropCache() override { return &m_Cache; }
  unsigned int GetExpectedPhysicalProps() override { return 2; }
  unsigned int GetExpectedPhysicalPropValues() override { return 2; }
  FEATURE m_Features[5];
  PHYSICAL_PROP_CACHE<2, 2> m_Cache;
};

// A thing without caches whose heap table the tests can see.
class PlainThing : public Thing {
 public:
  PlainThing(const char* name, CFVObject* context, uint32_t id, uint16_t cls = props_test::kThingClass)
      : Thing(name, context, id, cls) {}
  PHYSICAL_PROP_TABLE* HeapTable() const { return m_pPhysicalPropTable; }
};

// A repository user with its login id.
class User : public CFVUser {
 public:
  User(const char* name, CFVObject* context, uint32_t id, int32_t login) : CFVUser(name, context, id) {
    SetLoginId(login);
  }
};

// Keeps users and permission profiles on chains of its own.
class Directory : public CFVObject {
 public:
  explicit Directory(const char* name) : CFVObject(props_test::kBagClass, name, nullptr, 0) {}
  CFVObject** GetContextChainAnchor(int16_t cls) override {
    if (static_cast<uint16_t>(cls) == kUserClass) return &m_pUsers;
    if (static_cast<uint16_t>(cls) == kProfileClass) return &m_pProfiles;
    return nullptr;
  }
  CFVIterator* GetIterator(uint16_t order) override {
    return new props_test::SnapshotIterator(this, order, [](CFVObject* c, std::vector<CFVObject*>& out) {
      auto* d = static_cast<Directory*>(c);
      for (CFVObject* head : {d->m_pUsers, d->m_pProfiles})
        for (CFVObject* o = head; o != nullptr; o = o->GetNextInContext()) out.push_back(o);
    });
  }
  CFVObject* m_pUsers = nullptr;
  CFVObject* m_pProfiles = nullptr;
};

class StoresFixture : public props_test::PropsFixture {
 protected:
  void TearDown() override {
    // Newest first; a container's contents leave it before it goes.
    for (auto it = m_Owned.rbegin(); it != m_Owned.rend(); ++it) {
      (*it)->DropContents(nullptr);
      (*it)->Drop();
    }
    m_Owned.clear();
    props_test::PropsFixture::TearDown();
  }
  // Keeps a top object (no context) for TearDown; objects in a context go with it.
  template <typename T>
  T* Keep(T* object) {
    if (object->GetContext() == nullptr) m_Owned.push_back(object);
    return object;
  }
  int LoggedCount(int32_t number, const std::string& text) const {
    int count = 0;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr && m->GetMessageNo() == number && m->GetMessageText() == text) ++count;
    return count;
  }

 private:
  std::vector<CFVObject*> m_Owned;
};

}  // namespace stores_test
