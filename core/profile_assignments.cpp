// Profile assignments of an object: one row per user in the "ProfileAssignments" row set, giving
// the permission profile the user has on the object. Deleted assignments keep their rows with a
// NULL "UserId". Also the installation of the object's permission row set.
#include <cstring>
#include <string>

#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/user.h"

namespace {

// Records which permission profile a user has on an object, in rows that carry both ids and live
// handles. A row counts as an assignment while its UserId is not NULL and its UserHandle is not 0;
// deleting breaks both conditions but leaves the positions of other rows unchanged.
// SetProfileAssignment fills in ids and handles together, the finders go by handle, and
// CompareProfileAssignments goes by id. A row set that arrives with ids only needs
// ProfAssignmentUpdateHandles before the readers by handle can use it. Column indexes are looked
// up by name per table, after missing columns have been added.
struct AssignmentColumns {
  int profileId, userId, profileHandle, userHandle;
  explicit AssignmentColumns(RTM_HANDLE table)
      : profileId(RtmGetColumnIndex(table, "ProfileId")),
        userId(RtmGetColumnIndex(table, "UserId")),
        profileHandle(RtmGetColumnIndex(table, "ProfileHandle")),
        userHandle(RtmGetColumnIndex(table, "UserHandle")) {}
};

// A row set read from the server carries ids only: the handle columns are added when missing.
void AddHandleColumns(RTM_HANDLE table) {
  for (const char* name : {"ProfileHandle", "UserHandle"})
    if (RtmGetColumnIndex(table, name) < 0) RtmAddColumn(table, RTM_LONG, name);
}

bool AssignmentExists(const AssignmentColumns& c, RTM_ROW row) {
  // Row 0 is ruled out before a cell is read. A zero user handle hides a row even if its UserId is
  // still there.
  return row != 0 && !RtmIsNull(c.userId, row) && RtmGetValue(c.userHandle, row).lValue != 0;
}

NRV_HANDLE HandleCell(int column, RTM_ROW row) { return static_cast<NRV_HANDLE>(RtmGetValue(column, row).lValue); }

// The user's login id; -1 for an object that is not a user.
int32_t LoginIdOf(CFVObject* user) {
  const auto* asUser = dynamic_cast<CFVUser*>(user);
  return asUser != nullptr ? asUser->GetLoginId() : -1;
}

// The id of the profile object a handle names; 0 when none.
uint32_t ProfileIdOf(NRV_HANDLE profile) {
  CFVObject* object = CFVObject::LiveObject(profile);
  return object != nullptr ? object->GetId() : 0;
}

}  // namespace

// Returns an empty row set that has the handle columns from the start, or 0 if the table cannot be
// made. It is not installed here; the caller has to keep the handle.
RTM_HANDLE CFVObject::GetRtmProfileAssignments() {
  RTM_HANDLE table = RtmCreateTable("ProfileAssignments", 5, 4);
  if (table == 0) return 0;
  for (const char* name : {"ProfileId", "UserId", "ProfileHandle", "UserHandle"}) {
    const int column = RtmAddColumn(table, RTM_LONG, name);
    if (column >= 0) RtmMarkColumn(table, column);
  }
  return table;
}

void CFVObject::SetProfileAssignments(RTM_HANDLE table) {
  // Passing the table already held must end here, since the delete below would destroy it.
  // Otherwise the object takes over the new table and deletes its old one; passing 0 just drops
  // the old one.
  if (table == m_hProfileAssignments) return;
  if (m_hProfileAssignments != 0) RtmDeleteTable(m_hProfileAssignments);
  m_hProfileAssignments = table;
}

void CFVObject::SetPermissions(RTM_HANDLE table) {
  if (table == m_hPermissions) return;
  if (m_hPermissions != 0) RtmDeleteTable(m_hPermissions);
  m_hPermissions = table;
}

void CFVObject::CopyPermissions(CFVObject* other) {
  if (other == nullptr || other == this) return;
  // The copy is a table of its own, as each object deletes its own permission table when it is
  // replaced. If other has none, this object's table stays, yet the two flags are still taken
  // over.
  if (other->m_hPermissions != 0) SetPermissions(RtmCopyTable(0, other->m_hPermissions));
  SetHasProfile(other->HasProfile());
  SetIsPermissionClass(other->IsPermissionClass());
}

// ---- Setting and deleting ----

void CFVObject::DeleteProfileAssignment(RTM_HANDLE table, RTM_ROW row) {
  if (table == 0 || row == 0) return;
  const AssignmentColumns c(table);
  RtmSetValue(table, row, c.userId, RTM_VAL(0));
  // A row set with ids only has no handle column, so its index may be negative. UserId ends up
  // NULL in the next step either way.
  if (c.userHandle >= 0) RtmSetValue(table, row, c.userHandle, RTM_VAL(0));
  RtmSetNull(table, row, c.userId);
}

void CFVObject::DeleteProfileAssignment(RTM_ROW row) { DeleteProfileAssignment(m_hProfileAssignments, row); }

int CFVObject::ProfileAssignmentExists(RTM_ROW row) {
  if (m_hProfileAssignments == 0) return 0;
  return AssignmentExists(AssignmentColumns(m_hProfileAssignments), row) ? 1 : 0;
}

int CFVObject::SetProfileAssignment(RTM_HANDLE& table, RTM_ROW& row, NRV_HANDLE user, NRV_HANDLE profile) {
  // Profile 0 means removal: an existing row is marked deleted, and the result is 0 because
  // nothing was assigned.
  if (profile == 0) {
    if (row != 0) DeleteProfileAssignment(table, row);
    return 0;
  }
  // Handles that name no object set nothing (Deref reports them).
  CFVObject* profileObject = Deref(profile, NRV_ANY_CLASS);
  if (profileObject == nullptr) return 0;
  CFVObject* userObject = nullptr;
  if (user != 0) {
    userObject = Deref(user, NRV_ANY_CLASS);
    if (userObject == nullptr) return 0;
  }
  // Both handles have been resolved by now, so a bad one leaves behind neither a new table nor an
  // empty row. As table and row are references, the caller receives whatever is created here.
  if (table == 0) table = GetRtmProfileAssignments();
  if (table == 0) return 0;
  AddHandleColumns(table);
  if (row == 0) row = RtmAddRow(table);
  if (row == 0) return 0;
  // The indexes must be read after AddHandleColumns; taken earlier, they would be negative for a
  // column that was only just added.
  const AssignmentColumns c(table);
  RtmSetValue(table, row, c.profileId, RTM_VAL(static_cast<int64_t>(profileObject->GetId())));
  RtmSetValue(table, row, c.userId, RTM_VAL(static_cast<int64_t>(userObject != nullptr ? userObject->GetId() : 0)));
  RtmSetValue(table, row, c.profileHandle, RTM_VAL(static_cast<int64_t>(profile)));
  RtmSetValue(table, row, c.userHandle, RTM_VAL(static_cast<int64_t>(user)));
  return 1;
}

void CFVObject::SetProfileAssignment(RTM_ROW& row, NRV_HANDLE user, NRV_HANDLE profile) {
  SetProfileAssignment(m_hProfileAssignments, row, user, profile);
}

RTM_ROW CFVObject::SetProfileAssignment(NRV_HANDLE user, NRV_HANDLE profile) {
  RTM_ROW row = 0;
  // For a user without an assignment this leaves row at 0, which makes the next call add a row.
  // Otherwise the user's present row is overwritten instead of a second one being added.
  FindProfileAssignment(user, &row);
  SetProfileAssignment(row, user, profile);
  return row;
}

// ---- Reading ----

int CFVObject::FindProfileAssignment(NRV_HANDLE user, RTM_ROW* row) {
  if (row != nullptr) *row = 0;
  if (m_hProfileAssignments == 0 || user == 0) return -1;
  CFVObject* wanted = Deref(user, NRV_ANY_CLASS);
  if (wanted == nullptr) return -1;
  const AssignmentColumns c(m_hProfileAssignments);
  int position = 0;
  // The position also advances over skipped rows, so it is the row's true index in the table and
  // fits GetProfileAssignment by position.
  for (RTM_ROW r = RtmGetRow(m_hProfileAssignments, 0); r != 0; r = RtmGetNextRow(m_hProfileAssignments, r), ++position) {
    if (!AssignmentExists(c, r)) continue;
    // A user that is gone matches nobody.
    CFVObject* rowUser = LiveObject(HandleCell(c.userHandle, r));
    if (rowUser == nullptr) continue;
    // The same object matches at once; a different one must agree in both id and login id. Id 12
    // with login 4 does not match id 12 with login 9. Objects that are not users share login -1,
    // so between them the id decides.
    if (rowUser != wanted && (rowUser->GetId() != wanted->GetId() || LoginIdOf(rowUser) != LoginIdOf(wanted)))
      continue;
    if (row != nullptr) *row = r;
    return position;
  }
  return -1;
}

NRV_HANDLE CFVObject::GetProfileAssignment(NRV_HANDLE user) {
  RTM_ROW row = 0;
  if (FindProfileAssignment(user, &row) < 0 || row == 0) return 0;
  return HandleCell(AssignmentColumns(m_hProfileAssignments).profileHandle, row);
}

int CFVObject::GetProfileAssignment(RTM_ROW row, NRV_HANDLE& user, NRV_HANDLE& profile) {
  // A row of another table is refused, because the column indexes apply to this one. When 0 is
  // returned, user and profile keep their former values.
  if (m_hProfileAssignments == 0 || RtmGetRowTable(row) != m_hProfileAssignments) return 0;
  const AssignmentColumns c(m_hProfileAssignments);
  if (!AssignmentExists(c, row)) return 0;
  user = HandleCell(c.userHandle, row);
  profile = HandleCell(c.profileHandle, row);
  return 1;
}

int CFVObject::GetProfileAssignment(int position, RTM_ROW& row, NRV_HANDLE& user, NRV_HANDLE& profile) {
  row = 0;
  // Negative positions must be refused before the cast, which would turn -1 into 4294967295.
  if (m_hProfileAssignments == 0 || position < 0) return 0;
  const RTM_ROW r = RtmGetRow(m_hProfileAssignments, static_cast<uint32_t>(position));
  if (!GetProfileAssignment(r, user, profile)) return 0;
  row = r;
  return 1;
}

int CFVObject::GetProfileAssignmentCount() {
  // Deleted rows are included, so this is the limit for positions and not the number of users. A
  // loop up to it must pass over positions for which GetProfileAssignment returns 0.
  return m_hProfileAssignments != 0 ? static_cast<int>(RtmGetRowCount(m_hProfileAssignments)) : 0;
}

// ---- Comparing ----

NRVCOMP CFVObject::CompareProfileAssignments(CFVObject* other) {
  const RTM_HANDLE mine = m_hProfileAssignments;
  const RTM_HANDLE theirs = other != nullptr ? other->m_hProfileAssignments : 0;
  if (mine == 0 && theirs == 0) return NRVCOMP_IDENTICAL;
  if (mine == 0 || theirs == 0) return NRVCOMP_MODIFIED;
  const AssignmentColumns a(mine), b(theirs);
  const RTM_CURSOR left = RtmOpenCursor(mine);
  const RTM_CURSOR right = RtmOpenCursor(theirs);
  // Sorting both sides by user id lets one parallel pass do the comparison, whatever order the
  // rows were added in. Users 3 and 5 against user 3 alone agree on the first pair if the profiles
  // match; then the left side has a row over and the result is NRVCOMP_MODIFIED.
  RtmSortCursor(left, a.userId);
  RtmSortCursor(right, b.userId);
  // Deleted rows (NULL "UserId") are passed over on both sides.
  auto next = [](RTM_CURSOR cursor, int userColumn) {
    RTM_ROW row = RtmCursorNext(cursor);
    while (row != 0 && RtmIsNull(userColumn, row)) row = RtmCursorNext(cursor);
    return row;
  };
  NRVCOMP result = NRVCOMP_IDENTICAL;
  RTM_ROW l = next(left, a.userId);
  RTM_ROW r = next(right, b.userId);
  while (l != 0 && r != 0) {
    if (RtmGetValue(a.userId, l).lValue != RtmGetValue(b.userId, r).lValue ||
        RtmGetValue(a.profileId, l).lValue != RtmGetValue(b.profileId, r).lValue) {
      result = NRVCOMP_MODIFIED;
      // Leaving the loop rather than returning makes sure that both cursors are closed below.
      break;
    }
    l = next(left, a.userId);
    r = next(right, b.userId);
  }
  if (result == NRVCOMP_IDENTICAL && (l != 0 || r != 0)) result = NRVCOMP_MODIFIED;
  RtmCloseCursor(left);
  RtmCloseCursor(right);
  return result;
}

NRVCOMP CFVObject::CompareProfileAssignment(CFVObject* other, NRV_HANDLE user) {
  // Profiles are compared by id, so different handles to the same stored profile agree. No
  // assignment, a profile that is gone and a profile with id 0 all compare as 0.
  const uint32_t mine = ProfileIdOf(GetProfileAssignment(user));
  const uint32_t theirs = other != nullptr ? ProfileIdOf(other->GetProfileAssignment(user)) : 0;
  return mine == theirs ? NRVCOMP_IDENTICAL : NRVCOMP_MODIFIED;
}

// ---- Handles of a row set read from the server ----

void CFVObject::ProfAssignmentUpdateHandles(CFVObject* profileContainer, CFVObject* userContainer) {
  const RTM_HANDLE table = m_hProfileAssignments;
  if (table == 0) return;
  AddHandleColumns(table);
  const AssignmentColumns c(table);
  // The name of the object a row's current handle stands for, only when the row has no id.
  auto nameFor = [](uint32_t id, NRV_HANDLE handle) -> std::string {
    if (id != 0 || handle == 0) return {};
    CFVObject* object = LiveObject(handle);
    return object != nullptr ? object->GetName() : std::string();
  };
  for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row)) {
    if (RtmIsNull(c.userId, row)) continue;
    const uint32_t profileId = static_cast<uint32_t>(RtmGetValue(c.profileId, row).lValue);
    const uint32_t userId = static_cast<uint32_t>(RtmGetValue(c.userId, row).lValue);
    // Both names are found through the old handles, so they must be read before the handle cells
    // are overwritten below.
    const std::string profileName = nameFor(profileId, HandleCell(c.profileHandle, row));
    const std::string userName = nameFor(userId, HandleCell(c.userHandle, row));
    const NRV_HANDLE profile = ObjectFromIdOrName("Permission Profile", profileId,
                                                  profileName.empty() ? nullptr : profileName.c_str(), profileContainer);
    const NRV_HANDLE user =
        ObjectFromIdOrName("User", userId, userName.empty() ? nullptr : userName.c_str(), userContainer);
    RtmSetValue(table, row, c.profileHandle, RTM_VAL(static_cast<int64_t>(profile)));
    RtmSetValue(table, row, c.userHandle, RTM_VAL(static_cast<int64_t>(user)));
    // A row needs both ends: if the user is found but the profile is not, or the reverse, the row
    // becomes a deleted one.
    if (profile == 0 || user == 0) RtmSetNull(table, row, c.userId);
  }
}

// Clears only the handle and keeps UserId. The row stops being an assignment for the readers, but
// CompareProfileAssignments still counts it, and ProfAssignmentUpdateHandles can look the user up
// again by a nonzero id.
void CFVObject::RemoveUserFromProfAssignments(NRV_HANDLE user) {
  const RTM_HANDLE table = m_hProfileAssignments;
  if (table == 0) return;
  const int column = RtmGetColumnIndex(table, "UserHandle");
  if (column < 0) return;
  for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row))
    if (!RtmIsNull(column, row) && HandleCell(column, row) == user) RtmSetValue(table, row, column, RTM_VAL(0));
}
