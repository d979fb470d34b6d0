// The server writes of physical objects: the create and delete every kind shares, and each
// kind's create, which writes the kind's text properties after the object.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the update it stands for to AddToScript.
#include <string>

#include "created_version.h"
#include "dbi/server_proc.h"
#include "zovev/class_factory.h"
#include "zovev/physical_obj.h"
#include "persistence/write_steps.h"

namespace {

constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;
constexpr int32_t kInOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;

CFVClassFactory* Factory() { return CFVObject::m_pClassFactory; }

// The physical object's create, then each text property named, in order, up to the first failure.
template <size_t N>
NRVRC CreateWithTexts(CFVPhysicalObj* object, const char* const (&texts)[N]) {
  NRVRC rc = object->CFVPhysicalObj::ServerCreate();
  for (size_t i = 0; i < N && rc == NRVRC_OK; ++i) rc = object->ServerSetProperty(texts[i]);
  return rc;
}

}  // namespace

NRVRC CFVPhysicalObj::ServerCreate() {
  if (IsReviewMode()) {
    std::string shown;
    GetScriptName(shown, 1, 1);  // the type's name, then the bold name
    AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE, 1, "Create %s",
                shown.c_str());
  } else {
    int32_t accessId = GetUpdateAccessId();
    std::string text = GetName() != nullptr ? GetName() : "";
    auto type = static_cast<int16_t>(m_nType);
    auto system = static_cast<int16_t>(m_nSysId);
    auto objectId = persistence::CreateId(this);
    NRVRC rc = ServerCall("nrv_physical_obj_create", nullptr, 5, kNumber, &accessId, 4, kText, text.data(),
                          static_cast<int32_t>(text.size()), kNumber, &type, 2, kNumber, &system, 2, kInOutNumber,
                          &objectId, 4);
    if (rc != NRVRC_OK) return rc;
    if (const NRVRC taken = persistence::TakeAnsweredId(this, objectId); taken != NRVRC_OK) return taken;
    rc = SettleCreatedVersion(this);
    if (rc != NRVRC_OK) return rc;
  }
  return ServerSetPhysicalProps();
}

NRVRC CFVPhysicalObj::ServerDelete() {
  if (IsReviewMode()) {
    std::string shown;
    GetScriptName(shown, 1, 1);
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE, "Delete %s",
                shown.c_str());
    return NRVRC_OK;
  }
  if (GetId() == 0) return NRVRC_OK;
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  return ServerCall("nrv_physical_obj_delete", nullptr, 2, kNumber, &accessId, 4, kNumber, &objectId, 4);
}

NRVRC CFVTableTrigger::ServerCreate() {
  static const char* const kTexts[] = {"Trigger Code", "Trigger Type", "Trigger Old", "Trigger New",
                                       "Trigger Disabled", "Trigger Fire", "Trigger Scope"};
  return CreateWithTexts(this, kTexts);
}

NRVRC CFVUserTriggerTemplate::ServerCreate() {
  static const char* const kTexts[] = {"Template Code"};
  return CreateWithTexts(this, kTexts);
}

NRVRC CFVPrePostTemplate::ServerCreate() {
  static const char* const kTexts[] = {"Template Code", "Is Schema", "Is Pre-Script", "Is Attach To New Table"};
  return CreateWithTexts(this, kTexts);
}

NRVRC CFVStoredProcTemplate::ServerCreate() {
  static const char* const kTexts[] = {"Template Code", "Is Schema", "Is Attach To New Table"};
  return CreateWithTexts(this, kTexts);
}

NRVRC CFVValidationRule::ServerCreate() {
  static const char* const kTexts[] = {"Is Server", "Is Client"};
  return CreateWithTexts(this, kTexts);
}

NRVRC CFVValidValue::ServerCreate() {
  static const char* const kTexts[] = {"Definition"};
  return CreateWithTexts(this, kTexts);
}

NRVRC CFVEditStyle::ServerCreate() {
  static const char* const kTexts[] = {"Edit Style Type"};
  return CreateWithTexts(this, kTexts);
}

NRVRC CFVDisplayFormat::ServerCreate() {
  static const char* const kTexts[] = {"Display Format Type", "Display Format Counter"};
  return CreateWithTexts(this, kTexts);
}
