// `norva save`.
#include "host/save_command.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "host/class_factory.h"
#include "host/model_command.h"
#include "host/object_search.h"
#include "host/window_model.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/repository.h"

namespace host {

namespace {

// The physical-property system of the references among physical objects.
constexpr int kReferenceSystem = 2;

int Failed(const std::string& what, NRVRC rc, std::ostream& err) {
  if (rc == NRVRC_NOT_PERMITTED) {
    err << "norva save: " << what << " was refused: the user lacks the permission\n";
    return NRVRC_NOT_PERMITTED;
  }
  err << "norva save: " << what << " failed with code " << rc << '\n';
  return 1;
}

// The objects of the container's walk that a first save writes.
long CountObjects(CFVObject* container) {
  long count = 0;
  if (CFVIterator* iterator = container->GetIterator(0x20)) {
    count = iterator->GetCount(0);
    delete iterator;
  }
  return count;
}

// The stored object of the id found by name, allocated in context; null after the reason went to
// err.
CFVObject* AllocateFound(CFVRepository& repository, const Found& found, CFVObject* context, const std::string& what,
                         const std::string& missing, std::ostream& err, int& answer) {
  answer = 1;
  if (found.tooLong) {
    err << "norva save: the " << what << " name is too long\n";
    return nullptr;
  }
  if (found.rc != NRVRC_OK) {
    Failed("finding the " + what, found.rc, err);
    return nullptr;
  }
  if (found.id == 0) {
    err << "norva save: " << missing << '\n';
    return nullptr;
  }
  CFVObject* made = nullptr;
  const NRVRC rc = repository.Allocate(found.id, context, made, nullptr);
  if (rc != NRVRC_OK || made == nullptr) {
    Release(made);
    answer = Failed("allocating the " + what, rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND, err);
    return nullptr;
  }
  answer = 0;
  return made;
}

// The model's domains and physical objects made in the library; false after the reason went to
// err.
bool FillLibrary(CFVRepository& repository, CFVLibrary* library, const ModelDescription& model, std::ostream& err) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  if (!model.domains.empty() && CFVRepository::m_nDomainClass == 0) {
    err << "norva save: the repository's system tables lack the domain class\n";
    return false;
  }
  std::unordered_map<std::string, CFVDomain*> domains;
  std::unordered_map<std::string, const ModelDomain*> described;
  // Made from the end of the file: the chains keep their newest first, so the walk meets the
  // file's order.
  for (size_t i = model.domains.size(); i-- > 0;) {
    CFVDomain* domain = factory->CreateDomain(model.domains[i].name.c_str(), library, 0);
    if (domain == nullptr) {
      err << "norva save: out of memory\n";
      return false;
    }
    domains.emplace(Folded(model.domains[i].name), domain);
    described.emplace(Folded(model.domains[i].name), &model.domains[i]);
  }
  // Parents are set deepest first, so that each parent has none of its own yet (the file's
  // parents form no cycle).
  auto depth = [&](const ModelDomain& d) {
    size_t n = 0;
    for (const ModelDomain* at = &d; !at->parent.empty(); at = described.at(Folded(at->parent))) ++n;
    return n;
  };
  std::vector<const ModelDomain*> byDepth;
  for (const ModelDomain& d : model.domains) byDepth.push_back(&d);
  std::stable_sort(byDepth.begin(), byDepth.end(),
                   [&](const ModelDomain* a, const ModelDomain* b) { return depth(*a) > depth(*b); });
  for (const ModelDomain* d : byDepth)
    if (!d->parent.empty()) domains.at(Folded(d->name))->SetParent(domains.at(Folded(d->parent)));
  for (const ModelDomain& d : model.domains)
    if (!d.datatype.empty()) domains.at(Folded(d.name))->EncodeDomainDatatype(d.datatype.c_str(), library);

  if (model.physicalObjects.empty()) return true;
  if (CFVRepository::m_nPhysicalObjClass == 0) {
    err << "norva save: the repository's system tables lack the physical-object class\n";
    return false;
  }
  std::unordered_map<std::string, CFVObject*> physical;
  std::vector<CFVObject*> made(model.physicalObjects.size(), nullptr);
  for (size_t i = model.physicalObjects.size(); i-- > 0;) {
    const ModelPhysicalObject& o = model.physicalObjects[i];
    const uint16_t type = repository.GetPhysicalObjTypeId(o.type.c_str());
    if (type == 0) {
      err << "norva save: physical object " << o.name << ": the repository has no physical-object type " << o.type
          << '\n';
      return false;
    }
    if (repository.Allocate(CFVRepository::m_nPhysicalObjClass, type, o.name.c_str(), library, 0, 0, made[i],
                            nullptr) != NRVRC_OK ||
        made[i] == nullptr) {
      err << "norva save: physical object " << o.name << " could not be made\n";
      return false;
    }
    physical.emplace(Folded(o.name), made[i]);
  }
  uint16_t reference = 0;
  int isNumber = 0, isText = 0, isObject = 0;
  uint16_t valueClass = 0;
  const bool referable = repository.GetPhysicalPropInfo("Tablespace", kReferenceSystem, reference, isNumber, isText,
                                                        isObject, valueClass) != 0 &&
                         isObject != 0;
  for (size_t i = 0; i < model.physicalObjects.size(); ++i) {
    const ModelPhysicalObject& o = model.physicalObjects[i];
    if (!o.references.empty() && !referable) {
      err << "norva save: the repository has no object-valued physical property \"Tablespace\"\n";
      return false;
    }
    for (const std::string& name : o.references)
      if (made[i]->SetPhysicalProp(reference, physical.at(Folded(name)), -1) != NRVRC_OK) {
        err << "norva save: physical object " << o.name << ": its reference to " << name << " could not be set\n";
        return false;
      }
  }
  return true;
}

// Reads the model into the open, empty diagram through its window and saves it; the exit code.
int SaveDiagram(CFVDiagram* diagram, const SaveOptions& options, const ModelDescription& model, std::ostream& out,
                std::ostream& err) {
  HostWindow window(model);
  HostDiagramClient client;
  client.SetFVObject(diagram);
  diagram->SetClientObject(&client);
  int answer = 0;
  NRVRC rc = client.RetrieveFromWindow(window.Handle(), 0);
  if (rc != NRVRC_OK) {
    err << "norva save: reading the window: " << client.Error() << '\n';
    answer = 1;
  } else {
    rc = diagram->ServerBulkSave();
    if (rc == NRVRC_OK)
      out << "saved diagram " << *options.diagram << " of library " << options.library << ": "
          << CountObjects(diagram) << " objects\n";
    else
      answer = Failed("saving the diagram " + *options.diagram, rc, err);
  }
  diagram->SetClientObject(nullptr);
  return answer;
}

int SaveInLibrary(CFVRepository& repository, CFVLibrary* library, const SaveOptions& options,
                  const ModelDescription& model, std::ostream& out, std::ostream& err) {
  if (!options.diagram) {
    if (CountObjects(library) != 0) {
      err << "norva save: the library " << options.library
          << " holds objects already; only a library without domains and physical objects is saved as a whole\n";
      return kExitNotEmpty;
    }
    if (!FillLibrary(repository, library, model, err)) return 1;
    const NRVRC rc = library->ServerBulkSave();
    if (rc != NRVRC_OK) return Failed("saving the library " + options.library, rc, err);
    out << "saved library " << options.library << ": " << CountObjects(library) << " objects\n";
    return 0;
  }

  const Found found =
      FindByName(repository, "Find Diagram", kFindDiagram, "%Diagram_Name", *options.diagram, library);
  int answer = 0;
  const std::string missing = "the library " + options.library + " has no diagram " + *options.diagram;
  CFVObject* made = AllocateFound(repository, found, library, "diagram " + *options.diagram, missing, err, answer);
  auto* diagram = dynamic_cast<CFVDiagram*>(made);
  if (diagram == nullptr) {
    Release(made);
    return answer != 0 ? answer : 1;
  }
  NRVRC rc = diagram->Open(0);
  if (rc != NRVRC_OK) {
    answer = Failed("opening the diagram " + *options.diagram, rc, err);
  } else if (CountObjects(diagram) != 0) {
    err << "norva save: the diagram " << *options.diagram
        << " holds objects already; only a diagram without contents is saved as a whole\n";
    answer = kExitNotEmpty;
  } else {
    answer = SaveDiagram(diagram, options, model, out, err);
  }
  const NRVRC closed = diagram->IsOpen() ? diagram->Close(0) : NRVRC_OK;
  Release(diagram);
  if (answer == 0 && closed != NRVRC_OK) answer = Failed("closing the diagram " + *options.diagram, closed, err);
  return answer;
}

}  // namespace

int RunSave(const SaveOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  ModelDescription model;
  std::string error;
  // A first save has nothing stored that the file could name without holding it.
  if (!ReadModelFile(options.model, model, error, true)) {
    err << "norva save: " << options.model << ": " << error << '\n';
    return kExitRefusedFile;
  }
  UseHostClassFactory();
  return RunOnOpenRepository("save", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    const Found found = FindByName(repository, "Find Library", kFindLibrary, "%Library_Name", options.library, nullptr);
    int answer = 0;
    CFVObject* made = AllocateFound(repository, found, &repository, "library " + options.library,
                                    "the repository has no library " + options.library, err, answer);
    auto* library = dynamic_cast<CFVLibrary*>(made);
    if (library == nullptr) {
      Release(made);
      return answer != 0 ? answer : 1;
    }
    NRVRC rc = library->Open(0);
    if (rc != NRVRC_OK)
      answer = Failed("opening the library " + options.library, rc, err);
    else
      answer = SaveInLibrary(repository, library, options, model, out, err);
    const NRVRC closed = library->IsOpen() ? library->Close(0) : NRVRC_OK;
    Release(library);
    if (answer == 0 && closed != NRVRC_OK) answer = Failed("closing the library " + options.library, closed, err);
    return answer;
  });
}

}  // namespace host
