// CFVLink: a link to another object that holds no use on it. The object's handle is kept beside
// the address, so a link whose object has gone answers null instead of a freed address.
#pragma once
#include "zovev/object.h"

template <class T>
class CFVLink {
 public:
  CFVLink() = default;
  explicit CFVLink(T* object) { Set(object); }

  void Set(T* object) {
    m_pObject = object;
    m_hObject = object != nullptr ? static_cast<const CFVObject*>(object)->GetHandle() : 0;
  }
  void Clear() { Set(nullptr); }
  // The object while it lives; null when none was set or it has gone.
  T* Get() const {
    return m_pObject != nullptr && CFVObject::LiveObject(m_hObject) == static_cast<const CFVObject*>(m_pObject)
               ? m_pObject
               : nullptr;
  }
  bool IsSet() const { return Get() != nullptr; }
  // An object was set and has gone since.
  bool IsGone() const { return m_hObject != 0 && Get() == nullptr; }

 private:
  T* m_pObject = nullptr;
  NRV_HANDLE m_hObject = 0;
};
