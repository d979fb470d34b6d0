// The relationship: construction, properties, type predicates, identity, modification,
// transformation, naming and omission.
#include "zovev/relationship.h"

#include "zovev/entity.h"
#include "zovev/repository.h"

CFVObject* CFVRelationship::m_pFirst = nullptr;

namespace {
const bool g_RelationshipChainRegistered =
    CFVObject::SetClassChainAnchor("Relationship", &CFVRelationship::m_pFirst);
}  // namespace

CFVRelationship::CFVRelationship(CFVEntity* parent, CFVEntity* child, uint32_t id, uint16_t classId)
    : CFVObject(classId, nullptr, child, id), m_pParent(parent) {
  // Two relationships can be the same (one client handle) without sharing an id or a name.
  SetIdentityKeys(NRV_IDENTITY_WALK);
  if (m_pParent != nullptr) m_pParent->Use();
  JoinClassChain();
}

CFVRelationship::CFVRelationship(CFVObject* context, uint32_t id, uint16_t classId)
    : CFVObject(classId, nullptr, context, id) {
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
}

CFVRelationship::~CFVRelationship() {
  CFVEntity* parent = m_pParent;
  m_pParent = nullptr;
  if (parent != nullptr) parent->Drop();
}

CFVEntity* CFVRelationship::GetChild() const { return dynamic_cast<CFVEntity*>(GetContext()); }

int CFVRelationship::IsRecursive() const {
  return m_pParent != nullptr && static_cast<CFVObject*>(m_pParent) == GetContext() ? 1 : 0;
}

// ---- Type predicates ----

int CFVRelationship::IsIdentifying() {
  if (m_nType != 0 && m_nType == CFVRepository::m_nIdRelType) return 1;
  if (IsSubtype()) return 1;
  return m_nType != 0 && m_nType == CFVRepository::m_nDerivedRelType ? 1 : 0;
}

int CFVRelationship::IsMigrating() {
  if (m_nType != 0 && m_nType == CFVRepository::m_nNonIdRelType) return 1;
  return IsIdentifying();
}

int CFVRelationship::IsDerived() const {
  CFVEntity* child = GetChild();
  return child != nullptr ? child->IsDerived() : 0;
}

NRVRC CFVRelationship::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return CFVObject::TransformTo(target, property, script);
}
NRVCOMP CFVRelationship::CompareIdentity(CFVObject* other) { return CFVObject::CompareIdentity(other); }
NRVCOMP CFVRelationship::ComparePhysicalIdentity(CFVObject* other) {
  return CFVObject::ComparePhysicalIdentity(other);
}
int CFVRelationship::IsModified(CFVObject* other) { return CFVObject::IsModified(other); }
NRVRC CFVRelationship::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  return CFVObject::SetProperty(name, type, size, value);
}
NRVRC CFVRelationship::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  return CFVObject::GetProperty(name, type, size, buffer);
}
const char* CFVRelationship::GetName() const { return CFVObject::GetName(); }
void CFVRelationship::GetScriptName(std::string& out, int bold, int withClass) {
  CFVObject::GetScriptName(out, bold, withClass);
}
int CFVRelationship::IsOmitted() { return 0; }
