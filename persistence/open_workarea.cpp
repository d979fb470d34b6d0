// The work area of a running query, the cell helpers of the row loaders, and the scopes that
// make an open's id map answer lookups by id while the open runs.
#include <cstring>

#include "dbi/server_proc.h"

#include "zovev/object.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"

OBJECT_OPEN_WORKAREA::OBJECT_OPEN_WORKAREA() {
  for (int32_t& column : nColumn) column = -1;
}

OBJECT_OPEN_WORKAREA::~OBJECT_OPEN_WORKAREA() { Restart(); }

void OBJECT_OPEN_WORKAREA::Restart() {
  // A temporary that the loader made and never committed goes with the result.
  if (hPending != 0 && bOwnsPending) {
    CFVObject* pending = CFVObject::LiveObject(hPending);
    if (pending != nullptr) pending->Drop();
  }
  hPending = 0;
  bOwnsPending = 0;
  hRowSet = 0;
  hCurrentObject = 0;
  for (int32_t& column : nColumn) column = -1;
  nLastKey = 0;
  nPropertyId = 0;
  nContainerId = 0;
  nWord = 0;
  hExisting = 0;
  hOwner = 0;
  nOwnerId = 0;
  nVersion = 0;
  for (uint16_t& id : nFeatureId) id = 0;
  bHasText = 0;
  std::string().swap(strText);
  bColumnsMissing = 0;
}

void OBJECT_OPEN_WORKAREA::Reset() {
  Restart();
  pContainer = nullptr;
  pIdMap = nullptr;
  bRefresh = 0;
  pDomainUseMap = nullptr;
  pReloaded = nullptr;
}

CFVObject* OBJECT_OPEN_WORKAREA::CurrentObject() const {
  return hCurrentObject != 0 ? CFVObject::LiveObject(hCurrentObject) : nullptr;
}

void OBJECT_OPEN_WORKAREA::SetCurrentObject(CFVObject* object) {
  hCurrentObject = object != nullptr ? object->GetHandle() : 0;
}

int OpenResolveColumns(OBJECT_OPEN_WORKAREA* work, unsigned long row, const char* const* names, int count) {
  if (work->hRowSet != 0) return work->bColumnsMissing ? 0 : 1;
  work->hRowSet = RtmGetRowTable(static_cast<RTM_ROW>(row));
  int whole = 1;
  for (int i = 0; i < count && i < OBJECT_OPEN_WORKAREA::kColumns; ++i) {
    work->nColumn[i] = RtmGetColumnIndex(work->hRowSet, names[i]);
    if (work->nColumn[i] < 0) whole = 0;
  }
  if (count > OBJECT_OPEN_WORKAREA::kColumns) whole = 0;
  work->bColumnsMissing = whole ? 0 : 1;
  return whole;
}

int OpenCellIsNull(const OBJECT_OPEN_WORKAREA* work, int slot, unsigned long row) {
  const int column = work->nColumn[slot];
  return column < 0 || RtmIsNull(column, static_cast<RTM_ROW>(row)) ? 1 : 0;
}

// A NULL cell reads as the value 0 (a null text), so one read answers both: a streamed row's
// cell is converted once.
int64_t OpenCellInt(const OBJECT_OPEN_WORKAREA* work, int slot, unsigned long row) {
  const int column = work->nColumn[slot];
  return column < 0 ? 0 : RtmGetValue(column, static_cast<RTM_ROW>(row)).lValue;
}

const char* OpenCellText(const OBJECT_OPEN_WORKAREA* work, int slot, unsigned long row) {
  const int column = work->nColumn[slot];
  return column < 0 ? nullptr : RtmGetValue(column, static_cast<RTM_ROW>(row)).pszValue;
}

CFVObject* OpenFindObject(OBJECT_OPEN_WORKAREA* work, uint32_t id) {
  CFVObject* container = work->pContainer;
  if (container == nullptr || id == 0) return nullptr;
  if (container->GetId() == id) return container;
  if (work->pIdMap != nullptr) {
    auto found = work->pIdMap->find(id);
    return found != work->pIdMap->end() ? found->second : nullptr;
  }
  const uint32_t handle = CFVObject::ObjectFromId(nullptr, id, container);
  return handle != 0 ? CFVObject::Deref(handle, 0xFFFF) : nullptr;
}

NRVRC OpenRunQuery(const char* queryName, OBJECT_OPEN_WORKAREA* work, NRV_ROW_CALLBACK loader) {
  const NRVRC rc = CFVObject::ServerExecuteQuery(queryName, nullptr, nullptr, 0, work->pContainer->GetHandle(),
                                                 CFVObject::m_pCurrentRepository, nullptr, loader, work);
  // A result without rows is an empty answer, not a failure.
  return rc == NRV_DBI_NO_ROWS ? NRVRC_OK : rc;
}

CFVOpenScope* CFVOpenScope::s_pInnermost = nullptr;

CFVOpenScope::CFVOpenScope(CFVObject* container, CFVIdMap* map)
    : m_pContainer(container), m_pMap(map), m_pOuter(s_pInnermost) {
  s_pInnermost = this;
}

CFVOpenScope::~CFVOpenScope() {
  // Scopes end in reverse order of their start; one ended out of turn is unlinked where it is.
  CFVOpenScope** link = &s_pInnermost;
  while (*link != nullptr && *link != this) link = &(*link)->m_pOuter;
  if (*link == this) *link = m_pOuter;
}

CFVIdMap* CFVOpenScope::MapOf(const CFVObject* container) {
  if (container == nullptr) return nullptr;
  for (CFVOpenScope* scope = s_pInnermost; scope != nullptr; scope = scope->m_pOuter)
    if (scope->m_pContainer == container) return scope->m_pMap;
  return nullptr;
}

const char* OpenNameOf(CFVObject* object) { return OpenTextOr(object != nullptr ? object->GetName() : nullptr); }

const char* OpenClassNameOf(CFVObject* object) {
  return OpenTextOr(object != nullptr ? object->GetClassName() : nullptr);
}

bool OpenIsOfClass(const CFVObject* object, uint16_t classId) {
  return object != nullptr && classId != 0 && static_cast<uint16_t>(object->GetClass()) == classId;
}
