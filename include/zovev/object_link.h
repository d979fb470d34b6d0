// CFVLink: a link to another object that holds no use on it. It keeps the object's handle alone,
// so a link whose object has gone answers null instead of a freed address.
#pragma once
#include "zovev/object.h"

template <class T>
class CFVLink {
 public:
  CFVLink() = default;
  explicit CFVLink(T* object) { Set(object); }

  void Set(T* object) { m_hObject = object != nullptr ? static_cast<const CFVObject*>(object)->GetHandle() : 0; }
  void Clear() { m_hObject = 0; }
  // The object while it lives; null when none was set or it has gone. A handle never names a
  // second object, so the handle alone finds the object it was set to.
  T* Get() const { return static_cast<T*>(CFVObject::LiveObject(m_hObject)); }
  bool IsSet() const { return Get() != nullptr; }
  // An object was set and has gone since.
  bool IsGone() const { return m_hObject != 0 && Get() == nullptr; }

 private:
  NRV_HANDLE m_hObject = 0;
};
