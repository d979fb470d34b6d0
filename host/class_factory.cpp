// The host's class factory.
#include "host/class_factory.h"

#include <cstring>
#include <new>

#include "host/list_commands.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace host {

CFVRepository* HostClassFactory::CreateRepository(const char* name, CFVObject* context) {
  CFVRepository* repository = CFVClassFactory::CreateRepository(name, context);
  if (repository != nullptr) ++m_nRepositoriesMade;
  return repository;
}

CFVList* HostClassFactory::CreateList(const char* name, const char* typeName, CFVObject* context) {
  if (typeName != nullptr && std::strcmp(typeName, "Ferrovast") == 0)
    return new (std::nothrow) RepositoryList(typeName, name, context);
  return CFVClassFactory::CreateList(name, typeName, context);
}

CFVList* HostClassFactory::CreateList(const char* typeName, CFVObject* context) {
  return CreateList(nullptr, typeName, context);
}

CFVClassFactory* UseHostClassFactory() {
  static HostClassFactory factory;
  if (CFVObject::m_pClassFactory == nullptr) CFVObject::m_pClassFactory = &factory;
  return CFVObject::m_pClassFactory;
}

}  // namespace host
