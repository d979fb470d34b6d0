// A repository with the seeded system tables (and a "Description" text property of diagrams),
// the base class factory, and plain members to put on a container's chains.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui.h"
#include "rowset/rtm.h"
#include "system_tables_fixture.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace containers_test {

// Class ids of the seeded class list.
constexpr uint16_t kLibraryClass = 2;
constexpr uint16_t kDiagramClass = 3;
constexpr uint16_t kEntityClass = 4;
constexpr uint16_t kDomainClass = 6;
constexpr uint16_t kTableClass = 8;
constexpr uint16_t kTextBlockClass = 15;
constexpr uint16_t kPhysicalObjClass = 16;
constexpr uint16_t kReportClass = 20;
constexpr uint16_t kDescriptionProperty = 40;

// An object of any class on its context's chain, without a class chain of its own.
class Member : public CFVObject {
 public:
  Member(uint16_t classId, const char* name, CFVObject* context, uint32_t id = 0)
      : CFVObject(classId, name, context, id) {}
};

class ContainersFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with an empty log: a clear keeps the emptied entries, so the count of
    // entries would otherwise carry over from the tests run before in the same process.
    CMessage::ClearEventLog();
    CMessage::m_EventLog.clear();
    CMessage::m_nFirstEvent = 0;
    CFVObject::m_pCurrentRepository = nullptr;
    repository = new CFVRepository("REPO");
    zovev_test::LoadSeededSystemTables(*repository);
    CFVObject::m_pCurrentRepository = repository;
    const RTM_HANDLE properties = repository->GetPropertyTable();
    const RTM_ROW row = RtmAddRow(properties);
    RtmSetValue(properties, row, RtmGetColumnIndex(properties, "Property_Id"), RTM_VAL(int64_t{kDescriptionProperty}));
    RtmSetValue(properties, row, RtmGetColumnIndex(properties, "Property_Name"), RTM_VAL("Description"));
    RtmSetValue(properties, row, RtmGetColumnIndex(properties, "Class_Id"), RTM_VAL(int64_t{kDiagramClass}));
    RtmSetValue(properties, row, RtmGetColumnIndex(properties, "Is_Text"), RTM_VAL(int64_t{1}));
    CFVObject::m_pClassFactory = &factory;
    ui.boxes.clear();
  }
  void TearDown() override {
    CFVObject::m_pCurrentRepository = nullptr;
    repository->Drop();
    CFVObject::m_pClassFactory = nullptr;
    CMessage::ClearEventLog();
  }

  // What the walk of an iterator yields for a select, by name.
  static std::vector<std::string> Walk(CFVObject* container, uint16_t order, int select) {
    std::vector<std::string> names;
    CFVIterator* iterator = container->GetIterator(order);
    if (iterator == nullptr) return names;
    for (CFVObject* object = iterator->GetFirst(select); object != nullptr; object = iterator->GetNext())
      names.push_back(object->GetName());
    delete iterator;
    return names;
  }
  static std::vector<int32_t> LoggedNumbers() {
    std::vector<int32_t> numbers;
    for (CMessage* m : CMessage::m_EventLog)
      if (m != nullptr) numbers.push_back(m->GetMessageNo());
    return numbers;
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& b : ui.boxes) texts.push_back(b.text);
    return texts;
  }

  CFVRepository* repository = nullptr;
  CFVClassFactory factory;
  platform::RecordingUi ui;
};

}  // namespace containers_test
