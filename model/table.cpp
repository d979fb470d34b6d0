// The table and its iterator.
#include "zovev/table.h"

#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/repository.h"

CFVObject* CFVTable::m_pFirst = nullptr;

CFVTable::CFVTable(const char* name, CFVObject* context, uint32_t id, uint16_t classId)
    : CFVObject(classId, name, context, id) {
  JoinClassChain();
  AddObject(this, sizeof(CFVTable));
}
CFVTable::~CFVTable() { DeleteObject(this, sizeof(CFVTable)); }
void CFVTable::SetImageFromDBMS(CFVObject* image) { CFVObject::SetImageFromDBMS(image); }
NRVRC CFVTable::TransformToFromDBMS(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return CFVObject::TransformToFromDBMS(target, property, script);
}
NRVCOMP CFVTable::CompareIdentity(CFVObject* other) { return CFVObject::CompareIdentity(other); }
NRVCOMP CFVTable::ComparePhysicalIdentity(CFVObject* other) { return CFVObject::ComparePhysicalIdentity(other); }
CFVObject** CFVTable::GetContextChainAnchor(int16_t classId) { return CFVObject::GetContextChainAnchor(classId); }
CFVIterator* CFVTable::GetIterator(uint16_t order) {
  return m_pClassFactory != nullptr ? m_pClassFactory->CreateTableIterator(this, order) : nullptr;
}
void CFVTable::GetScriptName(std::string& out, int bold, int withClass) { CFVObject::GetScriptName(out, bold, withClass); }
int CFVTable::IsOmitted() { return 0; }
void CFVTable::SetFlag(uint16_t, int) {}
int CFVTable::IsDerived() { return 0; }
CFVEntity* CFVTable::GetEntity() const { return nullptr; }
void CFVTable::MapColumn(const char*, CFVColumn*) {}
CFVColumn* CFVTable::FindColumn(const char*) { return nullptr; }
CFVColumn* CFVTable::AlreadyHasColumnInModel(const char*) { return nullptr; }
void CFVTable::SetOwner(const char*) {}
void CFVTable::SetLastTblName(const char*) {}
CFVIndex* CFVTable::GetPKIndex() { return nullptr; }
CFVIndex* CFVTable::GetNamedAKIndex(const char*) { return nullptr; }
void CFVTable::DeterminePKIndex() {}
void CFVTable::UpdateLogicalOrderUsingPKIndex() {}

CFVTableIterator::CFVTableIterator(CFVTable* table, uint16_t order) : CFVIterator(table, order) {
  AddObject(this, sizeof(CFVTableIterator));
}
CFVTableIterator::~CFVTableIterator() { DeleteObject(this, sizeof(CFVTableIterator)); }
void CFVTableIterator::Initialize(int select) { CFVIterator::Initialize(select); SetNothing(); }
int CFVTableIterator::Yields(uint16_t) { return 0; }
void CFVTableIterator::SetOrder(uint16_t order) { CFVIterator::SetOrder(order); }
CFVObject* CFVTableIterator::Get() { return nullptr; }
CFVObject** CFVTableIterator::StageAnchor(int) const { return nullptr; }
