// The writes the host makes of single objects outside scripts: create, delete and rename after
// the server's permission question, the write of an object's parent link, and the rename itself.
// None of them has a review form.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "persistence/write_steps.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"

namespace {

constexpr int32_t kNumber = NRV_PARAM_NUMBER;

// Host strings of the refusals; each takes the class name and the object's name.
constexpr int kStrCreateRefused = 24015;
constexpr int kStrDeleteRefused = 24016;
constexpr int kStrRenameRefused = 24022;

// The permission question asked of holder, for a new or existing object of object's class.
// Without a current repository nothing is asked: granted.
NRVRC Ask(CFVObject* holder, CFVObject* object, uint16_t action) {
  if (CFVObject::m_pCurrentRepository == nullptr) return NRVRC_OK;
  if (holder == nullptr) holder = CFVObject::m_pCurrentRepository;
  return holder->ServerHasPermission(static_cast<uint16_t>(object->GetClass()), action);
}

}  // namespace

NRVRC persistence::RefuseWrite(int stringId, CFVObject* object) {
  const char* name = object->GetName() != nullptr ? object->GetName() : "";
  auto* message =
      new CMessage(stringId, static_cast<long>(NRVRC_NOT_PERMITTED), 16, object->GetClassName(), name);
  message->Log();
  message->Display(0);
  return NRVRC_NOT_PERMITTED;
}

NRVRC CFVObject::SecureServerCreate() {
  const NRVRC rc = Ask(GetContext(), this, CFVRepository::m_nDoCreate);
  if (rc == 1) return persistence::RefuseWrite(kStrCreateRefused, this);
  if (rc != NRVRC_OK) return rc;
  return ServerCreate();
}

NRVRC CFVObject::SecureServerDelete() {
  const NRVRC rc = Ask(this, this, CFVRepository::m_nDoDelete);
  if (rc == 1) return persistence::RefuseWrite(kStrDeleteRefused, this);
  if (rc != NRVRC_OK) return rc;
  return ServerDelete();
}

NRVRC CFVObject::SecureServerRename(const char* newName) {
  // A new name is what the user may give an object it may create.
  const NRVRC rc = Ask(this, this, CFVRepository::m_nDoCreate);
  if (rc == 1) return persistence::RefuseWrite(kStrRenameRefused, this);
  if (rc != NRVRC_OK) return rc;
  return ServerRename(newName);
}

NRVRC CFVObject::ServerSetChild(int archiveFlag) {
  int32_t accessId = m_nAccessId;
  auto parentId = static_cast<int32_t>(m_nParentId);
  auto relationship = static_cast<int16_t>(m_nParentRelId);
  int16_t archive = (archiveFlag < 0 ? IsArchive() : archiveFlag) != 0 ? 1 : 0;
  auto version = static_cast<int32_t>(m_nVersion);
  return ServerCall("nrv_link_parent_child", nullptr, 5, kNumber, &accessId, 4, kNumber, &parentId, 4, kNumber,
                    &relationship, 2, kNumber, &archive, 2, kNumber, &version, 4);
}

NRVRC CFVObject::ServerRename(const char* newName) {
  if (newName == nullptr || m_nId == 0) return NRVRC_OK;

  // What the rename finds, so that it leaves the object as it was: an object it opens is closed
  // on the server only (its contents and in-memory state stay), a lock it takes is released.
  const bool wasOpen = IsOpen() != 0;
  const uint16_t openMode = m_nOpenMode;
  const uint16_t accessMode = m_nAccessMode;
  const uint32_t version = m_nVersion;
  bool opened = false, locked = false;
  NRVRC rc = NRVRC_OK;
  if (m_nAccessId == 0) {
    // The open and its "Edit" lock in two steps: a refused lock is answered here, without the
    // open's own close, which would release a loaded object's contents.
    rc = ServerOpen(NRV_OPEN_ACCESS_2);
    if (rc != NRVRC_OK) return rc;
    opened = true;
    rc = Lock(nullptr, "Edit");
    locked = rc == NRVRC_OK;
  } else if (!IsLocked(nullptr)) {
    rc = Lock(nullptr, "Edit");
    if (rc != NRVRC_OK) return rc;
    locked = true;
  }

  if (rc == NRVRC_OK) {
    const uint16_t property = m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetPropertyId(0, "Name") : 0;
    const std::string name = newName;
    rc = persistence::WriteStringProperty(this, m_nAccessId, property, name.c_str());
    if (rc == NRVRC_OK) SetName(name.c_str());
  }

  if (locked) Unlock(nullptr, nullptr);
  if (opened) {
    ServerClose(0);
    m_nAccessMode = accessMode;
    m_nVersion = version;
    m_nOpenMode = openMode;
    // Gives back the use the open took; nothing of the object is touched afterwards.
    if (!wasOpen) MarkClosed();
  }
  return rc;
}
