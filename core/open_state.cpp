// Open state, repository locks and versions of an object.
//
// Opening takes a use of the object and closing gives it back, so the close of an object that
// nothing else holds deletes it. Lock bits of the flag word mirror the locks the server granted.
#include <strings.h>

#include <vector>

#include "dbi/server_proc.h"
#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

constexpr uint16_t kDesignOrEdit = NRV_FLAG_LOCK_DESIGN | NRV_FLAG_LOCK_EDIT;
constexpr uint16_t kAllLocks = NRV_FLAG_LOCK_DESIGN | NRV_FLAG_LOCK_EDIT | NRV_FLAG_LOCK_ANTIDESIGN |
                               NRV_FLAG_LOCK_ANTIEDIT;
constexpr uint16_t kAccessLocked = 3;
constexpr uint16_t kAccessUnlocked = 2;

constexpr int32_t kIn = NRV_PARAM_NUMBER;
constexpr int32_t kInOut = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;

uint16_t LockTypeId(const char* lockType) {
  return CFVObject::m_pCurrentRepository != nullptr ? CFVObject::m_pCurrentRepository->GetLockTypeId(lockType)
                                                    : 0;
}

}  // namespace

NRVRC CFVObject::MarkOpen(uint16_t mode) {
  m_nOpenMode = mode;
  if (!(m_nFlags & NRV_FLAG_OPEN)) {
    m_nFlags |= NRV_FLAG_OPEN;
    Use();
  }
  return 0;
}

NRVRC CFVObject::MarkClosed() {
  if (m_nFlags & NRV_FLAG_OPEN) {
    m_nFlags &= static_cast<uint16_t>(~NRV_FLAG_OPEN);
    // The open state's use: when it was the last, this deletes the object.
    Drop();
  }
  return 0;
}

int CFVObject::IsOpen() { return (m_nFlags & NRV_FLAG_OPEN) != 0 ? 1 : 0; }

NRVRC CFVObject::Close(uint16_t mode) {
  if (!IsOpen()) return 0;

  if (CFVIterator* iterator = GetIterator(0)) {
    // Each content is held while the walk goes on, so that one closing (and so releasing)
    // another never leaves the walk with a freed object.
    std::vector<CFVObject*> contents;
    for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext()) {
      object->Use();
      contents.push_back(object);
    }
    delete iterator;
    NRVRC rc = 0;
    for (CFVObject* object : contents) {
      rc = object->Close(mode);
      if (rc != 0) break;
    }
    for (CFVObject* object : contents) object->Drop();
    if (rc != 0) return rc;
  }

  NRVRC rc = ServerClose(mode);
  DropContents(nullptr);
  // May delete this object: nothing of it is touched afterwards.
  MarkClosed();
  return rc;
}

uint16_t CFVObject::GetLockFlags(const char* lockType) {
  if (lockType == nullptr) return kDesignOrEdit;
  if (strcasecmp(lockType, "Design") == 0) return NRV_FLAG_LOCK_DESIGN;
  if (strcasecmp(lockType, "Edit") == 0) return NRV_FLAG_LOCK_EDIT;
  if (strcasecmp(lockType, "AntiDesign") == 0) return NRV_FLAG_LOCK_ANTIDESIGN;
  if (strcasecmp(lockType, "AntiEdit") == 0) return NRV_FLAG_LOCK_ANTIEDIT;
  return 0;
}

int CFVObject::IsLocked(const char* lockType) {
  if (lockType == nullptr || *lockType == '\0') return (m_nFlags & kDesignOrEdit) != 0 ? 1 : 0;
  return (m_nFlags & GetLockFlags(lockType) & kAllLocks) != 0 ? 1 : 0;
}

NRVRC CFVObject::Lock(CFVObject* context, const char* lockType) {
  int32_t contextId = context != nullptr ? static_cast<int32_t>(context->GetId()) : 0;
  int32_t version = static_cast<int32_t>(context != nullptr ? context->GetVersion() : m_nVersion);
  uint16_t lockTypeId = LockTypeId(lockType);
  if (IsLocked(lockType)) return 0;

  int32_t accessId = m_nAccessId;
  NRVRC rc = ServerCall("nrv_object_lock", nullptr, 4, kIn, &accessId, 4, kIn, &contextId, 4, kIn, &version, 4,
                        kIn, &lockTypeId, 2);
  if (rc == 0) {
    m_nFlags |= GetLockFlags(lockType);
    if (m_nFlags & kDesignOrEdit) m_nAccessMode = kAccessLocked;
  }
  return rc;
}

NRVRC CFVObject::Unlock(CFVObject* context, const char* lockType) {
  if (IsLocked(lockType) && m_nAccessId != 0) {
    int32_t accessId = m_nAccessId;
    int32_t contextId = context != nullptr ? static_cast<int32_t>(context->GetId()) : 0;
    uint16_t lockTypeId = lockType != nullptr ? LockTypeId(lockType) : 0;
    NRVRC rc = ServerCall("nrv_object_unlock", nullptr, 4, kIn, &accessId, 4, kIn, &contextId, 4, kIn,
                          &lockTypeId, 2, kInOut, &m_nVersion, 4);
    if (rc != 0) return rc;
  }
  m_nFlags &= static_cast<uint16_t>(~GetLockFlags(lockType));
  if (!(m_nFlags & kDesignOrEdit)) m_nAccessMode = kAccessUnlocked;
  return 0;
}

int32_t CFVObject::LockedBy(char* userName) {
  if (m_pCurrentRepository == nullptr) {
    if (userName != nullptr) *userName = '\0';
    return 0;
  }
  return m_pCurrentRepository->LockedBy(m_nId, userName);
}

NRVRC CFVObject::UpdateVersion() {
  int32_t accessId = m_nAccessId;
  int16_t unused1 = 0;
  int16_t unused2 = 0;
  return ServerCall("nrv_access_status", nullptr, 4, kIn, &accessId, 4, kInOut, &unused1, 2, kInOut, &unused2, 2,
                    kInOut, &m_nVersion, 4);
}

NRVRC CFVObject::IncrementVersion(CFVObject*) {
  int32_t accessId = GetUpdateAccessId();
  int32_t objectId = static_cast<int32_t>(m_nId);
  return ServerCall("nrv_increment_version", nullptr, 2, kIn, &accessId, 4, kIn, &objectId, 4);
}
