// The entity: construction, flags, its relationship queries, naming and identity, and its
// iterator.
#include "zovev/entity.h"

#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"

CFVObject* CFVEntity::m_pFirst = nullptr;
uint16_t CFVEntity::m_nMergeOption = 0;

namespace {
const bool g_EntityChainRegistered = CFVObject::SetClassChainAnchor("Entity", &CFVEntity::m_pFirst);

CFVDiagram* DiagramContext(CFVObject* context) {
  if (context == nullptr || CFVRepository::m_nDiagramClass == 0 ||
      static_cast<uint16_t>(context->GetClass()) != CFVRepository::m_nDiagramClass)
    return nullptr;
  return dynamic_cast<CFVDiagram*>(context);
}
}  // namespace

CFVEntity::CFVEntity(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nEntityClass, name, context, id) {
  JoinClassChain();
  if (CFVDiagram* diagram = DiagramContext(context)) diagram->IncrementEntityCount();
  AddObject(this, sizeof(CFVEntity));
}

CFVEntity::~CFVEntity() { DeleteObject(this, sizeof(CFVEntity)); }

CFVObject** CFVEntity::GetContextChainAnchor(int16_t classId) {
  const auto id = static_cast<uint16_t>(classId);
  if (id != 0) {
    if (id == CFVRepository::m_nAttributeClass) return &m_pFirstAttribute;
    if (id == CFVRepository::m_nRelationshipClass) return &m_pFirstRelationship;
    if (id == CFVRepository::m_nAttGroupClass) return &m_pFirstAttGroup;
    if (id == CFVRepository::m_nSynonymClass) return &m_pFirstSynonym;
  }
  return CFVObject::GetContextChainAnchor(classId);
}

void CFVEntity::DropFromContextChain() {
  if (CFVDiagram* diagram = DiagramContext(GetContext())) diagram->DecrementEntityCount();
  CFVObject::DropFromContextChain();
}

CFVIterator* CFVEntity::GetIterator(uint16_t order) {
  return m_pClassFactory != nullptr ? m_pClassFactory->CreateEntityIterator(this, order) : nullptr;
}

uint16_t CFVEntity::GetType() { return CFVObject::GetType(); }
NRVCOMP CFVEntity::CompareIdentity(CFVObject* other) { return CFVObject::CompareIdentity(other); }
NRVCOMP CFVEntity::ComparePhysicalIdentity(CFVObject* other) { return CFVObject::ComparePhysicalIdentity(other); }
void CFVEntity::GetScriptName(std::string& out, int bold, int withClass) {
  CFVObject::GetScriptName(out, bold, withClass);
}

// ---- The entity iterator ----

CFVEntityIterator::CFVEntityIterator(CFVEntity* entity, uint16_t order) : CFVIterator(entity, order) {
  AddObject(this, sizeof(CFVEntityIterator));
  CFVEntityIterator::Initialize(m_nSelect);
}

CFVEntityIterator::~CFVEntityIterator() { DeleteObject(this, sizeof(CFVEntityIterator)); }

CFVObject** CFVEntityIterator::StageAnchor(int) const { return nullptr; }
void CFVEntityIterator::Initialize(int select) { CFVIterator::Initialize(select); }
int CFVEntityIterator::Yields(uint16_t) { return 0; }
CFVObject* CFVEntityIterator::Get() { return nullptr; }
