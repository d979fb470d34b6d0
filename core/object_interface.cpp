// The base bodies of CFVObject's virtual interface: what a class answers when it has nothing of
// its own to offer for an operation.
#include <cstring>
#include <string>

#include "platform/strings.h"
#include "zovev/iterator.h"
#include "zovev/object.h"
#include "lookup_index.h"

uint16_t CFVObject::GetType() { return 0; }
uint16_t CFVObject::GetSysId() { return 0; }


// Adds no step of its own: the result is whatever TransformTo returns for the same target,
// property and script.
NRVRC CFVObject::TransformToFromDBMS(CFVObject* target, const char* property, CFVUpdateScript* script) {
  return TransformTo(target, property, script);
}

// Succeeds by default, so a class with nothing to do at this point need not override it.
NRVRC CFVObject::PostAllocate() { return NRVRC_OK; }

// AllocateSimilar goes through the current repository's allocation (repository/allocation.cpp).
// Open and the queries of properties, domains and physical objects: persistence/.

NRVRC CFVObject::SetWindow(NRV_WINDOW) { return NRVRC_NOT_SUPPORTED; }

// Refuses without reading its arguments or changing the object, as Refresh and Review below do.
NRVRC CFVObject::Update(NRV_WINDOW, uint32_t, NRV_REVIEW_CALLBACK, int, int, int, int) {
  return NRVRC_NOT_SUPPORTED;
}

NRVRC CFVObject::Refresh(NRV_WINDOW, NRV_REVIEW_CALLBACK, int) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::Review(NRV_WINDOW, NRV_REVIEW_CALLBACK) { return NRVRC_NOT_SUPPORTED; }

// The early return means the lookup index hears only of real changes. The flag is cleared before
// SkipChanged, so the index sees the new state; Skip keeps the same order.
void CFVObject::DontSkip() {
  if (!IsSkipped()) return;
  SetFlag(NRV_FLAG_SKIPPED, 0);
  CFVLookupIndex::SkipChanged(this);
}

void CFVObject::Skip() {
  if (IsSkipped()) return;
  m_nFlags |= NRV_FLAG_SKIPPED;
  CFVLookupIndex::SkipChanged(this);
}

// Unlike the operations that just return NRVRC_NOT_SUPPORTED, this one also logs and displays a
// message through ReportError. The argument is ignored and nothing is added.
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

CFVObject* CFVObject::ObjectFromClientHandle(void*) { return nullptr; }
// Clears this object's own handle only, where SetClientHandle(0) would clear the image's too.
// GetClientHandle can therefore still answer with the image's handle afterwards.
void CFVObject::ClearClientHandles() { SetOwnClientHandle(0); }
int CFVObject::ICanLinkTwin() { return 1; }
NRVRC CFVObject::SetChild(CFVObject*, const char*) { return NRVRC_NOT_SUPPORTED; }

// The id goes through SetParentId, so the identity index is told when an indexed object's parent
// changes. relId is stored directly, even when the id is unchanged and SetParentId returns early.
void CFVObject::SetParent(uint32_t id, uint16_t relId) {
  SetParentId(id);
  m_nParentRelId = relId;
}

int CFVObject::GetSequence() { return -1; }
CFVObject** CFVObject::GetClassChainAnchor() { return nullptr; }
CFVObject** CFVObject::GetContextChainAnchor(int16_t) { return nullptr; }
// HasPermission, GetPermissionContext and LoadPermissions: repository/permissions.cpp.
int CFVObject::CopyPermissionsOnUpdate() { return 1; }
int CFVObject::CheckDependentObjects() { return 0; }

// The base queries down to QueryStoredDisplays leave the work area untouched and return
// NRVRC_NO_QUERY; QueryReports answers NRVRC_NOT_SUPPORTED instead.
NRVRC CFVObject::QueryEntities(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryTextBlocks(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryDependencies(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QuerySubtypes(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryAttributes(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryAttributeGroups(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryTables(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QuerySynonyms(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryColumns(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryIndexes(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QuerySubjectAreas(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryStoredDisplays(OBJECT_OPEN_WORKAREA*) { return NRVRC_NO_QUERY; }
NRVRC CFVObject::QueryReports(int16_t*, int, uint32_t) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::HandleMissingParentAtt(CFVAttribute*, CFVIdMap*) { return NRVRC_NOT_FOUND; }
NRVRC CFVObject::HandleMissingObject(const char*, const char*, CFVObject*, uint32_t, const char*) {
  return NRVRC_NOT_FOUND;
}

// Null makes Close skip its walk over contents and go straight to ServerClose. An override must
// return an iterator allocated with new, because Close deletes it.
CFVIterator* CFVObject::GetIterator(uint16_t) { return nullptr; }

NRVRC CFVObject::ServerBulkSave() { return NRVRC_NOT_SUPPORTED; }
int CFVObject::IsArchive() { return 0; }
NRVRC CFVObject::ServerAddMember(CFVObject*) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::ServerRemoveMember(CFVObject*) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::ValidateServerOperation(NRVUPDATE) { return NRVRC_OK; }

const char* CFVObject::GetName() const { return m_strName.c_str(); }

// A null object gives 0. The unsigned id is cast to signed, so 0xFFFFFFFF comes back as -1.
int32_t CFVObject::GetReferenceId(CFVObject* other) {
  return other != nullptr ? static_cast<int32_t>(other->GetId()) : 0;
}

// Answers 0 only when the object has an image and was found identical. A new object has no image
// and is undecided, so it gives 1; with an image but still undecided, it also gives 1.
int CFVObject::ShouldBeArchived() {
  return (m_pImage == nullptr || m_nCompareState != NRVCOMP_IDENTICAL) ? 1 : 0;
}

uint32_t CFVObject::GetSubObjectId() { return 0; }
int CFVObject::GetSize() { return 0; }
CFVObject* CFVObject::GetAt(uint32_t) { return nullptr; }
uint16_t CFVObject::GetSubclassId() { return 0; }
int CFVObject::IsOwned() { return 0; }
int CFVObject::IsAutoDelete() { return 0; }
int CFVObject::IsServerObject() { return 1; }
int CFVObject::IsOmitted() { return 0; }
int CFVObject::IsPhysical() { return 0; }

// The window comes from the diagram, and is 0 without one. Testing for this object itself matters:
// calling GetWindow on it again would recurse without end.
NRV_WINDOW CFVObject::GetWindow() {
  CFVObject* diagram = GetDiagram();
  // A diagram answers for itself in its own override.
  if (diagram == nullptr || diagram == this) return 0;
  return diagram->GetWindow();
}

uint16_t CFVObject::GetDBMSId() { return 0; }
uint16_t CFVObject::GetCreateOrder() { return 1; }
uint16_t CFVObject::GetRows() { return 1; }
// m_pExtra may be absent, which reads the same as an item that is null.
void* CFVObject::GetNrvItem() { return m_pExtra ? m_pExtra->pNrvItem : nullptr; }
void CFVObject::SetIncomplete(CFVObject*) {}
uint16_t CFVObject::GetCurrentMergeOption() { return 0; }
