// The index, its members and their iterators.
#include "zovev/index.h"

#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/repository.h"
#include "zovev/table.h"

CFVObject* CFVIndex::m_pFirst = nullptr;
CFVObject* CFVIndexMember::m_pFirst = nullptr;

CFVIndex::CFVIndex(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nIndexClass, name, context, id) {
  JoinClassChain();
  AddObject(this, sizeof(CFVIndex));
}
CFVIndex::~CFVIndex() { DeleteObject(this, sizeof(CFVIndex)); }
void CFVIndex::SetImageFromDBMS(CFVObject* image) { CFVObject::SetImageFromDBMS(image); }
NRVRC CFVIndex::TransformToFromDBMS(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return CFVObject::TransformToFromDBMS(target, property, script);
}
NRVRC CFVIndex::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return CFVObject::TransformTo(target, property, script);
}
void CFVIndex::AssignTo(CFVObject* target) { CFVObject::AssignTo(target); }
NRVCOMP CFVIndex::CompareIdentity(CFVObject* other) { return CFVObject::CompareIdentity(other); }
NRVCOMP CFVIndex::ComparePhysicalIdentity(CFVObject* other) { return CFVObject::ComparePhysicalIdentity(other); }
int CFVIndex::IsModified(CFVObject* other) { return CFVObject::IsModified(other); }
CFVObject** CFVIndex::GetContextChainAnchor(int16_t classId) { return CFVObject::GetContextChainAnchor(classId); }
CFVIterator* CFVIndex::GetIterator(uint16_t order) {
  return m_pClassFactory != nullptr ? m_pClassFactory->CreateIndexIterator(this, order) : nullptr;
}
NRVRC CFVIndex::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  return CFVObject::SetProperty(name, type, size, value);
}
NRVRC CFVIndex::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  return CFVObject::GetProperty(name, type, size, buffer);
}
void CFVIndex::GetScriptName(std::string& out, int bold, int withClass) { CFVObject::GetScriptName(out, bold, withClass); }
int CFVIndex::IsOmitted() { return 0; }
CFVTable* CFVIndex::GetTable() const { return dynamic_cast<CFVTable*>(GetContext()); }
CFVIterator* CFVIndex::GetAttIterator(uint16_t order) {
  return m_pClassFactory != nullptr ? m_pClassFactory->CreateIndexAttIterator(this, order) : nullptr;
}
CFVIndexMember* CFVIndex::GetMemberWithSequence(int16_t) { return nullptr; }
CFVIndexMember* CFVIndex::FindMember(CFVColumn*) { return nullptr; }
int CFVIndex::HasColumnMember(const char*) { return 0; }
int CFVIndex::HasAllPKMembers() { return 1; }
NRVRC CFVIndex::FindTwin(CFVEntity*, const char*) { return NRVRC_OK; }
void CFVIndex::GetGroupName(std::string& out) { out.clear(); }
void CFVIndex::GetRtms(NRV_WINDOW, RTM_HANDLE*, RTM_HANDLE*, CFVIndexMember*) {}

CFVIndexMember::CFVIndexMember(CFVIndex* index, CFVColumn* column, uint32_t id)
    : CFVObject(CFVRepository::m_nIndexMemberClass, "", index, id), m_pColumn(column) {
  JoinClassChain();
  if (m_pColumn != nullptr) m_pColumn->Use();
  AddObject(this, sizeof(CFVIndexMember));
}
CFVIndexMember::CFVIndexMember(CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nIndexMemberClass, "", context, id) {
  JoinClassChain();
  AddObject(this, sizeof(CFVIndexMember));
}
CFVIndexMember::~CFVIndexMember() {
  if (m_pColumn != nullptr) m_pColumn->Drop();
  DeleteObject(this, sizeof(CFVIndexMember));
}
NRVRC CFVIndexMember::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return CFVObject::TransformTo(target, property, script);
}
NRVCOMP CFVIndexMember::CompareIdentity(CFVObject* other) { return CFVObject::CompareIdentity(other); }
int CFVIndexMember::IsModified(CFVObject* other) { return CFVObject::IsModified(other); }
NRVRC CFVIndexMember::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  return CFVObject::SetProperty(name, type, size, value);
}
NRVRC CFVIndexMember::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  return CFVObject::GetProperty(name, type, size, buffer);
}
void CFVIndexMember::GetScriptName(std::string& out, int bold, int withClass) {
  CFVObject::GetScriptName(out, bold, withClass);
}
int CFVIndexMember::IsOmitted() { return 0; }
uint16_t CFVIndexMember::GetCreateOrder() { return 513; }
CFVIndex* CFVIndexMember::GetIndex() const { return dynamic_cast<CFVIndex*>(GetContext()); }
void CFVIndexMember::DropFromContextChain() { CFVObject::DropFromContextChain(); }
CFVIndex* CFVIndexMember::GetCountedIn() const { return nullptr; }
void CFVIndexMember::SetCountedIn(CFVIndex*) {}

CFVIndexIterator::CFVIndexIterator(CFVIndex* index, uint16_t order) : CFVIterator(index, order) {
  AddObject(this, sizeof(CFVIndexIterator));
}
CFVIndexIterator::~CFVIndexIterator() { DeleteObject(this, sizeof(CFVIndexIterator)); }
void CFVIndexIterator::Initialize(int select) { CFVIterator::Initialize(select); SetNothing(); }
int CFVIndexIterator::Yields(uint16_t) { return 0; }
CFVObject* CFVIndexIterator::Get() { return nullptr; }

CFVIndexAttIterator::CFVIndexAttIterator(CFVIndex* index, uint16_t order) : CFVIterator(index, order) {
  AddObject(this, sizeof(CFVIndexAttIterator));
}
CFVIndexAttIterator::~CFVIndexAttIterator() { DeleteObject(this, sizeof(CFVIndexAttIterator)); }
void CFVIndexAttIterator::Initialize(int select) { CFVIterator::Initialize(select); SetNothing(); }
int CFVIndexAttIterator::Yields(uint16_t) { return 0; }
CFVObject* CFVIndexAttIterator::Get() { return nullptr; }
