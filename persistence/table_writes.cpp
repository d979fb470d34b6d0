// The server writes of tables and columns: the table's create (its entity twin, the texts it
// holds, its physical properties) and delete; the column's create, its "Domain" and "Sequence
// Number" and its delete.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the update it stands for to AddToScript, and the steps after a table's create still run.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "persistence/write_steps.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/table.h"

using namespace persistence;

namespace {

// The table's texts, in the order the create writes those it holds.
constexpr const char* kTableTexts[] = {"Owner",    "Body",       "Where",    "Group By", "Having",
                                       "Order By", "With Check", "Distinct", "Is Ghost"};

}  // namespace

// ---- Tables ----

NRVRC CFVTable::ServerCreate() {
  CFVObject* twin = GetTwin();
  if (IsReviewMode()) {
    CFVUpdate* update = Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr;
    if (twin != nullptr)
      AddToScript(update, NRVUPDATE_CREATE, "Create %s corresponding to %s", ScriptName(this).c_str(),
                  ScriptName(twin).c_str());
    else
      AddToScript(update, NRVUPDATE_CREATE, "Create %s}", ScriptName(this).c_str());
  } else {
    int32_t accessId = GetUpdateAccessId();
    std::string name = NameOf(this);
    int32_t twinId = IdOf(twin);
    auto objectId = CreateId(this);
    const NRVRC rc = ServerCall("nrv_table_create", nullptr, 4, kNumber, &accessId, 4, kText, name.data(),
                                static_cast<int32_t>(name.size()), kNumber, &twinId, 4, kInOutNumber, &objectId, 4);
    if (StoreCreated(this, rc, objectId) != NRVRC_OK) return rc;
  }
  for (const char* text : kTableTexts) {
    if (!HasTextProp(text)) continue;
    const NRVRC rc = ServerSetProperty(text);
    if (rc != NRVRC_OK) return rc;
  }
  return ServerSetPhysicalProps();
}

NRVRC CFVTable::ServerDelete() { return DeleteStep(this, "nrv_table_delete"); }

// ---- Columns ----

NRVRC CFVColumn::ServerCreate() {
  int32_t tableId = IdOf(GetTable());
  int32_t domainId = IdOf(m_pDomain);
  int32_t twinId = IdOf(GetTwin());
  if (IsReviewMode()) {
    ReviewCreate(this);
    return NRVRC_OK;
  }
  if (tableId == 0 || domainId == 0)
    return RefuseUnstored("Attempt to define column %s before table and domain have been stored in the repository",
                          NameOf(this));
  int32_t accessId = GetUpdateAccessId();
  std::string name = NameOf(this);
  int16_t sequence = m_nSequence;
  auto objectId = CreateId(this);
  const NRVRC rc = ServerCall("nrv_column_create", nullptr, 7, kNumber, &accessId, 4, kText, name.data(),
                              static_cast<int32_t>(name.size()), kNumber, &tableId, 4, kNumber, &domainId, 4,
                              kNumber, &twinId, 4, kNumber, &sequence, 2, kInOutNumber, &objectId, 4);
  return StoreCreated(this, rc, objectId);
}

NRVRC CFVColumn::ServerSetProperty(const char* name) {
  const bool domain = name != nullptr && std::strcmp(name, "Domain") == 0;
  const bool sequence = name != nullptr && std::strcmp(name, "Sequence Number") == 0;
  if (!domain && !sequence) return CFVObject::ServerSetProperty(name);

  const std::string self = ScriptName(this);
  if (IsReviewMode()) {
    CFVUpdate* update = MakeSetProperty(this, name);
    if (sequence)
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s '%s' property to %d", self.c_str(), name,
                  static_cast<int>(m_nSequence));
    else if (m_pDomain != nullptr)
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s '%s' property to %s", self.c_str(), name,
                  ScriptName(m_pDomain).c_str());
    else
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s '%s' property to NULL", self.c_str(), name);
    return NRVRC_OK;
  }

  if (sequence) return WriteNumberProperty(this, name, m_nSequence, 2);
  return WriteNumberProperty(this, name, IdOf(m_pDomain), 4);
}

NRVRC CFVColumn::ServerDelete() { return DeleteStep(this, "nrv_column_delete"); }
