// The server writes of text blocks and report definitions, and the report definition's lookup of
// its id by name.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the update it stands for to AddToScript. The lookup by name still asks the server.
#include <string>

#include "dbi/server_proc.h"
#include "persistence/write_steps.h"
#include "zovev/class_factory.h"
#include "zovev/repository.h"
#include "zovev/text_block.h"

namespace {

constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;
constexpr int32_t kInOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;
constexpr const char* kContents = "Contents";

}  // namespace

using persistence::Factory;

// ---- Text blocks ----

NRVRC CFVTextBlock::ServerCreate() {
  if (IsReviewMode()) {
    std::string shown;
    DisplayTextProp(kContents, shown);
    AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE,
                "Create text block '%s'", shown.c_str());
  } else {
    int32_t accessId = GetUpdateAccessId();
    std::string name;
    GetScriptName(name, 0, 0);
    auto objectId = persistence::CreateId(this);
    const NRVRC rc = ServerCall("nrv_text_block_create", nullptr, 3, kNumber, &accessId, 4, kText, name.data(),
                                static_cast<int32_t>(name.size()), kInOutNumber, &objectId, 4);
    if (persistence::StoreCreated(this, rc, objectId) != NRVRC_OK) return rc;
  }

  NRVRC rc = persistence::EnrolInSubjectAreas(this);
  if (rc == NRVRC_OK) rc = ServerSetFeatures();
  if (rc == NRVRC_OK && HasTextProp(kContents)) rc = ServerSetTextProp(GetPropertyId(kContents));
  return rc;
}

NRVRC CFVTextBlock::ServerDelete() {
  if (IsReviewMode()) {
    std::string shown;
    DisplayTextProp(kContents, shown);
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE,
                "Delete text block '%s'", shown.c_str());
    return NRVRC_OK;
  }
  return persistence::CallDelete(this, "nrv_text_block_delete");
}

// ---- Report definitions ----

NRVRC CFVReportDef::ServerCreate() {
  const NRVRC rc = CFVObject::ServerCreate();
  if (rc != NRVRC_OK) return rc;
  return ServerSetProperty("Definition");
}

NRVRC CFVReportDef::ServerOpen(uint16_t mode) {
  if ((mode & 0x4) == 0 && ServerGetReportId() == 0) return NRVRC_INTERNAL;
  return CFVObject::ServerOpen(mode);
}

NRVRC CFVReportDef::ServerDelete() {
  if (ServerGetReportId() == 0) return NRVRC_INTERNAL;
  return CFVObject::ServerDelete();
}

int CFVReportDef::ServerGetReportId() {
  // The keyword %Report_Def_Name is answered with this definition's name, quoted. No stored
  // object has id 0, so 0 is the answer of a name not found.
  long id = 0;
  if (ServerExecuteIntegerQuery("Report Definition Get Id", nullptr, &id, GetHandle(), m_pCurrentRepository,
                                nullptr) != NRVRC_OK ||
      id == 0)
    return 0;
  SetId(static_cast<uint32_t>(id));
  return 1;
}
