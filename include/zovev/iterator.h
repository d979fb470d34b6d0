// CFVIterator: walks the objects that a container holds, one per call.
//
// The base iterator holds a use of the object it walks, yields nothing of its own and is
// deleted by its caller (not dropped). Container classes make their own iterators through the
// class factory and override Initialize and GetNext.
#pragma once
#include <cstdint>

#include "zovev/object.h"

class CFVIterator : public CFVObject {
 public:
  CFVIterator(CFVObject* object, uint16_t order)
      : CFVObject(static_cast<uint16_t>(NRV_CLASS_ITERATOR), nullptr, nullptr, 0), m_nOrder(order) {
    CFVIterator::IterateOver(object);
    AddObject(this, sizeof(CFVIterator));
  }
  ~CFVIterator() override {
    CFVIterator::IterateOver(nullptr);
    DeleteObject(this, sizeof(CFVIterator));
    SetReleased();
  }

  // Restarts the walk for a select: a class id, 0 for everything, -1 for the marked objects.
  virtual void Initialize(int select) {
    m_nSelect = select;
    m_pCurrent = nullptr;
  }
  // Releases the object walked so far and holds the new one (null: inactive).
  virtual void IterateOver(CFVObject* object) {
    if (m_pObject != nullptr) {
      CFVObject* old = m_pObject;
      m_pObject = nullptr;
      old->Drop();
    }
    if (object != nullptr) {
      object->Use();
      m_pObject = object;
    }
    Initialize(m_nSelect);
  }
  virtual int Yields(uint16_t) { return 0; }
  virtual CFVObject* GetNext() { return nullptr; }
  virtual CFVObject* Get() { return nullptr; }
  virtual void SetOrder(uint16_t order) { m_nOrder = order; }

  CFVObject* GetFirst(int select) {
    Initialize(select);
    return GetNext();
  }
  int IsActive() const { return m_pObject != nullptr; }
  CFVObject* GetObject() const { return m_pObject; }
  CFVObject* GetCurrent() const { return m_pCurrent; }
  uint16_t GetOrder() const { return m_nOrder; }
  int GetSelect() const { return m_nSelect; }

  int IsServerObject() override { return 0; }
  NRVRC ServerCreate() override { return NRVRC_NOT_SUPPORTED; }
  NRVRC ServerDelete() override { return NRVRC_NOT_SUPPORTED; }
  const char* GetClassName() override { return "Iterator"; }

 protected:
  int m_nSelect = 0;
  CFVObject* m_pCurrent = nullptr;
  CFVObject* m_pObject = nullptr;
  uint16_t m_nOrder = 0;
};
