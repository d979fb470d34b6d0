// The diagram: construction, close, window binding, containment, properties, keywords,
// comparison, transformation and assignment, the dangling successor ids, and its iterator.
#include "zovev/diagram.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "property_values.h"
#include "script_insert.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/entity.h"
#include "zovev/migrator.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/table.h"
#include "zovev/timer.h"
#include "zovev/update.h"

// Runs a diagram from construction to close and answers for it as the container of its objects:
// which window it is bound to, where each class's chain starts, who may change what, and how it
// differs from another diagram. Walks that use GetIterator need a class factory and get null
// without one, so callers test for null and delete the iterator when done. CFVDiagramIterator
// drives those walks: it takes the diagram's chains in a fixed order and lends each entity, table
// and subject area to a sub-iterator for its contents. AssignTo moves the contents to another
// diagram and does not duplicate them.
CFVObject* CFVDiagram::m_pFirst = nullptr;

namespace {
// Gives the base class the address of the chain head that SetWindow and DiagramFromWindow walk.
const bool g_DiagramChainRegistered = CFVObject::SetClassChainAnchor("Diagram", &CFVDiagram::m_pFirst);

// Only the room reserved at construction; the map of dangling successors grows past it when
// needed.
constexpr size_t kDanglingBlock = 10;

CFVDiagram* AsDiagram(CFVObject* object) { return dynamic_cast<CFVDiagram*>(object); }
}  // namespace

CFVDiagram::CFVDiagram(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nDiagramClass, name, context, id) {
  m_DanglingSuccessors.reserve(kDanglingBlock);
  InitializePhysicalPropCache();
  // The diagram owns its migrator and deletes it in the destructor. None is made without a
  // factory, which is why Close tests for null before using it.
  if (m_pClassFactory != nullptr) m_pMigrator = m_pClassFactory->CreateMigrator();
  // The test against 0 keeps a context from being taken for a library while the library class has
  // no number.
  if (context != nullptr && CFVRepository::m_nLibraryClass != 0 &&
      static_cast<uint16_t>(context->GetClass()) == CFVRepository::m_nLibraryClass)
    m_hLibrary = context->GetHandle();
  // From here on, walks over the class chain can reach this diagram, so its own members are set up
  // beforehand.
  JoinClassChain();
  AddObject(this, sizeof(CFVDiagram));
}

CFVDiagram::~CFVDiagram() {
  // Closing here needs no use held around it: the object is going already.
  if (IsOpen() && CFVObject::Close(0) == NRVRC_OK) {
    m_hWindow = 0;
    SetMainSubjectAreaMember(nullptr);
  }
  // This cleanup runs whether or not the diagram was open. After an earlier Close the decoration
  // vector is already empty, so no use is given up twice.
  DropDecorations();
  delete m_pMigrator;
  m_pMigrator = nullptr;
  // Passing 0 deletes the table still held, if there is one.
  SetTriggerUpdateCols(0);
  m_HandleMap.ClearMap();
  CFVObject::Clear();
  DeleteObject(this, sizeof(CFVDiagram));
}

// ---- Close and state ----

NRVRC CFVDiagram::Close(uint16_t mode) {
  // The base close may give up the last use; the diagram is held until its own part is done.
  Use();
  const NRVRC rc = CFVObject::Close(mode);
  // When the base close is refused, the decorations, client handles and window binding all stay as
  // they were.
  if (rc == NRVRC_OK) {
    // A walk left unfinished holds its levels' containers, this diagram among them.
    if (m_pMigrator != nullptr) m_pMigrator->Abandon();
    DropDecorations();
    m_HandleMap.ClearMap();
    m_hWindow = 0;
    SetMainSubjectAreaMember(nullptr);
  }
  // This may be the last use, so after it only the local rc is read.
  Drop();
  return rc;
}

void CFVDiagram::DontSkip() {
  // The order must include skipped objects, because those are the very ones to be reset and
  // another walk would pass them over.
  CFVIterator* iterator = GetIterator(NRV_ORDER_SKIPPED);
  if (iterator == nullptr) return;
  for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext()) object->DontSkip();
  delete iterator;
}

NRVRC CFVDiagram::Disconnect() {
  m_nAccessId = 0;
  return NRVRC_OK;
}

void CFVDiagram::SetTriggerUpdateCols(RTM_HANDLE table) {
  // The diagram owns the table and deletes it when another takes its place. Setting the same
  // handle again must not delete the table that is being kept.
  if (m_hTriggerUpdateCols != 0 && m_hTriggerUpdateCols != table) RtmDeleteTable(m_hTriggerUpdateCols);
  m_hTriggerUpdateCols = table;
}

void CFVDiagram::SetInserted(CFVObject* object) {
  // The handle is stored beside the pointer so that GetInserted can tell later whether the pointer
  // still leads to the same object.
  m_pInserted = object;
  m_hInserted = object != nullptr ? object->GetHandle() : 0;
}

CFVObject* CFVDiagram::GetInserted() const {
  // The plain pointer does not keep its object alive. It is given out only while the handle still
  // resolves to that very address; otherwise the answer is null.
  return m_pInserted != nullptr && LiveObject(m_hInserted) == m_pInserted ? m_pInserted : nullptr;
}

void CFVDiagram::SetMainSubjectAreaMember(CFVObject* object) {
  m_pMainSubjectAreaMember = object;
  m_hMainSubjectAreaMember = object != nullptr ? object->GetHandle() : 0;
}

CFVObject* CFVDiagram::GetMainSubjectAreaMember() const {
  // The same check as in GetInserted: pointer and handle must still agree.
  return m_pMainSubjectAreaMember != nullptr && LiveObject(m_hMainSubjectAreaMember) == m_pMainSubjectAreaMember
             ? m_pMainSubjectAreaMember
             : nullptr;
}

// ---- The window ----

NRVRC CFVDiagram::SetWindow(NRV_WINDOW window) {
  // The contents lose their client handles at every call, also when the window is 0 or unchanged.
  // Without an iterator this step is left out and the binding still changes.
  if (CFVIterator* iterator = GetIterator(0)) {
    for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
      object->ClearClientHandles();
    delete iterator;
  }
  if (window != 0) {
    // At most one diagram is bound to a window.
    for (CFVObject* object = m_pFirst; object != nullptr; object = object->GetNextInClass()) {
      // The cast is unchecked and relies on this chain holding diagrams only.
      auto* other = static_cast<CFVDiagram*>(object);
      // Unbinding the former holder is what makes the first match in DiagramFromWindow the only
      // one.
      if (other != this && other->m_hWindow == window) other->m_hWindow = 0;
    }
  }
  m_hWindow = window;
  return NRVRC_OK;
}

CFVDiagram* CFVDiagram::DiagramFromWindow(NRV_WINDOW window) {
  // No window names no diagram (an unbound diagram is not "bound to no window").
  if (window == 0) return nullptr;
  for (CFVObject* object = m_pFirst; object != nullptr; object = object->GetNextInClass()) {
    auto* diagram = static_cast<CFVDiagram*>(object);
    if (diagram->m_hWindow == window) return diagram;
  }
  return nullptr;
}

CFVMigrator* CFVDiagram::GetMigrator(NRV_WINDOW window) {
  CFVDiagram* diagram = DiagramFromWindow(window);
  // The migrator stays the property of its diagram. Null means that no diagram is bound to the
  // window or that the one bound has no migrator.
  return diagram != nullptr ? diagram->m_pMigrator : nullptr;
}

// ---- Walks over the entities and relationships ----

void CFVDiagram::InitRelVisitedFlags() {
  CFVIterator* iterator = GetIterator(4);
  if (iterator == nullptr) return;
  // Clears the mark left by an earlier traversal, so that the next one starts with no relationship
  // visited.
  for (CFVObject* object = iterator->GetFirst(CFVRepository::m_nRelationshipClass); object != nullptr;
       object = iterator->GetNext())
    if (auto* relationship = dynamic_cast<CFVRelationship*>(object)) relationship->SetVisited(0);
  delete iterator;
}

void CFVDiagram::SortAttributesByLogicalOrder(CFVIdMap* idMap) {
  // Started before the walk so that the time shown covers the sorting of all the entities.
  CFVTimer timer(1, 10);
  if (CFVIterator* iterator = GetIterator(0)) {
    for (CFVObject* object = iterator->GetFirst(CFVRepository::m_nEntityClass); object != nullptr;
         object = iterator->GetNext())
      if (auto* entity = dynamic_cast<CFVEntity*>(object)) entity->SortAttributesByLogicalOrder(idMap);
    delete iterator;
  }
  // Reported even when no iterator could be had; only a current repository is needed.
  if (m_pCurrentRepository != nullptr) m_pCurrentRepository->ShowTiming(timer, this, "Sort Atts Logically", 1, 0, 1);
}

void CFVDiagram::ConsolidateUnifiedAttributes() {
  CFVIterator* iterator = GetIterator(0);
  if (iterator == nullptr) return;
  for (CFVObject* object = iterator->GetFirst(CFVRepository::m_nEntityClass); object != nullptr;
       object = iterator->GetNext())
    if (auto* entity = dynamic_cast<CFVEntity*>(object)) entity->ConsolidateUnifiedAttributes();
  delete iterator;
}

void CFVDiagram::SetDiscriminators() {
  CFVIterator* iterator = GetIterator(0);
  if (iterator == nullptr) return;
  for (CFVObject* object = iterator->GetFirst(CFVRepository::m_nRelationshipClass); object != nullptr;
       object = iterator->GetNext()) {
    auto* relationship = dynamic_cast<CFVRelationship*>(object);
    // A relationship must both call itself a subtype and be an object of the subtype class to have
    // its discriminator set; others are passed over.
    if (relationship == nullptr || !relationship->IsSubtype()) continue;
    if (auto* subtype = dynamic_cast<CFVSubtypeRelationship*>(relationship)) subtype->SetDiscriminator();
  }
  delete iterator;
}

void CFVDiagram::DetermineRelTypes() {
  CFVIterator* iterator = GetIterator(0);
  if (iterator == nullptr) return;
  for (CFVObject* object = iterator->GetFirst(CFVRepository::m_nRelationshipClass); object != nullptr;
       object = iterator->GetNext())
    if (auto* relationship = dynamic_cast<CFVRelationship*>(object)) relationship->DetermineRelType();
  delete iterator;
}

// Follows the table chain directly and not an iterator, so it needs no class factory and reaches
// skipped tables too.
void CFVDiagram::DeterminePKIndexes() {
  // Choosing an index never takes a table off the chain, so the chain is walked as it stands.
  for (CFVObject* object = m_pFirstTable; object != nullptr; object = object->GetNextInContext())
    if (auto* table = dynamic_cast<CFVTable*>(object)) table->DeterminePKIndex();
}

// ---- Containment ----

CFVObject** CFVDiagram::GetContextChainAnchor(int16_t classId) {
  // The parameter is signed while class numbers are unsigned. A class 40000 arrives as -25536 and
  // is turned back into 40000 before it is compared.
  const auto id = static_cast<uint16_t>(classId);
  // A class that has no number yet is 0, so an id of 0 must not be compared with them: it would
  // match the first such class and answer the wrong chain.
  if (id != 0) {
    if (id == CFVRepository::m_nEntityClass) return &m_pFirstEntity;
    if (id == CFVRepository::m_nTableClass) return &m_pFirstTable;
    if (id == CFVRepository::m_nDomainClass) return &m_pFirstDomain;
    if (id == CFVRepository::m_nSubjectAreaClass) return &m_pFirstSubjectArea;
    if (id == CFVRepository::m_nTextBlockClass) return &m_pFirstTextBlock;
    if (id == CFVRepository::m_nReportClass) return &m_pFirstReport;
    if (id == CFVRepository::m_nPhysicalObjClass) return &m_pFirstPhysicalObj;
  }
  return CFVObject::GetContextChainAnchor(classId);
}

CFVIterator* CFVDiagram::GetIterator(uint16_t order) {
  return m_pClassFactory != nullptr ? m_pClassFactory->CreateDiagramIterator(this, order) : nullptr;
}

namespace {

// The stored display a set-feature update names; null for another update or none.
CFVObject* StoredDisplayOf(CFVUpdate* update) {
  auto* feature = dynamic_cast<CFVDoSetFeature*>(update);
  return feature != nullptr ? feature->GetStoredDisplay() : nullptr;
}

// 1 when display is one of the subject area's stored displays.
bool OwnsStoredDisplay(CFVSubjectArea* subjectArea, CFVObject* display) {
  CFVIterator* iterator = subjectArea->GetIterator(0);
  // Without an iterator the display counts as not owned.
  if (iterator == nullptr) return false;
  bool found = false;
  for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nStoredDisplayClass); o != nullptr && !found;
       o = iterator->GetNext())
    found = o == display;
  delete iterator;
  return found;
}

}  // namespace

// The base verdict stands unless a subject area with permissions contains the target's entity or,
// failing that, its text block. The answer of such an area replaces the verdict, even a 0 from the
// base, and the first 0 that counts ends the walk. Areas answering 1, 0, 1 therefore give 0: one
// refusal outweighs the grants around it.
int CFVDiagram::HasPermission(CFVObject* target, uint16_t action, CFVUpdate* update) {
  int verdict = CFVObject::HasPermission(target, action, update);
  if (target == nullptr) return verdict;
  CFVObject* logical =
      CFVRepository::m_nEntityClass != 0 ? target->GetLogicalContext(CFVRepository::m_nEntityClass) : nullptr;
  // The text block is only tried when the target lies in no entity.
  if (logical == nullptr && CFVRepository::m_nTextBlockClass != 0)
    logical = target->GetLogicalContext(CFVRepository::m_nTextBlockClass);
  if (logical == nullptr || CFVRepository::m_nSubjectAreaClass == 0) return verdict;
  CFVIterator* iterator = GetIterator(16);
  if (iterator == nullptr) return verdict;
  for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nSubjectAreaClass); o != nullptr; o = iterator->GetNext()) {
    auto* subjectArea = dynamic_cast<CFVSubjectArea*>(o);
    if (subjectArea == nullptr || !subjectArea->HasPermissions() || !subjectArea->ContainsObject(logical)) continue;
    verdict = subjectArea->HasPermission(target, action, update);
    if (verdict != 0) continue;
    // A feature change in a stored display is judged only by the subject area owning it.
    CFVObject* display = action == CFVRepository::m_nDoSetFeature ? StoredDisplayOf(update) : nullptr;
    if (display != nullptr && !OwnsStoredDisplay(subjectArea, display)) {
      // This area refused a change to a display it does not own, so its refusal is turned back
      // into 1. That 1 stands unless a later area decides otherwise.
      verdict = 1;
      continue;
    }
    break;
  }
  delete iterator;
  return verdict;
}

CFVObject* CFVDiagram::ObjectFromClientHandle(void* clientHandle) {
  return m_HandleMap.DerefClientHandle(clientHandle);
}

uint32_t CFVDiagram::ReferenceObjFromId(uint32_t id) {
  uint32_t found = CFVObject::ReferenceObjFromId(id);
  // The repository's own objects, such as its built-in templates.
  if (found == 0 && id != 0 && m_pCurrentRepository != nullptr)
    found = ObjectFromId(nullptr, id, m_pCurrentRepository);
  return found;
}

// ---- Keywords and properties ----

int CFVDiagram::Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) {
  // A 64-bit number needs at most 20 characters with its sign, plus the terminating zero, so 24
  // are enough.
  char text[24];
  switch (keyword) {
    case QP_DIAGRAM_ID:
      std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(m_nId));
      break;
    case QP_DIAGRAM_VERSION:
      std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(m_nVersion));
      break;
    case QP_ACCESS_ID:
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(m_nAccessId));
      break;
    default:
      // Other keywords go to the base with the output still untouched.
      return CFVObject::Eval(keyword, out, objectId);
  }
  out = text;
  return 1;
}

// The two ids handled here pass through a shared helper that gets the member to write and a lookup
// function. Other names, and a null name, go to the base.
NRVRC CFVDiagram::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  if (name != nullptr) {
    if (std::strcmp(name, "DBMS") == 0)
      return model_props::SetId16(name, type, size, value, m_nDBMSId, model_props::DBMSIdOf);
    if (std::strcmp(name, "Client") == 0)
      return model_props::SetId16(name, type, size, value, m_nClientId, model_props::ToolIdOf);
  }
  return CFVObject::SetProperty(name, type, size, value);
}

// Created, Updated, Entities and Objects have a branch for reading but none in SetProperty, where
// setting them falls through to the base.
NRVRC CFVDiagram::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  if (name != nullptr) {
    if (std::strcmp(name, "DBMS") == 0)
      return model_props::GetId16(name, type, size, buffer, m_nDBMSId, model_props::DBMSNameOf);
    if (std::strcmp(name, "Client") == 0)
      return model_props::GetId16(name, type, size, buffer, m_nClientId, model_props::ToolNameOf);
    if (std::strcmp(name, "Created") == 0) return model_props::GetDateTime(name, type, size, buffer, m_Created);
    if (std::strcmp(name, "Updated") == 0) return model_props::GetDateTime(name, type, size, buffer, m_Updated);
    if (std::strcmp(name, "Entities") == 0)
      return model_props::GetInteger(name, type, size, buffer, static_cast<uint32_t>(m_nEntityCount));
    if (std::strcmp(name, "Objects") == 0)
      return model_props::GetInteger(name, type, size, buffer, static_cast<uint32_t>(m_nObjectCount));
  }
  return CFVObject::GetProperty(name, type, size, buffer);
}

NRVCOMP CFVDiagram::CompareTextProp(CFVObject* other, const char* name) {
  // The null test comes first because strcmp cannot take a null name.
  if (name != nullptr && std::strcmp(name, "Description") == 0) return NRVCOMP_IDENTICAL;
  return CFVObject::CompareTextProp(other, name);
}

// ---- Comparison, transformation and assignment ----

namespace {
// A font or colour that the repository's lists lack; the inherited ones are never stored.
bool IsUnlisted(CFVDecoration* decoration) {
  // Without a current repository there is no list to ask, so nothing counts as unlisted.
  return decoration != nullptr && decoration->GetInheritance() == 0 && CFVObject::m_pCurrentRepository != nullptr &&
         CFVObject::m_pCurrentRepository->FindDecoration(decoration->GetName()) == 0;
}
}  // namespace

int CFVDiagram::IsModified(CFVObject* other) {
  CFVDiagram* diagram = AsDiagram(other);
  // An object that is no diagram counts as modified. The decorations looked at below are the other
  // diagram's, since the question is what that one would add.
  if (diagram == nullptr) return 1;
  // A font or colour the repository does not list yet makes the diagram modified. The inherited
  // ones ("Inherit PK", "Inherit Rel.") are the library's own, made at every load and never
  // stored, so they make no difference.
  for (CFVDecoration* decoration : diagram->m_Decorations)
    if (IsUnlisted(decoration)) return 1;
  if (diagram->m_nDBMSId != m_nDBMSId || diagram->m_nClientId != m_nClientId) return 1;
  // The base comparison: a changed "Description" makes the diagram modified, so that its save
  // writes it (only the comparison of that one text by name answers identical).
  return CFVObject::IsModified(other);
}

NRVRC CFVDiagram::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  CFVDiagram* other = AsDiagram(target);
  // A target that is this diagram, or no diagram at all, skips this part but still reaches the
  // base transformation.
  if (other != nullptr && other != this) {
    if (script != nullptr) {
      // New fonts and colours are stored before anything uses them, whatever the property.
      CFVClassFactory* factory = m_pClassFactory;
      // The creates are made by the factory, so without one no new fonts or colours enter the
      // script.
      if (factory != nullptr)
        for (CFVDecoration* decoration : other->m_Decorations)
          if (IsUnlisted(decoration)) script->Insert(factory->CreateDoCreate(decoration));
    }
    // Passes a difference on only when the property asked for takes in its name. The copy argument
    // is the assignment that would bring this diagram in line with the other.
    auto take = [&](bool differs, const char* name, auto copy) {
      model_script::UpdateOrCopy(script, this, other, differs && model_props::Takes(property, name), name, copy);
    };
    take(other->m_nDBMSId != m_nDBMSId, "DBMS", [&] { m_nDBMSId = other->m_nDBMSId; });
    take(other->m_nClientId != m_nClientId, "Client", [&] { m_nClientId = other->m_nClientId; });
  }
  return CFVObject::TransformTo(target, property, script);
}

// Moves the contents to the target and leaves this diagram without chains, features and
// decorations. Assigning to itself must stop at once, because the steps below would empty the
// diagram.
void CFVDiagram::AssignTo(CFVObject* target) {
  CFVDiagram* other = AsDiagram(target);
  if (other == nullptr || other == this) return;
  // A target that already has an id keeps both its id and its version; only one with id 0 takes
  // them over.
  if (other->m_nId == 0) {
    other->SetId(m_nId);
    other->m_nVersion = m_nVersion;
  }
  other->m_hWindow = m_hWindow;
  other->m_nDBMSId = m_nDBMSId;
  other->m_nClientId = m_nClientId;
  other->m_Created = m_Created;
  other->m_Updated = m_Updated;
  other->m_nEntityCount = m_nEntityCount;
  other->m_nObjectCount = m_nObjectCount;
  other->CopyPermissions(this);
  // The two lists must name the same heads in the same order, because the loop below pairs them by
  // index. A chain added to the class has to be added to both.
  CFVObject** const mine[] = {&m_pFirstEntity,     &m_pFirstTable,  &m_pFirstDomain,     &m_pFirstSubjectArea,
                              &m_pFirstTextBlock, &m_pFirstReport, &m_pFirstPhysicalObj};
  CFVObject** const theirs[] = {&other->m_pFirstEntity,     &other->m_pFirstTable,  &other->m_pFirstDomain,
                                &other->m_pFirstSubjectArea, &other->m_pFirstTextBlock, &other->m_pFirstReport,
                                &other->m_pFirstPhysicalObj};
  // The heads are overwritten, not joined, so the target's chains are expected to be empty.
  for (size_t i = 0; i < std::size(mine); ++i) *theirs[i] = *mine[i];
  other->CopyPhysicalPropsFrom(this);
  ClearPhysicalProps();
  other->CopyFeaturesFrom(this);
  // The features have been copied by now, so this diagram's count, overflow table and extra block
  // can be let go. Doing so before the copy would leave nothing to copy.
  m_nFeatureCount = 0;
  if (m_hOverflowFeatures != 0) {
    RtmDeleteTable(m_hOverflowFeatures);
    m_hOverflowFeatures = 0;
  }
  if (m_pExtra) m_pExtra->pFeatures.reset();
  m_HandleMap.AssignTo(&other->m_HandleMap);
  // The entries are merged: where both diagrams know an attribute id, this diagram's successor
  // wins, and the target's other entries stay.
  for (const auto& entry : m_DanglingSuccessors) other->m_DanglingSuccessors[entry.first] = entry.second;
  // The decorations move with their uses.
  other->m_Decorations.insert(other->m_Decorations.end(), m_Decorations.begin(), m_Decorations.end());
  // Cleared without a Drop, because these uses now belong to the target, whose DropDecorations
  // will give them up.
  m_Decorations.clear();
  // Read through the checked getter, so a member that is gone is passed on as null and not as a
  // stale pointer.
  other->SetMainSubjectAreaMember(GetMainSubjectAreaMember());
  SetMainSubjectAreaMember(nullptr);
  // From here on the moved objects hang on the target's heads alone.
  for (CFVObject** head : mine) *head = nullptr;
  m_nEntityCount = 0;
  // Every object on the moved chains now belongs to the target, skipped ones too (the base
  // assignment below reaches only what the walk over everything yields).
  Use();
  // The loop steps on from an object whose context has just changed, so it depends on SetContext
  // leaving the chain links alone. Objects with another context are left as they are.
  for (CFVObject** head : theirs)
    for (CFVObject* object = *head; object != nullptr; object = object->GetNextInContext())
      if (object->GetContext() == this) object->SetContext(target);
  CFVObject::AssignTo(target);
  other->MarkOpen(m_nOpenMode);
  // The use was taken before the contexts changed because m_nOpenMode is still read afterwards. It
  // may be the last one, so nothing follows it.
  Drop();
}

// ---- Hooks of the diagram forms ----

int CFVDiagram::GetEAProperty(NRV_WINDOW, void*, void*, uint32_t) { return 0; }

uint32_t CFVDiagram::GetDanglingSuccessorId(CFVAttribute* attribute) {
  return attribute != nullptr ? DanglingSuccessorOf(attribute->GetId()) : 0;
}

uint32_t CFVDiagram::DanglingSuccessorOf(uint32_t attributeId) const {
  auto found = m_DanglingSuccessors.find(attributeId);
  // 0 stands for no successor, so an entry stored as 0 reads the same as a missing one.
  return found != m_DanglingSuccessors.end() ? found->second : 0;
}

void CFVDiagram::SetDanglingSuccessorId(CFVAttribute* attribute, uint32_t successorId) {
  // The key is the attribute's id and not its address, so an entry does not depend on the object
  // staying in memory. Setting it again replaces the former successor.
  if (attribute != nullptr) m_DanglingSuccessors[attribute->GetId()] = successorId;
}

void CFVDiagram::ExtractSubDiagram(CFVIdMap*) {}

int CFVDiagram::DiscardDuplicateObject(uint32_t, CFVIdMap*) { return 0; }

// ---- The diagram iterator ----

namespace {

// Must equal the number of classes DiagramStageClass lists. Initialize and Get also name stages 0,
// 1 and 3 by number, so reordering the stages means changing those places too.
constexpr int kDiagramStages = 7;

// The class of each stage of the walk over everything, in its order.
uint16_t DiagramStageClass(int stage) {
  switch (stage) {
    case 0: return CFVRepository::m_nEntityClass;
    case 1: return CFVRepository::m_nTableClass;
    case 2: return CFVRepository::m_nDomainClass;
    case 3: return CFVRepository::m_nSubjectAreaClass;
    case 4: return CFVRepository::m_nReportClass;
    case 5: return CFVRepository::m_nTextBlockClass;
    case 6: return CFVRepository::m_nPhysicalObjClass;
    default: return 0;
  }
}

// Finds the stage whose chain holds a class directly. Classes without a number are passed over,
// and -1 tells that the class has no stage of its own.
int DiagramStageOf(int classId) {
  if (classId <= 0) return -1;
  for (int stage = 0; stage < kDiagramStages; ++stage)
    if (DiagramStageClass(stage) != 0 && DiagramStageClass(stage) == static_cast<uint16_t>(classId)) return stage;
  return -1;
}

}  // namespace

CFVDiagramIterator::CFVDiagramIterator(CFVDiagram* diagram, uint16_t order) : CFVIterator(diagram, order) {
  if (m_pClassFactory != nullptr) {
    // The sub-iterators start without an object and are given one container after another during
    // the walk. They share the order of this iterator, so skipped contents are treated alike.
    m_pEntityIterator = m_pClassFactory->CreateEntityIterator(nullptr, order);
    m_pTableIterator = m_pClassFactory->CreateTableIterator(nullptr, order);
    m_pSubjectAreaIterator = m_pClassFactory->CreateSubjectAreaIterator(nullptr, order);
  }
  AddObject(this, sizeof(CFVDiagramIterator));
  // Must come after the sub-iterators exist, since it asks them which classes they yield. The
  // qualified name shows that a constructor runs this class's version even if a derived class
  // overrides it.
  CFVDiagramIterator::Initialize(m_nSelect);
}

CFVDiagramIterator::~CFVDiagramIterator() {
  // The base destructor's reset must not reach the sub-iterator once it is gone.
  m_pActiveIterator = nullptr;
  m_pChainIterator = nullptr;
  delete m_pEntityIterator;
  m_pEntityIterator = nullptr;
  delete m_pTableIterator;
  m_pTableIterator = nullptr;
  delete m_pSubjectAreaIterator;
  m_pSubjectAreaIterator = nullptr;
  DeleteObject(this, sizeof(CFVDiagramIterator));
}

// Null for an unknown stage, a class without a number or a missing object. A stage of -1 ends here
// as well, which lets Initialize pass on the answer of DiagramStageOf untested.
CFVObject** CFVDiagramIterator::StageAnchor(int stage) const {
  const uint16_t classId = DiagramStageClass(stage);
  if (m_pObject == nullptr || classId == 0) return nullptr;
  return m_pObject->GetContextChainAnchor(static_cast<int16_t>(classId));
}

void CFVDiagramIterator::Initialize(int select) {
  CFVIterator::Initialize(select);
  ResetStages();
  // A restarted walk gives back the entity the sub-iterator was walking.
  if (m_pEntityIterator != nullptr) m_pEntityIterator->IterateOver(nullptr);
  if (m_pTableIterator != nullptr) m_pTableIterator->IterateOver(nullptr);
  if (m_pSubjectAreaIterator != nullptr) m_pSubjectAreaIterator->IterateOver(nullptr);
  // Without a class selected there is nothing more to prepare: Get walks the stages from the
  // start.
  if (select <= 0 || m_pObject == nullptr) return;
  if (CFVObject** anchor = StageAnchor(DiagramStageOf(select))) {
    // The class has a chain of its own in the diagram, so that chain is walked alone and no
    // sub-iterator takes part.
    SetChainWalk(anchor);
    return;
  }
  // A class the entities hold: the entity chain, walked through the entity sub-iterator; else
  // one the tables hold, through the table sub-iterator; else one the subject areas hold.
  if (m_pEntityIterator != nullptr && m_pEntityIterator->Yields(static_cast<uint16_t>(select))) {
    SetChainWalk(StageAnchor(0), m_pEntityIterator);
    return;
  }
  if (m_pTableIterator != nullptr && m_pTableIterator->Yields(static_cast<uint16_t>(select))) {
    SetChainWalk(StageAnchor(1), m_pTableIterator);
    return;
  }
  if (m_pSubjectAreaIterator != nullptr && m_pSubjectAreaIterator->Yields(static_cast<uint16_t>(select))) {
    SetChainWalk(StageAnchor(3), m_pSubjectAreaIterator);
    return;
  }
  // A selected class that nothing here holds gives an empty walk, not the walk over everything.
  SetNothing();
}

// Asks the same questions in the same order as Initialize, so that a class answered with 1 is one
// for which Initialize finds a chain. A change to one belongs in the other.
int CFVDiagramIterator::Yields(uint16_t classId) {
  if (DiagramStageOf(classId) >= 0) return 1;
  if (m_pEntityIterator != nullptr && m_pEntityIterator->Yields(classId)) return 1;
  if (m_pTableIterator != nullptr && m_pTableIterator->Yields(classId)) return 1;
  return m_pSubjectAreaIterator != nullptr && m_pSubjectAreaIterator->Yields(classId) ? 1 : 0;
}

void CFVDiagramIterator::SetOrder(uint16_t order) {
  CFVIterator::SetOrder(order);
  // The sub-iterators must follow the change, or contents would be filtered by the former order.
  if (m_pEntityIterator != nullptr) m_pEntityIterator->SetOrder(order);
  if (m_pTableIterator != nullptr) m_pTableIterator->SetOrder(order);
  if (m_pSubjectAreaIterator != nullptr) m_pSubjectAreaIterator->SetOrder(order);
}

// Yields a container before its contents. With an entity E1 holding a and b, followed by E2, the
// answers are E1, a, b, E2; if E1 is skipped and skipped objects are not asked for, they are a, b,
// E2.
CFVObject* CFVDiagramIterator::Get() {
  for (;;) {
    // The contents of the entity yielded (or passed over) last.
    if (m_pActiveIterator != nullptr) {
      if (CFVObject* object = m_pActiveIterator->GetNext()) return object;
      // The container is exhausted, so the sub-iterator lets go of it before the walk steps to the
      // next candidate.
      m_pActiveIterator->IterateOver(nullptr);
      m_pActiveIterator = nullptr;
    }
    CFVObject* candidate = NextInStages(kDiagramStages);
    if (candidate == nullptr) return nullptr;
    const bool skipped = candidate->IsSkipped() && !WithSkipped();
    // A skipped entity, table or subject area is passed over, but its contents are still walked.
    CFVIterator* contents = m_nStage == 0   ? m_pEntityIterator
                            : m_nStage == 1 ? m_pTableIterator
                            : m_nStage == 3 ? m_pSubjectAreaIterator
                                            : nullptr;
    if (contents != nullptr) {
      // Selection 0 asks for contents of every class, and it is set before the container so that
      // the walk over it starts unrestricted.
      contents->SetSelect(0);
      contents->IterateOver(candidate);
      // Set before the candidate is answered, so that the next call starts with the contents.
      m_pActiveIterator = contents;
    }
    // A skipped candidate sends the loop round again, where its contents, if it has any, come
    // first.
    if (!skipped) return candidate;
  }
}
