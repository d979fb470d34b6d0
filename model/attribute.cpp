// The attribute: construction and unlinking, the migration tree, key flags, properties,
// identity, modification, naming, omission and create order.
#include "zovev/attribute.h"

#include "zovev/entity.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"

CFVObject* CFVAttribute::m_pFirst = nullptr;

namespace {
const bool g_AttributeChainRegistered = CFVObject::SetClassChainAnchor("Attribute", &CFVAttribute::m_pFirst);
}  // namespace

CFVAttribute::CFVAttribute(const char* name, CFVEntity* entity, uint32_t id)
    : CFVObject(CFVRepository::m_nAttributeClass, name, entity, id) {
  // Migrated attributes can be the same without sharing an id or a name.
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  if (entity != nullptr) AppendAttributeToChain();
  AddObject(this, sizeof(CFVAttribute));
}

CFVAttribute::CFVAttribute(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nAttributeClass, name, context, id) {
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  AddObject(this, sizeof(CFVAttribute));
}

CFVAttribute::~CFVAttribute() {
  Clear();
  DeleteObject(this, sizeof(CFVAttribute));
}

CFVEntity* CFVAttribute::GetEntity() const {
  CFVObject* context = GetContext();
  if (context == nullptr || CFVRepository::m_nEntityClass == 0 ||
      static_cast<uint16_t>(context->GetClass()) != CFVRepository::m_nEntityClass)
    return nullptr;
  return dynamic_cast<CFVEntity*>(context);
}

void CFVAttribute::MakeChild(CFVAttribute* child) {
  if (child == nullptr) return;
  child->SetParentAttribute(this);
  CFVAttribute* last = GetFirstChild();
  if (last == nullptr) {
    SetFirstChild(child);
    return;
  }
  while (last->GetNextSibling() != nullptr) last = last->GetNextSibling();
  last->SetNextSibling(child);
}

void CFVAttribute::Clear() { CFVObject::Clear(); }
NRVRC CFVAttribute::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return CFVObject::TransformTo(target, property, script);
}
unsigned int CFVAttribute::Use() { return CFVObject::Use(); }
NRVCOMP CFVAttribute::CompareIdentity(CFVObject* other) { return CFVObject::CompareIdentity(other); }
int CFVAttribute::IsModified(CFVObject* other) { return CFVObject::IsModified(other); }
int CFVAttribute::GetSequence() { return -1; }
void CFVAttribute::DropFromContextChain() { CFVObject::DropFromContextChain(); }
NRVRC CFVAttribute::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  return CFVObject::SetProperty(name, type, size, value);
}
NRVRC CFVAttribute::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  return CFVObject::GetProperty(name, type, size, buffer);
}
void CFVAttribute::GetScriptName(std::string& out, int bold, int withClass) {
  CFVObject::GetScriptName(out, bold, withClass);
}
int CFVAttribute::IsOmitted() { return 0; }
uint16_t CFVAttribute::GetCreateOrder() { return 5; }
