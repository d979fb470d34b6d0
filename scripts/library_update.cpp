// The save drives of a library's own objects and of a list. A library save reads the window
// into a separate window library (the library itself stays the stored image), builds the script
// from the stored image to the window library, reconciles it with a second script in a merge,
// reviews it under "Edit" locks and executes it on the server. With the deferred flag the
// script's library-level deletes are set aside for the next diagram save; without it, a save in
// which updates were cancelled brings the window back in line with what was stored.
//
// Once the locks were asked for, they are released on every path: a library left locked after a
// failed save could be edited by no one else. A replay into the window that fails after the
// execution committed does not undo the save: it is reported, and the save counts as stored.
#include <string>

#include "drive_steps.h"
#include "zovev/class_factory.h"
#include "zovev/client_object.h"
#include "zovev/library.h"
#include "zovev/list.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

namespace {

using drive_steps::AskAbbreviation;
using drive_steps::Delete;
using drive_steps::HostText;
using drive_steps::kCloseOnServer;
using drive_steps::kStrAbbreviateOne;
using drive_steps::kStrAbbreviateTwo;
using drive_steps::kStrMergeTitle;
using drive_steps::kStrReviewTitle;
using drive_steps::kStrTwoWayTitle;
using drive_steps::ReadWindow;
using drive_steps::Release;
using drive_steps::ReviewParallel;
using drive_steps::ReviewSingle;
using drive_steps::Text;

// What a library save holds; the window library and the scripts are released at its end, the
// locks first when they were asked for.
struct SaveState {
  CFVLibrary* library = nullptr;
  CFVLibrary* windowLibrary = nullptr;
  CFVUpdateScript* main = nullptr;
  CFVUpdateScript* second = nullptr;
  bool twoWay = false;
  bool locked = false;  // the locks were asked for
  bool stored = false;  // the execution committed

  ~SaveState() {
    if (locked && main != nullptr) main->UnlockUpdatedObjects();
    Delete(main);
    Delete(second);
    Release(windowLibrary, kCloseOnServer);
  }
};

// The review of the main script, beside the second one in a merge; 1 when the user cancelled.
NRVRC Review(SaveState& s, NRV_REVIEW_CALLBACK review, uint16_t kinds, int dependents) {
  AskAbbreviation(s.main, s.second != nullptr ? kStrAbbreviateTwo : kStrAbbreviateOne);
  const std::string title =
      HostText(s.twoWay ? kStrTwoWayTitle : s.second != nullptr ? kStrMergeTitle : kStrReviewTitle);
  const NRVURC answer = s.second != nullptr
                            ? ReviewParallel(review, s.library, s.main, s.second, title, kinds, dependents)
                            : ReviewSingle(review, s.library, s.main, title.c_str(), 0, kinds,
                                           &CFVUpdateScript::ApplyReviewCallback, dependents);
  return answer != 0 ? NRVRC_CANCELLED : NRVRC_OK;
}

// A new deferred-deletes script on the library, holding the main script's library-level deletes
// (none at all makes it empty, which lets the next diagram save go straight to the server). When
// it cannot be made the save fails: the deletes left in the main script would run on the server
// at once, while diagrams may still use what they delete.
NRVRC DeferDeletes(CFVLibrary* library, CFVUpdateScript* main) {
  CFVUpdateScript* deferred = CFVObject::m_pClassFactory->CreateUpdateScript(library);
  if (deferred == nullptr) {
    CFVObject::ReportError(NRVRC_INTERNAL, 16, "Internal error. The deferred deletes of library %s cannot be made",
                           Text(library->GetName()));
    return NRVRC_INTERNAL;
  }
  deferred->MoveDeletes(main);
  library->SetDeferredDeletes(deferred);
  return NRVRC_OK;
}

// The window is brought back in line with the stored library after a save whose script had
// cancelled updates; 0 or the failing step's result.
NRVRC RestoreWindow(SaveState& s, NRV_WINDOW window) {
  CFVUpdateScript* restore = CFVObject::m_pClassFactory->CreateUpdateScript(s.library);
  if (restore == nullptr) return NRVRC_INTERNAL;
  NRVRC rc = restore->Build(s.windowLibrary, s.library, 1, 0, 0);
  if (rc == NRVRC_OK) rc = restore->WindowExecute(window, 0);
  delete restore;
  return rc;
}

// Steps from the window library's read on; 0, 1 for a user cancel or the failing result.
NRVRC SaveChanges(SaveState& s, NRV_WINDOW window, CFVLibrary* other, NRV_REVIEW_CALLBACK review, int retrieve,
                  int deferred, int pullFirst) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  CFVLibrary* library = s.library;
  s.windowLibrary->CopyPermissions(library);
  NRVRC rc = ReadWindow(s.windowLibrary, window, retrieve);
  if (rc != NRVRC_OK) return rc;

  if (pullFirst != 0) {
    // What the server's library holds beyond the window, played into the window first.
    CFVUpdateScript* pull = factory->CreateSingleScript(s.windowLibrary);
    if (pull == nullptr) return NRVRC_INTERNAL;
    library->ClearClientHandlesWithContents();
    rc = pull->Build(s.windowLibrary, library, 1, 0, 0);
    if (rc == NRVRC_OK) {
      pull->RemoveLibraryDoSetProperty();
      rc = pull->WindowExecute(window, 0);
      pull->UpdatePreImage();
    }
    delete pull;
    if (rc != NRVRC_OK) return rc;
  }

  if (other != nullptr) {
    if (other->IsEmpty()) {
      if (retrieve == 0) s.windowLibrary->ClearObjectIds();
      s.twoWay = true;
    } else {
      s.second = factory->CreateParallelScript(library);
      if (s.second == nullptr) return NRVRC_INTERNAL;
      rc = s.second->Build(other, library, 1, 1, 0);
      if (rc != NRVRC_OK) return rc;
      // Nothing done in the other library: a plain save.
      if (s.second->IsEmpty()) Delete(s.second);
    }
  }

  if (s.twoWay)
    s.main = factory->Create2WayMergeScript(library);
  else if (s.second != nullptr)
    s.main = factory->CreateParallelScript(library);
  else
    s.main = factory->CreateSingleScript(library);
  if (s.main == nullptr) return NRVRC_INTERNAL;
  rc = s.twoWay ? s.main->Build(library, s.windowLibrary, 1, 0, 0) : s.main->Build(library, s.windowLibrary, 0, 0, 1);
  if (rc != NRVRC_OK) return rc;

  // The deletes set aside by the last save are superseded by this one's.
  library->SetDeferredDeletes(nullptr);
  if (!s.twoWay && deferred == 0) s.main->RemoveLibraryDoSetProperty();

  if (s.twoWay) {
    s.second = factory->CreateParallelScript(library);
    if (s.second == nullptr) return NRVRC_INTERNAL;
    s.second->Build2WayConflicts(s.main);
  } else if (s.second != nullptr) {
    s.main->FindConflicts(s.second);
    s.second->Reconcile(s.main);
    s.main->Reconcile(s.second);
    s.main->RemoveUndos(s.second);
    if (deferred != 0) {
      rc = DeferDeletes(library, s.main);
      if (rc != NRVRC_OK) return rc;
    }
    s.main->ForceServerCancel(s.second);
  } else if (deferred != 0) {
    rc = DeferDeletes(library, s.main);
    if (rc != NRVRC_OK) return rc;
  }

  const uint16_t kinds = s.main->EnforcePermissions();
  const int dependents = s.main->CheckDependentObjects();
  // From here on the locks are released on every path, also when taking them failed halfway.
  s.locked = true;
  rc = s.main->LockUpdatedObjects();
  if (rc != NRVRC_OK) return rc;

  if (review != nullptr) {
    rc = Review(s, review, kinds, dependents);
    if (rc != NRVRC_OK) return rc;
  }

  if (s.twoWay && !s.main->IsEmpty() &&
      (CFVObject::m_pCurrentRepository == nullptr || CFVObject::m_pCurrentRepository->IsMergeToTarget() == 0)) {
    // The merge stays in memory: nothing is written to the server.
    s.main->UpdatePreImage();
    return NRVRC_OK;
  }

  if (s.main->IsEmpty()) return NRVRC_OK;
  s.windowLibrary->SetAccessId(library->GetUpdateAccessId());
  rc = s.main->ServerExecute();
  s.windowLibrary->SetAccessId(0);
  if (rc != NRVRC_OK) return rc;
  s.stored = true;
  s.main->UpdatePreImage();
  if (s.main->GetCancelCount() != 0 && deferred == 0) {
    const NRVRC restored = RestoreWindow(s, window);
    if (restored != NRVRC_OK) {
      // The save is stored; only the window lags behind it.
      CFVObject::ReportError(restored, 16,
                             "Library %s was saved, but the window could not be brought in line with it (%d)",
                             Text(library->GetName()), static_cast<int>(restored));
      return NRVRC_CANCELLED;
    }
  }
  return NRVRC_OK;
}

}  // namespace

void CFVLibrary::SetDeferredDeletes(CFVUpdateScript* script) {
  if (script == m_pDeferredDeletes) return;
  delete m_pDeferredDeletes;
  m_pDeferredDeletes = script;
}

NRVRC CFVLibrary::Update(NRV_WINDOW window, uint32_t other, NRV_REVIEW_CALLBACK review, int retrieve, int deferred,
                         int pullFirst, int) {
  CFVClassFactory* factory = m_pClassFactory;
  if (factory == nullptr) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error. Library %s has no class factory to save with", Text(GetName()));
    return NRVRC_INTERNAL;
  }
  // A merge needs the other library: a handle that names none fails before anything moves.
  CFVLibrary* otherLibrary = nullptr;
  if (other != 0) {
    otherLibrary = drive_steps::MergeOther<CFVLibrary>(this, "Library", other);
    if (otherLibrary == nullptr) return NRVRC_INTERNAL;
  }

  SaveState s;
  s.library = this;
  s.windowLibrary = factory->CreateLibrary(GetName(), GetContext(), GetId());
  if (s.windowLibrary == nullptr) return NRVRC_INTERNAL;
  m_nStatus &= static_cast<uint16_t>(~kStatusCancelled);

  NRVRC rc = NRVRC_OK;
  if (IsEmpty()) {
    // Never stored: written whole.
    rc = ReadWindow(this, window, 1);
    if (rc == NRVRC_OK) rc = ServerBulkSave();
  } else {
    rc = SaveChanges(s, window, otherLibrary, review, retrieve, deferred, pullFirst);
  }
  // A save whose execution committed counts as stored, also when the window's replay failed.
  if (rc == NRVRC_OK || s.stored) {
    m_nStatus |= kStatusSaved;
    if (s.main != nullptr && s.main->GetCancelCount() != 0) m_nStatus |= kStatusCancelled;
  }
  return rc;
}

// The cancel count is that of the updates that are cancelled, so any other update is one to play.
int CFVLibrary::DeletesToProcess() {
  const CFVUpdateScript* deferred = m_pDeferredDeletes;
  return deferred != nullptr && deferred->GetCount() != deferred->GetCancelCount() ? 1 : 0;
}

NRVRC CFVList::Update(NRV_WINDOW, uint32_t other, NRV_REVIEW_CALLBACK review, int, int, int, int) {
  CFVClassFactory* factory = m_pClassFactory;
  if (factory == nullptr) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error. List %s has no class factory to save with", Text(GetName()));
    return NRVRC_INTERNAL;
  }
  // The save compares against the other list: a handle that names none (0 included) fails before
  // anything moves. A handle that leads nowhere was reported by the dereference.
  CFVObject* found = Deref(other, NRV_ANY_CLASS);
  auto* otherList = dynamic_cast<CFVList*>(found);
  if (otherList == nullptr) {
    if (found != nullptr)
      ReportError(NRVRC_INTERNAL, 16, "Internal error. List '%s' cannot be saved against %s '%s'", Text(GetName()),
                  Text(found->GetClassName()), Text(found->GetName()));
    return NRVRC_INTERNAL;
  }
  CFVUpdateScript* script = factory->CreateSingleScript(this);
  if (script == nullptr) return NRVRC_INTERNAL;
  NRVRC rc = script->Build(otherList, this, 0, 0, 0);
  if (rc == NRVRC_OK) {
    const uint16_t kinds = EnforcePermissions(script);
    if (review != nullptr && ReviewSingle(review, this, script, HostText(kStrReviewTitle).c_str(), 0, kinds,
                                          &CFVUpdateScript::ApplyReviewCallback) != 0)
      rc = NRVRC_CANCELLED;
  }
  if (rc == NRVRC_OK && !script->IsEmpty()) rc = script->ServerExecute();
  delete script;
  return rc;
}
