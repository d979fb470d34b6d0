// The server writes of permissions and the server's permission question.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the set-permission update it stands for to AddToScript and answers 0.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "zovev/class_factory.h"
#include "zovev/object.h"

namespace {

// Writes an object's permission rows to the server one at a time and asks the server whether an
// action is permitted. The row walk reads type name and granted flag from m_hPermissions and
// passes each pair to the single-permission writer, so review mode is decided per row there.
// Clearing is a separate path with its own procedure. The question has no review branch and calls
// the server in either mode.
constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;
constexpr int32_t kInOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;

int32_t TextSize(const char* text) { return text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0; }

// A null target marks a clear; grant and revoke pass the object itself. Without a factory the
// result is null, and the change line is still handed to AddToScript.
CFVUpdate* MakeSetPermission(CFVObject* object, CFVObject* to, const char* permissionType, int granted) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  return factory != nullptr ? factory->CreateDoSetPermission(object, to, permissionType, granted) : nullptr;
}

}  // namespace

// Stops at the first row that fails and returns its code; rows before it have already been sent.
// An object without a permission table succeeds with no call.
NRVRC CFVObject::ServerSetPermissions() {
  const RTM_HANDLE rows = m_hPermissions;
  if (rows == 0) return NRVRC_OK;
  const int nameCol = RtmGetColumnIndex(rows, "PermissionTypeName");
  const int grantedCol = RtmGetColumnIndex(rows, "Granted");
  NRVRC rc = NRVRC_OK;
  const RTM_CURSOR cursor = RtmOpenCursor(rows);
  for (RTM_ROW row = RtmCursorNext(cursor); row != 0; row = RtmCursorNext(cursor)) {
    const char* name = nameCol >= 0 && !RtmIsNull(nameCol, row) && RtmGetColumnType(rows, nameCol) == RTM_STRING
                           ? RtmGetValue(nameCol, row).pszValue
                           : nullptr;
    // A missing column or a null cell counts as 0, so such a row is sent as a revoke, not skipped.
    const int granted =
        grantedCol >= 0 && !RtmIsNull(grantedCol, row) ? static_cast<int>(RtmGetValue(grantedCol, row).lValue) : 0;
    rc = ServerSetPermission(name, granted);
    // Leaves the loop instead of returning, so that the cursor is still closed below.
    if (rc != NRVRC_OK) break;
  }
  RtmCloseCursor(cursor);
  return rc;
}

NRVRC CFVObject::ServerSetPermission(const char* permissionType, int granted) {
  if (IsReviewMode()) {
    std::string name;
    GetScriptName(name, 1, 1);
    AddToScript(MakeSetPermission(this, this, permissionType, granted), NRVUPDATE_CHANGE, "%s %s permission {\\b%s\\}",
                granted != 0 ? "Grant" : "Revoke", name.c_str(), permissionType != nullptr ? permissionType : "");
    return NRVRC_OK;
  }
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  int32_t value = granted;
  // After the count 4, each parameter is a type, an address and a byte size, which is why the
  // values sit in locals.
  return ServerCall("nrv_permission_update", nullptr, 4, kNumber, &accessId, 4, kNumber, &objectId, 4, kText,
                    const_cast<char*>(permissionType), TextSize(permissionType), kNumber, &value, 4);
}

NRVRC CFVObject::ServerClearPermission(const char* permissionType) {
  if (IsReviewMode()) {
    std::string name;
    GetScriptName(name, 1, 1);
    AddToScript(MakeSetPermission(this, nullptr, permissionType, 0), NRVUPDATE_CHANGE, "Clear %s permission {\\b%s\\}",
                name.c_str(), permissionType != nullptr ? permissionType : "");
    return NRVRC_OK;
  }
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  return ServerCall("nrv_permission_clear", nullptr, 3, kNumber, &accessId, 4, kNumber, &objectId, 4, kText,
                    const_cast<char*>(permissionType), TextSize(permissionType));
}

// The answer is inverted: granted 1 returns 0, granted 0 returns 1. A failed call returns its own
// code first.
NRVRC CFVObject::ServerHasPermission(uint16_t classId, uint16_t actionId) {
  // The first parameter names no one: the server answers for the calling connection's user.
  int32_t nobody = 0;
  auto objectId = static_cast<int32_t>(GetId());
  auto cls = static_cast<int16_t>(classId);
  auto action = static_cast<int16_t>(actionId);
  int32_t granted = 0;
  const NRVRC rc = ServerCall("nrv_check_permission", nullptr, 5, kNumber, &nobody, 4, kNumber, &objectId, 4, kNumber,
                              &cls, 2, kNumber, &action, 2, kInOutNumber, &granted, 4);
  if (rc != NRVRC_OK) return rc;
  return granted != 0 ? 0 : 1;
}
