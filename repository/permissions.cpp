// Permission rows of objects, the permission checks and the repository's permission types.
//
// An object's permission rows say, for objects of a target class inside it, whether an action is
// granted. A check finds the object's permission context (the nearest object up the context
// chain whose class is a target class), then climbs from the holder to the first container that
// holds permissions; the first row for the target class and the action (or a meta action that
// groups it) decides. Anything missing reads as not granted.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace {

// The eight columns of a permission row set, in their order; the first four are numbers.
const char* const kPermissionColumns[] = {"ActionId",           "ContextClassId",   "TargetClassId",
                                          "Granted",            "ActionName",       "PermissionTypeName",
                                          "ContextClassName",   "TargetClassName"};

int64_t NumberAt(int column, RTM_ROW row) {
  return column >= 0 && !RtmIsNull(column, row) ? RtmGetValue(column, row).lValue : 0;
}

void ShowAndLog(CMessage* message) {
  message->Log();
  message->Display(0);
}

// A query that yields no rows answers 72; for the permission loads that is an empty answer, not
// a failure.
NRVRC QueryCode(NRVRC rc) { return rc == NRV_DBI_NO_ROWS ? NRVRC_OK : rc; }

// The object steps of LoadPermissions, with the repository whose lists and queries serve them.
NRVRC LoadObjectPermissions(CFVObject* object, CFVRepository* repository) {
  // 1.
  object->SetPermissions(0);
  // 2.
  object->SetIsPermissionClass(
      repository != nullptr && repository->IsPermissionContextClass(static_cast<uint16_t>(object->GetClass())));
  // 3.
  long count = 0;
  NRVRC rc = QueryCode(CFVObject::ServerExecuteIntegerQuery("Object Has Permissions", nullptr, &count,
                                                            object->GetHandle(), repository, nullptr));
  object->SetHasProfile(rc == NRVRC_OK && count > 0);
  if (!object->HasProfile()) return rc;
  // 4.
  int16_t table = 0;
  rc = QueryCode(CFVObject::ServerExecuteQuery("Object Get Permissions", nullptr, &table,
                                               static_cast<unsigned long>(count), object->GetHandle(),
                                               repository, nullptr, nullptr, nullptr));
  auto rows = static_cast<RTM_HANDLE>(table);
  if (rows != 0 && (rc != NRVRC_OK || RtmGetRowCount(rows) == 0)) {
    RtmDeleteTable(rows);
    rows = 0;
  }
  object->SetPermissions(rows);
  return rc;
}

}  // namespace

// ---- Rows ----

RTM_HANDLE CFVObject::GetRtmPermissions() {
  const RTM_HANDLE table = RtmCreateTable("Permissions", 0, 8);
  for (int i = 0; i < 8; ++i) {
    const int column = RtmAddColumn(table, i < 4 ? RTM_SHORT : RTM_STRING, kPermissionColumns[i]);
    RtmMarkColumn(table, column);
  }
  return table;
}

int CFVObject::GetPermission(uint16_t targetClass, uint16_t action) {
  const RTM_HANDLE rows = m_hPermissions;
  if (rows == 0) return 0;
  // Text blocks are governed by the entity permissions.
  if (targetClass != 0 && targetClass == CFVRepository::m_nTextBlockClass) targetClass = CFVRepository::m_nEntityClass;
  const int targetCol = RtmGetColumnIndex(rows, "TargetClassId");
  const int actionCol = RtmGetColumnIndex(rows, "ActionId");
  const int grantedCol = RtmGetColumnIndex(rows, "Granted");
  if (targetCol < 0 || actionCol < 0 || grantedCol < 0) return 0;
  CFVRepository* repository = m_pCurrentRepository;
  for (RTM_ROW row = RtmGetRow(rows, 0); row != 0; row = RtmGetNextRow(rows, row)) {
    if (NumberAt(targetCol, row) != targetClass) continue;
    const auto rowAction = static_cast<uint16_t>(NumberAt(actionCol, row));
    const bool covers = repository != nullptr ? repository->IsMetaAction(rowAction, action) != 0 : rowAction == action;
    if (covers) return static_cast<int>(NumberAt(grantedCol, row));
  }
  return 0;
}

int CFVObject::GetPermission(const char* permissionType) {
  int granted = 0;
  FindPermission(permissionType, &granted);
  return granted;
}

RTM_ROW CFVObject::FindPermission(const char* permissionType, int* granted) {
  if (granted != nullptr) *granted = 0;
  if (m_hPermissions == 0 || permissionType == nullptr) return 0;
  const int nameCol = RtmGetColumnIndex(m_hPermissions, "PermissionTypeName");
  if (nameCol < 0 || RtmGetColumnType(m_hPermissions, nameCol) != RTM_STRING) return 0;
  const RTM_ROW row = RtmFindRow(m_hPermissions, nameCol, RTM_VAL(permissionType));
  if (row != 0 && granted != nullptr)
    *granted = static_cast<int>(NumberAt(RtmGetColumnIndex(m_hPermissions, "Granted"), row));
  return row;
}

NRVRC CFVObject::SetPermission(const char* permissionType, int granted) {
  // 1. A row of that type takes the new value.
  RTM_ROW row = FindPermission(permissionType, nullptr);
  if (row == 0) {
    // 2. Otherwise the type must be known.
    CFVRepository* repository = m_pCurrentRepository;
    const RTM_ROW type = repository != nullptr ? repository->FindPermissionType(permissionType) : 0;
    if (type == 0) {
      ShowAndLog(new CMessage("Bad permission type '%s'", 59, 16, permissionType != nullptr ? permissionType : ""));
      return 59;
    }
    // 3. A new row, its cells copied from the type's row.
    if (m_hPermissions == 0) m_hPermissions = GetRtmPermissions();
    row = RtmAddRow(m_hPermissions);
    const RTM_HANDLE types = repository->GetPermissionTypes();
    for (const char* column : kPermissionColumns) {
      if (std::strcmp(column, "Granted") == 0) continue;
      const int to = RtmGetColumnIndex(m_hPermissions, column);
      const int from = RtmGetColumnIndex(types, std::strcmp(column, "ActionId") == 0 ? "Action_Id" : column);
      if (to < 0 || from < 0) continue;
      if (RtmIsNull(from, type))
        RtmSetNull(m_hPermissions, row, to);
      else
        RtmSetValue(m_hPermissions, row, to, RtmGetValue(from, type));
    }
  }
  const int grantedCol = RtmGetColumnIndex(m_hPermissions, "Granted");
  if (grantedCol >= 0) RtmSetValue(m_hPermissions, row, grantedCol, RTM_VAL(granted));
  return NRVRC_OK;
}

// ---- Loading ----

NRVRC CFVObject::LoadPermissions() { return LoadObjectPermissions(this, m_pCurrentRepository); }

NRVRC CFVRepository::LoadPermissions() {
  // The queries run on the current repository: a second object of this repository (in an object
  // list) is never opened and has no query list of its own.
  CFVRepository* runner = m_pCurrentRepository != nullptr ? m_pCurrentRepository : this;
  NRVRC rc = LoadObjectPermissions(this, runner);
  // A repository without rows of its own for the user takes the default profile's.
  if (m_hPermissions == 0 && !HasProfile()) {
    int16_t table = 0;
    rc = QueryCode(ServerExecuteQuery("Repository Get Default Permissions", nullptr, &table, 5, 0, runner, nullptr,
                                      nullptr, nullptr));
    auto rows = static_cast<RTM_HANDLE>(table);
    if (rows != 0 && (rc != NRVRC_OK || RtmGetRowCount(rows) == 0)) {
      RtmDeleteTable(rows);
      rows = 0;
    }
    SetPermissions(rows);
  }
  // The repository always holds a row set after loading, possibly without rows.
  if (m_hPermissions == 0) SetPermissions(GetRtmPermissions());
  return rc;
}

// ---- Contexts ----

CFVObject* CFVObject::GetPermissionContext() {
  CFVRepository* repository = m_pCurrentRepository;
  if (repository == nullptr) return nullptr;
  const bool physical = IsPhysical() != 0;
  for (CFVObject* x = this; x != nullptr; x = x->GetContext()) {
    if (repository->GetPermissionTypeByTarget(static_cast<uint16_t>(x->GetClass())) != 0) return x;
    if (physical) {
      CFVObject* twin = x->GetTwin();
      if (twin != nullptr && repository->GetPermissionTypeByTarget(static_cast<uint16_t>(twin->GetClass())) != 0)
        return twin;
    }
  }
  return nullptr;
}

CFVObject* CFVObject::GetPermissionContext(uint16_t classId) {
  if (classId == 0) classId = static_cast<uint16_t>(GetClass());
  const bool physical = IsPhysical() != 0;
  for (CFVObject* x = this; x != nullptr; x = x->GetContext()) {
    if (static_cast<uint16_t>(x->GetClass()) == classId) return x;
    if (physical) {
      CFVObject* twin = x->GetTwin();
      if (twin != nullptr && static_cast<uint16_t>(twin->GetClass()) == classId) return twin;
    }
  }
  return nullptr;
}

// ---- Decisions ----

int CFVObject::HasPermission(CFVObject* target, uint16_t action, CFVUpdate* update) {
  const auto targetClass = static_cast<uint16_t>(target != nullptr ? target->GetClass() : 0);
  // 1. This object's own rows.
  if (HasPermissions()) return GetPermission(targetClass, action);
  // 2. A physical object answers with its twin's rows.
  if (IsPhysical()) {
    CFVObject* twin = GetTwin();
    if (twin != nullptr && twin->HasPermissions()) return twin->GetPermission(targetClass, action);
  }
  // 3. Else the container's (virtual, so a diagram applies its subject areas on the way up).
  if (CFVObject* context = GetContext()) return context->HasPermission(target, action, update);
  return 0;
}

int CFVObject::HasPermission(uint16_t action, CFVUpdate* update) {
  // 1.
  if (IsInternalClass()) return 1;
  // 2.
  CFVObject* context = GetPermissionContext();
  if (context == nullptr) {
    ShowAndLog(new CMessage("No permission object for %s %s", 0, 16, GetClassName(), GetName()));
    return 0;
  }
  // 3. A change of an object that is no permission target is a property change of its context.
  if (context != this) return context->HasPermission(CFVRepository::m_nDoSetProperty, update);
  // 4. A create is judged by the container.
  if (action == CFVRepository::m_nDoCreate) {
    CFVObject* container = GetContext();
    return container != nullptr ? container->HasPermission(this, action, update) : 0;
  }
  return HasPermission(this, action, update);
}

// ---- The repository's permission types ----

const CFVRepository::PermissionLookups& CFVRepository::GetPermissionLookups() {
  PermissionLookups& lookups = m_PermissionLookups;
  const RTM_HANDLE types = m_hPermissionTypeList, grouping = m_hActionGrouping;
  const uint32_t typeRows = types != 0 ? RtmGetRowCount(types) : 0;
  const uint32_t groupingRows = grouping != 0 ? RtmGetRowCount(grouping) : 0;
  if (lookups.built && lookups.types == types && lookups.grouping == grouping && lookups.typeRows == typeRows &&
      lookups.groupingRows == groupingRows)
    return lookups;
  lookups = PermissionLookups{};
  lookups.built = true;
  lookups.types = types;
  lookups.grouping = grouping;
  lookups.typeRows = typeRows;
  lookups.groupingRows = groupingRows;
  const int targetCol = RtmGetColumnIndex(types, "TargetClassId");
  const int contextCol = RtmGetColumnIndex(types, "ContextClassId");
  for (RTM_ROW row = RtmGetRow(types, 0); row != 0; row = RtmGetNextRow(types, row)) {
    if (targetCol >= 0 && !RtmIsNull(targetCol, row))
      lookups.firstTypeOfTarget.emplace(static_cast<uint16_t>(RtmGetValue(targetCol, row).lValue), row);
    if (contextCol >= 0 && !RtmIsNull(contextCol, row))
      lookups.contextClasses.insert(static_cast<uint16_t>(RtmGetValue(contextCol, row).lValue));
  }
  const int metaCol = RtmGetColumnIndex(grouping, "Meta_Action_Id");
  const int actionCol = RtmGetColumnIndex(grouping, "Action_Id");
  if (metaCol >= 0 && actionCol >= 0) {
    for (RTM_ROW row = RtmGetRow(grouping, 0); row != 0; row = RtmGetNextRow(grouping, row)) {
      if (RtmIsNull(metaCol, row) || RtmIsNull(actionCol, row)) continue;
      const auto meta = static_cast<uint16_t>(RtmGetValue(metaCol, row).lValue);
      const auto action = static_cast<uint16_t>(RtmGetValue(actionCol, row).lValue);
      lookups.groupings.insert(static_cast<uint32_t>(meta) << 16 | action);
    }
  }
  return lookups;
}

RTM_ROW CFVRepository::GetPermissionTypeByTarget(uint16_t classId) {
  const auto& byTarget = GetPermissionLookups().firstTypeOfTarget;
  const auto it = byTarget.find(classId);
  return it != byTarget.end() ? it->second : 0;
}

int CFVRepository::IsPermissionContextClass(uint16_t classId) {
  return GetPermissionLookups().contextClasses.count(classId) != 0 ? 1 : 0;
}

int CFVRepository::IsMetaAction(uint16_t meta, uint16_t action) {
  if (meta == action) return 1;
  // One level only: an action grouped under an action grouped under meta is not covered.
  return GetPermissionLookups().groupings.count(static_cast<uint32_t>(meta) << 16 | action) != 0 ? 1 : 0;
}

RTM_ROW CFVRepository::FindPermissionType(const char* permissionType) {
  const RTM_HANDLE types = m_hPermissionTypeList;
  if (types == 0 || permissionType == nullptr) return 0;
  const int nameCol = RtmGetColumnIndex(types, "PermissionTypeName");
  if (nameCol < 0 || RtmGetColumnType(types, nameCol) != RTM_STRING) return 0;
  return RtmFindRow(types, nameCol, RTM_VAL(permissionType));
}
