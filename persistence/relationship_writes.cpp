// The server writes of relationships and of their dependency and subtype forms: the create (then
// the six rules, texts, features, physical properties and each form's own properties), the
// relationship properties and the delete.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the update it stands for to AddToScript, and the steps after the create still run.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "persistence/write_steps.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/entity.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"

namespace {

constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;
constexpr int32_t kInOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;
constexpr NRVRC kNotStored = 32;

// The rule properties, in the order of the relationship's rule codes.
constexpr const char* kRuleNames[CFVRelationship::kRuleCount] = {
    "Parent Update Rule", "Parent Insert Rule", "Parent Delete Rule",
    "Child Update Rule",  "Child Insert Rule",  "Child Delete Rule"};
// The text properties the create writes, in this order.
constexpr const char* kRelationshipTexts[] = {"Definition", "Physical Name", "Seq", "Outer"};

bool Is(const char* name, const char* property) { return name != nullptr && std::strcmp(name, property) == 0; }

CFVUpdate* MakeSetProperty(CFVObject* object, const char* name) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  return factory != nullptr ? factory->CreateDoSetProperty(object, object, name) : nullptr;
}

std::string ScriptName(CFVObject* object, int bold = 1, int withClass = 1) {
  std::string name;
  object->GetScriptName(name, bold, withClass);
  return name;
}

// nrv_object_num_prop_update of a value of width bytes (2 or 4) under the object's access.
NRVRC WriteNumber(CFVObject* object, const char* name, void* value, int32_t width) {
  int32_t accessId = object->GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(object->GetId());
  auto property = static_cast<int16_t>(object->GetPropertyId(name));
  return CFVObject::ServerCall("nrv_object_num_prop_update", nullptr, 4, kNumber, &accessId, 4, kNumber, &objectId, 4,
                               kNumber, &property, 2, kNumber, value, width);
}

NRVRC WriteText(CFVObject* object, const char* name, const std::string& text) {
  return persistence::WriteStringProperty(object, object->GetUpdateAccessId(), object->GetPropertyId(name),
                                          text.c_str());
}

}  // namespace

// ---- Relationships ----

NRVRC CFVRelationship::ServerCreate() {
  if (IsReviewMode()) {
    CFVClassFactory* factory = m_pClassFactory;
    AddToScript(factory != nullptr ? factory->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE, "Create %s",
                ScriptName(this).c_str());
  } else {
    CFVEntity* child = GetChild();
    auto parentId = static_cast<int32_t>(m_pParent != nullptr ? m_pParent->GetId() : 0);
    auto childId = static_cast<int32_t>(child != nullptr ? child->GetId() : 0);
    if (parentId == 0 || childId == 0) {
      ReportError(kNotStored, 16,
                  "Attempt to define relationship before parent and child have been stored in the repository");
      return kNotStored;
    }
    int32_t accessId = GetUpdateAccessId();
    std::string phrase = m_strParentPhrase;
    auto type = static_cast<int16_t>(m_nType);
    int32_t objectId = 0;
    const NRVRC rc = ServerCall("nrv_relationship_create", nullptr, 6, kNumber, &accessId, 4, kText, phrase.data(),
                                static_cast<int32_t>(phrase.size()), kNumber, &type, 2, kNumber, &parentId, 4,
                                kNumber, &childId, 4, kInOutNumber, &objectId, 4);
    if (rc != NRVRC_OK) return rc;
    SetId(static_cast<uint32_t>(objectId));
    SetVersion(1);
  }

  for (const char* rule : kRuleNames) {
    const NRVRC rc = ServerSetProperty(rule);
    if (rc != NRVRC_OK) return rc;
  }
  for (const char* text : kRelationshipTexts) {
    if (!HasTextProp(text)) continue;
    const NRVRC rc = ServerSetTextProp(GetPropertyId(text));
    if (rc != NRVRC_OK) return rc;
  }
  const NRVRC rc = ServerSetFeatures();
  if (rc != NRVRC_OK) return rc;
  return ServerSetPhysicalProps();
}

NRVRC CFVRelationship::ServerSetProperty(const char* name) {
  int rule = -1;
  for (int i = 0; i < kRuleCount; ++i)
    if (Is(name, kRuleNames[i])) rule = i;
  const bool type = Is(name, "Type");
  const bool parentPhrase = Is(name, "Parent-Child Verb Phrase");
  const bool childPhrase = Is(name, "Child-Parent Verb Phrase");
  if (rule < 0 && !type && !parentPhrase && !childPhrase) return CFVObject::ServerSetProperty(name);

  if (IsReviewMode()) {
    CFVUpdate* update = MakeSetProperty(this, name);
    if (type) {
      const char* typeName = GetTypeName();
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s '%s' property to %s", ScriptName(this).c_str(), name,
                  typeName != nullptr ? typeName : "");
    } else if (rule >= 0) {
      const char* ruleName =
          m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetRIRule(m_nRules[rule]) : nullptr;
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s '%s' property to %s", ScriptName(this).c_str(), name,
                  ruleName != nullptr ? ruleName : "None");
    } else {
      // A phrase is named by the relationship as it stood before, when an image holds that.
      CFVObject* shown = GetImage() != nullptr ? GetImage() : this;
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s '%s' property to '%s'", ScriptName(shown).c_str(), name,
                  (parentPhrase ? m_strParentPhrase : m_strChildPhrase).c_str());
    }
    return NRVRC_OK;
  }

  if (parentPhrase || childPhrase) return WriteText(this, name, parentPhrase ? m_strParentPhrase : m_strChildPhrase);
  auto value = static_cast<int16_t>(type ? m_nType : m_nRules[rule]);
  return WriteNumber(this, name, &value, 2);
}

NRVRC CFVRelationship::ServerDelete() {
  if (IsReviewMode()) {
    CFVClassFactory* factory = m_pClassFactory;
    AddToScript(factory != nullptr ? factory->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE, "Delete %s",
                ScriptName(this).c_str());
    return NRVRC_OK;
  }
  if (GetId() == 0) return NRVRC_OK;
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  return ServerCall("nrv_relationship_delete", nullptr, 2, kNumber, &accessId, 4, kNumber, &objectId, 4);
}

// ---- Dependency relationships ----

NRVRC CFVDependencyRelationship::ServerCreate() {
  NRVRC rc = CFVRelationship::ServerCreate();
  for (const char* property : {"Child Cardinality", "Nulls Allowed", "Child-Parent Verb Phrase"}) {
    if (rc != NRVRC_OK) break;
    rc = ServerSetProperty(property);
  }
  return rc;
}

NRVRC CFVDependencyRelationship::ServerSetProperty(const char* name) {
  const bool cardinality = Is(name, "Child Cardinality");
  const bool nulls = Is(name, "Nulls Allowed");
  if (!cardinality && !nulls) return CFVRelationship::ServerSetProperty(name);

  if (IsReviewMode()) {
    CFVUpdate* update = MakeSetProperty(this, name);
    if (cardinality)
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s '%s' property to '%s'", ScriptName(this).c_str(), name,
                  m_strChildCardinality.c_str());
    else
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s '%s' property to '%d'", ScriptName(this).c_str(), name,
                  static_cast<int>(m_nNullsAllowed));
    return NRVRC_OK;
  }
  if (cardinality) return WriteText(this, name, m_strChildCardinality);
  int32_t value = m_nNullsAllowed;
  return WriteNumber(this, name, &value, 4);
}

// ---- Subtype relationships ----

NRVRC CFVSubtypeRelationship::ServerCreate() {
  const NRVRC rc = CFVRelationship::ServerCreate();
  if (rc != NRVRC_OK) return rc;
  return ServerSetProperty("Discriminator");
}

NRVRC CFVSubtypeRelationship::ServerSetProperty(const char* name) {
  if (!Is(name, "Discriminator")) return CFVRelationship::ServerSetProperty(name);

  if (IsReviewMode()) {
    CFVUpdate* update = MakeSetProperty(this, name);
    if (m_pDiscriminator != nullptr)
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s 'Discriminator' property to %s", ScriptName(this).c_str(),
                  ScriptName(m_pDiscriminator, 0, 1).c_str());
    else
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s 'Discriminator' property to 0", ScriptName(this).c_str());
    return NRVRC_OK;
  }
  auto value = static_cast<int32_t>(m_pDiscriminator != nullptr ? m_pDiscriminator->GetId() : 0);
  return WriteNumber(this, name, &value, 4);
}
