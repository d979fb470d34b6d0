// The relationship: construction, properties, type predicates, identity, modification,
// transformation, naming and omission.
#include "zovev/relationship.h"

#include <strings.h>

#include <cstring>

#include "platform/strings.h"
#include "property_values.h"
#include "script_insert.h"
#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/nrv_item.h"
#include "zovev/repository.h"

CFVObject* CFVRelationship::m_pFirst = nullptr;

namespace {
const bool g_RelationshipChainRegistered =
    CFVObject::SetClassChainAnchor("Relationship", &CFVRelationship::m_pFirst);

constexpr const char* kTypeProperty = "Type";
constexpr const char* kParentPhraseProperty = "Parent-Child Verb Phrase";
constexpr const char* kChildPhraseProperty = "Child-Parent Verb Phrase";
// The rule properties in the order of CFVRelationship::Rule.
constexpr const char* kRuleProperties[CFVRelationship::kRuleCount] = {
    "Parent Update Rule", "Parent Insert Rule", "Parent Delete Rule",
    "Child Update Rule",  "Child Insert Rule",  "Child Delete Rule"};

// The rule a property name names; -1 for any other name.
int RuleOf(const char* name) {
  for (int i = 0; i < CFVRelationship::kRuleCount; ++i)
    if (std::strcmp(name, kRuleProperties[i]) == 0) return i;
  return -1;
}

uint16_t TypeIdOf(const char* name) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  return repository != nullptr ? repository->GetRelationshipTypeId(name) : 0;
}

using model_props::Takes;

}  // namespace

// The plain class counts its whole size; the dependency and subtype forms will add only the size
// they add to it.
CFVRelationship::CFVRelationship(CFVEntity* parent, CFVEntity* child, uint32_t id, uint16_t classId)
    : CFVObject(classId, nullptr, child, id), m_pParent(parent) {
  // Two relationships can be the same (one client handle) without sharing an id or a name.
  SetIdentityKeys(NRV_IDENTITY_WALK);
  if (m_pParent != nullptr) m_pParent->Use();
  JoinClassChain();
  AddObject(this, sizeof(CFVRelationship));
}

CFVRelationship::CFVRelationship(CFVObject* context, uint32_t id, uint16_t classId)
    : CFVObject(classId, nullptr, context, id) {
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  AddObject(this, sizeof(CFVRelationship));
}

CFVRelationship::~CFVRelationship() {
  // The attributes it carried read their carrier through the handle table, so they see it gone.
  CFVEntity* parent = m_pParent;
  m_pParent = nullptr;
  if (parent != nullptr) parent->Drop();
  DeleteObject(this, sizeof(CFVRelationship));
}

CFVEntity* CFVRelationship::GetChild() const { return dynamic_cast<CFVEntity*>(GetContext()); }

int CFVRelationship::IsRecursive() const {
  return m_pParent != nullptr && static_cast<CFVObject*>(m_pParent) == GetContext() ? 1 : 0;
}

const char* CFVRelationship::GetTypeName() const {
  CFVRepository* repository = m_pCurrentRepository;
  const char* name = repository != nullptr ? repository->GetRelationshipTypeName(m_nType) : nullptr;
  return name != nullptr ? name : "";
}

const char* CFVRelationship::GetName() {
  const char* name = CFVObject::GetName();
  return name != nullptr && *name != '\0' ? name : m_strParentPhrase.c_str();
}

// ---- Type predicates ----

int CFVRelationship::IsIdentifying() {
  if (m_nType != 0 && m_nType == CFVRepository::m_nIdRelType) return 1;
  if (IsSubtype()) return 1;
  return m_nType != 0 && m_nType == CFVRepository::m_nDerivedRelType ? 1 : 0;
}

int CFVRelationship::IsMigrating() {
  if (m_nType != 0 && m_nType == CFVRepository::m_nNonIdRelType) return 1;
  return IsIdentifying();
}

int CFVRelationship::IsDerived() const {
  CFVEntity* child = GetChild();
  return child != nullptr ? child->IsDerived() : 0;
}

// ---- Physical side ----

CFVEntity* CFVRelationship::GetManyToManyAssoc() {
  const int i = FindPhysicalProp("Many To Many Assoc", 0);
  if (i < 0 || GetPhysicalPropValueCount(i) <= 0) return nullptr;
  // Only an object value names the entity.
  if (GetPhysicalPropType(i, 0) != PHYSPROP_TYPE_OBJECT) return nullptr;
  return dynamic_cast<CFVEntity*>(static_cast<CFVObject*>(GetPhysicalPropValue(i, 0).pValue));
}

const char* CFVRelationship::GetViewAlias() {
  // A repository without the text property holds no alias: nothing to ask (and nothing to report).
  if (GetPropertyId("Physical Name") == 0) return nullptr;
  const char* alias = nullptr;
  if (GetProperty("Physical Name", NRV_DT_TEXTPTR, sizeof(const char*), &alias) != NRVRC_OK) return nullptr;
  return alias;
}

// ---- Properties ----

NRVRC CFVRelationship::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  if (name == nullptr) return CFVObject::SetProperty(name, type, size, value);
  std::string* phrase = std::strcmp(name, kParentPhraseProperty) == 0  ? &m_strParentPhrase
                        : std::strcmp(name, kChildPhraseProperty) == 0 ? &m_strChildPhrase
                                                                       : nullptr;
  const bool isType = std::strcmp(name, kTypeProperty) == 0;
  if (isType || phrase != nullptr) {
    // The text is read within the size given and no further; an unreadable value changes nothing.
    if (type != NRV_DT_STRING || value == nullptr) return model_props::Refuse(NRVRC_BAD_VALUE, name, nullptr, 0);
    const std::string text = model_props::BoundedText(value, size);
    if (isType)
      m_nType = TypeIdOf(text.c_str());
    else
      *phrase = text;
    return NRVRC_OK;
  }
  const int rule = RuleOf(name);
  if (rule >= 0) {
    // A rule code is the 16-bit value at the start of the buffer; a smaller value is refused.
    if (type != NRV_DT_INTEGER || value == nullptr || size < sizeof(uint16_t))
      return model_props::Refuse(NRVRC_BAD_VALUE, name, nullptr, 0);
    std::memcpy(&m_nRules[rule], value, sizeof(uint16_t));
    return NRVRC_OK;
  }
  return CFVObject::SetProperty(name, type, size, value);
}

NRVRC CFVRelationship::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  if (name == nullptr) return CFVObject::GetProperty(name, type, size, buffer);
  const char* text = std::strcmp(name, kTypeProperty) == 0           ? GetTypeName()
                     : std::strcmp(name, kParentPhraseProperty) == 0 ? m_strParentPhrase.c_str()
                     : std::strcmp(name, kChildPhraseProperty) == 0  ? m_strChildPhrase.c_str()
                                                                     : nullptr;
  if (text != nullptr) {
    if (type != NRV_DT_STRING) return model_props::Refuse(NRVRC_BAD_VALUE, name, buffer, size);
    return model_props::GetText(name, size, buffer, text);
  }
  const int rule = RuleOf(name);
  if (rule >= 0) {
    // Written as a 16-bit value at the start of the buffer; nothing beyond the size is touched.
    if (type != NRV_DT_INTEGER) return model_props::Refuse(NRVRC_BAD_VALUE, name, buffer, size);
    if (buffer == nullptr || size < sizeof(uint16_t))
      return model_props::Refuse(NRVRC_BUFFER_TOO_SMALL, name, buffer, size);
    std::memcpy(buffer, &m_nRules[rule], sizeof(uint16_t));
    return NRVRC_OK;
  }
  return CFVObject::GetProperty(name, type, size, buffer);
}

// ---- Comparison and transformation ----

NRVCOMP CFVRelationship::CompareIdentity(CFVObject* other) {
  const NRVCOMP result = CFVObject::CompareIdentity(other);
  if (result != NRVCOMP_UNDECIDED) return result;
  auto* theirs = dynamic_cast<CFVRelationship*>(other);
  if (theirs == nullptr) return NRVCOMP_DIFFERENT;
  const uintptr_t handle = GetClientHandle();
  if (handle != 0 && theirs->GetClientHandle() == handle) return NRVCOMP_IDENTICAL;
  // Relationships made without a parent have none to compare: two such pass, one alone differs.
  CFVEntity* parent = m_pParent;
  CFVEntity* otherParent = theirs->m_pParent;
  if ((parent == nullptr) != (otherParent == nullptr)) return NRVCOMP_DIFFERENT;
  if (parent != nullptr && parent->Compare(otherParent, 0) == NRVCOMP_DIFFERENT) return NRVCOMP_DIFFERENT;
  // Undecided when the types agree: the dependency and subtype forms decide.
  return m_nType != theirs->m_nType ? NRVCOMP_DIFFERENT : NRVCOMP_UNDECIDED;
}

int CFVRelationship::IsModified(CFVObject* other) {
  if (CFVObject::IsModified(other)) return 1;
  auto* theirs = dynamic_cast<CFVRelationship*>(other);
  if (theirs == nullptr) return 1;
  if (m_nType != theirs->m_nType) return 1;
  for (int i = 0; i < kRuleCount; ++i)
    if (m_nRules[i] != theirs->m_nRules[i]) return 1;
  // The verb phrases are compared by the dependency form.
  return 0;
}

NRVCOMP CFVRelationship::ComparePhysicalIdentity(CFVObject* other) {
  auto* theirs = dynamic_cast<CFVRelationship*>(other);
  if (theirs == nullptr) return NRVCOMP_DIFFERENT;
  CFVEntity* child = GetChild();
  CFVEntity* otherChild = theirs->GetChild();
  if (m_pParent == nullptr || child == nullptr || theirs->m_pParent == nullptr || otherChild == nullptr)
    return NRVCOMP_DIFFERENT;
  if (child->IsDerived()) {
    // The other's child names another relationship by this one's alias.
    const char* alias = GetViewAlias();
    const char* otherAlias = theirs->GetViewAlias();
    if (alias != nullptr && otherAlias != nullptr && strcasecmp(alias, otherAlias) != 0 &&
        otherChild->FindRelWithAlias(alias) != nullptr)
      return NRVCOMP_PHYSICAL;
  }
  if (otherChild->GetRelationMembersCount(theirs) != child->GetRelationMembersCount(this)) return NRVCOMP_DIFFERENT;
  // Each carried attribute's column must be linked in the host to the other's column of its name.
  NRVCOMP result = NRVCOMP_IDENTICAL;
  CFVObject** anchor = child->GetContextChainAnchor(static_cast<int16_t>(CFVRepository::m_nAttributeClass));
  for (CFVObject* object = anchor != nullptr ? *anchor : nullptr; object != nullptr && result == NRVCOMP_IDENTICAL;
       object = object->GetNextInContext()) {
    auto* attribute = dynamic_cast<CFVAttribute*>(object);
    if (attribute == nullptr || attribute->GetCarrierRel() != this) continue;
    result = NRVCOMP_DIFFERENT;
    CFVObject* column = attribute->GetTwin();
    if (column == nullptr) continue;
    CFVObject* otherColumn = otherChild->FindRelationshipColumn(theirs, column->GetName());
    if (otherColumn == nullptr) continue;
    void* item = column->GetNrvItem();
    void* otherItem = otherColumn->GetNrvItem();
    if (item != nullptr && otherItem != nullptr && NrvItemGetLinkedItem(item) == otherItem)
      result = NRVCOMP_IDENTICAL;
  }
  return result;
}

NRVRC CFVRelationship::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVRelationship*>(target);
  if (other != nullptr && other != this) {
    // Each differing property of the nine: an update with a script, a copy without.
    auto take = [&](bool differs, const char* name, auto copy) {
      model_script::UpdateOrCopy(script, this, other, differs && Takes(property, name), name, copy);
    };
    take(m_nType != other->m_nType, kTypeProperty, [&] { m_nType = other->m_nType; });
    take(m_strParentPhrase != other->m_strParentPhrase, kParentPhraseProperty,
         [&] { m_strParentPhrase = other->m_strParentPhrase; });
    take(m_strChildPhrase != other->m_strChildPhrase, kChildPhraseProperty,
         [&] { m_strChildPhrase = other->m_strChildPhrase; });
    for (int i = 0; i < kRuleCount; ++i)
      take(m_nRules[i] != other->m_nRules[i], kRuleProperties[i], [&] { m_nRules[i] = other->m_nRules[i]; });
    // A relationship allocated without a parent (a copy) takes one by a whole copy: the other's
    // parent in this diagram, else that parent's image when it lies in this diagram.
    if (script == nullptr && property == nullptr && m_pParent == nullptr && other->m_pParent != nullptr) {
      CFVEntity* parent = other->m_pParent;
      if (parent->GetDiagram() != GetDiagram()) {
        auto* image = dynamic_cast<CFVEntity*>(parent->GetImage());
        parent = image != nullptr && image->GetDiagram() == GetDiagram() ? image : nullptr;
      }
      if (parent != nullptr) {
        parent->Use();
        m_pParent = parent;
      }
    }
  }
  return CFVObject::TransformTo(target, property, script);
}

// ---- Naming and omission ----

void CFVRelationship::GetScriptName(std::string& out, int bold, int withClass) {
  out.clear();
  if (withClass) {
    out += GetTypeName();
    out += ' ';
    out += GetClassName();
    out += ' ';
  }
  std::string end;
  if (m_pParent != nullptr) m_pParent->GetScriptName(end, bold, 0);
  out += end;
  out += bold ? "{\\b " : " ";
  const char* name = CFVObject::GetName();
  if (!m_strParentPhrase.empty()) {
    out += m_strParentPhrase;
  } else if (name != nullptr && *name != '\0') {
    out += name;
  } else {
    out += platform::LoadString(4003, "[unnamed]");
  }
  out += bold ? " \\}" : " ";
  end.clear();
  if (CFVEntity* child = GetChild()) child->GetScriptName(end, bold, 0);
  out += end;
}

int CFVRelationship::IsOmitted() {
  if (m_pParent != nullptr && m_pParent->IsOmitted()) return 1;
  CFVEntity* child = GetChild();
  if (child != nullptr && child->IsOmitted()) return 1;
  if (IsRecursive() && child != nullptr && !child->IsVisible()) return 1;
  return 0;
}
