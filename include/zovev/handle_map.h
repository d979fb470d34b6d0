// CFVHandleMap: the host's client handles (untyped values it uses for the things in its window)
// mapped to the repository objects they stand for. The host fills the map; the library reads it,
// hands it from one image to another and clears it.
#pragma once
#include <cstdint>
#include <unordered_map>

#include "zovev/types.h"

class CFVHandleMap {
 public:
  CFVHandleMap() = default;
  CFVHandleMap(const CFVHandleMap&) = delete;
  CFVHandleMap& operator=(const CFVHandleMap&) = delete;
  ~CFVHandleMap() { ClearMap(); }

  // Maps the handle to the object (a handle mapped before is mapped anew); a null handle is
  // ignored. The map keeps the object without a use.
  void MapClientHandleToObject(void* clientHandle, CFVObject* object);
  // The object mapped to the handle; null for a null or unmapped handle, and for an object that
  // has been released since it was mapped.
  CFVObject* DerefClientHandle(void* clientHandle) const;
  // Hands the mapping over to other and leaves this map empty. other is expected to be empty;
  // a mapping it still had is given up.
  void AssignTo(CFVHandleMap* other);
  void ClearMap();
  int HasMap() const { return m_pMap != nullptr; }

 private:
  // An object is kept with its handle, so that a released object is never followed.
  struct Entry {
    CFVObject* object;
    NRV_HANDLE handle;
  };
  std::unordered_map<void*, Entry>* m_pMap = nullptr;
};
