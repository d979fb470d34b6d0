#include "zovev/repository.h"

#include <cctype>

#include "platform/format.h"

namespace {
std::string Lower(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

CFVRepository::CFVRepository(const char* name) : CFVObject(NRV_CLASS_REPOSITORY, name, nullptr, 0) {
  JoinClassChain();
  AddObject(this, sizeof(CFVRepository));
}

CFVRepository::~CFVRepository() {
  if (m_pCurrentRepository == this) m_pCurrentRepository = nullptr;
  DeleteObject(this, sizeof(CFVRepository));
}

uint16_t CFVRepository::GetLockTypeId(const char* name) {
  auto it = m_LockTypes.find(Lower(name));
  return it == m_LockTypes.end() ? 0 : it->second;
}

void CFVRepository::SetLockTypeId(const char* name, uint16_t id) { m_LockTypes[Lower(name)] = id; }

int32_t CFVRepository::LockedBy(uint32_t objectId, char* userName, size_t size) {
  int32_t session = 0;
  char name[kLockedByNameLength + 1] = "";
  if (objectId != 0) {
    int32_t id = static_cast<int32_t>(objectId);
    CFVObject::ServerCall("nrv_object_locked_by", nullptr, 3, 0x0001, &id, 4, 0x8001, &session, 4,
                          0x8002, name, static_cast<int32_t>(sizeof name));
  }
  if (userName != nullptr && size > 0) platform::CopyBounded(userName, size, name);
  return session;
}

int32_t CFVRepository::LockedBy(uint32_t objectId, char* userName) {
  return LockedBy(objectId, userName, kLockedByNameLength + 1);
}
