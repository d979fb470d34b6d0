// The comparison of two stored diagrams: both are loaded as diff copies, the script from the
// second to the first is reviewed, and the differences kept are saved into the first.
//
// The drive works on copies of its own: a diagram the host holds is never touched, its being
// loaded only makes the review one that cannot be applied. When the user cancelled differences,
// the first diagram is locked "Design", the second diagram is shown in a window the host gives,
// the kept differences are played into it, and what the window then shows is saved into the
// first library and diagram by two ordinary scripts, the library's first. Everything the drive
// loads and makes is released on every path; the close of the first diagram releases its lock,
// and the close of the first library the "Edit" locks its save script took.
#include <cstdint>
#include <string>

#include "dbi/server_proc.h"
#include "drive_steps.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

namespace {

using drive_steps::Delete;
using drive_steps::DiagramImage;
using drive_steps::HostText;
using drive_steps::kCloseInMemory;
using drive_steps::kCloseOnServer;
using drive_steps::ReadWindow;
using drive_steps::Release;
using drive_steps::ReviewSingle;
using drive_steps::ShowInWindow;
using drive_steps::Text;

constexpr int kStrOpening = 24034;
constexpr int kStrComparingDiagrams = 24035;
constexpr int kStrComparingLibraries = 24036;
constexpr int kStrNoDifferences = 24037;
constexpr int kStrDiffTitle = 24104;

// The question callback's answer that abandons the save.
constexpr int kAbandonSave = 2;

constexpr int32_t kOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;
constexpr int32_t kOutText = NRV_PARAM_OUTPUT | NRV_PARAM_TEXT;

// The longest name the server's find delivers.
constexpr int32_t kFindNameLength = 128;

// A progress message: logged, not shown.
void Progress(int stringId, const char* a, const char* b, const char* c = "", const char* d = "") {
  (new CMessage(stringId, 0, 16, Text(a), Text(b), Text(c), Text(d)))->Log();
}

// The server's find of a diagram id, which gives its container; 0, the call's failure, or 15 when
// the id names no diagram, each failure logged and shown.
NRVRC FindDiagram(uint32_t id, uint32_t& container, SNAPSHOT_INFO& snapshot) {
  int32_t objectId = static_cast<int32_t>(id);
  char name[kFindNameLength + 1] = {};
  uint16_t classId = 0;
  uint16_t secondClassId = 0;
  int32_t containerId = 0;
  int32_t parentId = 0;
  uint16_t parentRel = 0;
  uint16_t snapshotFlag = 0;
  NRVRC rc = CFVObject::ServerCall("nrv_object_find", nullptr, 8,    //
                                   NRV_PARAM_NUMBER, &objectId, 4,   //
                                   kOutText, name, kFindNameLength,  //
                                   kOutNumber, &classId, 2,          //
                                   kOutNumber, &secondClassId, 2,    //
                                   kOutNumber, &containerId, 4,      //
                                   kOutNumber, &parentId, 4,         //
                                   kOutNumber, &parentRel, 2,        //
                                   kOutNumber, &snapshotFlag, 2);
  if (rc == NRVRC_OK && (CFVRepository::m_nDiagramClass == 0 || classId != CFVRepository::m_nDiagramClass))
    rc = NRVRC_NOT_FOUND;
  if (rc != NRVRC_OK) {
    CMessage* message = new CMessage("Error locating diagram %ld", rc, 16, static_cast<long>(id));
    message->Log();
    message->Display(0);
    return rc;
  }
  snapshot.nSnapshot = snapshotFlag;
  container = static_cast<uint32_t>(containerId);
  return NRVRC_OK;
}

// An object allocated by id as the class wanted; null (with a nonzero result) when the
// allocation failed or made another class, whatever it made released.
template <class T>
T* AllocateById(CFVRepository* repository, uint32_t id, CFVObject* context, SNAPSHOT_INFO& snapshot, const char* kind,
                NRVRC& rc) {
  CFVObject* made = nullptr;
  rc = repository->Allocate(id, context, made, &snapshot);
  auto* object = rc == NRVRC_OK ? dynamic_cast<T*>(made) : nullptr;
  if (object == nullptr && made != nullptr) {
    if (rc == NRVRC_OK) {
      CFVObject::ReportError(NRVRC_INTERNAL, 16, "Internal error. Object %lu is %s '%s' where a %s was expected",
                             static_cast<unsigned long>(id), Text(made->GetClassName()), Text(made->GetName()),
                             kind);
      rc = NRVRC_INTERNAL;
    }
    made->Drop();
  }
  if (object == nullptr && rc == NRVRC_OK) rc = NRVRC_INTERNAL;
  return object;
}

// What one comparison holds. The destructor is the end of every path: the scripts are deleted,
// the second diagram and library closed on the server and dropped, the images closed in memory
// and dropped, the host's window closed, then the first diagram and library closed on the server
// and dropped.
struct DiffRun {
  NRV_REVIEW_CALLBACK review = nullptr;
  NRV_DIFF_WINDOW_CALLBACK windowCallback = nullptr;
  NRV_DIFF_CLOSE_CALLBACK closeCallback = nullptr;
  NRV_DIFF_QUESTION_CALLBACK question = nullptr;
  void* user = nullptr;
  CFVRepository* repository = nullptr;
  NRV_REVIEW_APPLY_CALLBACK apply = nullptr;
  std::string title;

  CFVLibrary* firstLibrary = nullptr;
  CFVLibrary* secondLibrary = nullptr;  // the first when both diagrams are in one library
  CFVDiagram* firstDiagram = nullptr;
  CFVDiagram* secondDiagram = nullptr;
  uint32_t secondDiagramId = 0;  // its stored id: the library's MakeParent gives it the first's
  CFVLibrary* libraryImage = nullptr;
  CFVDiagram* diagramImage = nullptr;
  CFVUpdateScript* libraryDiff = nullptr;
  CFVUpdateScript* diagramDiff = nullptr;
  CFVUpdateScript* librarySave = nullptr;
  CFVUpdateScript* diagramSave = nullptr;
  NRV_WINDOW window = 0;

  DiffRun() = default;
  DiffRun(const DiffRun&) = delete;
  DiffRun& operator=(const DiffRun&) = delete;
  ~DiffRun();

  bool SameLibrary() const { return secondLibrary == firstLibrary; }
  uint32_t RepositoryHandle() const { return repository->GetHandle(); }

  NRVRC Load(uint32_t firstId, uint32_t secondId);
  NRVRC Open();
  NRVRC Compare(bool& merge);
  NRVRC Merge();
  NRVRC SaveLibrary(bool& abandoned);
  NRVRC SaveDiagram();
};

DiffRun::~DiffRun() {
  Delete(librarySave);
  Delete(diagramSave);
  Delete(libraryDiff);
  Delete(diagramDiff);
  if (secondDiagram != nullptr) {
    secondDiagram->SetWindow(0);
    // Closed on the server under the id its access was opened for.
    if (secondDiagram->GetId() != secondDiagramId) secondDiagram->SetId(secondDiagramId);
  }
  Release(secondDiagram, kCloseOnServer);
  if (SameLibrary())
    secondLibrary = nullptr;
  else
    Release(secondLibrary, kCloseOnServer);
  // The images hold the first objects' accesses only for their saves: their release never
  // closes them.
  if (diagramImage != nullptr) {
    diagramImage->SetWindow(0);
    if (firstDiagram != nullptr && diagramImage->GetAccessId() == firstDiagram->GetAccessId())
      diagramImage->SetAccessId(0);
  }
  Release(diagramImage, kCloseInMemory);
  if (libraryImage != nullptr && firstLibrary != nullptr && libraryImage->GetAccessId() == firstLibrary->GetAccessId())
    libraryImage->SetAccessId(0);
  Release(libraryImage, kCloseInMemory);
  if (window != 0 && closeCallback != nullptr)
    closeCallback(RepositoryHandle(), firstLibrary != nullptr ? firstLibrary->GetHandle() : 0,
                  firstDiagram != nullptr ? firstDiagram->GetHandle() : 0);
  if (firstDiagram != nullptr) firstDiagram->SetWindow(0);
  Release(firstDiagram, kCloseOnServer);
  Release(firstLibrary, kCloseOnServer);
}

// The libraries (once when they are one) and the diagrams, allocated as diff copies.
NRVRC DiffRun::Load(uint32_t firstId, uint32_t secondId) {
  SNAPSHOT_INFO firstInfo(0, 0, 1);
  SNAPSHOT_INFO secondInfo(0, 0, 1);
  uint32_t firstContainer = 0, secondContainer = 0;
  NRVRC rc = FindDiagram(firstId, firstContainer, firstInfo);
  if (rc != NRVRC_OK) return rc;
  rc = FindDiagram(secondId, secondContainer, secondInfo);
  if (rc != NRVRC_OK) return rc;

  firstLibrary = AllocateById<CFVLibrary>(repository, firstContainer, repository, firstInfo, "library", rc);
  if (firstLibrary == nullptr) return rc;
  if (secondContainer == firstContainer) {
    secondLibrary = firstLibrary;
  } else {
    secondLibrary = AllocateById<CFVLibrary>(repository, secondContainer, repository, secondInfo, "library", rc);
    if (secondLibrary == nullptr) return rc;
  }
  firstDiagram = AllocateById<CFVDiagram>(repository, firstId, firstLibrary, firstInfo, "diagram", rc);
  if (firstDiagram == nullptr) return rc;
  secondDiagram = AllocateById<CFVDiagram>(repository, secondId, secondLibrary, secondInfo, "diagram", rc);
  if (secondDiagram == nullptr) return rc;
  secondDiagramId = secondDiagram->GetId();

  // The review can be applied only to a first diagram that no one else holds.
  const uint16_t snapshotRel = repository->GetMacroRelationshipId("Snapshot");
  title = HostText(kStrDiffTitle);
  if (apply == nullptr) {
    if (snapshotRel != 0 && firstDiagram->GetParentRelId() == snapshotRel)
      apply = &CFVUpdateScript::ReviewSnapshotCallback;
    else if (firstDiagram->LockedBy(nullptr) != 0)
      apply = &CFVUpdateScript::ReviewLockedCallback;
    else
      apply = &CFVUpdateScript::ApplyReviewCallback;
  }
  return NRVRC_OK;
}

NRVRC DiffRun::Open() {
  CFVObject* container = firstLibrary->GetContainer();
  if (container == nullptr) container = repository;
  Progress(kStrOpening, firstLibrary->GetClassName(), firstLibrary->GetName(), "", container->GetName());
  NRVRC rc = firstLibrary->Open(NRV_OPEN_ACCESS_2);
  if (rc != NRVRC_OK) return rc;
  Progress(kStrOpening, firstDiagram->GetClassName(), firstDiagram->GetName(), firstLibrary->GetClassName(),
           firstLibrary->GetName());
  rc = firstDiagram->Open(NRV_OPEN_ACCESS_2);
  if (rc != NRVRC_OK) return rc;
  Progress(kStrOpening, secondDiagram->GetClassName(), secondDiagram->GetName());
  if (!SameLibrary()) {
    rc = secondLibrary->Open(NRV_OPEN_ACCESS_2);
    if (rc != NRVRC_OK) return rc;
  }
  return secondDiagram->Open(NRV_OPEN_ACCESS_2);
}

// The library and diagram differences and their reviews; merge tells whether the user kept only
// some of them, so that the merge is to be made.
NRVRC DiffRun::Compare(bool& merge) {
  merge = false;
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  NRVRC rc = NRVRC_OK;
  if (!SameLibrary()) {
    Progress(kStrComparingLibraries, firstDiagram->GetClassName(), firstDiagram->GetName());
    libraryDiff = factory->CreateUpdateScript(firstLibrary);
    if (libraryDiff == nullptr) return NRVRC_INTERNAL;
    // Compared under the first library's name, so that the names make no difference.
    const std::string saved = Text(secondLibrary->GetName());
    secondLibrary->SetName(firstLibrary->GetName());
    rc = libraryDiff->Build(secondLibrary, firstLibrary, 1, 0, 0);
    if (!saved.empty()) secondLibrary->SetName(saved.c_str());
    if (rc != NRVRC_OK) return rc;
    if (review != nullptr && !libraryDiff->IsEmpty() &&
        ReviewSingle(review, firstLibrary, libraryDiff, title.c_str(), 1, 0, apply, 0, user) != 0)
      return NRVRC_OK;
  }

  Progress(kStrComparingDiagrams, firstDiagram->GetClassName(), firstDiagram->GetName(), secondDiagram->GetName());
  diagramDiff = factory->CreateUpdateScript(firstDiagram);
  if (diagramDiff == nullptr) return NRVRC_INTERNAL;
  const std::string saved = Text(secondDiagram->GetName());
  secondDiagram->SetName(firstDiagram->GetName());
  rc = diagramDiff->Build(secondDiagram, firstDiagram, 0, 0, 0);
  secondDiagram->SetName(saved.c_str());
  if (rc != NRVRC_OK) return rc;
  if (review != nullptr && !diagramDiff->IsEmpty() &&
      ReviewSingle(review, firstDiagram, diagramDiff, title.c_str(), 1, 0, apply, 0, user) != 0)
    return NRVRC_OK;

  if (diagramDiff->IsEmpty() && (libraryDiff == nullptr || libraryDiff->IsEmpty())) {
    CMessage* message = new CMessage(kStrNoDifferences, 0, 16, Text(firstDiagram->GetClassName()),
                                     Text(firstDiagram->GetName()), Text(secondDiagram->GetName()));
    message->Log();
    message->Display(0);
  }
  // A review that could not be applied cancelled nothing: the differences were only shown.
  if (review == nullptr || apply != &CFVUpdateScript::ApplyReviewCallback) return NRVRC_OK;
  merge = diagramDiff->GetCancelCount() != 0 || (libraryDiff != nullptr && libraryDiff->GetCancelCount() != 0);
  return NRVRC_OK;
}

// The second diagram with the kept differences played on top, in the host's window, then saved
// into the first library and diagram: 0 (also when there is no window or a save review was
// abandoned), 1 when the host abandons the save, or the failing result.
NRVRC DiffRun::Merge() {
  NRVRC rc = firstDiagram->Lock(nullptr, "Design");
  if (rc != NRVRC_OK) return rc;
  window = windowCallback != nullptr
               ? windowCallback(RepositoryHandle(), firstLibrary->GetHandle(), firstDiagram->GetHandle())
               : 0;
  if (window == 0) return NRVRC_OK;

  // The window's objects are to be those of the second diagram, under the first's ids.
  firstDiagram->SetWindow(0);
  secondDiagram->SetWindow(0);
  firstLibrary->ClearClientHandlesWithContents();
  if (!SameLibrary()) {
    secondLibrary->ClearClientHandlesWithContents();
    secondLibrary->MakeParent(firstLibrary);
  }
  secondDiagram->MakeParent(secondDiagram);

  rc = ShowInWindow(secondDiagram, window);
  if (rc == NRVRC_OK && libraryDiff != nullptr) rc = libraryDiff->WindowExecute(window, 0);
  if (rc == NRVRC_OK) rc = diagramDiff->WindowExecute(window, 0);
  if (rc != NRVRC_OK) return rc;
  firstDiagram->SetWindow(0);
  secondDiagram->SetWindow(0);
  firstLibrary->ClearClientHandlesWithContents();
  if (!SameLibrary()) secondLibrary->ClearClientHandlesWithContents();

  if (question != nullptr && question(firstDiagram->GetHandle()) == kAbandonSave) return NRVRC_CANCELLED;

  firstLibrary->ClearImage();
  firstDiagram->ClearImage();
  bool abandoned = false;
  rc = SaveLibrary(abandoned);
  if (rc != NRVRC_OK || abandoned) return rc;
  return SaveDiagram();
}

// The window's library saved into the first library under "Edit" locks, released after the
// execution went through (a failure leaves them to the library's close).
NRVRC DiffRun::SaveLibrary(bool& abandoned) {
  libraryImage = CFVObject::m_pClassFactory->CreateLibrary(firstLibrary->GetName(), repository, firstLibrary->GetId());
  if (libraryImage == nullptr) return NRVRC_INTERNAL;
  libraryImage->CopyPermissions(firstLibrary);
  // The first library's access is given to the image only once the window is read: a read that
  // opens and closes the image on the server must not close the first library's access.
  NRVRC rc = ReadWindow(libraryImage, window, 0);
  if (rc != NRVRC_OK) return rc;
  libraryImage->SetAccessId(firstLibrary->GetAccessId());
  librarySave = CFVObject::m_pClassFactory->CreateUpdateScript(firstLibrary);
  if (librarySave == nullptr) return NRVRC_INTERNAL;
  rc = librarySave->Build(firstLibrary, libraryImage, 1, 0, 1);
  if (rc != NRVRC_OK) return rc;
  rc = librarySave->LockUpdatedObjects();
  if (rc != NRVRC_OK) return rc;
  const uint16_t kinds = librarySave->EnforcePermissions();
  if (review != nullptr && ReviewSingle(review, libraryImage, librarySave, nullptr, 0, kinds, nullptr, 0, user) != 0) {
    abandoned = true;
    return NRVRC_OK;
  }
  rc = librarySave->ServerExecute();
  if (rc != NRVRC_OK) return rc;
  rc = librarySave->UpdatePreImage();
  if (rc != NRVRC_OK) return rc;
  return librarySave->UnlockUpdatedObjects();
}

// The window's diagram saved into the first diagram; the execution's result.
NRVRC DiffRun::SaveDiagram() {
  diagramImage = DiagramImage(firstDiagram, firstLibrary);
  if (diagramImage == nullptr) return NRVRC_INTERNAL;
  diagramImage->CopyPermissions(firstDiagram);
  NRVRC rc = ReadWindow(diagramImage, window, 0);
  if (rc != NRVRC_OK) return rc;
  diagramImage->SetAccessId(firstDiagram->GetAccessId());
  diagramSave = CFVObject::m_pClassFactory->CreateUpdateScript(firstDiagram);
  if (diagramSave == nullptr) return NRVRC_INTERNAL;
  rc = diagramSave->Build(firstDiagram, diagramImage, 0, 0, 1);
  if (rc != NRVRC_OK) return rc;
  const uint16_t kinds = diagramSave->EnforcePermissions();
  if (review != nullptr && ReviewSingle(review, diagramImage, diagramSave, nullptr, 0, kinds, nullptr, 0, user) != 0)
    return NRVRC_OK;
  return diagramSave->ServerExecute();
}

}  // namespace

NRVRC CFVDiagram::Diff(uint32_t firstId, uint32_t secondId, NRV_REVIEW_CALLBACK review,
                       NRV_DIFF_WINDOW_CALLBACK window, NRV_DIFF_CLOSE_CALLBACK close,
                       NRV_DIFF_QUESTION_CALLBACK question, void* userPointer) {
  CFVRepository* repository = m_pCurrentRepository;
  if (repository == nullptr || m_pClassFactory == nullptr) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error. Diagrams %lu and %lu cannot be compared without a repository",
                static_cast<unsigned long>(firstId), static_cast<unsigned long>(secondId));
    return NRVRC_INTERNAL;
  }
  DiffRun run;
  run.review = review;
  run.windowCallback = window;
  run.closeCallback = close;
  run.question = question;
  run.user = userPointer;
  run.repository = repository;
  // Noted before the drive loads copies of its own, which the lookup would find as well.
  if (ObjectFromId("Diagram", firstId, nullptr) != 0) run.apply = &CFVUpdateScript::ReviewOpenDiagramCallback;

  NRVRC rc = run.Load(firstId, secondId);
  if (rc != NRVRC_OK) return rc;
  rc = run.Open();
  if (rc != NRVRC_OK) return rc;
  bool merge = false;
  rc = run.Compare(merge);
  if (rc != NRVRC_OK || !merge) return rc;
  return run.Merge();
}
