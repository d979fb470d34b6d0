// The server writes of entities: the create (then the entity's subject-area memberships, display
// features and texts) and the delete. Other properties go through the base writer.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the update it stands for to AddToScript, and the steps after the create still run.
#include <string>

#include "dbi/server_proc.h"
#include "persistence/write_steps.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/entity.h"

using namespace persistence;

namespace {

// The entity's text properties, in the order the create writes them.
constexpr const char* kEntityTexts[] = {"Definition", "Note", "Query", "Sample", "Icon"};

}  // namespace

NRVRC CFVEntity::ServerCreate() {
  if (IsReviewMode()) {
    ReviewCreate(this);
  } else {
    int32_t accessId = GetUpdateAccessId();
    std::string name = NameOf(this);
    int32_t twinId = IdOf(GetTwin());
    int16_t hidden = IsVisible() ? 0 : 1;
    // The flag itself (8), not 1: the server keeps what it is sent.
    auto upstream = static_cast<int16_t>(IsFlagged(kReachedUp));
    int16_t derived = IsDerived() ? 1 : 0;
    auto objectId = CreateId(this);
    const NRVRC rc = ServerCall("nrv_entity_create", nullptr, 7, kNumber, &accessId, 4, kText, name.data(),
                                static_cast<int32_t>(name.size()), kNumber, &twinId, 4, kNumber, &hidden, 2, kNumber,
                                &upstream, 2, kNumber, &derived, 2, kInOutNumber, &objectId, 4);
    if (StoreCreated(this, rc, objectId) != NRVRC_OK) return rc;
  }

  NRVRC rc = EnrolInSubjectAreas(this);
  if (rc == NRVRC_OK) rc = ServerSetFeatures();
  for (const char* text : kEntityTexts) {
    if (rc != NRVRC_OK) break;
    if (HasTextProp(text)) rc = ServerSetProperty(text);
  }
  return rc;
}

NRVRC CFVEntity::ServerDelete() { return DeleteStep(this, "nrv_entity_delete"); }
