// The base bodies of CFVObject's virtual interface: what a class answers when it has nothing of
// its own to offer for an operation.
#include <cstring>
#include <string>

#include "platform/strings.h"
#include "zovev/iterator.h"
#include "zovev/object.h"

void CFVObject::SetImageFromDBMS(CFVObject* image) { SetImage(image); }

uint16_t CFVObject::GetType() { return 0; }
uint16_t CFVObject::GetSysId() { return 0; }

void CFVObject::GenerateScriptActions(CFVUpdateScript*, CFVUpdateScript*) {}

NRVRC CFVObject::TransformToFromDBMS(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return TransformTo(target, property, script);
}

NRVRC CFVObject::PostAllocate() { return NRVRC_OK; }

// AllocateSimilar goes through the current repository's allocation (repository/allocation.cpp).

NRVRC CFVObject::Open(uint16_t mode) { return ServerOpen(mode); }

NRVRC CFVObject::SetWindow(NRV_WINDOW) { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVObject::Update(NRV_WINDOW, uint32_t, NRV_REVIEW_CALLBACK, int, int, int, int) {
  return NRVRC_NOT_SUPPORTED;
}

NRVRC CFVObject::Refresh(NRV_WINDOW, NRV_REVIEW_CALLBACK, int) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::Review(NRV_WINDOW, NRV_REVIEW_CALLBACK) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::TransformTo(CFVObject*, const char*, CFVUpdateScript*) { return NRVRC_NOT_SUPPORTED; }

CFVObject* CFVObject::Copy(CFVObject* context, NRV_COPY_FLAGS) {
  CFVObject* copy = AllocateSimilar(static_cast<uint16_t>(GetClass()), GetSubclassId(), GetName(), context, GetId(),
                                    GetSubObjectId());
  if (copy == nullptr) return nullptr;
  copy->m_nVersion = m_nVersion;
  copy->m_nWord = m_nWord;
  return copy;
}

void CFVObject::AssignTo(CFVObject* target) {
  if (target == nullptr || target == this) return;
  target->m_TextPropIds = std::move(m_TextPropIds);
  target->m_TextPropValues = std::move(m_TextPropValues);
  m_TextPropIds.clear();
  m_TextPropValues.clear();
  CFVIterator* iterator = target->GetIterator(0);
  if (iterator == nullptr) return;
  for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
    if (object->m_pContext == this) object->SetContext(target);
  delete iterator;
}

void CFVObject::DontSkip() { SetFlag(NRV_FLAG_SKIPPED, 0); }

NRVRC CFVObject::Add(CFVObject*) {
  ReportError(NRVRC_INTERNAL, 16, "Add function called for %s '%s'. Add is not supported for objects of class %s",
              GetClassName(), GetName(), GetClassName());
  return NRVRC_INTERNAL;
}

NRVRC CFVObject::Remove(CFVObject*) {
  ReportError(NRVRC_INTERNAL, 16,
              "Remove function called for %s %s. Remove is not supported for objects of class %s", GetClassName(),
              GetName(), GetClassName());
  return NRVRC_INTERNAL;
}

NRVRC CFVObject::Disconnect() { return NRVRC_NOT_SUPPORTED; }

CFVObject* CFVObject::FindMatch(CFVObject*) { return nullptr; }

NRVCOMP CFVObject::CompareIdentity(CFVObject* other) {
  if (other == nullptr || other->GetClass() != GetClass()) return NRVCOMP_DIFFERENT;
  return NRVCOMP_UNDECIDED;
}

NRVCOMP CFVObject::PostCompareVerify(CFVObject*, NRVCOMP result) { return result; }
NRVCOMP CFVObject::ComparePhysicalIdentity(CFVObject*) { return NRVCOMP_DIFFERENT; }

int CFVObject::IsModified(CFVObject* other) {
  if (other == nullptr) return 1;
  return std::strcmp(GetName(), other->GetName()) != 0 ? 1 : 0;
}

CFVObject* CFVObject::ObjectFromClientHandle(void*) { return nullptr; }
void CFVObject::ClearClientHandles() { m_hClientHandle = 0; }
void CFVObject::Unmatch(uint16_t) {}
int CFVObject::ICanLinkTwin() { return 1; }
NRVRC CFVObject::SetChild(CFVObject*, const char*) { return NRVRC_NOT_SUPPORTED; }

void CFVObject::SetParent(uint32_t id, uint16_t relId) {
  m_nParentId = id;
  m_nParentRelId = relId;
}

int CFVObject::GetSequence() { return -1; }
CFVObject** CFVObject::GetClassChainAnchor() { return nullptr; }
CFVObject** CFVObject::GetContextChainAnchor(int16_t) { return nullptr; }
int CFVObject::GetFeatureCacheSize() { return 0; }
FEATURE* CFVObject::GetFeatureCache() { return nullptr; }
void CFVObject::GetPhysicalPropString(int, std::string& out) { out.clear(); }
uint32_t CFVObject::ReferenceObjFromId(uint32_t) { return 0; }

uint8_t* CFVObject::GetPhysicalPropCache() { return nullptr; }
unsigned int CFVObject::GetExpectedPhysicalProps() { return 3; }
unsigned int CFVObject::GetExpectedPhysicalPropValues() { return 3; }
unsigned int CFVObject::GetOverflowPhysicalProps() { return 3; }
unsigned int CFVObject::GetOverflowPhysicalPropValues() { return 3; }

void CFVObject::FindAndLinkRelatedUpdates(CFVUpdate*, CFVUpdateScript*) {}
int CFVObject::UpdateIsUnmergeable(CFVUpdate*) { return 0; }
// Without permission rows nothing is granted.
int CFVObject::HasPermission(CFVObject*, uint16_t, CFVUpdate*) { return 0; }
int CFVObject::HasPermission(uint16_t, CFVUpdate*) { return 0; }
CFVObject* CFVObject::GetPermissionContext() { return nullptr; }
NRVRC CFVObject::LoadPermissions() { return NRVRC_NOT_SUPPORTED; }
int CFVObject::CopyPermissionsOnUpdate() { return 1; }
int CFVObject::CheckDependentObjects() { return 0; }

NRVRC CFVObject::QueryEntities(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryTextBlocks(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryDependencies(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QuerySubtypes(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryDomains(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryPhysicalObjects(int16_t*, int) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryAttributes(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryAttributeGroups(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryTables(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QuerySynonyms(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryColumns(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryIndexes(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QuerySubjectAreas(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryStoredDisplays(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryTextProps(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryPhysicalProps(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryFeatures(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryReports(int16_t*, int, uint32_t) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::HandleMissingParentAtt(CFVAttribute*, CFVIdMap*) { return NRVRC_NOT_FOUND; }
NRVRC CFVObject::HandleMissingObject(const char*, const char*, CFVObject*, uint32_t, const char*) {
  return NRVRC_NOT_FOUND;
}

CFVIterator* CFVObject::GetIterator(uint16_t) { return nullptr; }

// Property names are resolved through the current repository; without one no name is known.
NRVRC CFVObject::SetProperty(const char*, NRV_DATATYPE, uint16_t, void*) { return NRVRC_UNKNOWN_PROPERTY; }

NRVRC CFVObject::GetProperty(const char* name, NRV_DATATYPE, uint16_t size, void* buffer) {
  ReportError(NRVRC_UNKNOWN_PROPERTY, 16, "Attempt to get invalid property '%s' for object %s", name ? name : "",
              GetName());
  if (buffer != nullptr && size > 0) std::memset(buffer, 0, size);
  return NRVRC_UNKNOWN_PROPERTY;
}

NRVCOMP CFVObject::CompareTextProp(CFVObject*, const char*) { return NRVCOMP_UNDECIDED; }

NRVRC CFVObject::ServerBulkSave() { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::ServerCreate() { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::ServerSetProperty(const char*) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::ServerDelete() { return NRVRC_NOT_SUPPORTED; }
int CFVObject::IsArchive() { return 0; }
NRVRC CFVObject::ServerAddMember(CFVObject*) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::ServerRemoveMember(CFVObject*) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::ServerSetPhysicalProp(uint16_t, int) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::ServerClearPhysicalProp(uint16_t) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::ValidateServerOperation(NRVUPDATE) { return NRVRC_OK; }

const char* CFVObject::GetName() const { return m_strName.c_str(); }

void CFVObject::GetScriptName(std::string& out, int bold, int withClass) {
  out.clear();
  if (withClass) {
    out += GetClassName();
    out += ' ';
  }
  if (bold) out += "{\\b";
  out += NameOrUnnamed();
  if (bold) out += "\\}";
}

int32_t CFVObject::GetReferenceId(CFVObject* other) {
  return other != nullptr ? static_cast<int32_t>(other->GetId()) : 0;
}

int CFVObject::ShouldBeArchived() {
  return (m_pImage == nullptr || m_nCompareState != NRVCOMP_IDENTICAL) ? 1 : 0;
}

uint32_t CFVObject::GetSubObjectId() { return 0; }
int CFVObject::GetSize() { return 0; }
CFVObject* CFVObject::GetAt(uint32_t) { return nullptr; }
// Class names and ids come from the current repository's class list.
uint16_t CFVObject::GetClassId(const char*) { return 0; }
const char* CFVObject::GetClassName() { return m_nClass == NRV_CLASS_REPOSITORY ? "Ferrovast" : ""; }
uint16_t CFVObject::GetSubclassId() { return 0; }
const char* CFVObject::GetMacroRelationshipName(uint16_t) { return nullptr; }
int CFVObject::IsOwned() { return 0; }
int CFVObject::IsAutoDelete() { return 0; }
int CFVObject::IsServerObject() { return 1; }
int CFVObject::IsOmitted() { return 0; }
int CFVObject::IsPhysical() { return 0; }

NRV_WINDOW CFVObject::GetWindow() {
  CFVObject* diagram = GetDiagram();
  // A diagram answers for itself in its own override.
  if (diagram == nullptr || diagram == this) return 0;
  return diagram->GetWindow();
}

uint16_t CFVObject::GetDBMSId() { return 0; }
uint16_t CFVObject::GetCreateOrder() { return 1; }
uint16_t CFVObject::GetRows() { return 1; }
void* CFVObject::GetNrvItem() { return m_pNrvItem; }
void CFVObject::SetIncomplete(CFVObject*) {}
uint16_t CFVObject::GetCurrentMergeOption() { return 0; }
void CFVObject::Rename() {}
