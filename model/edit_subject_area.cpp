// The edit subject area: a subject area edited outside its diagram. Its writes run with the
// parent diagram in place of its context; its permissions come from itself, else the parent
// diagram, else the diagram's parent object.
#include <string>

#include "dbi/server_proc.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"

namespace {

constexpr int32_t kNumber = NRV_PARAM_NUMBER;

// A query that yields no rows is an empty answer, not a failure.
NRVRC QueryCode(NRVRC rc) { return rc == NRV_DBI_NO_ROWS ? NRVRC_OK : rc; }

// Counts the rows with countQuery and, when there are any, reads them with rowsQuery into rows.
// Answers the code of the last query run.
NRVRC ReadPermissionRows(const char* countQuery, const char* rowsQuery, NRV_HANDLE object, RTM_HANDLE& rows) {
  rows = 0;
  long count = 0;
  NRVRC rc = QueryCode(CFVObject::ServerExecuteIntegerQuery(countQuery, nullptr, &count, object,
                                                            CFVObject::m_pCurrentRepository, nullptr));
  if (rc != NRVRC_OK || count <= 0) return rc;
  int16_t table = 0;
  rc = QueryCode(CFVObject::ServerExecuteQuery(rowsQuery, nullptr, &table, static_cast<unsigned long>(count), object,
                                               CFVObject::m_pCurrentRepository, nullptr, nullptr, nullptr));
  rows = static_cast<RTM_HANDLE>(table);
  return rc;
}

void Free(RTM_HANDLE& rows) {
  if (rows != 0) RtmDeleteTable(rows);
  rows = 0;
}

}  // namespace

CFVEditSubjectArea::CFVEditSubjectArea(const char* name, CFVObject* context, uint32_t id)
    : CFVSubjectArea(name, context, id) {
  AddObject(this, sizeof(CFVEditSubjectArea));
}

CFVEditSubjectArea::~CFVEditSubjectArea() { DeleteObject(this, sizeof(CFVEditSubjectArea)); }

void CFVEditSubjectArea::SetParentDiagram(CFVDiagram* diagram) {
  m_hParentDiagram = diagram != nullptr ? diagram->GetHandle() : 0;
}

CFVDiagram* CFVEditSubjectArea::GetParentDiagram() const {
  return dynamic_cast<CFVDiagram*>(LiveObject(m_hParentDiagram));
}

namespace {

// Puts an object in place of the context field (no chain or use moves) and the old one back when
// it goes out of scope.
class ContextSwap {
 public:
  ContextSwap(CFVObject*& field, CFVObject* replacement) : m_field(field), m_saved(field) { m_field = replacement; }
  ~ContextSwap() { m_field = m_saved; }
  ContextSwap(const ContextSwap&) = delete;
  ContextSwap& operator=(const ContextSwap&) = delete;

 private:
  CFVObject*& m_field;
  CFVObject* m_saved;
};

// Clears a flag when it goes out of scope.
class FlagReset {
 public:
  explicit FlagReset(bool& flag) : m_flag(flag) {}
  ~FlagReset() { m_flag = false; }
  FlagReset(const FlagReset&) = delete;
  FlagReset& operator=(const FlagReset&) = delete;

 private:
  bool& m_flag;
};

}  // namespace

NRVRC CFVEditSubjectArea::ServerCreate() {
  ContextSwap swap(m_pContext, GetParentDiagram());
  // The flag holds the enrolments back until the display is copied; it is cleared on every
  // return, so a failed create does not leave later enrolments answering success unenrolled.
  m_bCreating = true;
  FlagReset reset(m_bCreating);
  return CreateUnderParent();
}

NRVRC CFVEditSubjectArea::CreateUnderParent() {
  NRVRC rc = CFVSubjectArea::ServerCreate();
  if (rc != NRVRC_OK || IsReviewMode()) return rc;
  CFVStoredDisplay* display =
      m_pClassFactory != nullptr ? m_pClassFactory->CreateStoredDisplay("Display1", this, 0) : nullptr;
  if (display == nullptr) return NRVRC_INTERNAL;
  rc = display->ServerCreate();
  if (rc != NRVRC_OK) return rc;
  int32_t accessId = GetUpdateAccessId();
  auto id = static_cast<int32_t>(GetId());
  auto displayId = static_cast<int32_t>(display->GetId());
  rc = ServerCall("nrv_stored_display_copy", nullptr, 3, kNumber, &accessId, 4, kNumber, &id, 4, kNumber, &displayId,
                  4);
  if (rc != NRVRC_OK) return rc;
  m_bCreating = false;
  return AddStoredMembers();
}

NRVRC CFVEditSubjectArea::ServerDelete() {
  ContextSwap swap(m_pContext, GetParentDiagram());
  return DeleteOnServer(1);
}

NRVRC CFVEditSubjectArea::ServerAddMember(CFVObject* member) {
  if (!IsReviewMode() && m_bCreating) return NRVRC_OK;
  return CFVSubjectArea::ServerAddMember(member);
}

int CFVEditSubjectArea::HasPermission(uint16_t action, CFVUpdate*) {
  const auto classId = static_cast<uint16_t>(GetClass());
  if (HasPermissions()) return GetPermission(classId, action);
  CFVRepository* repository = m_pCurrentRepository;
  if (repository != nullptr && repository->HasPermissions()) return repository->GetPermission(classId, action);
  return 0;
}

NRVRC CFVEditSubjectArea::LoadPermissions() {
  // 1.
  SetPermissions(0);
  SetHasProfile(0);
  SetIsPermissionClass(m_pCurrentRepository != nullptr &&
                       m_pCurrentRepository->IsPermissionContextClass(static_cast<uint16_t>(GetClass())));
  // 2 to 4: the first source that has rows.
  RTM_HANDLE own = 0, parent = 0, above = 0;
  NRVRC rc = ReadPermissionRows("Object Has Permissions", "Object Get Permissions", GetHandle(), own);
  CFVDiagram* diagram = GetParentDiagram();
  if (rc == NRVRC_OK && own == 0 && diagram != nullptr) {
    rc = ReadPermissionRows("Object Has Permissions", "Object Get Permissions", diagram->GetHandle(), parent);
    if (rc == NRVRC_OK && parent == 0)
      rc = ReadPermissionRows("Parent Object Has Permissions", "Parent Object Get Permissions", diagram->GetHandle(),
                              above);
  }
  // 5.
  if (rc != NRVRC_OK) {
    Free(own);
    Free(parent);
    Free(above);
    return rc;
  }
  // 6. The rows of the first source, then the second's, then the third's.
  RTM_HANDLE joined = RtmCopyTable(own, parent);
  if (own != 0 && own != joined) Free(own);
  if (parent != 0 && parent != joined) Free(parent);
  RTM_HANDLE all = RtmCopyTable(joined, above);
  if (joined != 0 && joined != all) Free(joined);
  if (above != 0 && above != all) Free(above);
  if (all != 0 && RtmGetRowCount(all) == 0) Free(all);
  SetPermissions(all);
  SetHasProfile(all != 0 ? 1 : 0);
  return NRVRC_OK;
}
