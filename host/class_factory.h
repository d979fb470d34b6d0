// The host's class factory: the library makes every object through it once the host has set it.
#pragma once
#include <cstddef>
#include <functional>

#include "zovev/class_factory.h"

namespace host {

class HostClassFactory : public CFVClassFactory {
 public:
  CFVRepository* CreateRepository(const char* name, CFVObject* context) override;
  // A list of the server's repositories ("Ferrovast") is the host's, which keeps their names.
  CFVList* CreateList(const char* name, const char* typeName, CFVObject* context) override;
  CFVList* CreateList(const char* typeName, CFVObject* context) override;

  // Libraries and diagrams made while a watcher is set are handed to it (a long-lived host gives
  // them the client objects that read its window).
  CFVLibrary* CreateLibrary(const char* name, CFVObject* context, uint32_t id) override;
  CFVDiagram* CreateDiagram(const char* name, CFVObject* context, uint32_t id) override;
  CFVSubDiagram* CreateSubDiagram(const char* name, CFVObject* context, uint32_t id, uint32_t subjectAreaId) override;
  CFVLibraryArchive* CreateLibraryArchive(const char* name, CFVObject* context, uint32_t id) override;
  CFVDiagramArchive* CreateDiagramArchive(const char* name, CFVObject* context, uint32_t id) override;
  CFVDiffDiagram* CreateDiffDiagram(const char* name, CFVObject* context, uint32_t id) override;
  CFVDiffDiagramArchive* CreateDiffDiagramArchive(const char* name, CFVObject* context, uint32_t id) override;
  using Watcher = std::function<void(CFVObject*)>;
  // Sets the watcher (an empty one: none); answers the one set before.
  Watcher SetContainerWatcher(Watcher watcher);

  // How many repository objects this factory has made.
  size_t RepositoriesMade() const { return m_nRepositoriesMade; }

 private:
  size_t m_nRepositoriesMade = 0;
  Watcher m_watcher;
};

// The host's factory, set as the library's factory when none is set yet; answers the factory
// in use.
CFVClassFactory* UseHostClassFactory();

}  // namespace host
