// The kinds of physical objects: table triggers, trigger templates (the user's and the
// repository's built-in ones), script and procedure templates, defaults, validation rules and
// their valid values, edit styles and display formats.
#include <cstring>
#include <string>

#include "zovev/diagram.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"
#include "zovev/table.h"

namespace {

// Each kind registers itself with AddObject in its constructor and withdraws with DeleteObject in
// its destructor, passing the same size both times. Triggers and valid values hold their owner as
// a handle rather than a pointer, and look it up whenever it is asked for. That owner takes part
// in CompareIdentity, and TransformTo moves it to the counterpart in this object's own model
// before the base class transforms the rest. Built-in templates refuse every server write instead.
// The remaining getters read physical properties by name, so they hold no state of their own.
constexpr unsigned short kAnyClass = 0xFFFF;

// The counterpart in mine's copy of the owner that target's owner is: its image, else the object
// with its id; null when neither exists, after the "not found" message.
CFVObject* OwnerCounterpart(CFVObject* mine, CFVObject* targetOwner) {
  // The image is tried first; the id lookup below runs only when there is none.
  CFVObject* found = targetOwner->GetImage();
  if (found == nullptr) {
    // The lookup is made through mine, not through the target, so the id is resolved on the side
    // being changed. A zero handle means no match. Any class is accepted here, and the callers'
    // dynamic_cast then rejects an object of the wrong kind.
    const uint32_t handle = mine->ReferenceObjFromId(targetOwner->GetId());
    if (handle != 0) found = CFVObject::Deref(handle, kAnyClass);
  }
  // Failure is only reported: both callers take the null, keep the owner they had and go on with
  // the base transform.
  if (found == nullptr) {
    std::string self, owner;
    mine->GetScriptName(self, 0, 1);
    targetOwner->GetScriptName(owner, 0, 1);
    CFVObject::ReportError(0, 16, "Internal error transforming %s %s not found", self.c_str(), owner.c_str());
  }
  return found;
}

// The comparison is exact, including case: "Orders" and "orders" are different names. Both names
// must be non-null, as strcmp requires.
bool SameName(CFVObject* a, CFVObject* b) { return std::strcmp(a->GetName(), b->GetName()) == 0; }

// The first value of a generic-system physical property as a number; 0 when absent.
int32_t GenericNumber(CFVObject* object, const char* name) {
  // A negative index means the property is absent. An empty property, or a first value that is not
  // stored as a number, also gives 0, so callers cannot tell these cases from a stored 0. Values
  // after the first are ignored.
  const int i = object->FindPhysicalProp(name, 0);
  if (i < 0 || object->GetPhysicalPropValueCount(i) <= 0) return 0;
  if (object->GetPhysicalPropType(i, 0) != PHYSPROP_TYPE_NUMBER) return 0;
  return static_cast<int32_t>(object->GetPhysicalPropValue(i, 0).lValue);
}

}  // namespace

// ---- Table triggers ----

CFVTableTrigger::CFVTableTrigger(const char* name, uint16_t systemId, uint16_t typeId, CFVObject* context,
                                 uint32_t id)
    : CFVPhysicalObj(name, systemId, typeId, context, id) {
  AddObject(this, sizeof(CFVTableTrigger));
}

CFVTableTrigger::~CFVTableTrigger() { DeleteObject(this, sizeof(CFVTableTrigger)); }

// The dynamic_cast gives null for a handle that leads to nothing or to an object that is not a
// table, so callers must be ready for a trigger without a table.
CFVTable* CFVTableTrigger::GetTable() const { return dynamic_cast<CFVTable*>(LiveObject(m_hTable)); }

// Only the handle is kept, so the trigger does not own the table; null is stored as 0.
void CFVTableTrigger::SetTable(CFVTable* table) { m_hTable = table != nullptr ? table->GetHandle() : 0; }

// The table is changed only when no script is given; with a script the trigger keeps its present
// table and the base call alone handles the request. The result is the base's, so a missing
// counterpart does not by itself make the transform fail.
NRVRC CFVTableTrigger::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVTableTrigger*>(target);
  CFVTable* theirs = other != nullptr ? other->GetTable() : nullptr;
  if (script == nullptr && theirs != nullptr) {
    if (auto* counterpart = dynamic_cast<CFVTable*>(OwnerCounterpart(this, theirs)); counterpart != nullptr)
      SetTable(counterpart);
  }
  return CFVPhysicalObj::TransformTo(target, property, script);
}

NRVCOMP CFVTableTrigger::CompareIdentity(CFVObject* other) {
  // Only a base verdict of "different" is final: an id shared by a renamed trigger is not.
  if (CFVObject::CompareIdentity(other) == NRVCOMP_DIFFERENT) return NRVCOMP_DIFFERENT;
  // Type, system and name must all match before the tables are looked at, since two tables may
  // each have a trigger of the same name.
  if (other->GetType() != GetType() || other->GetSysId() != GetSysId() || !SameName(this, other))
    return NRVCOMP_DIFFERENT;
  auto* theirs = dynamic_cast<CFVTableTrigger*>(other);
  CFVTable* mine = GetTable();
  CFVTable* their = theirs != nullptr ? theirs->GetTable() : nullptr;
  // This also covers two triggers that both have no table: with equal names they count as
  // identical.
  if (mine == their) return NRVCOMP_IDENTICAL;
  if (mine == nullptr || their == nullptr) return NRVCOMP_DIFFERENT;
  // The tables' verdict becomes the trigger's, so a verdict between identical and different is
  // passed on unchanged.
  return mine->CompareIdentity(their);
}

// ---- Trigger templates ----

CFVUserTriggerTemplate::CFVUserTriggerTemplate(const char* name, uint16_t systemId, uint16_t typeId,
                                               CFVObject* context, uint32_t id)
    : CFVPhysicalObj(name, systemId, typeId, context, id) {
  AddObject(this, sizeof(CFVUserTriggerTemplate));
}

CFVUserTriggerTemplate::~CFVUserTriggerTemplate() { DeleteObject(this, sizeof(CFVUserTriggerTemplate)); }

// Unlike the other kinds here, the class is passed to the base explicitly, and the context is the
// repository itself rather than an object chosen by the caller.
CFVBuiltinTriggerTemplate::CFVBuiltinTriggerTemplate(const char* name, uint16_t systemId, uint16_t typeId,
                                                     CFVRepository* repository, uint32_t id)
    : CFVPhysicalObj(CFVRepository::m_nPhysicalObjClass, name, systemId, typeId, repository, id) {
  AddObject(this, sizeof(CFVBuiltinTriggerTemplate));
}

CFVBuiltinTriggerTemplate::~CFVBuiltinTriggerTemplate() { DeleteObject(this, sizeof(CFVBuiltinTriggerTemplate)); }

// Nothing is changed and success is returned, so a caller transforming many objects is not stopped
// by a built-in template.
NRVRC CFVBuiltinTriggerTemplate::TransformTo(CFVObject*, const char*, CFVUpdateScript*) { return NRVRC_OK; }

// The result is only ever identical or different: once the base has not ruled the pair out, name,
// system and type decide alone. There is no owner to compare.
NRVCOMP CFVBuiltinTriggerTemplate::CompareIdentity(CFVObject* other) {
  if (CFVObject::CompareIdentity(other) == NRVCOMP_DIFFERENT) return NRVCOMP_DIFFERENT;
  if (!SameName(this, other) || other->GetSysId() != GetSysId()) return NRVCOMP_DIFFERENT;
  return other->GetType() == GetType() ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

// The repository's templates are read-only; a refused write reports success so that a script
// holding it goes on.
NRVRC CFVBuiltinTriggerTemplate::ServerCreate() { return RejectOperation("Server Create", 0); }
NRVRC CFVBuiltinTriggerTemplate::ServerSetProperty(const char*) { return RejectOperation("Server Set Property", 0); }
NRVRC CFVBuiltinTriggerTemplate::ServerDelete() { return RejectOperation("Server Delete", 0); }
NRVRC CFVBuiltinTriggerTemplate::ServerSetPhysicalProp(uint16_t, int) {
  return RejectOperation("Server Set Physical Property", 0);
}
NRVRC CFVBuiltinTriggerTemplate::ServerClearPhysicalProp(uint16_t) {
  return RejectOperation("Server Clear Physical Property", 0);
}

// ---- Script and procedure templates ----

CFVPrePostTemplate::CFVPrePostTemplate(const char* name, uint16_t systemId, uint16_t typeId, CFVObject* context,
                                       uint32_t id)
    : CFVPhysicalObj(name, systemId, typeId, context, id) {
  AddObject(this, sizeof(CFVPrePostTemplate));
}

CFVPrePostTemplate::~CFVPrePostTemplate() { DeleteObject(this, sizeof(CFVPrePostTemplate)); }

CFVStoredProcTemplate::CFVStoredProcTemplate(const char* name, uint16_t systemId, uint16_t typeId,
                                             CFVObject* context, uint32_t id)
    : CFVPhysicalObj(name, systemId, typeId, context, id) {
  AddObject(this, sizeof(CFVStoredProcTemplate));
}

CFVStoredProcTemplate::~CFVStoredProcTemplate() { DeleteObject(this, sizeof(CFVStoredProcTemplate)); }

// The 4 is the size in bytes of the receiving int32_t and must stay in step with it. A failed read
// gives 0, the same as a flag that is not set. The number is returned as stored, so test it
// against zero rather than against 1.
int CFVStoredProcTemplate::SPIsSchemaLevel() {
  int32_t value = 0;
  if (GetProperty("Is Schema", NRV_DT_INTEGER, 4, &value) != NRVRC_OK) return 0;
  return value;
}

// References are counted, not tables: one table that lists this procedure twice takes the count
// from 0 to 1 to 2 and returns 1, just as two tables listing it once each do. A null diagram or
// one without tables returns 0.
int CFVStoredProcTemplate::IsReferencedByMoreThanOne(CFVDiagram* diagram) {
  if (diagram == nullptr) return 0;
  CFVObject** anchor = diagram->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nTableClass));
  int count = 0;
  for (CFVObject* table = anchor != nullptr ? *anchor : nullptr; table != nullptr; table = table->GetNextInContext()) {
    const int i = table->FindPhysicalProp("Stored Procedure", 0);
    if (i < 0) continue;
    const int values = table->GetPhysicalPropValueCount(i);
    for (int j = 0; j < values; ++j) {
      // The kind of value is checked first because pValue is meaningful only for an object value.
      if (table->GetPhysicalPropType(i, j) != PHYSPROP_TYPE_OBJECT) continue;
      // The count rises only on a match, as the && skips the increment otherwise, and the scan
      // stops at the second match.
      if (table->GetPhysicalPropValue(i, j).pValue == this && ++count > 1) return 1;
    }
  }
  return 0;
}

// ---- Defaults and validation rules ----

CFVDefault::CFVDefault(const char* name, uint16_t systemId, CFVObject* context, uint32_t id)
    : CFVPhysicalObj(name, systemId, CFVRepository::m_nDefaultType, context, id) {
  // Defaults, validation rules and valid values set up their property cache on construction, and
  // their destructors call Clear to match.
  InitializePhysicalPropCache();
  AddObject(this, sizeof(CFVDefault));
}

CFVDefault::~CFVDefault() {
  // The values live in the object's own cache: clear them while it is still reachable.
  Clear();
  DeleteObject(this, sizeof(CFVDefault));
}

const char* CFVDefault::GetServerValue() { return GetPhysicalProp("Server Value", 0); }
// Any nonzero number is reported as 1, so a stored -1 gives 1; an absent or non-numeric property
// gives 0.
int CFVDefault::DefaultIsSpBind() { return GenericNumber(this, "Generate as sp_bind") != 0 ? 1 : 0; }

// The type comes from the repository's static members, not from the caller, so those must hold
// their values before a rule is constructed.
CFVValidationRule::CFVValidationRule(const char* name, uint16_t systemId, CFVObject* context, uint32_t id)
    : CFVPhysicalObj(name, systemId, CFVRepository::m_nValidationRuleType, context, id) {
  InitializePhysicalPropCache();
  AddObject(this, sizeof(CFVValidationRule));
}

CFVValidationRule::~CFVValidationRule() {
  // Clear comes before DeleteObject for the same reason as in the destructor of CFVDefault.
  Clear();
  DeleteObject(this, sizeof(CFVValidationRule));
}

const char* CFVValidationRule::GetServerRule() { return GetPhysicalProp("Server Expression", 0); }
const char* CFVValidationRule::GetServerWarning() { return GetPhysicalProp("Server Warning", 0); }
const char* CFVValidationRule::GetClientRule() { return GetPhysicalProp("Client Expression", 0); }
const char* CFVValidationRule::GetClientWarning() { return GetPhysicalProp("Client Warning", 0); }
// The number is returned unreduced, unlike the sp_bind flags; 0 may mean either a stored 0 or no
// usable value.
int32_t CFVValidationRule::GetClientType() { return GenericNumber(this, "Client Type"); }
int CFVValidationRule::RuleIsSpBind() { return GenericNumber(this, "Generate as sp_bind") != 0 ? 1 : 0; }

// ---- Valid values ----

CFVValidValue::CFVValidValue(const char* name, uint16_t systemId, CFVObject* context, uint32_t id)
    : CFVPhysicalObj(name, systemId, CFVRepository::m_nValidValueType, context, id) {
  InitializePhysicalPropCache();
  AddObject(this, sizeof(CFVValidValue));
}

CFVValidValue::~CFVValidValue() {
  Clear();
  DeleteObject(this, sizeof(CFVValidValue));
}

CFVValidationRule* CFVValidValue::GetValidationRule() const {
  return dynamic_cast<CFVValidationRule*>(LiveObject(m_hRule));
}

void CFVValidValue::SetValidationRule(CFVValidationRule* rule) { m_hRule = rule != nullptr ? rule->GetHandle() : 0; }

// This follows the same order as the trigger's transform, with the validation rule as the owner:
// the rule is re-pointed only without a script, then the base transforms the rest.
NRVRC CFVValidValue::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVValidValue*>(target);
  CFVValidationRule* theirs = other != nullptr ? other->GetValidationRule() : nullptr;
  if (script == nullptr && theirs != nullptr) {
    if (auto* counterpart = dynamic_cast<CFVValidationRule*>(OwnerCounterpart(this, theirs)); counterpart != nullptr)
      SetValidationRule(counterpart);
  }
  return CFVPhysicalObj::TransformTo(target, property, script);
}

NRVCOMP CFVValidValue::CompareIdentity(CFVObject* other) {
  const NRVCOMP base = CFVObject::CompareIdentity(other);
  if (base == NRVCOMP_DIFFERENT) return NRVCOMP_DIFFERENT;
  if (other->GetType() != GetType()) return base;
  // This starting value stands when just one side has a rule, and every path below then ends in
  // different.
  NRVCOMP rule = NRVCOMP_DIFFERENT;
  auto* theirs = dynamic_cast<CFVValidValue*>(other);
  CFVValidationRule* mine = GetValidationRule();
  CFVValidationRule* their = theirs != nullptr ? theirs->GetValidationRule() : nullptr;
  // Two values that both have no rule also pass here as having the same one.
  if (mine == their) {
    rule = NRVCOMP_IDENTICAL;
  } else if (mine != nullptr && their != nullptr) {
    rule = mine->CompareIdentity(their);
    if (rule == NRVCOMP_DIFFERENT) return base;
  }
  // With both verdicts identical the names are not compared. Otherwise system and name must match,
  // and the rule's verdict decides: same name and same rule give identical even where the base was
  // less sure.
  if (base == NRVCOMP_IDENTICAL && rule == NRVCOMP_IDENTICAL) return NRVCOMP_IDENTICAL;
  if (other->GetSysId() != GetSysId() || !SameName(this, other)) return NRVCOMP_DIFFERENT;
  return rule;
}

// ---- Edit styles and display formats ----

CFVEditStyle::CFVEditStyle(const char* name, uint16_t systemId, CFVObject* context, uint32_t id)
    : CFVPhysicalObj(name, systemId, CFVRepository::m_nEditStyleType, context, id) {
  AddObject(this, sizeof(CFVEditStyle));
}

CFVEditStyle::~CFVEditStyle() { DeleteObject(this, sizeof(CFVEditStyle)); }

CFVDisplayFormat::CFVDisplayFormat(const char* name, uint16_t systemId, CFVObject* context, uint32_t id)
    : CFVPhysicalObj(name, systemId, CFVRepository::m_nDisplayFormatType, context, id) {
  AddObject(this, sizeof(CFVDisplayFormat));
}

CFVDisplayFormat::~CFVDisplayFormat() { DeleteObject(this, sizeof(CFVDisplayFormat)); }

// This getter shares its name with the one of CFVDefault but reads another property, the format
// string used on the server.
const char* CFVDisplayFormat::GetServerValue() { return GetPhysicalProp("Server Format String", 0); }
const char* CFVDisplayFormat::GetClientValue() { return GetPhysicalProp("Display Format String", 0); }
