// CFVRepository: the repository object. So far it holds what the server access needs of an open
// repository: the session, its timing switch, the lock-type ids and the lock question.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "zovev/object.h"

class CFVRepository : public CFVObject {
 public:
  static uint16_t m_nLibraryClass;
  static uint16_t m_nDiagramClass;
  // The longest locking user's name that LockedBy delivers.
  static constexpr size_t kLockedByNameLength = 30;

  explicit CFVRepository(const char* name = nullptr);
  ~CFVRepository() override;

  uint32_t GetSessionId() const { return m_nSessionId; }
  // Sets the session id; a nonzero id marks the session active.
  void SetSessionId(uint32_t id) { m_nSessionId = id; }
  int IsActive() const { return m_nSessionId != 0; }
  int IsTiming() const { return m_bTiming; }
  void SetTiming(int on) { m_bTiming = on; }
  // The id of a lock-type name (without regard to case); 0 for an unknown name.
  uint16_t GetLockTypeId(const char* name);
  void SetLockTypeId(const char* name, uint16_t id);
  // Which session holds a lock on the object (0 when none); the locking user's name goes to
  // userName (at most size - 1 characters, never more than kLockedByNameLength). The
  // two-argument form takes a buffer of kLockedByNameLength + 1 bytes.
  virtual int32_t LockedBy(uint32_t objectId, char* userName, size_t size);
  virtual int32_t LockedBy(uint32_t objectId, char* userName);

 private:
  uint32_t m_nSessionId = 0;
  int m_bTiming = 0;
  std::map<std::string, uint16_t> m_LockTypes;  // lower-case name to id
};
