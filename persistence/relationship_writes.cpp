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

using namespace persistence;

namespace {

// The rule properties, in the order of the relationship's rule codes.
constexpr const char* kRuleNames[CFVRelationship::kRuleCount] = {
    "Parent Update Rule", "Parent Insert Rule", "Parent Delete Rule",
    "Child Update Rule",  "Child Insert Rule",  "Child Delete Rule"};
// The text properties the create writes, in this order.
constexpr const char* kRelationshipTexts[] = {"Definition", "Physical Name", "Seq", "Outer"};

// A null name equals nothing, so in the setters below it falls through every comparison to the
// base class.
bool Is(const char* name, const char* property) { return name != nullptr && std::strcmp(name, property) == 0; }

// The property id is looked up by name on each call, and the text goes out under the object's
// update access id.
NRVRC WriteText(CFVObject* object, const char* name, const std::string& text) {
  return WriteStringProperty(object, object->GetUpdateAccessId(), object->GetPropertyId(name), text.c_str());
}

}  // namespace

// ---- Relationships ----

NRVRC CFVRelationship::ServerCreate() {
  if (IsReviewMode()) {
    ReviewCreate(this);
  } else {
    int32_t parentId = IdOf(m_pParent);
    int32_t childId = IdOf(GetChild());
    // Both ends travel as ids and 0 stands for an object not stored yet, so the create is refused
    // before an id is made or the server is called.
    if (parentId == 0 || childId == 0)
      return RefuseUnstored(
          "Attempt to define relationship before parent and child have been stored in the repository");
    int32_t accessId = GetUpdateAccessId();
    auto type = static_cast<int16_t>(m_nType);
    // An id is made only for a relationship that has none; one that already has an id sends 0. The
    // parameter is in and out, so StoreCreated gets whatever value the call leaves in it.
    int32_t objectId = GetId() == 0 ? CreateId(this) : 0;
    // The server reads the phrase, never writes it.
    const NRVRC rc = ServerCall("nrv_relationship_create", nullptr, 6, kNumber, &accessId, 4, kText,
                                const_cast<char*>(m_strParentPhrase.c_str()),
                                static_cast<int32_t>(m_strParentPhrase.size()), kNumber, &type, 2, kNumber, &parentId,
                                4, kNumber, &childId, 4, kInOutNumber, &objectId, 4);
    if (StoreCreated(this, rc, objectId) != NRVRC_OK) return rc;
  }

  // All six rules are written, whatever their values. A failure from here on returns at once and
  // does not undo the create.
  for (const char* rule : kRuleNames) {
    const NRVRC rc = ServerSetProperty(rule);
    if (rc != NRVRC_OK) return rc;
  }
  for (const char* text : kRelationshipTexts) {
    // An absent text is skipped, not written as an empty one.
    if (!HasTextProp(text)) continue;
    const NRVRC rc = ServerSetTextProp(GetPropertyId(text));
    if (rc != NRVRC_OK) return rc;
  }
  const NRVRC rc = ServerSetFeatures();
  if (rc != NRVRC_OK) return rc;
  return ServerSetPhysicalProps();
}

NRVRC CFVRelationship::ServerSetProperty(const char* name) {
  // The index found here selects both the name and the code: "Child Insert Rule" gives 4 and so
  // m_nRules[4]. kRuleNames and m_nRules must therefore keep the same order.
  int rule = -1;
  for (int i = 0; i < kRuleCount; ++i)
    if (Is(name, kRuleNames[i])) rule = i;
  const bool type = Is(name, "Type");
  const bool parentPhrase = Is(name, "Parent-Child Verb Phrase");
  const bool childPhrase = Is(name, "Child-Parent Verb Phrase");
  // Other names go to the base class before review mode is looked at, so their script lines are
  // left to it. Past this point the name is a rule, the type or one of the two phrases.
  if (rule < 0 && !type && !parentPhrase && !childPhrase) return CFVObject::ServerSetProperty(name);

  if (IsReviewMode()) {
    CFVUpdate* update = MakeSetProperty(this, name);
    // The script shows the type by its name, while the server write below sends its number.
    if (type) {
      const char* typeName = GetTypeName();
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s '%s' property to %s", ScriptName(this).c_str(), name,
                  typeName != nullptr ? typeName : "");
    } else if (rule >= 0) {
      // A missing repository and a rule code without a name there both show as "None".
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
  // The phrases have returned above, so when the name is not the type, rule is at least 0 and the
  // array index is valid. Both kinds of code go out as two-byte numbers.
  return WriteNumberProperty(this, name, type ? m_nType : m_nRules[rule], 2);
}

NRVRC CFVRelationship::ServerDelete() { return DeleteStep(this, "nrv_relationship_delete"); }

// ---- Dependency relationships ----

NRVRC CFVDependencyRelationship::ServerCreate() {
  NRVRC rc = CFVRelationship::ServerCreate();
  // The child phrase is written here because the base create sends only the parent phrase.
  for (const char* property : {"Child Cardinality", "Nulls Allowed", "Child-Parent Verb Phrase"}) {
    // Testing before each write lets a failed base create, or a failed property, skip the rest and
    // return its own code.
    if (rc != NRVRC_OK) break;
    rc = ServerSetProperty(property);
  }
  return rc;
}

NRVRC CFVDependencyRelationship::ServerSetProperty(const char* name) {
  const bool cardinality = Is(name, "Child Cardinality");
  const bool nulls = Is(name, "Nulls Allowed");
  // Names pass along the chain: "Parent Delete Rule" goes from here to CFVRelationship, which
  // takes m_nRules[2], and a name unknown there goes on to CFVObject.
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
  // This number is sent in four bytes, unlike the two-byte type and rule codes.
  return WriteNumberProperty(this, name, m_nNullsAllowed, 4);
}

// ---- Subtype relationships ----

NRVRC CFVSubtypeRelationship::ServerCreate() {
  const NRVRC rc = CFVRelationship::ServerCreate();
  if (rc != NRVRC_OK) return rc;
  // The discriminator is written even when none is set, and only after the base create with all
  // its steps has succeeded.
  return ServerSetProperty("Discriminator");
}

NRVRC CFVSubtypeRelationship::ServerSetProperty(const char* name) {
  if (!Is(name, "Discriminator")) return CFVRelationship::ServerSetProperty(name);

  if (IsReviewMode()) {
    CFVUpdate* update = MakeSetProperty(this, name);
    // The script names the discriminator, or shows 0 when there is none; the server write below
    // sends its id instead.
    if (m_pDiscriminator != nullptr)
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s 'Discriminator' property to %s", ScriptName(this).c_str(),
                  ScriptName(m_pDiscriminator, 0, 1).c_str());
    else
      AddToScript(update, NRVUPDATE_CHANGE, "Set %s 'Discriminator' property to 0", ScriptName(this).c_str());
    return NRVRC_OK;
  }
  return WriteNumberProperty(this, name, IdOf(m_pDiscriminator), 4);
}
