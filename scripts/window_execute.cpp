// Playing a script into the host's window: each active update calls its client object's window
// callback, a declined change is cancelled with everything below it, new objects are completed
// once every change reached the window, and the window of the script's diagram is refreshed.
#include "zovev/client_object.h"
#include "zovev/diagram.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

NRVRC CFVUpdateScript::WindowExecute(NRV_WINDOW window, int flag) {
  CFVDiagram* diagram = CFVDiagram::DiagramFromWindow(window);
  m_nExecuteCount = 0;
  for (CFVUpdate* update : m_Updates) {
    if (update->IsCancelled()) continue;
    const NRVRC rc = update->WindowExecute(window, flag);
    if (rc == NRVRC_WINDOW_NOT_APPLIED) {
      // The host declined the change: it and what depends on it are cancelled by the user, and
      // the rest goes on.
      update->CancelWithChildren(nullptr, CFVUpdate::kUserCancelled);
    } else if (rc != NRVRC_OK) {
      return rc;
    }
    ++m_nExecuteCount;
  }
  for (CFVUpdate* update : m_Updates) {
    if (update->IsCancelled() || update->GetUpdateClass() != CFVRepository::m_nDoCreate) continue;
    CFVObject* object = update->GetObject();
    CFVClientObject* client = object != nullptr ? object->GetClientObject() : nullptr;
    if (client == nullptr) continue;
    const NRVRC rc = client->PostWindowCreate(window);
    if (rc != NRVRC_OK) return rc;
    ++m_nExecuteCount;
  }
  CFVObject* shown = diagram;
  if (shown != nullptr && (shown == GetPreImage() || shown == GetPostImage())) {
    if (CFVClientObject* client = shown->GetClientObject())
      client->WindowRefresh(window, 1, 0, IsRefreshSubjectAreas(), 0);
  }
  // A declined change is no failure.
  return NRVRC_OK;
}
