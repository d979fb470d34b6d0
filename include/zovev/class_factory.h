// CFVClassFactory: makes the library's objects. The library makes every object through the one
// instance in CFVObject::m_pClassFactory, which the host sets (to this class or a subclass whose
// operations return instances of the host's own subclasses). Each operation only allocates the
// object and runs its constructor with the arguments unchanged; it answers null, without running
// the constructor, when memory is exhausted.
#pragma once
#include <cstdint>

#include "zovev/types.h"

class CFVClassFactory {
 public:
  CFVClassFactory() = default;
  CFVClassFactory(const CFVClassFactory&) = delete;
  CFVClassFactory& operator=(const CFVClassFactory&) = delete;
  // Virtual so that a host subclass deleted through this class is destroyed whole.
  virtual ~CFVClassFactory() = default;

  // An iterator over object's contents.
  virtual CFVIterator* CreateIterator(CFVObject* object, uint16_t order);
  // A repository object (name NAME[;INDEX_TABLESPACE[;SETTING]]) and the repository's iterator.
  virtual CFVRepository* CreateRepository(const char* name, CFVObject* context);
  virtual CFVIterator* CreateRepositoryIterator(CFVRepository* repository, uint16_t order);
};
