// The host's class factory.
#include "host/class_factory.h"

#include <cstring>
#include <new>
#include <utility>

#include "host/list_commands.h"
#include "zovev/archive.h"
#include "zovev/library.h"
#include "zovev/diagram.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/sub_diagram.h"

namespace host {

// Counts only repositories that were really made; a null from the base class leaves the counter
// alone.
CFVRepository* HostClassFactory::CreateRepository(const char* name, CFVObject* context) {
  CFVRepository* repository = CFVClassFactory::CreateRepository(name, context);
  if (repository != nullptr) ++m_nRepositoriesMade;
  return repository;
}

CFVList* HostClassFactory::CreateList(const char* name, const char* typeName, CFVObject* context) {
  // The match is exact and case-sensitive; a null type name goes to the base class. RepositoryList
  // takes the type name before the name, the reverse of this method, and a failed allocation gives
  // null.
  if (typeName != nullptr && std::strcmp(typeName, "Ferrovast") == 0)
    return new (std::nothrow) RepositoryList(typeName, name, context);
  return CFVClassFactory::CreateList(name, typeName, context);
}

CFVList* HostClassFactory::CreateList(const char* typeName, CFVObject* context) {
  // Goes through the overload above with no name, so the type name picks the same list class
  // either way.
  return CreateList(nullptr, typeName, context);
}

CFVLibrary* HostClassFactory::CreateLibrary(const char* name, CFVObject* context, uint32_t id) {
  CFVLibrary* library = CFVClassFactory::CreateLibrary(name, context, id);
  // The watcher runs before the caller gets the object, so it can attach a client object first, as
  // MakeChildDiagram does for diagrams.
  if (library != nullptr && m_watcher) m_watcher(library);
  return library;
}

CFVDiagram* HostClassFactory::CreateDiagram(const char* name, CFVObject* context, uint32_t id) {
  CFVDiagram* diagram = CFVClassFactory::CreateDiagram(name, context, id);
  if (diagram != nullptr && m_watcher) m_watcher(diagram);
  return diagram;
}

namespace {
// Reports a new container to the watcher, if one is set, and hands it on; null passes through
// unreported.
template <class T>
T* Watched(T* made, const HostClassFactory::Watcher& watcher) {
  if (made != nullptr && watcher) watcher(made);
  return made;
}
}  // namespace

CFVSubDiagram* HostClassFactory::CreateSubDiagram(const char* name, CFVObject* context, uint32_t id,
                                                  uint32_t subjectAreaId) {
  return Watched(CFVClassFactory::CreateSubDiagram(name, context, id, subjectAreaId), m_watcher);
}

CFVLibraryArchive* HostClassFactory::CreateLibraryArchive(const char* name, CFVObject* context, uint32_t id) {
  return Watched(CFVClassFactory::CreateLibraryArchive(name, context, id), m_watcher);
}

CFVDiagramArchive* HostClassFactory::CreateDiagramArchive(const char* name, CFVObject* context, uint32_t id) {
  return Watched(CFVClassFactory::CreateDiagramArchive(name, context, id), m_watcher);
}

CFVDiffDiagram* HostClassFactory::CreateDiffDiagram(const char* name, CFVObject* context, uint32_t id) {
  return Watched(CFVClassFactory::CreateDiffDiagram(name, context, id), m_watcher);
}

CFVDiffDiagramArchive* HostClassFactory::CreateDiffDiagramArchive(const char* name, CFVObject* context,
                                                                  uint32_t id) {
  return Watched(CFVClassFactory::CreateDiffDiagramArchive(name, context, id), m_watcher);
}

HostClassFactory::Watcher HostClassFactory::SetContainerWatcher(Watcher watcher) {
  // After the swap the parameter holds the former watcher, which is returned so that the caller
  // can forward to it and put it back later. An empty watcher ends the reports.
  std::swap(watcher, m_watcher);
  return watcher;
}

CFVClassFactory* UseHostClassFactory() {
  static HostClassFactory factory;
  // A factory already in place is kept, so the result need not be a HostClassFactory;
  // MakeChildDiagram checks with dynamic_cast. The static object outlives the call, which keeps
  // the stored pointer valid.
  if (CFVObject::m_pClassFactory == nullptr) CFVObject::m_pClassFactory = &factory;
  return CFVObject::m_pClassFactory;
}

}  // namespace host
