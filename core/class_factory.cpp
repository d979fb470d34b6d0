// The base class factory: allocation without exceptions, then the named constructor.
#include "zovev/class_factory.h"

#include <new>

#include "zovev/iterator.h"
#include "zovev/repository.h"

CFVIterator* CFVClassFactory::CreateIterator(CFVObject* object, uint16_t order) {
  return new (std::nothrow) CFVIterator(object, order);
}

CFVRepository* CFVClassFactory::CreateRepository(const char* name, CFVObject* context) {
  return new (std::nothrow) CFVRepository(name, context);
}

CFVIterator* CFVClassFactory::CreateRepositoryIterator(CFVRepository* repository, uint16_t order) {
  return new (std::nothrow) CFVRepositoryIterator(repository, order);
}
