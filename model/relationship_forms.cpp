// The dependency and subtype relationships.
#include "zovev/relationship_forms.h"

#include <cctype>
#include <cstring>

#include "property_values.h"
#include "script_insert.h"
#include "zovev/attribute.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/message.h"
#include "zovev/nrv_item.h"
#include "zovev/repository.h"

namespace {

constexpr const char* kTypeProperty = "Type";
constexpr const char* kChildCardinalityProperty = "Child Cardinality";
constexpr const char* kNullsAllowedProperty = "Nulls Allowed";
constexpr const char* kDiscriminatorProperty = "Discriminator";
constexpr const char* kIdentifyingText = "Identifying";
constexpr const char* kNonIdentifyingText = "Non-identifying";
constexpr const char* kManyToManyText = "Many-to-many";
constexpr char kZeroOrMore[] = "ZOM";
// The entity-type code of a dependent entity in the host's record of an entity.
constexpr uintptr_t kDependentEntityType = 6;

using model_props::Takes;

// A type id that the repository's list gave (0 is no type and matches none).
bool IsType(uint16_t type, uint16_t wanted) { return wanted != 0 && type == wanted; }

// A copy of text without the white space at either end.
std::string Trimmed(const std::string& text) {
  size_t start = 0;
  size_t end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(start, end - start);
}

// Whether the attribute's column twin has a domain whose own nulls-allowed value is 0 (not the
// value it inherits).
bool HasNotNullColumn(CFVAttribute* attribute) {
  CFVDomain* domain = attribute != nullptr ? attribute->GetDomain() : nullptr;
  return domain != nullptr && domain->GetNullsAllowed() == 0;
}

// Shows the message, then enters it in the event log.
void Report(CMessage* message) {
  message->Display(0);
  message->Log();
}

}  // namespace

// ---- Dependency relationship ----

// The relationship part counts its own size; each form adds only what it adds to it.
CFVDependencyRelationship::CFVDependencyRelationship(CFVEntity* parent, CFVEntity* child, uint32_t id)
    : CFVRelationship(parent, child, id, CFVRepository::m_nRelationshipClass) {
  AddObject(this, static_cast<int>(sizeof(CFVDependencyRelationship) - sizeof(CFVRelationship)));
}

CFVDependencyRelationship::CFVDependencyRelationship(CFVObject* context, uint32_t id)
    : CFVRelationship(context, id, CFVRepository::m_nRelationshipClass) {
  AddObject(this, static_cast<int>(sizeof(CFVDependencyRelationship) - sizeof(CFVRelationship)));
}

CFVDependencyRelationship::~CFVDependencyRelationship() {
  DeleteObject(this, static_cast<int>(sizeof(CFVDependencyRelationship) - sizeof(CFVRelationship)));
}

NRVRC CFVDependencyRelationship::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVDependencyRelationship*>(target);
  if (other != nullptr && other != this) {
    auto take = [&](bool differs, const char* name, auto copy) {
      model_script::UpdateOrCopy(script, this, other, differs && Takes(property, name), name, copy);
    };
    take(m_strChildCardinality != other->m_strChildCardinality, kChildCardinalityProperty,
         [&] { m_strChildCardinality = other->m_strChildCardinality; });
    take(m_nNullsAllowed != other->m_nNullsAllowed, kNullsAllowedProperty,
         [&] { m_nNullsAllowed = other->m_nNullsAllowed; });
  }
  return CFVRelationship::TransformTo(target, property, script);
}

NRVCOMP CFVDependencyRelationship::CompareIdentity(CFVObject* other) {
  const NRVCOMP result = CFVRelationship::CompareIdentity(other);
  if (result != NRVCOMP_UNDECIDED) return result;
  // The relationship's rule is undecided only for another relationship.
  auto* theirs = static_cast<CFVRelationship*>(other);
  if (Trimmed(GetParentPhrase()) != Trimmed(theirs->GetParentPhrase())) return NRVCOMP_DIFFERENT;
  if (Trimmed(GetChildPhrase()) != Trimmed(theirs->GetChildPhrase())) return NRVCOMP_DIFFERENT;
  return NRVCOMP_IDENTICAL;
}

int CFVDependencyRelationship::IsModified(CFVObject* other) {
  if (CFVRelationship::IsModified(other)) return 1;
  auto* theirs = dynamic_cast<CFVDependencyRelationship*>(other);
  if (theirs == nullptr) return 1;
  if (GetParentPhrase() != theirs->GetParentPhrase() || GetChildPhrase() != theirs->GetChildPhrase()) return 1;
  if (m_strChildCardinality != theirs->m_strChildCardinality) return 1;
  return m_nNullsAllowed != theirs->m_nNullsAllowed ? 1 : 0;
}

NRVRC CFVDependencyRelationship::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  if (name == nullptr) return CFVRelationship::SetProperty(name, type, size, value);
  if (std::strcmp(name, kChildCardinalityProperty) == 0) {
    // The text is read within the size given and no further; an unreadable value changes nothing.
    if (type != NRV_DT_STRING || value == nullptr) return model_props::Refuse(NRVRC_BAD_VALUE, name, nullptr, 0);
    m_strChildCardinality = model_props::BoundedText(value, size);
    return NRVRC_OK;
  }
  if (std::strcmp(name, kNullsAllowedProperty) == 0) {
    // Only an integer of 1, 2 or 4 bytes can be read; anything else changes nothing.
    if (type != NRV_DT_INTEGER || value == nullptr || (size != 1 && size != 2 && size != 4))
      return model_props::Refuse(NRVRC_BAD_VALUE, name, nullptr, 0);
    m_nNullsAllowed = static_cast<int32_t>(IntegerFromPropertyBuffer(type, size, value));
    return NRVRC_OK;
  }
  return CFVRelationship::SetProperty(name, type, size, value);
}

NRVRC CFVDependencyRelationship::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  if (name == nullptr) return CFVRelationship::GetProperty(name, type, size, buffer);
  if (std::strcmp(name, kChildCardinalityProperty) == 0) {
    if (type != NRV_DT_STRING) return model_props::Refuse(NRVRC_BAD_VALUE, name, buffer, size);
    return model_props::GetText(name, size, buffer, m_strChildCardinality.c_str());
  }
  if (std::strcmp(name, kNullsAllowedProperty) == 0) {
    // Zeroed over the given size, then written at that size (only an integer is written).
    if (buffer != nullptr && size > 0) std::memset(buffer, 0, size);
    IntegerToPropertyBuffer(static_cast<uint32_t>(m_nNullsAllowed), type, size, buffer);
    return NRVRC_OK;
  }
  return CFVRelationship::GetProperty(name, type, size, buffer);
}

void CFVDependencyRelationship::DetermineRelType() {
  CFVEntity* child = GetChild();
  CFVEntity* parent = GetParent();
  // A view's relationship is derived, and nothing else about it changes.
  if (child != nullptr && child->IsDerived()) {
    SetType(CFVRepository::m_nDerivedRelType);
    return;
  }
  enum class Verdict { kNone, kIdentifying, kNonIdentifying, kManyToMany };
  Verdict verdict = Verdict::kNone;
  int32_t nulls = 0;
  bool carried = false;
  if (child != nullptr) {
    if (CFVIterator* iterator = child->GetIterator(NRV_ORDER_RELEASE)) {
      for (CFVObject* object = iterator->GetFirst(CFVRepository::m_nAttributeClass); object != nullptr;
           object = iterator->GetNext()) {
        auto* attribute = dynamic_cast<CFVAttribute*>(object);
        if (attribute == nullptr || attribute->GetCarrierRel() != this) continue;
        if (!attribute->IsPrimaryKey()) verdict = Verdict::kNonIdentifying;
        if (HasNotNullColumn(attribute)) nulls = 1;
        carried = true;
      }
      delete iterator;
    }
  }
  const uint16_t type = GetType();
  if (parent != nullptr && static_cast<CFVObject*>(parent) == static_cast<CFVObject*>(child)) {
    verdict = Verdict::kNonIdentifying;
  } else if (!carried && !IsType(type, CFVRepository::m_nIdRelType) &&
             !IsType(type, CFVRepository::m_nManyManyRelType)) {
    verdict = Verdict::kNonIdentifying;
  }
  if (verdict == Verdict::kNone) {
    if (IsType(type, CFVRepository::m_nManyManyRelType)) {
      verdict = Verdict::kManyToMany;
    } else {
      verdict = Verdict::kIdentifying;
      // The host's record of the child says that it is now a dependent entity.
      if (child != nullptr && child->GetClientHandle() != 0)
        reinterpret_cast<NRV_ITEM*>(child->GetClientHandle())->nWord0 = kDependentEntityType;
    }
  }
  const char* text = kNonIdentifyingText;
  if (verdict == Verdict::kIdentifying) {
    SetType(CFVRepository::m_nIdRelType);
    text = kIdentifyingText;
  } else if (verdict == Verdict::kManyToMany) {
    SetType(CFVRepository::m_nManyManyRelType);
    text = kManyToManyText;
  } else {
    SetType(CFVRepository::m_nNonIdRelType);
  }
  // Through the relationship's own properties, as the host would set them.
  SetProperty(kTypeProperty, NRV_DT_STRING, static_cast<uint16_t>(std::strlen(text) + 1), const_cast<char*>(text));
  SetProperty(kNullsAllowedProperty, NRV_DT_INTEGER, sizeof nulls, &nulls);
  SetProperty(kChildCardinalityProperty, NRV_DT_STRING, sizeof kZeroOrMore, const_cast<char*>(kZeroOrMore));
}

// ---- Subtype relationship ----

CFVSubtypeRelationship::CFVSubtypeRelationship(CFVEntity* parent, CFVEntity* child, uint32_t id)
    : CFVRelationship(parent, child, id, CFVRepository::m_nRelationshipClass) {
  AddObject(this, static_cast<int>(sizeof(CFVSubtypeRelationship) - sizeof(CFVRelationship)));
}

CFVSubtypeRelationship::CFVSubtypeRelationship(CFVObject* context, uint32_t id)
    : CFVRelationship(context, id, CFVRepository::m_nRelationshipClass) {
  AddObject(this, static_cast<int>(sizeof(CFVSubtypeRelationship) - sizeof(CFVRelationship)));
}

CFVSubtypeRelationship::~CFVSubtypeRelationship() {
  DropDiscriminator();
  DeleteObject(this, static_cast<int>(sizeof(CFVSubtypeRelationship) - sizeof(CFVRelationship)));
}

NRVRC CFVSubtypeRelationship::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVSubtypeRelationship*>(target);
  bool take = false;
  if (other != nullptr && other != this && Takes(property, kDiscriminatorProperty)) {
    // Whether the discriminator changed is decided once; the script and the copy both follow it.
    bool changed = false;
    if (other->m_pDiscriminator == nullptr) {
      // The other holds its discriminator as a record only (a row just read): the records decide,
      // and a resolved attribute of the same record is kept.
      changed = m_nDiscriminatorId != other->m_nDiscriminatorId ||
                m_strDiscriminatorName.Str() != other->m_strDiscriminatorName.Str();
    } else if (m_pDiscriminator != other->m_pDiscriminator) {
      // The resolved attributes decide.
      NRVCOMP result = NRVCOMP_DIFFERENT;
      if (m_pDiscriminator != nullptr) result = m_pDiscriminator->Compare(other->m_pDiscriminator, 0);
      changed = result != NRVCOMP_IDENTICAL && result != NRVCOMP_MODIFIED;
    }
    if (changed && script != nullptr) {
      model_script::InsertSetProperty(script, this, other, kDiscriminatorProperty);
    } else if (changed) {
      take = true;
    }
  }
  // Taken after the relationship's own transformation, which gives a copy its supertype.
  const NRVRC rc = CFVRelationship::TransformTo(target, property, script);
  if (take) {
    // The other's attribute belongs to the other image: only its id and name are taken, and
    // they are resolved among this supertype's own attributes. A record alone is resolved once
    // the attributes are there.
    // A resolved attribute whose image is an attribute of this supertype stands for it at
    // once: the other's record may name it by an id it no longer has.
    const uint32_t id = other->m_nDiscriminatorId;
    const std::string name = other->m_strDiscriminatorName.Str();
    CFVEntity* supertype = GetParent();
    CFVAttribute* image =
        other->m_pDiscriminator != nullptr ? dynamic_cast<CFVAttribute*>(other->m_pDiscriminator->GetImage()) : nullptr;
    if (image != nullptr && (supertype == nullptr || image->GetContext() != static_cast<CFVObject*>(supertype)))
      image = nullptr;
    DropDiscriminator();
    m_nDiscriminatorId = id;
    m_strDiscriminatorName = name;
    if (image != nullptr)
      TakeDiscriminator(image);
    else if (other->m_pDiscriminator != nullptr && (id != 0 || !name.empty()))
      SetDiscriminator();
  }
  return rc;
}

NRVCOMP CFVSubtypeRelationship::CompareIdentity(CFVObject* other) {
  const NRVCOMP result = CFVRelationship::CompareIdentity(other);
  return result != NRVCOMP_UNDECIDED ? result : NRVCOMP_IDENTICAL;
}

int CFVSubtypeRelationship::IsModified(CFVObject* other) {
  if (CFVRelationship::IsModified(other)) return 1;
  auto* theirs = dynamic_cast<CFVSubtypeRelationship*>(other);
  if (theirs == nullptr) return 1;
  CFVAttribute* own = m_pDiscriminator;
  CFVAttribute* their = theirs->m_pDiscriminator;
  if (own == their) return 0;
  if (own == nullptr || their == nullptr) return 1;
  const NRVCOMP result = own->Compare(their, 0);
  return result == NRVCOMP_IDENTICAL || result == NRVCOMP_MODIFIED ? 0 : 1;
}

uint32_t CFVSubtypeRelationship::GetDiscriminator() const {
  return m_pDiscriminator != nullptr ? m_pDiscriminator->GetHandle() : 0;
}

void CFVSubtypeRelationship::SetDiscriminatorName(const char* name) {
  m_strDiscriminatorName = name != nullptr ? name : "";
  m_nDiscriminatorId = 0;
  DropDiscriminator();
}

void CFVSubtypeRelationship::SetDiscriminatorId(uint32_t id) {
  m_strDiscriminatorName = "";
  m_nDiscriminatorId = id;
  DropDiscriminator();
}

int CFVSubtypeRelationship::SetDiscriminator() {
  DropDiscriminator();
  CFVEntity* supertype = GetParent();
  if (m_nDiscriminatorId == 0) {
    if (m_strDiscriminatorName.IsEmpty() || supertype == nullptr) return 0;
    CFVIterator* iterator = supertype->GetIterator(0);
    if (iterator == nullptr) return 0;
    CFVAttribute* found = nullptr;
    for (CFVObject* object = iterator->GetFirst(CFVRepository::m_nAttributeClass); object != nullptr;
         object = iterator->GetNext()) {
      auto* attribute = dynamic_cast<CFVAttribute*>(object);
      const char* name = attribute != nullptr ? attribute->GetName() : nullptr;
      if (name != nullptr && m_strDiscriminatorName == name) {
        found = attribute;
        break;
      }
    }
    delete iterator;
    if (found == nullptr) return 0;
    TakeDiscriminator(found);
    return 1;
  }
  // Only the supertype's own attributes are looked at.
  const uint32_t handle =
      supertype != nullptr ? ObjectFromId("Attribute", m_nDiscriminatorId, supertype) : 0;
  auto* attribute = handle != 0 ? dynamic_cast<CFVAttribute*>(Deref(handle, 0xFFFF)) : nullptr;
  if (attribute == nullptr) {
    Report(new CMessage("Bad discriminator id %ld for subtype relationship", NRVRC_NOT_FOUND, 16,
                        static_cast<long>(m_nDiscriminatorId)));
    return 0;
  }
  if (attribute->GetContext() != static_cast<CFVObject*>(supertype)) {
    const char* name = attribute->GetName() != nullptr ? attribute->GetName() : "";
    Report(new CMessage("Illegal discriminator '%s'; '%s' is not an attribute of '%s'", NRVRC_NOT_FOUND, 16, name,
                        name, supertype->GetName()));
    return 0;
  }
  TakeDiscriminator(attribute);
  return 1;
}

void CFVSubtypeRelationship::TakeDiscriminator(CFVAttribute* attribute) {
  m_pDiscriminator = attribute;
  attribute->Use();
  attribute->AddDiscriminatorUse(this);
}

void CFVSubtypeRelationship::DropDiscriminator() {
  CFVAttribute* attribute = m_pDiscriminator;
  m_pDiscriminator = nullptr;
  if (attribute == nullptr) return;
  attribute->RemoveDiscriminatorUse(this);
  attribute->Drop();
}
