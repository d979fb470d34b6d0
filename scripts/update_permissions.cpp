// The security cancels of a script: updates the user may not make are cancelled with every tree
// they stand in.
#include "zovev/class_factory.h"
#include "zovev/object.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

#include "walker.h"

void CFVUpdateScript::PermissionCancel(CFVUpdate* update) {
  if (update == nullptr) return;
  scripts::Walker up;
  scripts::Walker down;
  up->StartAt(update, NRV_MIGRATE_UP);
  for (CFVUpdate* above = up->GetNext(); above != nullptr; above = up->GetNext()) {
    if (above->GetParentCount() != 0) continue;
    down->StartAt(above, NRV_MIGRATE_DOWN);
    for (CFVUpdate* below = down->GetNext(); below != nullptr; below = down->GetNext()) below->SecurityCancel();
  }
}

uint16_t CFVUpdateScript::EnforcePermissions() {
  uint16_t refused = 0;
  for (CFVUpdate* update : m_Updates) {
    if (update->IsCancelledBySecurity() || update->HasPermission() != 0) continue;
    PermissionCancel(update);
    refused |= update->IsCreate() ? 1 : update->IsDelete() ? 2 : 4;
  }
  return refused;
}
