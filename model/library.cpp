// The library: construction, close, containment, properties, keywords, comparison, transformation
// and assignment, and its iterator.
#include "zovev/library.h"

#include <cstdio>
#include <cstring>

#include "property_values.h"
#include "script_insert.h"
#include "zovev/class_factory.h"
#include "zovev/domain.h"
#include "zovev/message.h"
#include "zovev/repository.h"

// A library holds the heads of three chains, for its diagrams, domains and physical objects, and
// GetContextChainAnchor picks the chain for a class id. The iterator numbers the same three
// classes as stages and reaches their objects through that method, so both depend on class ids
// that are 0 until they are loaded. The domain lookups create such an iterator through the class
// factory and delete it afterwards. Closing is refused while a diagram is open, and assignment
// hands the domain and physical object chains over to the target.
CFVObject* CFVLibrary::m_pFirst = nullptr;

namespace {
const bool g_LibraryChainRegistered = CFVObject::SetClassChainAnchor("Library", &CFVLibrary::m_pFirst);
}  // namespace

CFVLibrary::CFVLibrary(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nLibraryClass, name,
                context != nullptr ? context : static_cast<CFVObject*>(m_pCurrentRepository), id) {
  JoinClassChain();
  AddObject(this, sizeof(CFVLibrary));
}

CFVLibrary::~CFVLibrary() {
  if (IsOpen()) Close(0);
  // Close returns early when a diagram is still open, without reaching its own clearing of the
  // map, so the map is cleared here as well.
  m_HandleMap.ClearMap();
  SetDeferredDeletes(nullptr);
  DeleteObject(this, sizeof(CFVLibrary));
}

NRVRC CFVLibrary::Close(uint16_t mode) {
  // The check comes before any change: the first open diagram ends the call with 35, leaving the
  // handle map intact.
  for (CFVObject* diagram = m_pFirstDiagram; diagram != nullptr; diagram = diagram->GetNextInContext()) {
    if (diagram->IsOpen()) {
      CMessage* message = new CMessage("Attempt to close library %s while diagrams remain open", 35, 16, GetName());
      message->Log();
      message->Display(0);
      return 35;
    }
  }
  m_HandleMap.ClearMap();
  return CFVObject::Close(mode);
}

CFVObject** CFVLibrary::GetContextChainAnchor(int16_t classId) {
  // The id arrives signed, so 40000 comes in as -25536; the cast restores 40000 for the
  // comparisons.
  const auto id = static_cast<uint16_t>(classId);
  // Class ids not yet loaded are 0 too, so without this test an id of 0 would match the diagram
  // chain.
  if (id != 0) {
    if (id == CFVRepository::m_nDiagramClass) return &m_pFirstDiagram;
    if (id == CFVRepository::m_nDomainClass) return &m_pFirstDomain;
    if (id == CFVRepository::m_nPhysicalObjClass) return &m_pFirstPhysicalObj;
  }
  return CFVObject::GetContextChainAnchor(classId);
}

// The callers in this class delete the iterator they get, and must expect null when no class
// factory is set.
CFVIterator* CFVLibrary::GetIterator(uint16_t order) {
  return m_pClassFactory != nullptr ? m_pClassFactory->CreateLibraryIterator(this, order) : nullptr;
}

CFVObject* CFVLibrary::ObjectFromClientHandle(void* clientHandle) {
  return m_HandleMap.DerefClientHandle(clientHandle);
}

int CFVLibrary::Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) {
  // The longest 64-bit value takes 20 characters including a sign, so 24 bytes leave room for the
  // terminator.
  char text[24];
  switch (keyword) {
    case QP_LIBRARY_ID:
      std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(m_nId));
      break;
    case QP_ACCESS_ID:
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(m_nAccessId));
      break;
    default:
      return CFVObject::Eval(keyword, out, objectId);
  }
  out = text;
  return 1;
}

NRVRC CFVLibrary::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  if (name != nullptr && std::strcmp(name, "DBMS") == 0)
    return model_props::SetId16(name, type, size, value, m_nDBMSId, model_props::DBMSIdOf);
  return CFVObject::SetProperty(name, type, size, value);
}

NRVRC CFVLibrary::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  if (name != nullptr && std::strcmp(name, "DBMS") == 0)
    return model_props::GetId16(name, type, size, buffer, m_nDBMSId, model_props::DBMSNameOf);
  return CFVObject::GetProperty(name, type, size, buffer);
}

// Despite the direction in the name, the DBMS id is read from the target and stored in this
// library.
NRVRC CFVLibrary::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  if (target != nullptr && target != this) {
    const uint16_t dbms = target->GetDBMSId();
    model_script::UpdateOrCopy(script, this, target, dbms != m_nDBMSId && model_props::Takes(property, "DBMS"), "DBMS",
                               [&] { m_nDBMSId = dbms; });
  }
  return CFVObject::TransformTo(target, property, script);
}

void CFVLibrary::AssignTo(CFVObject* target) {
  auto* other = dynamic_cast<CFVLibrary*>(target);
  if (other == nullptr || other == this) return;
  // A target that already has an id keeps both its id and its version.
  if (other->m_nId == 0) {
    other->SetId(m_nId);
    other->m_nVersion = m_nVersion;
  }
  other->m_nDBMSId = m_nDBMSId;
  other->m_pFirstDomain = m_pFirstDomain;
  other->m_pFirstPhysicalObj = m_pFirstPhysicalObj;
  other->CopyPermissions(this);
  m_HandleMap.AssignTo(&other->m_HandleMap);
  // The heads now belong to the target; clearing them keeps two libraries from holding the same
  // chains. The diagram chain is not moved here.
  m_pFirstDomain = nullptr;
  m_pFirstPhysicalObj = nullptr;
  CFVObject::AssignTo(target);
  other->MarkOpen(m_nOpenMode);
}

int CFVLibrary::IsModified(CFVObject* other) {
  if (other == nullptr) return 1;
  return CompareProfileAssignments(other) != NRVCOMP_IDENTICAL ? 1 : 0;
}

CFVObject* CFVLibrary::FindNamedDomain(const char* name) {
  if (name == nullptr || CFVRepository::m_nDomainClass == 0) return nullptr;
  CFVIterator* iterator = GetIterator(0);
  if (iterator == nullptr) return nullptr;
  CFVObject* found = nullptr;
  for (CFVObject* domain = iterator->GetFirst(CFVRepository::m_nDomainClass); domain != nullptr;
       domain = iterator->GetNext()) {
    // The comparison is case-sensitive, and the first match in iteration order wins.
    if (std::strcmp(domain->GetName(), name) == 0) {
      found = domain;
      break;
    }
  }
  delete iterator;
  return found;
}

CFVDomain* CFVLibrary::GetDefaultDomain() {
  if (CFVRepository::m_nDomainClass == 0) return nullptr;
  CFVIterator* iterator = GetIterator(0);
  if (iterator == nullptr) return nullptr;
  CFVDomain* found = nullptr;
  for (CFVObject* object = iterator->GetFirst(CFVRepository::m_nDomainClass); object != nullptr;
       object = iterator->GetNext()) {
    auto* domain = dynamic_cast<CFVDomain*>(object);
    if (domain != nullptr && domain->GetParent() != nullptr) {
      found = domain;
      break;
    }
  }
  delete iterator;
  // Climbs to the domain directly below the root. With root R, its child A and A's child B, a
  // start at B moves to A and stops, because R has no parent. If no domain has a parent, the
  // result is null.
  while (found != nullptr && found->GetParent() != nullptr && found->GetParent()->GetParent() != nullptr)
    found = found->GetParent();
  return found;
}

// ---- The library iterator ----

namespace {

// The stage of a class the library holds; -1 for any other class.
int LibraryStageOf(int classId) {
  if (classId <= 0) return -1;
  const auto id = static_cast<uint16_t>(classId);
  if (id == CFVRepository::m_nDomainClass) return 0;
  if (id == CFVRepository::m_nDiagramClass) return 1;
  if (id == CFVRepository::m_nPhysicalObjClass) return 2;
  return -1;
}

// The inverse of LibraryStageOf; the two numberings must stay in step, and kLibraryStages must
// match them.
uint16_t LibraryStageClass(int stage) {
  switch (stage) {
    case 0: return CFVRepository::m_nDomainClass;
    case 1: return CFVRepository::m_nDiagramClass;
    case 2: return CFVRepository::m_nPhysicalObjClass;
    default: return 0;
  }
}

constexpr int kLibraryStages = 3;

}  // namespace

CFVLibraryIterator::CFVLibraryIterator(CFVLibrary* library, uint16_t order) : CFVIterator(library, order) {
  AddObject(this, sizeof(CFVLibraryIterator));
  // Virtual calls made in the base constructor cannot reach this override, so the stages are set
  // up here.
  CFVLibraryIterator::Initialize(m_nSelect);
}

CFVLibraryIterator::~CFVLibraryIterator() { DeleteObject(this, sizeof(CFVLibraryIterator)); }

CFVObject** CFVLibraryIterator::StageAnchor(int stage) const {
  if (m_pObject == nullptr) return nullptr;
  // Either flag alone hides the diagrams, which are stage 1.
  if (stage == 1 && (m_nOrder & (NRV_ORDER_NO_DIAGRAMS | NRV_ORDER_NO_DIAGRAMS2)) != 0) return nullptr;
  const uint16_t classId = LibraryStageClass(stage);
  // Until the system tables are loaded the class ids are 0, which names no chain.
  if (classId == 0) return nullptr;
  return m_pObject->GetContextChainAnchor(static_cast<int16_t>(classId));
}

void CFVLibraryIterator::Initialize(int select) {
  CFVIterator::Initialize(select);
  ResetStages();
  if (select <= 0 || m_pObject == nullptr) return;
  // A positive class the library does not hold gives stage -1, then class id 0 and a null anchor,
  // so the walk is set to nothing. A select of 0 or less has already returned, leaving the stages
  // reset for a walk over everything.
  CFVObject** anchor = StageAnchor(LibraryStageOf(select));
  if (anchor != nullptr)
    SetChainWalk(anchor);
  else
    SetNothing();
}

// Must apply the same diagram flags as StageAnchor, or the answer would disagree with what the
// walk delivers.
int CFVLibraryIterator::Yields(uint16_t classId) {
  const int stage = LibraryStageOf(classId);
  if (stage < 0) return 0;
  return stage != 1 || (m_nOrder & (NRV_ORDER_NO_DIAGRAMS | NRV_ORDER_NO_DIAGRAMS2)) == 0 ? 1 : 0;
}

CFVObject* CFVLibraryIterator::Get() {
  // The library's walk over everything yields skipped objects too.
  return NextInStages(kLibraryStages);
}
