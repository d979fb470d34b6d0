// Merge options: the process-wide current option of the four classes that have one, their
// reading from the host's application profile, and the option lookups of the repository.
#include <cstdio>

#include "platform/profile.h"
#include "zovev/repository.h"

namespace {

// The current options of entities, attribute groups, domains and physical objects (0: none
// chosen). They live here until those classes are built with statics of their own.
struct CurrentMergeOptions {
  uint16_t entity = 0;
  uint16_t attGroup = 0;
  uint16_t domain = 0;
  uint16_t physicalObj = 0;
};

CurrentMergeOptions& Current() {
  static CurrentMergeOptions options;
  return options;
}

// The slot of a class, compared in the order entity, attribute group, domain, physical object;
// null for any other class (and for a class id not loaded yet, which is 0).
uint16_t* Slot(uint16_t classId) {
  if (classId == 0) return nullptr;
  CurrentMergeOptions& c = Current();
  if (classId == CFVRepository::m_nEntityClass) return &c.entity;
  if (classId == CFVRepository::m_nAttGroupClass) return &c.attGroup;
  if (classId == CFVRepository::m_nDomainClass) return &c.domain;
  if (classId == CFVRepository::m_nPhysicalObjClass) return &c.physicalObj;
  return nullptr;
}

constexpr const char* kSection = "QEX Merge Options";

}  // namespace

uint16_t CFVObject::GetCurrentMergeOption(uint16_t classId) {
  const uint16_t* slot = Slot(classId);
  return slot != nullptr ? *slot : 0;
}

void CFVObject::SetCurrentMergeOption(uint16_t classId, uint16_t option) {
  if (uint16_t* slot = Slot(classId)) *slot = option;
}

void CFVRepository::InitMergeOptions(void* application) {
  // The host's application profile; without one every entry reads as its default.
  const char* profile = static_cast<const char*>(application);
  auto readInt = [profile](const char* key) {
    return profile != nullptr ? platform::GetProfileInt(kSection, key, 0, profile) : 0;
  };
  const int idCol = m_hClassList != 0 ? RtmGetColumnIndex(m_hClassList, "Class_Id") : -1;
  if (idCol >= 0) {
    for (RTM_ROW row = RtmGetRow(m_hClassList, 0); row != 0; row = RtmGetNextRow(m_hClassList, row)) {
      const int classId = static_cast<int>(RtmGetValue(idCol, row).lValue);
      char key[16];
      std::snprintf(key, sizeof key, "%d", classId);
      const int value = readInt(key);
      // An option id is a 16-bit value; anything else counts as no option.
      const uint16_t option = value >= 0 && value <= 0xFFFF ? static_cast<uint16_t>(value) : 0;
      SetCurrentMergeOption(static_cast<uint16_t>(classId), option);
    }
  }
  m_bMergeToTarget = readInt("Result Is Target");
}

short CFVRepository::GetMergeOptionInfo() {
  int16_t table = 0;
  // The code is not examined: whatever table came back is the answer.
  ServerExecuteQuery("Class Merge Options", nullptr, &table, 12, 0, this, nullptr, nullptr, nullptr);
  const RTM_HANDLE t = static_cast<RTM_HANDLE>(table);
  if (t == 0) return 0;
  const int classCol = RtmGetColumnIndex(t, "Class_Id");
  const int optionCol = RtmGetColumnIndex(t, "Merge_Option_Id");
  const int defaultCol = RtmGetColumnIndex(t, "Is_Default");
  if (classCol < 0 || optionCol < 0 || defaultCol < 0) return table;
  for (RTM_ROW row = RtmGetRow(t, 0); row != 0; row = RtmGetNextRow(t, row)) {
    const uint16_t current = GetCurrentMergeOption(static_cast<uint16_t>(RtmGetValue(classCol, row).lValue));
    if (current == 0) continue;  // the server's default stands
    const uint16_t option = static_cast<uint16_t>(RtmGetValue(optionCol, row).lValue);
    RtmSetValue(t, row, defaultCol, RTM_VAL(option == current ? 1 : 0));
  }
  return table;
}

uint16_t CFVRepository::GetMergeOptionId(const char* name) {
  if (name == nullptr || m_hMergeOptionList == 0) return 0;
  const int idCol = RtmGetColumnIndex(m_hMergeOptionList, "Merge_Option_Id");
  const int nameCol = RtmGetColumnIndex(m_hMergeOptionList, "Merge_Option_Name");
  if (idCol < 0 || nameCol < 0) return 0;
  const RTM_ROW row = RtmFindRow(m_hMergeOptionList, nameCol, RTM_VAL(name));
  return row != 0 ? static_cast<uint16_t>(RtmGetValue(idCol, row).lValue) : 0;
}

const char* CFVRepository::GetMergeOptionName(uint16_t id) {
  if (m_hMergeOptionList == 0) return nullptr;
  if (id == 0) id = m_nLink;  // no option chosen means "Merge"
  const int idCol = RtmGetColumnIndex(m_hMergeOptionList, "Merge_Option_Id");
  const int nameCol = RtmGetColumnIndex(m_hMergeOptionList, "Merge_Option_Name");
  if (idCol < 0 || nameCol < 0 || RtmGetColumnType(m_hMergeOptionList, nameCol) != RTM_STRING) return nullptr;
  const RTM_ROW row = RtmFindRow(m_hMergeOptionList, idCol, RTM_VAL(static_cast<int>(id)));
  return row != 0 ? RtmGetValue(nameCol, row).pszValue : nullptr;
}
