// The save drive of a diagram. The diagram holds what it was loaded with (the stored image) until
// the window is read into it; the stored image then moves to an image of its own, the script from
// it to the window's model is built, reconciled with a second script for a merge, reviewed and
// executed. A plain save without cancellations, in a library whose deferred deletes are all
// played, runs directly on the server; every other save plays the accepted changes into the
// window, reads the window back and runs the script between the stored image and what the window
// then shows. A diagram never stored is written whole instead.
//
// On every return the stored image survives: the diagram holds it again after a cancel or a
// failure, and what was saved after a success. Every image and script the drive makes is
// released before it returns; the library's deferred-deletes script is only read and trimmed.
#include <string>

#include "drive_steps.h"
#include "zovev/class_factory.h"
#include "zovev/client_object.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

namespace {

using drive_steps::AskAbbreviation;
using drive_steps::CloseLocally;
using drive_steps::Delete;
using drive_steps::DiagramImage;
using drive_steps::EmptyWindow;
using drive_steps::HostText;
using drive_steps::kCloseInMemory;
using drive_steps::kStrAbbreviateOne;
using drive_steps::kStrAbbreviateTwo;
using drive_steps::kStrMergeTitle;
using drive_steps::kStrReviewTitle;
using drive_steps::kStrTwoWayTitle;
using drive_steps::ReadWindow;
using drive_steps::Release;
using drive_steps::ReviewParallel;
using drive_steps::ReviewSingle;
using drive_steps::ShowInWindow;
using drive_steps::Text;

// Names the main subject area when no subject area bears the main subject area's name; in the
// window as well when asked.
void NameMainSubjectArea(CFVDiagram* diagram, NRV_WINDOW window, bool inWindow) {
  if (diagram->GetSubjectAreaByName(nullptr) != nullptr) return;
  CFVObject* main = diagram->GetMainSubjectAreaMember();
  if (main == nullptr) return;
  char name[64] = {};
  CFVObject::GetFullSubjectName(name, sizeof name);
  main->SetName(name);
  if (!inWindow) return;
  if (CFVClientObject* client = main->GetClientObject()) client->WindowSetProperty(window, nullptr, "Name", 0);
  if (CFVClientObject* client = diagram->GetClientObject()) client->WindowRefresh(window, 0, 0, 1, 1);
}

// What one save holds; the destructor releases it, scripts first.
struct Save {
  CFVDiagram* diagram = nullptr;
  NRV_WINDOW window = 0;
  CFVLibrary* library = nullptr;
  CFVObject* container = nullptr;  // where the stored image and the window image are made
  CFVDiagram* other = nullptr;  // the other diagram of a merge
  bool twoWay = false;
  CFVDiagram* stored = nullptr;  // the stored image
  CFVDiagram* windowImage = nullptr;
  CFVUpdateScript* main = nullptr;
  CFVUpdateScript* second = nullptr;
  CFVUpdateScript* replay = nullptr;
  uint16_t kinds = 0;  // the kinds of update cancelled for security

  Save() = default;
  Save(const Save&) = delete;
  Save& operator=(const Save&) = delete;
  ~Save() { ReleaseAll(); }

  void ReleaseAll() {
    Delete(replay);
    Delete(main);
    Delete(second);
    Release(windowImage, kCloseInMemory);
    Release(stored, kCloseInMemory);
  }

  CFVUpdateScript* Deferred() const { return library != nullptr ? library->GetDeferredDeletes() : nullptr; }
  bool LibraryCancelled() const { return library != nullptr && library->HasCancelledUpdates(); }
  bool DeferredPlayed() const {
    CFVUpdateScript* deferred = Deferred();
    return deferred != nullptr && deferred->IsEmpty();
  }

  // The diagram gets the stored image's contents back.
  void TakeBack() {
    CloseLocally(diagram, kCloseInMemory);
    stored->AssignTo(diagram);
  }

  NRVRC Prepare(int retrieve);
  NRVRC Review(NRV_REVIEW_CALLBACK review);
  NRVRC Execute(NRV_REVIEW_CALLBACK review);
  NRVRC WindowPath(NRV_REVIEW_CALLBACK review);
  void RestoreWindow();
};

// The stored image, the window's model read into the diagram, the second script of a merge, the
// main script and their reconciliation: 0, or the failing result with the diagram still holding
// the window's model.
NRVRC Save::Prepare(int retrieve) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  diagram->AssignTo(stored);
  stored->SetAccessId(diagram->GetAccessId());
  NRVRC rc = ReadWindow(diagram, window, retrieve);
  if (rc != NRVRC_OK) return rc;

  if (other != nullptr) {
    if (other->IsEmpty() == 0) {
      second = factory->CreateParallelScript(diagram);
      if (second == nullptr) return NRVRC_INTERNAL;
      rc = second->Build(other, stored, 0, 1, 0);
      if (rc != NRVRC_OK) return rc;
      if (second->IsEmpty())
        Delete(second);
      else
        second->RemoveFocusChanges();
    } else {
      if (retrieve == 0) diagram->ClearObjectIds();
      twoWay = true;
      NameMainSubjectArea(diagram, window, false);
    }
  }

  if (twoWay)
    main = factory->Create2WayMergeScript(diagram);
  else if (second != nullptr)
    main = factory->CreateParallelScript(diagram);
  else
    main = factory->CreateSingleScript(diagram);
  if (main == nullptr) return NRVRC_INTERNAL;
  rc = main->Build(stored, diagram, twoWay ? 1 : 0, 0, 1);
  if (rc != NRVRC_OK) return rc;

  if (twoWay) {
    main->RemoveSASDChanges();
    second = factory->CreateParallelScript(diagram);
    if (second == nullptr) return NRVRC_INTERNAL;
    second->Build2WayConflicts(main);
  } else if (second != nullptr) {
    main->FindConflicts(second);
    second->Reconcile(main);
    main->Reconcile(second);
    main->RemoveUndos(second);
  }
  if (second != nullptr) main->CancelUnmergeableUpdates();
  kinds = main->EnforcePermissions();
  return NRVRC_OK;
}

// The review of the main script (beside the second one for a merge): 0 to go on, 1 when the
// user cancelled the save.
NRVRC Save::Review(NRV_REVIEW_CALLBACK review) {
  AskAbbreviation(main, second != nullptr ? kStrAbbreviateTwo : kStrAbbreviateOne);
  NRVURC answer = 0;
  if (second != nullptr) {
    answer = ReviewParallel(review, diagram, main, second, HostText(twoWay ? kStrTwoWayTitle : kStrMergeTitle), kinds);
  } else {
    const NRV_REVIEW_APPLY_CALLBACK apply = (diagram->GetStatus() & CFVDiagram::kStatusReviewNotApplied) != 0
                                                ? &CFVUpdateScript::ReviewMessageCallback
                                                : &CFVUpdateScript::ApplyReviewCallback;
    answer = ReviewSingle(review, diagram, main, HostText(kStrReviewTitle).c_str(), 0, kinds, apply);
  }
  return answer != 0 ? NRVRC_CANCELLED : NRVRC_OK;
}

// Nothing to do, the direct run or the window path: 0 when saved (or nothing to save), else 1
// with the diagram holding its stored image again.
NRVRC Save::Execute(NRV_REVIEW_CALLBACK review) {
  const bool plain = other == nullptr && !LibraryCancelled() && DeferredPlayed();
  if (plain && main->IsEmpty()) return NRVRC_OK;
  if (plain && second == nullptr && main->GetCancelCount() == 0) {
    if (main->ServerExecute() == NRVRC_OK) return NRVRC_OK;
    TakeBack();
    return NRVRC_CANCELLED;
  }
  return WindowPath(review);
}

// The window shows the user's model again (read into the diagram), unbound from the stored image.
void Save::RestoreWindow() {
  stored->SetWindow(0);
  EmptyWindow(diagram, window);
  if (twoWay && replay != nullptr) diagram->ClearObjectIds();
  ShowInWindow(diagram, window);
}

// The stored image is shown, the deferred deletes and the accepted updates are played into the
// window, the window is read back into an image of its own and the script from the stored image
// to that image runs on the server.
NRVRC Save::WindowPath(NRV_REVIEW_CALLBACK review) {
  CFVUpdateScript* deferred = Deferred();
  const NRV_WINDOW bound = diagram->GetWindow();
  diagram->SetWindow(0);
  EmptyWindow(diagram, window);
  // A window that does not show the stored image would have the wrong changes played into it.
  NRVRC rc = ShowInWindow(stored, window);
  if (rc == NRVRC_OK && deferred != nullptr) {
    if (main->GetCancelCount() != 0) deferred->RemoveCancelledDeletes(main);
    rc = deferred->WindowExecute(window, 0);
  }
  if (rc == NRVRC_OK && main->IsEmpty()) {
    TakeBack();
    return NRVRC_OK;
  }
  if (rc == NRVRC_OK) rc = main->WindowExecute(window, 0);
  if (rc == NRVRC_OK && twoWay &&
      (CFVObject::m_pCurrentRepository == nullptr || CFVObject::m_pCurrentRepository->IsMergeToTarget() == 0)) {
    // The merge stays in the window and nothing is written: what is stored is still the stored
    // image, which the diagram takes back.
    TakeBack();
    return NRVRC_OK;
  }

  if (rc == NRVRC_OK) {
    windowImage = DiagramImage(diagram, container, stored->GetId());
    if (windowImage == nullptr) rc = NRVRC_INTERNAL;
  }
  if (rc == NRVRC_OK) {
    stored->SetWindow(0);
    windowImage->SetWindow(window);
    windowImage->CopyPermissions(diagram);
    rc = ReadWindow(windowImage, window, 0);
  }
  if (rc == NRVRC_OK) {
    replay = CFVObject::m_pClassFactory->CreateSingleScript(diagram);
    rc = replay != nullptr ? replay->Build(stored, windowImage, 0, 0, 1) : NRVRC_INTERNAL;
  }
  if (rc == NRVRC_OK) {
    // What the window shows comes from the accepted updates of the main script, whose
    // permissions hold for the replay as well.
    kinds = main->EnforcePermissions();
    if (review != nullptr && second != nullptr &&
        ReviewSingle(review, windowImage, replay, HostText(kStrReviewTitle).c_str(), 0, kinds, nullptr) != 0)
      rc = NRVRC_CANCELLED;
  }
  if (rc == NRVRC_OK) {
    windowImage->SetAccessId(diagram->GetAccessId());
    rc = replay->ServerExecute();
  }
  if (rc == NRVRC_OK) {
    // The window image was never opened: the diagram stays open as it was.
    const uint16_t openMode = diagram->GetOpenMode();
    CloseLocally(diagram, kCloseInMemory);
    windowImage->AssignTo(diagram);
    diagram->MarkOpen(openMode);
  } else {
    RestoreWindow();
  }

  Delete(replay);
  Release(windowImage, kCloseInMemory);
  if (rc == NRVRC_OK) return NRVRC_OK;
  // The library's deletes stand whatever became of the diagram's changes.
  if (deferred != nullptr) deferred->WindowExecute(window, 0);
  TakeBack();
  // The diagram shows in its window again, as before the path unbound it.
  if (bound != 0 && diagram->GetWindow() != bound) diagram->SetWindow(bound);
  return NRVRC_CANCELLED;
}

// The closing steps of every save that got past the checks of its arguments: the repository's
// fonts and colours read again, what the save made released and, after a success, the diagram
// marked stored with its ids in the window.
NRVRC End(CFVDiagram* diagram, Save* save, NRVRC rc) {
  if (CFVRepository* repository = CFVObject::m_pCurrentRepository) {
    repository->RefreshFontTable();
    repository->RefreshColorTable();
  }
  if (save != nullptr) save->ReleaseAll();
  if (rc != NRVRC_OK) return rc;
  diagram->SetStatus(static_cast<uint16_t>(diagram->GetStatus() | CFVDiagram::kStatusStored));
  if (CFVClientObject* client = diagram->GetClientObject()) client->SetObjectIdsInWindow();
  diagram->GetHandleMap()->ClearMap();
  return rc;
}

}  // namespace

NRVRC CFVDiagram::Update(NRV_WINDOW window, uint32_t other, NRV_REVIEW_CALLBACK review, int retrieve, int, int,
                         int) {
  // A merge needs the other diagram: a handle that does not lead to one is refused before
  // anything moves.
  CFVDiagram* otherDiagram = nullptr;
  if (other != 0) {
    otherDiagram = drive_steps::MergeOther<CFVDiagram>(this, "Diagram", other);
    if (otherDiagram == nullptr) return NRVRC_INTERNAL;
    // The window's model would be merged with the stored image it replaces.
    if (otherDiagram == this) {
      ReportError(NRVRC_INTERNAL, 16, "Internal error. Diagram %s cannot be merged with itself", Text(GetName()));
      return NRVRC_INTERNAL;
    }
  }

  // The drive closes and refills the diagram: it is held until the end.
  Use();
  NRVRC rc = NRVRC_OK;
  if (!(m_nStatus & kStatusStored) || (IsEmpty() && GetParentRelId() == 0)) {
    // Never stored: the whole model as the window shows it, by bulk copy.
    rc = ReadWindow(this, window, 1);
    if (rc == NRVRC_OK) {
      ClearObjectIds();
      if (GetChildDiagramId() == 0) NameMainSubjectArea(this, window, true);
      rc = ServerBulkSave();
    }
    rc = End(this, nullptr, rc);
    Drop();
    return rc;
  }

  Save save;
  save.diagram = this;
  save.window = window;
  save.library = dynamic_cast<CFVLibrary*>(GetLibrary());
  save.container = GetLibrary();
  save.other = otherDiagram;
  save.stored = m_pClassFactory != nullptr ? DiagramImage(this, save.container, 0) : nullptr;
  if (save.stored == nullptr) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error. The stored image of diagram %s cannot be made", Text(GetName()));
    rc = End(this, nullptr, NRVRC_INTERNAL);
    Drop();
    return rc;
  }

  rc = save.Prepare(retrieve);
  if (rc != NRVRC_OK) {
    save.TakeBack();
  } else if (review != nullptr && save.Review(review) != NRVRC_OK) {
    save.TakeBack();
    rc = NRVRC_CANCELLED;
  } else {
    rc = save.Execute(review);
  }
  rc = End(this, &save, rc);
  Drop();
  return rc;
}
