// The synonym.
#include "zovev/synonym.h"

#include "zovev/repository.h"
#include "zovev/table.h"

CFVObject* CFVSynonym::m_pFirst = nullptr;

CFVSynonym::CFVSynonym(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nSynonymClass, name, context, id) {
  JoinClassChain();
  AddObject(this, sizeof(CFVSynonym));
}
CFVSynonym::~CFVSynonym() { DeleteObject(this, sizeof(CFVSynonym)); }
NRVRC CFVSynonym::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return CFVObject::TransformTo(target, property, script);
}
NRVCOMP CFVSynonym::CompareIdentity(CFVObject* other) { return CFVObject::CompareIdentity(other); }
int CFVSynonym::IsModified(CFVObject* other) { return CFVObject::IsModified(other); }
NRVRC CFVSynonym::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  return CFVObject::SetProperty(name, type, size, value);
}
NRVRC CFVSynonym::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  return CFVObject::GetProperty(name, type, size, buffer);
}
NRVRC CFVSynonym::ServerCreate() { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVSynonym::ServerSetProperty(const char* name) { return CFVObject::ServerSetProperty(name); }
NRVRC CFVSynonym::ServerDelete() { return NRVRC_NOT_SUPPORTED; }
int CFVSynonym::IsOmitted() { return 0; }
CFVTable* CFVSynonym::GetTable() const { return nullptr; }
