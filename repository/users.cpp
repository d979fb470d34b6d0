// CFVUser and CFVPermProfile: construction, their properties, the link of a user to its row of
// the repository's user list, comparison and transformation, and their server writes.
#include "zovev/user.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "zovev/class_factory.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

// Ties user and permission profile objects to the current repository, and turns changes to them
// into field values, update script entries or stored procedure calls. A user is matched by name to
// a row of the repository's shared user list, which is loaded on demand, and takes its id, login
// data and type flags from there and from the server. Both classes hand names, targets and
// comparisons they don't handle to CFVObject. Their create and delete methods branch on review
// mode: there they describe the step in the script, otherwise they call the server. After a
// successful create the new id, access id, version and open state are set on the object.
CFVObject* CFVUser::m_pFirst = nullptr;
CFVObject* CFVPermProfile::m_pFirst = nullptr;

namespace {

// Initialised for its side effect: the address of the class's chain head is registered during
// static initialisation. The heads above are constant-initialised, so they are already null when
// this runs.
const bool g_UserChainRegistered = CFVObject::SetClassChainAnchor("User", &CFVUser::m_pFirst);
const bool g_ProfileChainRegistered =
    CFVObject::SetClassChainAnchor("Permission Profile", &CFVPermProfile::m_pFirst);

// Mode words for ServerCall. Its argument count is followed by that many groups of mode, address
// and size, so adding a parameter means raising the count as well.
constexpr int32_t kInNumber = NRV_PARAM_NUMBER;
constexpr int32_t kInText = NRV_PARAM_TEXT;
constexpr int32_t kOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;

// The open mode of a stored user or profile.
constexpr uint16_t kStoredOpenMode = 2;

// Gives null when there is neither a context nor a current repository.
CFVObject* ContextOrRepository(CFVObject* context) {
  return context != nullptr ? context : static_cast<CFVObject*>(CFVObject::m_pCurrentRepository);
}

CFVRepository* Repository() { return CFVObject::m_pCurrentRepository; }

uint32_t SessionId() { return Repository() != nullptr ? Repository()->GetSessionId() : 0; }

// The text of a property value: at most size bytes, up to the first zero byte.
std::string BoundedText(const void* value, size_t size) {
  // A null value reads as an empty text. The search for the zero stays within size: "abc" and a
  // zero in 8 bytes give length 3, while 4 bytes without a zero give all 4.
  if (value == nullptr) return std::string();
  const char* text = static_cast<const char*>(value);
  const void* end = std::memchr(text, '\0', size);
  const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : size;
  return std::string(text, length);
}

void ZeroBuffer(void* buffer, uint16_t size) {
  if (buffer != nullptr && size > 0) std::memset(buffer, 0, size);
}

// A number cell of a list row; lists read from a server may carry numbers as texts.
int64_t NumberCell(RTM_HANDLE table, int column, RTM_ROW row) {
  // A column index below 0 means the list lacks that column; it reads as 0, just like a NULL cell,
  // so callers can pass a look-up's result straight in.
  if (column < 0 || RtmIsNull(column, row)) return 0;
  if (RtmGetColumnType(table, column) == RTM_STRING) {
    const char* text = RtmGetValue(column, row).pszValue;
    // Read as decimal: "42" gives 42, and a text that doesn't start with a number gives 0.
    return text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
  }
  return RtmGetValue(column, row).lValue;
}

const char* TextCell(RTM_HANDLE table, int column, RTM_ROW row) {
  // A missing column, a NULL cell and a column of another type all give "", never null, so the
  // result can go straight into a std::string.
  if (column < 0 || RtmIsNull(column, row) || RtmGetColumnType(table, column) != RTM_STRING) return "";
  const char* text = RtmGetValue(column, row).pszValue;
  return text != nullptr ? text : "";
}

// The terminating zero is not counted; server calls get the bare length of a text.
int32_t TextLength(const char* text) { return static_cast<int32_t>(std::strlen(text)); }

CFVClassFactory* Factory() { return CFVObject::m_pClassFactory; }

}  // namespace

// ---- CFVUser ----

CFVUser::CFVUser(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nUserClass, name, ContextOrRepository(context), id) {
  (void)g_UserChainRegistered;
  JoinClassChain();
  // The destructor hands the same size to DeleteObject; keep the two in step.
  AddObject(this, sizeof(CFVUser));
}

CFVUser::~CFVUser() {
  // Closed here, while the object is still a CFVUser: once the base destructor runs, virtual calls
  // no longer reach this class's overrides.
  Close(0);
  DeleteObject(this, sizeof(CFVUser));
}

// Links the user to its row of the user list, found by name, then asks the server for its type
// flags. Without a repository, a name column or a matching row it answers NRVRC_OK and leaves the
// fields as they are, so a user absent from the list is no error.
NRVRC CFVUser::PostAllocate() {
  CFVRepository* repository = Repository();
  if (repository == nullptr) return NRVRC_OK;
  if (repository->GetUserList() == 0) {
    const NRVRC rc = repository->LoadUsers();
    if (rc != NRVRC_OK) return rc;
  }
  const RTM_HANDLE users = repository->GetUserList();
  const int nameColumn = RtmGetColumnIndex(users, "Object_Name");
  if (nameColumn < 0) return NRVRC_OK;
  const RTM_ROW row = RtmFindRow(users, nameColumn, RTM_VAL(GetName()));
  if (row == 0) return NRVRC_OK;

  m_nLoginId = static_cast<int32_t>(NumberCell(users, RtmGetColumnIndex(users, "Server_User_Id"), row));
  m_strServerName = TextCell(users, RtmGetColumnIndex(users, "Server_Name"), row);
  const int64_t userId = NumberCell(users, RtmGetColumnIndex(users, "User_Id"), row);

  // Id 0 means not yet known and accepts the row's id. A known id must agree: 7 here and 9 in the
  // row is an error, and the object keeps its 7.
  if (GetId() != 0 && static_cast<int64_t>(GetId()) != userId) {
    ReportError(NRVRC_INTERNAL, 16, "Error accessing user %s. Two different object ids found, %ld and %ld", GetName(),
                static_cast<long>(userId), static_cast<long>(GetId()));
    return NRVRC_INTERNAL;
  }
  SetId(static_cast<uint32_t>(userId));
  int32_t id = static_cast<int32_t>(userId);
  // A failed call leaves the flags 0.
  uint8_t dbo = 0, admin = 0, glimmet = 0;
  // One input, the id, and three outputs of one byte each; the sizes passed must match the uint8_t
  // locals.
  const NRVRC rc = ServerCall("nrv_get_user_type", nullptr, 4, kInNumber, &id, 4, kOutNumber, &dbo, 1, kOutNumber,
                              &admin, 1, kOutNumber, &glimmet, 1);
  // Copied before the result is looked at, so flags from an earlier load don't outlive a failed
  // call.
  m_bIsDBO = dbo;
  m_bIsAdmin = admin;
  m_bIsGlimmet = glimmet;
  return rc;
}

NRVRC CFVUser::Refresh(NRV_WINDOW, NRV_REVIEW_CALLBACK, int) {
  // The list is shared by the whole repository, so it is dropped and read again before the user is
  // reopened.
  if (CFVRepository* repository = Repository()) {
    repository->UnloadUsers();
    repository->LoadUsers();
  }
  // Held while it is closed and opened again, so that giving up the open state's use cannot
  // release it in between.
  Use();
  Close(0);
  NRVRC rc = Open(kStoredOpenMode);
  // Locked only once the open has succeeded; a failed lock then becomes the answer of the refresh.
  if (rc == NRVRC_OK) rc = Lock(nullptr, "Anti-edit");
  // Balances the Use above. This may be the last use, so the result sits in a local and no member
  // is touched afterwards.
  Drop();
  return rc;
}

// Takes over the target's login data and flags directly when there is no script. A null target, or
// one of another class, fails the cast and goes to the base alone.
NRVRC CFVUser::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* user = dynamic_cast<CFVUser*>(target);
  // With a script these fields make no update.
  if (user != nullptr && user != this && script == nullptr) {
    m_strServerName = user->m_strServerName;
    m_nLoginId = user->m_nLoginId;
    m_bIsDBO = user->m_bIsDBO;
    m_bIsAdmin = user->m_bIsAdmin;
  }
  return CFVObject::TransformTo(target, property, script);
}

// Answers 1 at the first difference. Login ids 3 and 5 differ, but -1 against 5 does not count.
// The type flags take no part.
int CFVUser::IsModified(CFVObject* other) {
  if (auto* user = dynamic_cast<CFVUser*>(other)) {
    if (m_strServerName != user->m_strServerName) return 1;
    // An unknown login id is not compared.
    if (m_nLoginId != -1 && user->m_nLoginId != -1 && m_nLoginId != user->m_nLoginId) return 1;
  }
  return CFVObject::IsModified(other);
}

NRVRC CFVUser::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  const bool serverId = name != nullptr && std::strcmp(name, "Server Id") == 0;
  const bool serverName = name != nullptr && std::strcmp(name, "Server Name") == 0;
  // Names are matched with case; a null or foreign name is the base's to handle.
  if (!serverId && !serverName) return CFVObject::SetProperty(name, type, size, value);
  if (serverId && type == NRV_DT_INTEGER) {
    m_nLoginId = static_cast<int32_t>(IntegerFromPropertyBuffer(type, size, value));
    return NRVRC_OK;
  }
  if (serverName && type == NRV_DT_STRING) {
    // Read within the given size: the value need not end in a zero.
    m_strServerName = BoundedText(value, size);
    return NRVRC_OK;
  }
  // Reached only by one of the two names above with the wrong type, so name is not null here.
  ReportError(NRVRC_BAD_VALUE, 16, "Bad type specified for user '%s' property", name);
  return NRVRC_BAD_VALUE;
}

NRVRC CFVUser::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  // Doubles as a marker: it stays null unless the name is one of the three flag properties.
  const int32_t* flag = nullptr;
  const bool serverId = name != nullptr && std::strcmp(name, "Server Id") == 0;
  const bool serverName = name != nullptr && std::strcmp(name, "Server Name") == 0;
  if (name != nullptr && std::strcmp(name, "Is DBO") == 0)
    flag = &m_bIsDBO;
  else if (name != nullptr && std::strcmp(name, "Is Administrator") == 0)
    flag = &m_bIsAdmin;
  else if (name != nullptr && std::strcmp(name, "Is Glimmet") == 0)
    flag = &m_bIsGlimmet;
  if (!serverId && !serverName && flag == nullptr) return CFVObject::GetProperty(name, type, size, buffer);

  // The server name is the one text among these properties; the others must be asked for as
  // integers.
  if (type != (serverName ? NRV_DT_STRING : NRV_DT_INTEGER)) {
    ReportError(NRVRC_BAD_VALUE, 16, "Bad type specified for '%s' property of user %s", name, GetName());
    // Cleared on failure, so a caller that ignores the code finds zeros instead of old bytes.
    ZeroBuffer(buffer, size);
    return NRVRC_BAD_VALUE;
  }
  if (serverName) {
    // The terminating zero needs room too: a name of 8 characters fails with size 8 and fits with
    // size 9.
    if (buffer == nullptr || m_strServerName.size() >= size) {
      ReportError(NRVRC_BUFFER_TOO_SMALL, 16, "Buffer too small to hold value for '%s' property of user %s", name,
                  GetName());
      ZeroBuffer(buffer, size);
      return NRVRC_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, m_strServerName.c_str(), m_strServerName.size() + 1);
    return NRVRC_OK;
  }
  // The flag is read only if the name isn't "Server Id"; by then the checks above have ruled out a
  // null pointer. A login id of -1 goes out as 0xFFFFFFFF.
  IntegerToPropertyBuffer(static_cast<uint32_t>(serverId ? m_nLoginId : *flag), type, size, buffer);
  return NRVRC_OK;
}

// In review mode the definition goes to the script and the object's id and open state stay
// unchanged.
NRVRC CFVUser::ServerCreate() {
  if (IsReviewMode()) {
    CFVRepository* repository = Repository();
    const std::string className = GetClassName();
    AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE,
                "Define %s with login name '%s' as %s {\\b%s\\} in %s {\\b%s\\}", className.c_str(),
                m_strServerName.c_str(), className.c_str(), GetName(),
                repository != nullptr ? repository->GetClassName() : "", repository != nullptr ? repository->GetName() : "");
    return NRVRC_OK;
  }
  // Copied into locals because ServerCall takes addresses, and the text must stay alive until the
  // call returns.
  int32_t session = static_cast<int32_t>(SessionId());
  int32_t login = m_nLoginId;
  const std::string name = GetName();
  int32_t objectId = 0, accessId = 0;
  const NRVRC rc = ServerCall("nrv_user_create", nullptr, 5, kInNumber, &session, 4, kInNumber, &login, 4, kInText,
                              const_cast<char*>(name.c_str()), TextLength(name.c_str()), kOutNumber, &objectId, 4,
                              kOutNumber, &accessId, 4);
  // On failure the id, access id, version and open state remain as they were.
  if (rc != NRVRC_OK) return rc;
  SetId(static_cast<uint32_t>(objectId));
  SetAccessId(accessId);
  SetVersion(1);
  // Marked with the same mode that Refresh opens with, so a new user counts as a stored one
  // without a separate open.
  MarkOpen(kStoredOpenMode);
  return NRVRC_OK;
}

NRVRC CFVUser::ServerDelete() {
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE,
                "Delete %s {\\b%s\\}", GetClassName(), GetName());
    return NRVRC_OK;
  }
  // The server gets both id and name.
  int32_t objectId = static_cast<int32_t>(GetId());
  const std::string name = GetName();
  return ServerCall("nrv_user_delete", nullptr, 2, kInNumber, &objectId, 4, kInText, const_cast<char*>(name.c_str()),
                    TextLength(name.c_str()));
}

// ---- CFVPermProfile ----

CFVPermProfile::CFVPermProfile(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nPermProfileClass, name, ContextOrRepository(context), id) {
  (void)g_ProfileChainRegistered;
  JoinClassChain();
  AddObject(this, sizeof(CFVPermProfile));
}

CFVPermProfile::~CFVPermProfile() {
  Close(0);
  DeleteObject(this, sizeof(CFVPermProfile));
}

NRVRC CFVPermProfile::Refresh(NRV_WINDOW, NRV_REVIEW_CALLBACK, int) {
  if (CFVRepository* repository = Repository()) {
    repository->UnloadPermProfiles();
    repository->LoadPermProfiles();
  }
  // Held while it is closed and opened again (see the user's refresh).
  Use();
  // Unlike the user's refresh, no lock follows the open.
  Close(0);
  // The open's answer: a profile that could not be opened again is not refreshed.
  const NRVRC rc = Open(kStoredOpenMode);
  Drop();
  return rc;
}

// Finds the next permission type granted here but not in other; with a null other, any granted
// type counts. With the caller's open cursor, repeated calls continue after the last find: A, B
// and C granted here and B there give A, then C, then null. The returned name lives in a member of
// this profile, so the next find overwrites it.
const char* CFVPermProfile::CompareGrantedPermissions(CFVPermProfile* other, RTM_CURSOR* cursor) {
  const RTM_HANDLE rows = GetPermissions();
  if (rows == 0) return nullptr;
  const int granted = RtmGetColumnIndex(rows, "Granted");
  const int typeName = RtmGetColumnIndex(rows, "PermissionTypeName");
  // Missing columns give the same answer as no difference.
  if (granted < 0 || typeName < 0) return nullptr;
  // Without a cursor, or with one of 0, each call opens its own, starts at the first row and does
  // not hand the cursor back.
  const bool own = cursor == nullptr || *cursor == 0;
  const RTM_CURSOR walk = own ? RtmOpenCursor(rows) : *cursor;
  const char* found = nullptr;
  for (RTM_ROW row = RtmCursorNext(walk); row != 0; row = RtmCursorNext(walk)) {
    if (RtmGetValue(granted, row).lValue == 0) continue;
    const char* name = TextCell(rows, typeName, row);
    if (other != nullptr && other->GetPermission(name) != 0) continue;
    // A copy: the cell may be written before the caller is done with the name.
    m_strFoundType = name;
    found = m_strFoundType.c_str();
    break;
  }
  // A cursor passed in stays open, standing on the row just found; closing it is the caller's job.
  if (own) RtmCloseCursor(walk);
  return found;
}

// Brings the permissions in line in two passes, one for each direction. With A and B granted here
// and B and C in the target, the first pass revokes A and the second grants C.
NRVRC CFVPermProfile::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* profile = dynamic_cast<CFVPermProfile*>(target);
  if (profile != nullptr && profile != this) {
    // With a script every update made goes into it (the script passes over a null one).
    // 1. Granted here and not in the target: revoked.
    if (GetPermissions() != 0) {
      RTM_CURSOR cursor = RtmOpenCursor(GetPermissions());
      // The cursor is what ends this loop: with a script the permissions here stay unchanged, and
      // a search starting over would find the same type each time.
      while (const char* found = CompareGrantedPermissions(profile, &cursor)) {
        // Copied because the next comparison overwrites the member that found points into.
        const std::string name = found;
        if (script != nullptr) {
          if (Factory() != nullptr) script->Insert(Factory()->CreateDoSetPermission(this, nullptr, name.c_str(), 0));
        } else {
          SetPermission(name.c_str(), 0);
        }
      }
      RtmCloseCursor(cursor);
    }
    // 2. Granted in the target and not here: granted.
    if (profile->GetPermissions() != 0) {
      RTM_CURSOR cursor = RtmOpenCursor(profile->GetPermissions());
      // The roles are swapped: the cursor walks the target's rows, and the found name is held by
      // the target.
      while (const char* found = profile->CompareGrantedPermissions(this, &cursor)) {
        const std::string name = found;
        if (script != nullptr) {
          if (Factory() != nullptr) script->Insert(Factory()->CreateDoSetPermission(this, profile, name.c_str(), 1));
        } else {
          SetPermission(name.c_str(), 1);
        }
      }
      RtmCloseCursor(cursor);
    }
    // 3. The default flag: becoming the default is a profile assignment of a script; every
    // other change is made at once.
    if (m_bIsDefault != profile->m_bIsDefault) {
      if (script != nullptr && profile->m_bIsDefault) {
        if (Factory() != nullptr)
          script->Insert(Factory()->CreateDoSetProfileAssign(this, profile, 0, profile->GetHandle()));
      } else {
        m_bIsDefault = profile->m_bIsDefault;
      }
    }
  }
  return CFVObject::TransformTo(target, property, script);
}

// Once the base hasn't ruled the pair out, the name decides, compared with case; other must not be
// null by then.
NRVCOMP CFVPermProfile::CompareIdentity(CFVObject* other) {
  if (CFVObject::CompareIdentity(other) == NRVCOMP_DIFFERENT) return NRVCOMP_DIFFERENT;
  return std::strcmp(GetName(), other->GetName()) == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

int CFVPermProfile::IsModified(CFVObject* other) {
  if (auto* profile = dynamic_cast<CFVPermProfile*>(other)) {
    // Both directions are needed: with A here and A and B in the other, this search finds nothing
    // and the next one finds B. The null cursor makes each start at the first row.
    if (CompareGrantedPermissions(profile, nullptr) != nullptr) return 1;
    if (profile->CompareGrantedPermissions(this, nullptr) != nullptr) return 1;
    if (m_bIsDefault != profile->m_bIsDefault) return 1;
  }
  return CFVObject::IsModified(other);
}

NRVRC CFVPermProfile::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  const char* shown = name != nullptr ? name : "";
  // Each property of a profile is an integer, so the type is checked before the name.
  if (type != NRV_DT_INTEGER) {
    ReportError(NRVRC_BAD_VALUE, 16, "Bad type specified for permission profile '%s' property", shown);
    return NRVRC_BAD_VALUE;
  }
  const uint32_t v = IntegerFromPropertyBuffer(type, size, value);
  // Matched without regard to case, unlike the user's property names. Any other name is taken as a
  // permission type, and any value but 0 counts as 1.
  if (strcasecmp(shown, "IsDefault") == 0) {
    m_bIsDefault = v != 0 ? 1 : 0;
    return NRVRC_OK;
  }
  // An unknown permission type answers its code (59) with its message.
  return SetPermission(shown, v != 0 ? 1 : 0);
}

NRVRC CFVPermProfile::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  const char* shown = name != nullptr ? name : "";
  // Follows the same naming as SetProperty: what isn't the default flag is looked up as a
  // permission type.
  const int value = strcasecmp(shown, "IsDefault") == 0 ? m_bIsDefault : GetPermission(shown);
  IntegerToPropertyBuffer(static_cast<uint32_t>(value), type, size, buffer);
  return NRVRC_OK;
}

NRVRC CFVPermProfile::ServerCreate() {
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE,
                "Define %s {\\b%s\\}", GetClassName(), GetName());
    // The permissions' own lines follow.
    return ServerSetPermissions();
  }
  int32_t session = static_cast<int32_t>(SessionId());
  const std::string name = GetName();
  int32_t number = m_nNumber;
  int32_t objectId = 0, accessId = 0;
  // Six groups: four inputs and two outputs. The const_casts serve the call's signature; the texts
  // are passed as inputs.
  const NRVRC rc = ServerCall("nrv_permission_profile_create", nullptr, 6, kInNumber, &session, 4, kInText,
                              const_cast<char*>(name.c_str()), TextLength(name.c_str()), kInText,
                              const_cast<char*>(m_strSecondText.c_str()), TextLength(m_strSecondText.c_str()),
                              kInNumber, &number, 4, kOutNumber, &objectId, 4, kOutNumber, &accessId, 4);
  if (rc != NRVRC_OK) return rc;
  SetId(static_cast<uint32_t>(objectId));
  SetAccessId(accessId);
  SetVersion(1);
  MarkOpen(kStoredOpenMode);
  // The permissions are sent only under the edit lock. If it fails, its code is returned while the
  // profile already exists on the server and has its id here.
  const NRVRC locked = Lock(nullptr, "Edit");
  if (locked != NRVRC_OK) return locked;
  return ServerSetPermissions();
}

NRVRC CFVPermProfile::ServerDelete() {
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE,
                "Delete %s {\\b%s\\}", GetClassName(), GetName());
    return NRVRC_OK;
  }
  int32_t objectId = static_cast<int32_t>(GetId());
  const std::string name = GetName();
  return ServerCall("nrv_permission_profile_delete", nullptr, 2, kInNumber, &objectId, 4, kInText,
                    const_cast<char*>(name.c_str()), TextLength(name.c_str()));
}
