// The server writes of permissions and the server's permission question.
#include "zovev/object.h"

NRVRC CFVObject::ServerSetPermissions() { return NRVRC_OK; }
NRVRC CFVObject::ServerSetPermission(const char*, int) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::ServerClearPermission(const char*) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVObject::ServerHasPermission(uint16_t, uint16_t) { return NRVRC_NOT_SUPPORTED; }
