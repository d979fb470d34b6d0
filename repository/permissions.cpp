// Permission rows of objects, the permission checks and the repository's permission types.
#include "zovev/repository.h"

RTM_HANDLE CFVObject::GetRtmPermissions() { return 0; }
int CFVObject::GetPermission(uint16_t, uint16_t) { return 0; }
int CFVObject::GetPermission(const char*) { return 0; }
RTM_ROW CFVObject::FindPermission(const char*, int* granted) {
  if (granted != nullptr) *granted = 0;
  return 0;
}
NRVRC CFVObject::SetPermission(const char*, int) { return NRVRC_NOT_SUPPORTED; }
CFVObject* CFVObject::GetPermissionContext(uint16_t) { return nullptr; }

RTM_ROW CFVRepository::GetPermissionTypeByTarget(uint16_t) { return 0; }
int CFVRepository::IsPermissionContextClass(uint16_t) { return 0; }
int CFVRepository::IsMetaAction(uint16_t meta, uint16_t action) { return meta == action ? 1 : 0; }
RTM_ROW CFVRepository::FindPermissionType(const char*) { return 0; }
NRVRC CFVRepository::LoadPermissions() { return NRVRC_OK; }
