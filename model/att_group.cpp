// The attribute group and its iterator.
#include "zovev/att_group.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "create_order.h"
#include "property_values.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/entity.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

CFVObject* CFVAttGroup::m_pFirst = nullptr;
uint16_t CFVAttGroup::m_nMergeOption = 0;

namespace {
const bool g_AttGroupChainRegistered =
    CFVObject::SetClassChainAnchor("Attribute Group", &CFVAttGroup::m_pFirst);
}  // namespace

CFVAttGroup::CFVAttGroup(const char* name, CFVEntity* entity, const char* groupTypeName)
    : CFVObject(CFVRepository::m_nAttGroupClass, name, entity, 0) {
  JoinClassChain();
  m_nType = model_props::AttGroupTypeIdOf(groupTypeName);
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

NRVCOMP CFVAttGroup::CompareIdentity(CFVObject* other) {
  const NRVCOMP base = CFVObject::CompareIdentity(other);
  if (base == NRVCOMP_DIFFERENT) return NRVCOMP_DIFFERENT;
  // Undecided or the same by id: a group whose type or name changed is another group.
  if (GetType() != other->GetType()) return NRVCOMP_DIFFERENT;
  return std::strcmp(GetName(), other->GetName()) == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

int CFVAttGroup::IsModified(CFVObject* other) {
  if (other == nullptr) return 1;
  const int count = GetSize();
  if (count != other->GetSize()) return 1;
  // Every member needs a counterpart of its identity among the other's members, in any order.
  // The member at the same position is tried first, so groups kept in the same order are
  // compared in one pass; only the members it does not settle are looked for further.
  std::vector<CFVObject*> unsettled;
  for (int i = 0; i < count; ++i) {
    CFVObject* mine = GetAt(static_cast<uint32_t>(i));
    CFVObject* theirs = other->GetAt(static_cast<uint32_t>(i));
    if (mine == nullptr) continue;
    if (theirs != nullptr && mine->CompareIdentity(theirs) == NRVCOMP_IDENTICAL) continue;
    unsettled.push_back(mine);
  }
  for (CFVObject* mine : unsettled) {
    bool found = false;
    for (int j = 0; j < count && !found; ++j) {
      CFVObject* theirs = other->GetAt(static_cast<uint32_t>(j));
      found = theirs != nullptr && mine->CompareIdentity(theirs) == NRVCOMP_IDENTICAL;
    }
    if (!found) return 1;
  }
  return CFVObject::IsModified(other);
}

// Whether some member of group matches attribute (Compare without the change test giving 3 or
// 2): a member that is the attribute's image answers at once, any other is compared.
static bool HoldsMatch(const std::vector<CFVAttribute*>& group, const std::unordered_set<CFVObject*>& members,
                       CFVAttribute* attribute) {
  if (attribute->GetImage() != nullptr && members.count(attribute->GetImage()) != 0) return true;
  for (CFVAttribute* member : group) {
    const NRVCOMP result = member->Compare(attribute, 0);
    if (result == NRVCOMP_IDENTICAL || result == NRVCOMP_MODIFIED) return true;
  }
  return false;
}

NRVRC CFVAttGroup::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVAttGroup*>(target);
  if (script != nullptr && other != nullptr && other != this && m_pClassFactory != nullptr) {
    // Every member that the other group lacks goes, every member it gained comes.
    const std::unordered_set<CFVObject*> mine(m_Members.begin(), m_Members.end());
    const std::unordered_set<CFVObject*> theirs(other->m_Members.begin(), other->m_Members.end());
    for (CFVAttribute* member : m_Members)
      if (!HoldsMatch(other->m_Members, theirs, member))
        script->Insert(m_pClassFactory->CreateDoRemoveMember(this, member));
    for (CFVAttribute* member : other->m_Members)
      if (!HoldsMatch(m_Members, mine, member)) script->Insert(m_pClassFactory->CreateDoAddMember(this, member));
    return CFVObject::TransformTo(target, property, script);
  }
  if (script != nullptr || other == nullptr || other == this || property != nullptr)
    return CFVObject::TransformTo(target, property, script);
  // The members become the other group's, in its order: a member that stands in this group's
  // entity is taken as it is (a group made without an entity enrols the entity's own
  // attributes), any other is replaced by its equivalent in this group's entity. The members
  // without a counterpart leave first; an equivalent the entity lacks then stops the copy, the
  // members before it enrolled.
  CFVObject* context = GetContext();
  std::vector<CFVAttribute*> equivalents;
  std::unordered_set<CFVAttribute*> kept;
  for (CFVAttribute* theirs : other->m_Members) {
    CFVAttribute* mine = nullptr;
    if (context == other->GetContext() || (context != nullptr && theirs->GetContext() == context))
      mine = theirs;
    else if (context != nullptr)
      mine = dynamic_cast<CFVAttribute*>(theirs->FindMatch(context));
    if (mine != nullptr && mine->GetContext() != context) mine = nullptr;
    equivalents.push_back(mine);
    if (mine != nullptr) kept.insert(mine);
  }
  std::vector<CFVAttribute*> leaving;
  for (CFVAttribute* member : m_Members)
    if (kept.count(member) == 0) leaving.push_back(member);
  for (CFVAttribute* member : leaving) Remove(member);
  std::vector<CFVAttribute*> wanted;
  std::unordered_set<CFVAttribute*> taken;
  for (size_t i = 0; i < equivalents.size(); ++i) {
    CFVAttribute* mine = equivalents[i];
    if (mine == nullptr) {
      ReportError(NRVRC_INTERNAL, 16,
                  "Internal error attempting to add attribute %s to group %s on entity %s. The attribute doesn't "
                  "occur in the context chain",
                  other->m_Members[i]->GetName(), GetName(), context != nullptr ? context->GetName() : "");
      return NRVRC_INTERNAL;
    }
    Enroll(mine);
    if (taken.insert(mine).second) wanted.push_back(mine);
  }
  // The same members on both sides now; only their order is the other's.
  m_Members = wanted;
  m_nType = other->m_nType;
  return CFVObject::TransformTo(target, property, script);
}

CFVIterator* CFVAttGroup::GetIterator(uint16_t order) {
  return m_pClassFactory != nullptr ? m_pClassFactory->CreateAttGroupIterator(this, order) : nullptr;
}

void CFVAttGroup::GetScriptName(std::string& out, int bold, int withClass) {
  out.clear();
  if (withClass) {
    out += GetClassName();
    out += ' ';
  }
  if (CFVEntity* entity = GetEntity()) out += entity->GetName();
  out += '.';
  if (bold) out += "{\\b";
  out += GetName();
  if (bold) out += "\\}";
}

CFVObject* CFVAttGroup::GetAt(uint32_t index) { return index < m_Members.size() ? m_Members[index] : nullptr; }

int CFVAttGroup::IsOmitted() {
  CFVEntity* entity = GetEntity();
  if (entity != nullptr && entity->IsOmitted()) return 1;
  CFVIterator* iterator = GetIterator(0);
  if (iterator == nullptr) {
    for (CFVAttribute* member : m_Members)
      if (!member->IsOmitted()) return 0;
    return 1;
  }
  int omitted = 1;
  for (CFVObject* member = iterator->GetFirst(0); member != nullptr; member = iterator->GetNext()) {
    if (!member->IsOmitted()) {
      omitted = 0;
      break;
    }
  }
  delete iterator;
  return omitted;
}

int CFVAttGroup::ShouldBeArchived() {
  if (CFVObject::ShouldBeArchived() != 0) return 1;
  for (CFVAttribute* member : m_Members)
    if (member->GetImage() == nullptr) return 1;
  return 0;
}

uint16_t CFVAttGroup::GetCreateOrder() {
  // After every member; a member without an order, or an order beyond the word's range, leaves
  // the group without one.
  uint16_t order = 6;
  for (CFVAttribute* member : m_Members) {
    order = model_order::OrderAfter(this, member->GetCreateOrder(), order);
    if (order == model_order::kNoCreateOrder) return order;
  }
  return order;
}

void CFVAttGroup::Enroll(CFVAttribute* attribute) {
  if (attribute == nullptr || IsMember(attribute)) return;
  m_Members.push_back(attribute);
  attribute->AttGroupArray().push_back(this);
}

void CFVAttGroup::Remove(CFVAttribute* attribute) {
  auto member = std::find(m_Members.begin(), m_Members.end(), attribute);
  if (attribute == nullptr || member == m_Members.end()) return;
  m_Members.erase(member);
  CFVPointerVector<CFVAttGroup>& groups = attribute->AttGroupArray();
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
  AddObject(this, sizeof(CFVAttGroupIterator));
  CFVAttGroupIterator::Initialize(m_nSelect);
}

CFVAttGroupIterator::~CFVAttGroupIterator() { DeleteObject(this, sizeof(CFVAttGroupIterator)); }

void CFVAttGroupIterator::Initialize(int select) {
  CFVIterator::Initialize(select);
  m_nPosition = -1;
  // A group holds only attributes; a release walk yields nothing.
  if (select > 0 && static_cast<uint16_t>(select) != CFVRepository::m_nAttributeClass) SetNothing();
  if (m_nOrder & NRV_ORDER_RELEASE) SetNothing();
}

int CFVAttGroupIterator::Yields(uint16_t classId) {
  return classId != 0 && classId == CFVRepository::m_nAttributeClass ? 1 : 0;
}

CFVObject* CFVAttGroupIterator::Get() {
  if (m_pObject == nullptr || (m_nOrder & NRV_ORDER_RELEASE)) return nullptr;
  // The members by position.
  for (;;) {
    ++m_nPosition;
    if (m_nPosition >= m_pObject->GetSize()) {
      m_nPosition = -1;
      return nullptr;
    }
    CFVObject* member = m_pObject->GetAt(static_cast<uint32_t>(m_nPosition));
    if (member == nullptr || (member->IsSkipped() && !WithSkipped())) continue;
    return member;
  }
}
