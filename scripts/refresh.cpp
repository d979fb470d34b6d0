// The refresh and review drives of an open diagram. A refresh reads the library and the diagram
// as the window shows them and as the server holds them now, shows what others stored (in merge
// mode beside the user's own changes) and rebuilds the window from the server's version, in
// merge mode with the user's changes played on top. A review shows the user's unsaved changes
// and rebuilds the window without those the user cancelled. Neither writes to the server; both
// release every object and script they make on every path.
//
// A merge refresh goes on past an empty server script, of the library or of the diagram: the
// window is rebuilt from the server's version whenever something changed there, and the user's
// own changes must then be played on top, or they would be lost from the window. The images read
// from the server are closed on the server as well, since their opens took accesses of their own
// that closing in memory would leave behind.
#include <string>

#include "drive_steps.h"
#include "zovev/class_factory.h"
#include "zovev/client_object.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

namespace {

constexpr int kStrRefreshTitle = 24099;
constexpr int kStrReviewTitle = 24100;
constexpr int kStrNoServerChanges = 24108;
constexpr int kStrNoChanges = 24111;
constexpr int kStrAbbreviateTwo = 25200;
constexpr int kStrAbbreviateOne = 25201;

using drive_steps::AskAbbreviation;
using drive_steps::Delete;
using drive_steps::DiagramImage;
using drive_steps::EmptyWindow;
using drive_steps::HostText;
using drive_steps::kCloseInMemory;
using drive_steps::kCloseOnServer;
using drive_steps::ReadWindow;
using drive_steps::Release;
using drive_steps::ReviewParallel;
using drive_steps::ReviewSingle;
using drive_steps::ShowInWindow;
using drive_steps::Text;

// A notice about the diagram: shown, not logged.
void ShowNotice(int stringId, CFVObject* diagram) {
  CMessage message(stringId, 0, 16, Text(diagram->GetClassName()), Text(diagram->GetName()));
  message.Display(0);
}

// The steps that pair a merge script (server to window) with the server's script (stored to
// server): conflicts, reconciliation both ways, undos and permissions. Answers the kinds
// refused for security.
uint16_t ReconcileMerge(CFVUpdateScript* merge, CFVUpdateScript* server) {
  merge->FindConflicts(server);
  server->Reconcile(merge);
  merge->Reconcile(server);
  merge->RemoveUndos(server);
  merge->ReverseReconciler();
  return merge->EnforcePermissions();
}

}  // namespace

// ---- The library's refresh ----

NRVRC CFVLibrary::Refresh(NRV_WINDOW window, NRV_REVIEW_CALLBACK review, CFVLibrary** serverLibraryOut,
                          CFVLibrary** windowLibraryOut, CFVUpdateScript** scriptOut, int* modifiedOut, int merge) {
  if (serverLibraryOut != nullptr) *serverLibraryOut = nullptr;
  if (windowLibraryOut != nullptr) *windowLibraryOut = nullptr;
  if (scriptOut != nullptr) *scriptOut = nullptr;
  if (modifiedOut != nullptr) *modifiedOut = 0;
  const std::string title = HostText(kStrRefreshTitle);

  int modified = 0;
  NRVRC rc = ServerIsModified(&modified);
  if (modifiedOut != nullptr) *modifiedOut = modified;
  if (rc != NRVRC_OK || modified == 0) return rc;

  CFVClassFactory* factory = m_pClassFactory;
  if (factory == nullptr) return NRVRC_INTERNAL;
  CFVLibrary* windowLibrary = nullptr;
  CFVLibrary* serverLibrary = nullptr;
  CFVUpdateScript* serverScript = nullptr;
  CFVUpdateScript* mergeScript = nullptr;
  do {
    windowLibrary = factory->CreateLibrary(GetName(), GetContext(), GetId());
    if (windowLibrary == nullptr) {
      rc = NRVRC_INTERNAL;
      break;
    }
    rc = ReadWindow(windowLibrary, window);
    if (rc != NRVRC_OK) break;
    serverLibrary = factory->CreateLibrary(GetName(), GetContext(), GetId());
    if (serverLibrary == nullptr) {
      rc = NRVRC_INTERNAL;
      break;
    }
    rc = serverLibrary->Open(NRV_OPEN_ACCESS_2);
    if (rc != NRVRC_OK) break;

    if (merge == 0) {
      // What others stored, from the window's library to the server's; shown, never returned.
      CFVUpdateScript* script = factory->CreateSingleScript(this);
      if (script == nullptr) {
        rc = NRVRC_INTERNAL;
        break;
      }
      rc = script->Build(windowLibrary, serverLibrary, 0, 0, 0);
      if (rc == NRVRC_OK && !script->IsEmpty() && review != nullptr) {
        AskAbbreviation(script, kStrAbbreviateOne);
        if (ReviewSingle(review, this, script, title.c_str(), 1, 0, nullptr) != 0) rc = NRVRC_CANCELLED;
      }
      delete script;
      break;
    }

    // What others stored (stored to server), and the user's changes on top of it (server to
    // window, without deletes). The merge script goes back to the diagram's refresh, which plays
    // it into the window, also when the server's changes leave nothing to show here.
    serverScript = factory->CreateParallelScript(this);
    if (serverScript == nullptr) {
      rc = NRVRC_INTERNAL;
      break;
    }
    rc = serverScript->Build(this, serverLibrary, 0, 1, 0);
    if (rc != NRVRC_OK) break;
    mergeScript = factory->CreateParallelScript(this);
    if (mergeScript == nullptr) {
      rc = NRVRC_INTERNAL;
      break;
    }
    rc = mergeScript->Build(serverLibrary, windowLibrary, 1, 0, 0);
    if (rc != NRVRC_OK) break;
    const uint16_t kinds = ReconcileMerge(mergeScript, serverScript);
    if (review != nullptr && !serverScript->IsEmpty()) {
      AskAbbreviation(mergeScript, kStrAbbreviateTwo);
      if (ReviewParallel(review, this, mergeScript, serverScript, title, kinds) != 0) rc = NRVRC_CANCELLED;
    }
  } while (false);
  Delete(serverScript);

  if (rc != NRVRC_OK) {
    Delete(mergeScript);
    Release(serverLibrary, kCloseOnServer);
    Release(windowLibrary, kCloseInMemory);
    return rc;
  }
  // What the caller cannot take is released here.
  if (scriptOut != nullptr)
    *scriptOut = mergeScript;
  else
    Delete(mergeScript);
  if (serverLibraryOut != nullptr)
    *serverLibraryOut = serverLibrary;
  else
    Release(serverLibrary, kCloseOnServer);
  if (windowLibraryOut != nullptr)
    *windowLibraryOut = windowLibrary;
  else
    Release(windowLibrary, kCloseInMemory);
  return NRVRC_OK;
}

// ---- The diagram's refresh ----

namespace {

// What a diagram refresh holds; released at its end, scripts first.
struct RefreshState {
  CFVDiagram* diagram = nullptr;
  CFVLibrary* library = nullptr;        // the diagram's library
  CFVLibrary* serverLibrary = nullptr;  // from the library's refresh
  CFVLibrary* windowLibrary = nullptr;
  CFVUpdateScript* libraryScript = nullptr;
  int libraryModified = 0;
  CFVDiagram* windowDiagram = nullptr;
  CFVDiagram* serverDiagram = nullptr;
  CFVUpdateScript* serverScript = nullptr;
  CFVUpdateScript* mergeScript = nullptr;

  ~RefreshState() {
    Delete(serverScript);
    Delete(mergeScript);
    Delete(libraryScript);
    Release(serverDiagram, kCloseOnServer);
    Release(windowDiagram, kCloseInMemory);
    Release(serverLibrary, kCloseOnServer);
    Release(windowLibrary, kCloseInMemory);
  }
};

// Steps from the server's diagram on: 0 or the failing result. Nothing of the window changes
// before the review has gone through.
NRVRC RefreshFromServer(RefreshState& s, NRV_WINDOW window, NRV_REVIEW_CALLBACK review, int merge,
                        const std::string& title) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  CFVDiagram* diagram = s.diagram;
  s.serverDiagram = DiagramImage(diagram, s.serverLibrary != nullptr ? s.serverLibrary : s.library);
  if (s.serverDiagram == nullptr) return NRVRC_INTERNAL;
  NRVRC rc = s.serverDiagram->Open(NRV_OPEN_ACCESS_2);
  if (rc != NRVRC_OK) return rc;

  s.serverScript = factory->CreateUpdateScript(diagram);
  if (s.serverScript == nullptr) return NRVRC_INTERNAL;
  rc = s.serverScript->Build(diagram, s.serverDiagram, 0, 1, 0);
  if (rc != NRVRC_OK) return rc;
  s.serverScript->RemoveFocusChanges();

  // In merge mode the user's changes are played on top of the server's version whenever the
  // window is rebuilt, also when only the library changed on the server.
  if (merge != 0) {
    s.mergeScript = factory->CreateUpdateScript(diagram);
    if (s.mergeScript == nullptr) return NRVRC_INTERNAL;
    rc = s.mergeScript->Build(s.serverDiagram, s.windowDiagram, 0, 0, 0);
    if (rc != NRVRC_OK) return rc;
  }
  const bool serverChanged = !s.serverScript->IsEmpty();
  const bool mergeChanged = s.mergeScript != nullptr && !s.mergeScript->IsEmpty();
  if (mergeChanged) {
    const uint16_t kinds = ReconcileMerge(s.mergeScript, s.serverScript);
    if (serverChanged && review != nullptr &&
        ReviewParallel(review, diagram, s.mergeScript, s.serverScript, title, kinds) != 0)
      return NRVRC_CANCELLED;
  } else if (serverChanged && review != nullptr) {
    if (ReviewSingle(review, diagram, s.serverScript, title.c_str(), 1, 0, nullptr) != 0) return NRVRC_CANCELLED;
  }

  const bool libraryScriptChanged = s.libraryScript != nullptr && !s.libraryScript->IsEmpty();
  if (!serverChanged && !libraryScriptChanged && s.libraryModified == 0) {
    ShowNotice(kStrNoServerChanges, diagram);
    return NRVRC_OK;
  }
  diagram->SetWindow(0);
  s.windowDiagram->SetWindow(0);
  if (s.windowLibrary != nullptr) s.windowLibrary->ClearClientHandlesWithContents();
  EmptyWindow(diagram, window);
  rc = ShowInWindow(s.serverDiagram, window);
  if (rc == NRVRC_OK && s.libraryScript != nullptr) rc = s.libraryScript->WindowExecute(window, 0);
  if (rc == NRVRC_OK && s.mergeScript != nullptr) rc = s.mergeScript->WindowExecute(window, 0);
  return rc;
}

}  // namespace

NRVRC CFVDiagram::Refresh(NRV_WINDOW window, NRV_REVIEW_CALLBACK review, int merge) {
  auto* library = dynamic_cast<CFVLibrary*>(GetLibrary());
  if (library == nullptr || m_pClassFactory == nullptr) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error. Diagram %s has no library to refresh", GetName());
    return NRVRC_INTERNAL;
  }
  RefreshState s;
  s.diagram = this;
  s.library = library;
  NRVRC rc = library->Refresh(window, review, &s.serverLibrary, &s.windowLibrary, &s.libraryScript,
                              &s.libraryModified, merge);
  if (rc != NRVRC_OK) return rc;
  const std::string title = HostText(kStrRefreshTitle);

  int modified = 0;
  rc = ServerIsModified(&modified);
  if (rc != NRVRC_OK || (modified == 0 && s.libraryModified == 0)) return rc;

  SetWindow(0);
  s.windowDiagram = DiagramImage(this, s.windowLibrary != nullptr ? s.windowLibrary : library);
  if (s.windowDiagram == nullptr) return NRVRC_INTERNAL;
  rc = ReadWindow(s.windowDiagram, window);
  if (rc != NRVRC_OK) return rc;

  rc = RefreshFromServer(s, window, review, merge, title);
  if (rc == NRVRC_OK) return NRVRC_OK;

  // The window goes back to what it showed, read into the window's diagram.
  SetWindow(0);
  if (s.serverDiagram != nullptr) s.serverDiagram->SetWindow(0);
  Release(s.serverDiagram, kCloseOnServer);
  Release(s.serverLibrary, kCloseOnServer);
  s.windowDiagram->SetWindow(0);
  EmptyWindow(this, window);
  ShowInWindow(s.windowDiagram, window);
  return NRVRC_CANCELLED;
}

// ---- The review ----

NRVRC CFVDiagram::Review(NRV_WINDOW window, NRV_REVIEW_CALLBACK review) {
  auto* library = dynamic_cast<CFVLibrary*>(GetLibrary());
  CFVClassFactory* factory = m_pClassFactory;
  if (library == nullptr || factory == nullptr) {
    ReportError(NRVRC_INTERNAL, 16, "Internal error. Diagram %s has no library to review", GetName());
    return NRVRC_INTERNAL;
  }
  const std::string title = HostText(kStrReviewTitle);
  CFVLibrary* windowLibrary = nullptr;
  CFVDiagram* windowDiagram = nullptr;
  CFVUpdateScript* libraryScript = nullptr;
  CFVUpdateScript* diagramScript = nullptr;
  NRVRC rc = NRVRC_OK;
  do {
    windowLibrary = factory->CreateLibrary(library->GetName(), library->GetContext(), library->GetId());
    if (windowLibrary == nullptr) {
      rc = NRVRC_INTERNAL;
      break;
    }
    rc = ReadWindow(windowLibrary, window);
    if (rc != NRVRC_OK) break;
    libraryScript = factory->CreateUpdateScript(library);
    if (libraryScript == nullptr) {
      rc = NRVRC_INTERNAL;
      break;
    }
    rc = libraryScript->Build(library, windowLibrary, 0, 0, 0);
    if (rc != NRVRC_OK) break;
    uint16_t kinds = libraryScript->EnforcePermissions();
    // An abandoned review changes nothing and is no failure.
    if (review != nullptr && !libraryScript->IsEmpty() &&
        ReviewSingle(review, library, libraryScript, title.c_str(), 0, kinds, &CFVUpdateScript::ApplyReviewCallback) !=
            0)
      break;

    windowDiagram = DiagramImage(this, windowLibrary);
    if (windowDiagram == nullptr) {
      rc = NRVRC_INTERNAL;
      break;
    }
    rc = ReadWindow(windowDiagram, window);
    if (rc != NRVRC_OK) break;
    diagramScript = factory->CreateUpdateScript(this);
    if (diagramScript == nullptr) {
      rc = NRVRC_INTERNAL;
      break;
    }
    rc = diagramScript->Build(this, windowDiagram, 0, 0, 0);
    if (rc != NRVRC_OK) break;
    kinds = diagramScript->EnforcePermissions();
    if (review != nullptr && !diagramScript->IsEmpty() &&
        ReviewSingle(review, this, diagramScript, title.c_str(), 0, kinds, &CFVUpdateScript::ApplyReviewCallback) != 0)
      break;

    if (libraryScript->GetCancelCount() != 0 || diagramScript->GetCancelCount() != 0) {
      // The stored image with the changes kept played on top.
      auto rebuild = [&](CFVDiagram* shown) {
        SetWindow(0);
        windowDiagram->SetWindow(0);
        windowLibrary->ClearClientHandlesWithContents();
        EmptyWindow(this, window);
        return ShowInWindow(shown, window);
      };
      rc = rebuild(this);
      if (rc == NRVRC_OK) rc = libraryScript->WindowExecute(window, 0);
      if (rc == NRVRC_OK) rc = diagramScript->WindowExecute(window, 0);
      if (rc != NRVRC_OK) rebuild(windowDiagram);
    }
    if (libraryScript->IsEmpty() && diagramScript->IsEmpty()) ShowNotice(kStrNoChanges, this);
  } while (false);
  Delete(diagramScript);
  Delete(libraryScript);
  Release(windowDiagram, kCloseInMemory);
  Release(windowLibrary, kCloseInMemory);
  return rc;
}
