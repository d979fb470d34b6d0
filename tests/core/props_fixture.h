// Small model classes and a repository with seeded system tables for the tests of generic
// properties, lookups, comparison and copying: things (class "Entity") inside folders (class
// "Diagram") inside bags (class "Library"), and a list-like container of an internal class.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui.h"
#include "rowset/rtm.h"
#include "system_tables_fixture.h"
#include "zovev/iterator.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace props_test {

constexpr uint16_t kBagClass = 2;     // "Library"
constexpr uint16_t kFolderClass = 3;  // "Diagram"
constexpr uint16_t kThingClass = 4;   // "Entity"

// A container's walk over a snapshot of what it holds, taken at each start.
class SnapshotIterator : public CFVIterator {
 public:
  using Collect = void (*)(CFVObject* container, std::vector<CFVObject*>& out);
  SnapshotIterator(CFVObject* container, uint16_t order, Collect collect)
      : CFVIterator(container, order), m_Collect(collect) {
    SnapshotIterator::Initialize(0);
  }
  void Initialize(int select) override {
    CFVIterator::Initialize(select);
    m_Objects.clear();
    m_nPosition = 0;
    if (GetObject() != nullptr && m_Collect != nullptr) m_Collect(GetObject(), m_Objects);
  }
  CFVObject* GetNext() override {
    while (m_nPosition < m_Objects.size()) {
      CFVObject* object = m_Objects[m_nPosition++];
      if (m_nSelect > 0 && object->GetClass() != m_nSelect) continue;
      m_pCurrent = object;
      return object;
    }
    m_pCurrent = nullptr;
    return nullptr;
  }

 private:
  Collect m_Collect;
  std::vector<CFVObject*> m_Objects;
  size_t m_nPosition = 0;
};

class Thing : public CFVObject {
 public:
  static CFVObject* m_pFirst;
  Thing(const char* name, CFVObject* context, uint32_t id, uint16_t cls = kThingClass)
      : CFVObject(cls, name, context, id) {
    JoinClassChain();
    AddObject(this, sizeof(Thing));
  }
  ~Thing() override { DeleteObject(this, sizeof(Thing)); }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  int IsOwned() override { return m_bOwned; }
  CFVObject* AllocateSimilar(uint16_t classId, uint16_t, const char* name, CFVObject* context, uint32_t id,
                             uint32_t) override {
    Thing* copy = new Thing(name, context, id, classId);
    copy->m_nFailTransform = m_nFailTransform;
    return copy;
  }
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override {
    if (m_nFailTransform != 0) return m_nFailTransform;
    return CFVObject::TransformTo(target, property, script);
  }
  void SetAccessModeForTest(uint16_t mode) { m_nAccessMode = mode; }
  int m_bOwned = 0;
  NRVRC m_nFailTransform = 0;
};
inline CFVObject* Thing::m_pFirst = nullptr;

// Holds things on a context chain; its walk yields them.
class Folder : public CFVObject {
 public:
  static CFVObject* m_pFirst;
  Folder(const char* name, CFVObject* context, uint16_t cls = kFolderClass) : CFVObject(cls, name, context, 0) {
    JoinClassChain();
    AddObject(this, sizeof(Folder));
  }
  ~Folder() override { DeleteObject(this, sizeof(Folder)); }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  CFVObject** GetContextChainAnchor(int16_t cls) override {
    return static_cast<uint16_t>(cls) == kThingClass ? &m_pThings : nullptr;
  }
  CFVIterator* GetIterator(uint16_t order) override {
    return new SnapshotIterator(this, order, [](CFVObject* c, std::vector<CFVObject*>& out) {
      for (CFVObject* o = static_cast<Folder*>(c)->m_pThings; o != nullptr; o = o->GetNextInContext())
        out.push_back(o);
    });
  }
  CFVObject* m_pThings = nullptr;
};
inline CFVObject* Folder::m_pFirst = nullptr;

// Holds folders only; its walk yields each folder followed by the folder's things, so that a
// thing is found through the walk but never on a chain of the bag's own.
class Bag : public CFVObject {
 public:
  Bag(const char* name, CFVObject* context) : CFVObject(kBagClass, name, context, 0) { AddObject(this, sizeof(Bag)); }
  ~Bag() override { DeleteObject(this, sizeof(Bag)); }
  CFVObject** GetContextChainAnchor(int16_t cls) override {
    return static_cast<uint16_t>(cls) == kFolderClass ? &m_pFolders : nullptr;
  }
  CFVIterator* GetIterator(uint16_t order) override {
    return new SnapshotIterator(this, order, [](CFVObject* c, std::vector<CFVObject*>& out) {
      for (CFVObject* f = static_cast<Bag*>(c)->m_pFolders; f != nullptr; f = f->GetNextInContext()) {
        out.push_back(f);
        for (CFVObject* o = static_cast<Folder*>(f)->m_pThings; o != nullptr; o = o->GetNextInContext())
          out.push_back(o);
      }
    });
  }
  CFVObject* m_pFolders = nullptr;
};

// Takes a container's contents off its chains, then drops the container.
inline void Release(CFVObject* container) {
  container->DropContents(nullptr);
  container->Drop();
}

// A repository with the seeded lists and a property list of the tests' own: "Name", the text
// properties "Definition", "Note", "Description" and "Auto-Archive", and "Owner Rule", a plain
// property of things.
class PropsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CMessage::ClearEventLog();
    m_ppSavedEntityAnchor = CFVObject::GetClassChainAnchor("Entity");
    CFVObject::SetClassChainAnchor("Entity", &Thing::m_pFirst);
    CFVObject::m_pCurrentRepository = nullptr;
    repository = new CFVRepository("REPO");
    zovev_test::LoadSeededSystemTables(*repository);
    CFVObject::m_pCurrentRepository = repository;
    RTM_HANDLE properties = RtmCreateTable("Property List", 8, 4);
    RtmAddColumn(properties, RTM_SHORT, "Property_Id");
    RtmAddColumn(properties, RTM_STRING, "Property_Name");
    RtmAddColumn(properties, RTM_SHORT, "Class_Id");
    RtmAddColumn(properties, RTM_SHORT, "Is_Text");
    struct Row {
      int id;
      const char* name;
      int cls;
      int text;
    };
    for (const Row& r : {Row{1, "Name", 0, 0}, Row{2, "Definition", 0, 1}, Row{3, "Note", 0, 1},
                         Row{4, "Description", 0, 1}, Row{5, "Owner Rule", kThingClass, 0},
                         Row{6, "Auto-Archive", 0, 1}}) {
      RTM_ROW row = RtmAddRow(properties);
      RtmSetValue(properties, row, 0, RTM_VAL(r.id));
      RtmSetValue(properties, row, 1, RTM_VAL(r.name));
      RtmSetValue(properties, row, 2, RTM_VAL(r.cls));
      RtmSetValue(properties, row, 3, RTM_VAL(r.text));
    }
    ASSERT_EQ(repository->AdoptSystemTable("Property List", properties), 0);
    CMessage::ClearEventLog();
    ui.boxes.clear();
  }
  void TearDown() override {
    CFVObject::m_pCurrentRepository = nullptr;
    repository->Drop();
    CFVObject::SetClassChainAnchor("Entity", m_ppSavedEntityAnchor);
    CMessage::ClearEventLog();
  }
  bool Shown(const std::string& text) const {
    for (const auto& b : ui.boxes)
      if (b.text == text) return true;
    return false;
  }
  static std::vector<int32_t> LoggedNumbers() {
    std::vector<int32_t> numbers;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) numbers.push_back(m->GetMessageNo());
    return numbers;
  }

  platform::RecordingUi ui;
  CFVRepository* repository = nullptr;

 private:
  CFVObject** m_ppSavedEntityAnchor = nullptr;
};

}  // namespace props_test
