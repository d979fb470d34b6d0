// The domain.
#include "zovev/domain.h"

#include "zovev/attribute.h"
#include "zovev/repository.h"

CFVObject* CFVDomain::m_pFirst = nullptr;
uint16_t CFVDomain::m_nMergeOption = 0;

CFVDomain::CFVDomain(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nDomainClass, name, context, id) {
  JoinClassChain();
  InitializePhysicalPropCache();
  AddObject(this, sizeof(CFVDomain));
}
CFVDomain::~CFVDomain() {
  Clear();
  DeleteObject(this, sizeof(CFVDomain));
}
void CFVDomain::Clear() { CFVObject::Clear(); }
NRVRC CFVDomain::TransformToFromDBMS(CFVObject*, const char*, CFVUpdateScript*) { return NRVRC_OK; }
NRVRC CFVDomain::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return CFVObject::TransformTo(target, property, script);
}
CFVObject* CFVDomain::FindMatch(CFVObject* context) { return CFVObject::FindMatch(context); }
NRVCOMP CFVDomain::CompareIdentity(CFVObject* other) { return CFVObject::CompareIdentity(other); }
NRVCOMP CFVDomain::PostCompareVerify(CFVObject*, NRVCOMP result) { return result; }
int CFVDomain::IsModified(CFVObject* other) { return CFVObject::IsModified(other); }
void CFVDomain::GetPhysicalPropString(int index, std::string& out) { CFVObject::GetPhysicalPropString(index, out); }
int CFVDomain::HasPermission(uint16_t action, CFVUpdate* update) { return CFVObject::HasPermission(action, update); }
int CFVDomain::CheckDependentObjects() { return 0; }
NRVRC CFVDomain::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  return CFVObject::SetProperty(name, type, size, value);
}
NRVRC CFVDomain::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  return CFVObject::GetProperty(name, type, size, buffer);
}
void CFVDomain::GetScriptName(std::string& out, int bold, int withClass) { CFVObject::GetScriptName(out, bold, withClass); }
int CFVDomain::IsOmitted() { return 0; }
uint16_t CFVDomain::GetCreateOrder() { return 509; }
uint16_t CFVDomain::GetCurrentMergeOption() { return m_nMergeOption; }
void CFVDomain::SetFieldName(const char* name) { m_strFieldName = name; }
int16_t CFVDomain::GetDataType(int*) { return m_nDataType; }
int16_t CFVDomain::GetDataLength(int*) { return m_nDataLength; }
int16_t CFVDomain::GetPrecision(int*) { return m_nPrecision; }
uint16_t CFVDomain::AreNullsAllowed(int*) { return m_nNullsAllowed; }
void CFVDomain::SetDataTypeOverride(const char*) {}
void CFVDomain::EncodeDomainDatatype(const char*, CFVObject*) {}
void CFVDomain::GetDescriptor(std::string& out) { out = "[unknown]"; }
void CFVDomain::GetDescriptor(uint16_t, std::string& out) { out.clear(); }
void CFVDomain::SetLocalTo(CFVAttribute*) {}
NRVRC CFVDomain::SetParent(CFVDomain*) { return NRVRC_OK; }
int CFVDomain::IsUdd() { return 0; }
