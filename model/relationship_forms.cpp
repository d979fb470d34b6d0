// The dependency and subtype relationships.
#include "zovev/relationship_forms.h"

#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/repository.h"

// ---- Dependency relationship ----

// The relationship part counts its own size; each form adds only what it adds to it.
CFVDependencyRelationship::CFVDependencyRelationship(CFVEntity* parent, CFVEntity* child, uint32_t id)
    : CFVRelationship(parent, child, id, CFVRepository::m_nRelationshipClass) {
  AddObject(this, static_cast<int>(sizeof(CFVDependencyRelationship) - sizeof(CFVRelationship)));
}

CFVDependencyRelationship::CFVDependencyRelationship(CFVObject* context, uint32_t id)
    : CFVRelationship(context, id, CFVRepository::m_nRelationshipClass) {
  AddObject(this, static_cast<int>(sizeof(CFVDependencyRelationship) - sizeof(CFVRelationship)));
}

CFVDependencyRelationship::~CFVDependencyRelationship() {
  DeleteObject(this, static_cast<int>(sizeof(CFVDependencyRelationship) - sizeof(CFVRelationship)));
}

NRVRC CFVDependencyRelationship::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return CFVRelationship::TransformTo(target, property, script);
}

NRVCOMP CFVDependencyRelationship::CompareIdentity(CFVObject* other) { return CFVRelationship::CompareIdentity(other); }

int CFVDependencyRelationship::IsModified(CFVObject* other) { return CFVRelationship::IsModified(other); }

NRVRC CFVDependencyRelationship::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  return CFVRelationship::SetProperty(name, type, size, value);
}

NRVRC CFVDependencyRelationship::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  return CFVRelationship::GetProperty(name, type, size, buffer);
}

void CFVDependencyRelationship::DetermineRelType() {}

// ---- Subtype relationship ----

CFVSubtypeRelationship::CFVSubtypeRelationship(CFVEntity* parent, CFVEntity* child, uint32_t id)
    : CFVRelationship(parent, child, id, CFVRepository::m_nRelationshipClass) {
  AddObject(this, static_cast<int>(sizeof(CFVSubtypeRelationship) - sizeof(CFVRelationship)));
}

CFVSubtypeRelationship::CFVSubtypeRelationship(CFVObject* context, uint32_t id)
    : CFVRelationship(context, id, CFVRepository::m_nRelationshipClass) {
  AddObject(this, static_cast<int>(sizeof(CFVSubtypeRelationship) - sizeof(CFVRelationship)));
}

CFVSubtypeRelationship::~CFVSubtypeRelationship() {
  DropDiscriminator();
  DeleteObject(this, static_cast<int>(sizeof(CFVSubtypeRelationship) - sizeof(CFVRelationship)));
}

NRVRC CFVSubtypeRelationship::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return CFVRelationship::TransformTo(target, property, script);
}

NRVCOMP CFVSubtypeRelationship::CompareIdentity(CFVObject* other) { return CFVRelationship::CompareIdentity(other); }

int CFVSubtypeRelationship::IsModified(CFVObject* other) { return CFVRelationship::IsModified(other); }

uint32_t CFVSubtypeRelationship::GetDiscriminator() const {
  return m_pDiscriminator != nullptr ? m_pDiscriminator->GetHandle() : 0;
}

void CFVSubtypeRelationship::SetDiscriminatorName(const char* name) {
  m_strDiscriminatorName = name != nullptr ? name : "";
  m_nDiscriminatorId = 0;
  DropDiscriminator();
}

void CFVSubtypeRelationship::SetDiscriminatorId(uint32_t id) {
  m_strDiscriminatorName = "";
  m_nDiscriminatorId = id;
  DropDiscriminator();
}

int CFVSubtypeRelationship::SetDiscriminator() { return 0; }

void CFVSubtypeRelationship::DropDiscriminator() {
  CFVAttribute* attribute = m_pDiscriminator;
  m_pDiscriminator = nullptr;
  if (attribute != nullptr) attribute->Drop();
}
