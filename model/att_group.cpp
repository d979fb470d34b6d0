// The attribute group and its iterator.
#include "zovev/att_group.h"

#include <algorithm>

#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/entity.h"
#include "zovev/repository.h"

CFVObject* CFVAttGroup::m_pFirst = nullptr;
uint16_t CFVAttGroup::m_nMergeOption = 0;

CFVAttGroup::CFVAttGroup(const char* name, CFVEntity* entity, const char* groupTypeName)
    : CFVObject(CFVRepository::m_nAttGroupClass, name, entity, 0) {
  JoinClassChain();
  if (m_pCurrentRepository != nullptr) m_nType = m_pCurrentRepository->GetAttGroupTypeId(groupTypeName);
  AddObject(this, sizeof(CFVAttGroup));
}

CFVAttGroup::CFVAttGroup(const char* name, uint16_t typeId, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nAttGroupClass, name, context, id), m_nType(typeId) {
  JoinClassChain();
  AddObject(this, sizeof(CFVAttGroup));
}

CFVAttGroup::~CFVAttGroup() {
  while (!m_Members.empty()) Remove(m_Members.front());
  DeleteObject(this, sizeof(CFVAttGroup));
}

NRVCOMP CFVAttGroup::CompareIdentity(CFVObject* other) { return CFVObject::CompareIdentity(other); }

int CFVAttGroup::IsModified(CFVObject* other) { return CFVObject::IsModified(other); }

CFVIterator* CFVAttGroup::GetIterator(uint16_t order) {
  return m_pClassFactory != nullptr ? m_pClassFactory->CreateAttGroupIterator(this, order) : nullptr;
}

void CFVAttGroup::GetScriptName(std::string& out, int bold, int withClass) {
  CFVObject::GetScriptName(out, bold, withClass);
}

CFVObject* CFVAttGroup::GetAt(uint32_t index) { return index < m_Members.size() ? m_Members[index] : nullptr; }

int CFVAttGroup::IsOmitted() { return 0; }

uint16_t CFVAttGroup::GetCreateOrder() { return 6; }

void CFVAttGroup::Enroll(CFVAttribute* attribute) {
  if (attribute == nullptr || IsMember(attribute)) return;
  m_Members.push_back(attribute);
  attribute->AttGroupArray().push_back(this);
}

void CFVAttGroup::Remove(CFVAttribute* attribute) {
  auto member = std::find(m_Members.begin(), m_Members.end(), attribute);
  if (attribute == nullptr || member == m_Members.end()) return;
  m_Members.erase(member);
  std::vector<CFVAttGroup*>& groups = attribute->AttGroupArray();
  auto group = std::find(groups.begin(), groups.end(), this);
  if (group != groups.end()) groups.erase(group);
}

CFVAttribute* CFVAttGroup::GetMember(int i) const {
  return i >= 0 && static_cast<size_t>(i) < m_Members.size() ? m_Members[static_cast<size_t>(i)] : nullptr;
}

int CFVAttGroup::IsMember(const CFVAttribute* attribute) const {
  return std::find(m_Members.begin(), m_Members.end(), attribute) != m_Members.end() ? 1 : 0;
}

CFVEntity* CFVAttGroup::GetEntity() const { return dynamic_cast<CFVEntity*>(GetContext()); }

// ---- Iterator ----

CFVAttGroupIterator::CFVAttGroupIterator(CFVAttGroup* group, uint16_t order) : CFVIterator(group, order) {
  CFVAttGroupIterator::Initialize(0);
}

CFVAttGroupIterator::~CFVAttGroupIterator() = default;

void CFVAttGroupIterator::Initialize(int select) { CFVIterator::Initialize(select); }

int CFVAttGroupIterator::Yields(uint16_t) { return 0; }

CFVObject* CFVAttGroupIterator::Get() { return nullptr; }
