// The column.
#include "zovev/column.h"

#include "zovev/attribute.h"
#include "zovev/domain.h"
#include "zovev/repository.h"
#include "zovev/table.h"

CFVObject* CFVColumn::m_pFirst = nullptr;

CFVColumn::CFVColumn(const char* name, CFVTable* table, CFVDomain* domain, uint32_t id, uint16_t classId)
    : CFVObject(classId, name, table, id) {
  JoinClassChain();
  SetDomain(domain);
  AddObject(this, sizeof(CFVColumn));
}
CFVColumn::CFVColumn(const char* name, CFVObject* context, uint32_t id, uint16_t classId)
    : CFVObject(classId, name, context, id) {
  JoinClassChain();
  AddObject(this, sizeof(CFVColumn));
}
CFVColumn::~CFVColumn() {
  SetDomain(nullptr);
  DeleteObject(this, sizeof(CFVColumn));
}
void CFVColumn::SetImageFromDBMS(CFVObject* image) { CFVObject::SetImageFromDBMS(image); }
NRVRC CFVColumn::TransformToFromDBMS(CFVObject*, const char*, CFVUpdateScript*) { return NRVRC_OK; }
NRVRC CFVColumn::TransformTo(CFVObject*, const char*, CFVUpdateScript*) { return NRVRC_OK; }
NRVCOMP CFVColumn::CompareIdentity(CFVObject* other) { return CFVObject::CompareIdentity(other); }
NRVCOMP CFVColumn::PostCompareVerify(CFVObject*, NRVCOMP result) { return result; }
int CFVColumn::IsModified(CFVObject*) { return 0; }
NRVRC CFVColumn::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  return CFVObject::SetProperty(name, type, size, value);
}
NRVRC CFVColumn::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  return CFVObject::GetProperty(name, type, size, buffer);
}
void CFVColumn::GetScriptName(std::string& out, int bold, int withClass) { CFVObject::GetScriptName(out, bold, withClass); }
int CFVColumn::IsOmitted() { return 0; }
uint16_t CFVColumn::GetCreateOrder() { return 511; }
void* CFVColumn::GetNrvItem() { return CFVObject::GetNrvItem(); }
void CFVColumn::SetDomain(CFVDomain* domain) {
  if (domain == m_pDomain) return;
  if (domain != nullptr) domain->Use();
  CFVDomain* old = m_pDomain;
  m_pDomain = domain;
  if (old != nullptr) old->Drop();
}
CFVTable* CFVColumn::GetTable() const { return dynamic_cast<CFVTable*>(GetContext()); }
CFVAttribute* CFVColumn::GetAttribute() const { return dynamic_cast<CFVAttribute*>(GetTwin()); }
void CFVColumn::SetLastColName(const char*) {}
int CFVColumn::IsDerived() { return 0; }
