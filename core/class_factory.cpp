// The base class factory: allocation without exceptions, then the named constructor.
#include "zovev/class_factory.h"

#include <new>

#include "zovev/iterator.h"

CFVIterator* CFVClassFactory::CreateIterator(CFVObject* object, uint16_t order) {
  return new (std::nothrow) CFVIterator(object, order);
}
