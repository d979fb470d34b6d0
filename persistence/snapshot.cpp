// Snapshots: a diagram, and its library's own objects, frozen in new stored containers whose
// every object points to the object it was copied from through the "Snapshot" relationship.
//
// The library snapshot copies the domains and physical objects into a new library, stores it by
// bulk copy and leaves each source object linked to its copy as its image. The diagram snapshot
// lends the diagram's contents to a new diagram for its bulk save, with the ids and parent links
// the copy needs, and gives everything back on every path (RestoreOnExit below).
#include <cstring>
#include <string>
#include <vector>

#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"

namespace {

constexpr NRVRC kNotOpen = 56;
// Host strings: a library (33802) or a diagram (33805) not open on the server, with its name.
constexpr int kStrLibraryNotOpen = 33802;
constexpr int kStrDiagramNotOpen = 33805;
// Host string of a create the user may not make: what is created and its name.
constexpr int kStrCreateRefused = 24015;

// The walk over a container's own objects: domains and physical objects of a library, the
// contents of a diagram, without diagrams.
constexpr uint16_t kOwnObjects = 0x20;
// The open of a new container: access mode 2, nothing loaded.
constexpr uint16_t kOpenNew = NRV_OPEN_ACCESS_2 | NRV_OPEN_NO_CONTENTS;

const char* NameOr(const char* text) { return text != nullptr ? text : ""; }

void Report(int stringId, NRVRC number, const char* first, const char* second = nullptr) {
  auto* message = second != nullptr ? new CMessage(stringId, static_cast<long>(number), 16, first, second)
                                    : new CMessage(stringId, static_cast<long>(number), 16, first);
  message->Log();
  message->Display(0);
}

// The id of the "Snapshot" macro relationship; 0 (with its message) when the repository has none.
uint16_t SnapshotRelationship(CFVObject* object) {
  const uint16_t id = CFVObject::m_pCurrentRepository != nullptr
                          ? CFVObject::m_pCurrentRepository->GetMacroRelationshipId("Snapshot")
                          : 0;
  if (id == 0)
    CFVObject::ReportError(NRVRC_INTERNAL, 16,
                           "Internal error: the repository has no \"Snapshot\" relationship for the snapshot of %s",
                           NameOr(object->GetName()));
  return id;
}

// Ends a snapshot's container: a failed snapshot's stored container is deleted again through
// its own ServerDelete (nrv_diagram_delete / nrv_library_delete), which closes it; one stored
// but never opened is opened for the delete first. Otherwise it is closed. Dropped either way.
void EndContainer(CFVObject* container, bool stored, bool failed) {
  if (failed && stored && container->GetAccessId() == 0) container->ServerOpen(NRV_OPEN_ACCESS_2);
  if (failed && stored && container->GetAccessId() != 0)
    container->ServerDelete();
  else
    container->Close(0);
  container->Drop();
}

// The iterator's objects, collected first, so that nothing done to one changes the walk.
std::vector<CFVObject*> Collect(CFVIterator* iterator) {
  std::vector<CFVObject*> objects;
  if (iterator == nullptr) return objects;
  for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
    objects.push_back(object);
  return objects;
}

}  // namespace

NRVRC CFVLibrary::Snapshot(const char* name, CFVDiagram*, CFVLibrary*& snapshot) {
  snapshot = nullptr;
  if (m_nAccessId == 0) {
    Report(kStrLibraryNotOpen, kNotOpen, NameOr(GetName()));
    return kNotOpen;
  }
  const uint16_t relationship = SnapshotRelationship(this);
  if (relationship == 0) return NRVRC_INTERNAL;
  if (m_pClassFactory == nullptr) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error: no class factory for the snapshot of library %s",
                NameOr(GetName()));
    return NRVRC_INTERNAL;
  }

  CFVIterator* iterator = GetIterator(kOwnObjects);
  const std::vector<CFVObject*> objects = Collect(iterator);
  delete iterator;
  // Nothing to copy: no snapshot library; the caller goes on without one.
  if (objects.empty()) return NRVRC_OK;

  ClearImage();
  CFVLibrary* copy = m_pClassFactory->CreateLibrary(NameOr(name), GetContext(), 0);
  if (copy != nullptr && PostCopy(copy, NRV_COPY_NO_PROPERTIES) == nullptr) copy = nullptr;
  if (copy == nullptr) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error: the snapshot library of %s could not be made",
                NameOr(GetName()));
    return NRVRC_INTERNAL;
  }
  copy->SetParent(GetId(), relationship);

  NRVRC rc = NRVRC_OK;
  bool created = false;
  do {
    // Copies first, then their values: a copy's references find the other copies as images.
    for (CFVObject* object : objects) {
      CFVObject* image = object->Copy(copy, NRV_COPY_NO_PROPERTIES);
      if (image == nullptr) {
        rc = NRVRC_INTERNAL;
        ReportError(rc, 16, "Internal error: %s %s of library %s could not be copied into its snapshot",
                    object->GetClassName(), NameOr(object->GetName()), NameOr(GetName()));
        break;
      }
      object->SetImage(image);
    }
    if (rc != NRVRC_OK) break;
    for (CFVObject* object : objects) {
      CFVObject* image = object->GetImage();
      if (image == nullptr) {
        rc = NRVRC_INTERNAL;
        ReportError(rc, 16, "Internal error: %s %s of library %s has no copy in its snapshot",
                    object->GetClassName(), NameOr(object->GetName()), NameOr(GetName()));
        break;
      }
      rc = image->TransformTo(object, nullptr, nullptr);
      if (rc != NRVRC_OK) break;
    }
    if (rc != NRVRC_OK) break;

    for (CFVObject* object : objects) {
      auto* domain = dynamic_cast<CFVDomain*>(object);
      if (domain == nullptr || domain->GetParent() == nullptr) continue;
      auto* image = dynamic_cast<CFVDomain*>(domain->GetImage());
      auto* parentImage = dynamic_cast<CFVDomain*>(domain->GetParent()->GetImage());
      if (image == nullptr || parentImage == nullptr) continue;
      rc = image->SetParent(parentImage);
      if (rc != NRVRC_OK) break;
    }
    if (rc != NRVRC_OK) break;
    for (CFVObject* object : objects) {
      CFVObject* image = object->GetImage();
      if (image == nullptr) continue;
      image->SetId(0);
      image->SetParent(object->GetId(), relationship);
    }

    rc = copy->ServerCreate();
    if (rc != NRVRC_OK) break;
    created = true;
    rc = copy->Open(kOpenNew);
    if (rc != NRVRC_OK) break;
    rc = copy->ServerBulkSave();
    // The link is written under the version the server holds for the copy; the copy then stands
    // for the library's version.
    if (rc == NRVRC_OK) rc = copy->ServerSetChild(1);
    copy->SetVersion(GetVersion());
  } while (false);

  if (rc == NRVRC_OK) {
    snapshot = copy;
    return NRVRC_OK;
  }
  // A failed snapshot leaves nothing: the library stored so far is deleted again, and the
  // library's objects lose their links to the copies.
  ClearImage();
  EndContainer(copy, created, true);
  return rc;
}

namespace {

// What the diagram snapshot lends and gives back: the diagram's contents with their ids and
// parent links, its text properties, and the ids of the library's objects while they carry
// those of their copies. Runs on every path, then deletes what a failed snapshot stored.
struct DiagramSnapshotState {
  struct Lent {
    CFVObject* object;
    uint32_t id;
    uint32_t parentId;
    uint16_t parentRel;
  };
  CFVDiagram* source = nullptr;
  CFVDiagram* copy = nullptr;
  bool copyStored = false;
  bool contentsLent = false;
  std::vector<Lent> contents;
  std::vector<std::pair<CFVObject*, uint32_t>> libraryIds;
  CFVLibrary* snapshotLibrary = nullptr;
  bool failed = true;
};

}  // namespace

unsigned long CFVDiagram::Snapshot(const char* name, const char* description) {
  CFVLibrary* library = m_hLibrary != 0 ? dynamic_cast<CFVLibrary*>(Deref(m_hLibrary, CFVRepository::m_nLibraryClass))
                                        : nullptr;
  if (library == nullptr) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error: diagram %s has no library to take its snapshot in",
                NameOr(GetName()));
    return 0;
  }
  const uint16_t relationship = SnapshotRelationship(this);
  if (relationship == 0) return 0;

  const NRVRC asked = ServerHasPermission(CFVRepository::m_nDiagramClass, CFVRepository::m_nDoCreate);
  if (asked != NRVRC_OK) {
    Report(kStrCreateRefused, NRVRC_NOT_PERMITTED, "diagram snapshot", NameOr(name));
    return 0;
  }
  if (m_nAccessId == 0) {
    Report(kStrDiagramNotOpen, kNotOpen, NameOr(GetName()));
    return 0;
  }
  if (m_pClassFactory == nullptr) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error: no class factory for the snapshot of diagram %s",
                NameOr(GetName()));
    return 0;
  }

  CFVLibrary* snapshotLibrary = nullptr;
  if (library->Snapshot("", this, snapshotLibrary) != NRVRC_OK) return 0;

  // The restores of every path, in the reverse order of what was lent.
  DiagramSnapshotState state;
  state.source = this;
  state.snapshotLibrary = snapshotLibrary;
  const auto savedTextIds = m_TextPropIds;
  const auto savedTextValues = m_TextPropValues;
  struct RestoreOnExit {
    DiagramSnapshotState& s;
    CFVSparseVector<uint16_t> const& textIds;
    CFVSparseVector<std::string> const& textValues;
    ~RestoreOnExit() {
      for (const DiagramSnapshotState::Lent& lent : s.contents) {
        lent.object->SetId(lent.id);
        lent.object->SetParent(lent.parentId, lent.parentRel);
      }
      if (s.copy != nullptr) {
        if (s.contentsLent) {
          s.copy->AssignTo(s.source);
          // The copy's description is its own; the diagram keeps the text properties it had.
          s.source->m_TextPropIds = textIds;
          s.source->m_TextPropValues = textValues;
        }
        EndContainer(s.copy, s.copyStored, s.failed);
      }
      for (const auto& [object, id] : s.libraryIds) object->SetId(id);
      if (s.snapshotLibrary != nullptr) {
        // Nothing of a failed snapshot stays in the repository.
        EndContainer(s.snapshotLibrary, true, s.failed);
      }
    }
  } restore{state, savedTextIds, savedTextValues};

  if (snapshotLibrary != nullptr) {
    CFVIterator* iterator = library->GetIterator(kOwnObjects);
    for (CFVObject* object : Collect(iterator)) {
      CFVObject* image = object->GetImage();
      if (image == nullptr) continue;
      state.libraryIds.emplace_back(object, object->GetId());
      object->SetId(image->GetId());
    }
    delete iterator;
  }

  CFVDiagram* copy =
      m_pClassFactory->CreateDiagram(NameOr(name), snapshotLibrary != nullptr ? snapshotLibrary : library, 0);
  if (copy == nullptr) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error: the snapshot diagram of %s could not be made", NameOr(GetName()));
    return 0;
  }
  state.copy = copy;
  if (copy->ServerCreate() != NRVRC_OK) return 0;
  state.copyStored = true;
  const unsigned long newId = copy->GetId();
  if (copy->Open(kOpenNew) != NRVRC_OK) return 0;

  AssignTo(copy);
  state.contentsLent = true;
  // The snapshot's description is the one given: none for null or an empty text (which removes
  // the property), not the one that came over with the contents.
  {
    const char* text = description != nullptr ? description : "";
    const size_t length = std::strlen(text);
    copy->SetProperty("Description", NRV_DT_STRING, static_cast<uint16_t>(length < 0xFFFF ? length : 0xFFFF),
                      const_cast<char*>(text));
  }

  CFVIterator* iterator = copy->GetIterator(kOwnObjects);
  const std::vector<CFVObject*> contents = Collect(iterator);
  delete iterator;
  state.contents.reserve(contents.size());
  for (CFVObject* object : contents) {
    state.contents.push_back({object, object->GetId(), object->GetParentId(), object->GetParentRelId()});
    object->SetParent(object->GetId(), relationship);
    object->SetId(0);
  }
  copy->SetParent(GetId(), relationship);

  NRVRC rc = copy->ServerBulkSave();
  // As for the library: the link under the copy's stored version, then the diagram's version.
  if (rc == NRVRC_OK) rc = copy->ServerSetChild(1);
  copy->SetVersion(GetVersion());
  if (rc != NRVRC_OK) return 0;
  state.failed = false;
  return newId;
}
