// The host's class factory.
#include "host/class_factory.h"

#include "zovev/object.h"
#include "zovev/repository.h"

namespace host {

CFVRepository* HostClassFactory::CreateRepository(const char* name, CFVObject* context) {
  CFVRepository* repository = CFVClassFactory::CreateRepository(name, context);
  if (repository != nullptr) ++m_nRepositoriesMade;
  return repository;
}

CFVClassFactory* UseHostClassFactory() {
  static HostClassFactory factory;
  if (CFVObject::m_pClassFactory == nullptr) CFVObject::m_pClassFactory = &factory;
  return CFVObject::m_pClassFactory;
}

}  // namespace host
