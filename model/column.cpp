// The column.
#include "zovev/column.h"

#include <cstring>

#include "create_order.h"
#include "property_values.h"
#include "script_insert.h"
#include "platform/strings.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/domain.h"
#include "zovev/model_stamp.h"
#include "zovev/repository.h"
#include "zovev/table.h"

CFVObject* CFVColumn::m_pFirst = nullptr;

namespace {

bool Wanted(const char* property, const char* wanted) { return property == nullptr || std::strcmp(property, wanted) == 0; }

// Different domains: exactly one set, or both set and not identical. A domain's identity takes
// the top two levels of the tree as the same by their place, which matches the domains of two
// libraries; within one library two stored domains of different ids are two domains, so a column
// moved from one such domain to its sibling has changed.
bool DomainsDiffer(CFVDomain* a, CFVDomain* b) {
  if (a == nullptr || b == nullptr) return a != b;
  if (a == b) return false;
  if (a->GetId() != 0 && b->GetId() != 0 && a->GetId() != b->GetId() && a->GetLibrary() == b->GetLibrary())
    return true;
  return a->CompareIdentity(b) != NRVCOMP_IDENTICAL;
}

}  // namespace

CFVColumn::CFVColumn(const char* name, CFVTable* table, CFVDomain* domain, uint32_t id, uint16_t classId)
    : CFVObject(classId, name, table, id) {
  // A column is identical through its attribute, not only by id or name.
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  SetDomain(domain);
  AddObject(this, sizeof(CFVColumn));
}

CFVColumn::CFVColumn(const char* name, CFVObject* context, uint32_t id, uint16_t classId)
    : CFVObject(classId, name, context, id) {
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  AddObject(this, sizeof(CFVColumn));
}

CFVColumn::~CFVColumn() {
  SetDomain(nullptr);
  DeleteObject(this, sizeof(CFVColumn));
}

void CFVColumn::SetDomain(CFVDomain* domain) {
  if (domain == m_pDomain) return;
  CFVModelStamp::Touch();
  // The new domain's use is taken first; the column is one domain's user at a time.
  if (domain != nullptr) domain->Use();
  CFVDomain* old = m_pDomain;
  if (old != nullptr) old->RemoveUser(this);
  m_pDomain = domain;
  if (domain != nullptr) domain->AddUser(this);
  if (old != nullptr) old->Drop();
}

CFVTable* CFVColumn::GetTable() const { return dynamic_cast<CFVTable*>(GetContext()); }
CFVAttribute* CFVColumn::GetAttribute() const { return dynamic_cast<CFVAttribute*>(GetTwin()); }

void CFVColumn::SetLastColName(const char* name) {
  if (name == nullptr) return;
  m_pLastName = std::make_unique<std::string>(name);
}

int CFVColumn::IsDerived() {
  CFVTable* table = GetTable();
  return table != nullptr ? table->IsDerived() : 0;
}

// ---- Images and comparison ----

void CFVColumn::SetImageFromDBMS(CFVObject* image) {
  auto* other = dynamic_cast<CFVColumn*>(image);
  if (CFVAttribute* attribute = GetAttribute()) attribute->SetImage(other != nullptr ? other->GetAttribute() : nullptr);
  CFVObject::SetImageFromDBMS(image);
}

NRVCOMP CFVColumn::CompareIdentity(CFVObject* other) {
  const NRVCOMP r = CFVObject::CompareIdentity(other);
  if (r == NRVCOMP_DIFFERENT) return r;
  auto* column = dynamic_cast<CFVColumn*>(other);
  CFVAttribute* mine = GetAttribute();
  CFVAttribute* theirs = column != nullptr ? column->GetAttribute() : nullptr;
  if (mine == nullptr || theirs == nullptr) return r;
  return mine->CompareIdentity(theirs);
}

NRVCOMP CFVColumn::PostCompareVerify(CFVObject* other, NRVCOMP result) {
  auto* column = dynamic_cast<CFVColumn*>(other);
  CFVAttribute* theirs = column != nullptr ? column->GetAttribute() : nullptr;
  CFVObject* image = theirs != nullptr ? theirs->GetImage() : nullptr;
  return image == GetAttribute() ? result : NRVCOMP_DIFFERENT;
}

int CFVColumn::IsModified(CFVObject* other) {
  auto* column = dynamic_cast<CFVColumn*>(other);
  if (column == nullptr) return 1;
  return DomainsDiffer(m_pDomain, column->m_pDomain) || m_nSequence != column->m_nSequence ? 1 : 0;
}

// ---- Transformation ----

NRVRC CFVColumn::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVColumn*>(target);
  if (other == nullptr || other == this) return NRVRC_OK;
  if (script != nullptr) {
    // Only the domain and the sequence are the column's; nothing else is compared here.
    if (Wanted(property, "Domain") && DomainsDiffer(m_pDomain, other->m_pDomain))
      model_script::InsertSetProperty(script, this, other, "Domain");
    if (Wanted(property, "Sequence Number") && m_nSequence != other->m_nSequence)
      model_script::InsertSetProperty(script, this, other, "Sequence Number");
    return NRVRC_OK;
  }
  // A column in no diagram and no library is a temporary that carries fresh values for this one:
  // its name is taken, and its domain is already the object to use.
  const bool detached = other->GetDiagram() == nullptr && other->GetLibrary() == nullptr;
  if (detached && Wanted(property, "Name") && std::strcmp(GetName(), other->GetName()) != 0)
    SetName(other->GetName());
  if (Wanted(property, "Domain") && DomainsDiffer(m_pDomain, other->m_pDomain)) {
    CFVDomain* theirs = other->m_pDomain;
    if (detached)
      SetDomain(theirs);
    else if (GetDiagram() != other->GetDiagram() || GetLibrary() != other->GetLibrary())
      SetDomain(theirs != nullptr ? dynamic_cast<CFVDomain*>(theirs->GetImage()) : nullptr);
    if (m_pDomain == nullptr && theirs != nullptr) {
      const uint32_t handle = ReferenceObjFromId(theirs->GetId());
      SetDomain(handle != 0 ? dynamic_cast<CFVDomain*>(LiveObject(handle)) : nullptr);
    }
  }
  if (Wanted(property, "Sequence Number") && m_nSequence != other->m_nSequence) m_nSequence = other->m_nSequence;
  return NRVRC_OK;
}

NRVRC CFVColumn::TransformToFromDBMS(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVColumn*>(target);
  if (m_pDomain == nullptr || other == nullptr || other->m_pDomain == nullptr) return NRVRC_OK;
  CFVDomain* domain = m_pDomain;
  // The column keeps its shared domain, so a later call (another property) finds the local domain
  // an earlier one gave the attribute: it is used again, not made a second time.
  CFVAttribute* attribute = GetAttribute();
  CFVDomain* earlier = attribute != nullptr ? attribute->GetLocalDomain() : nullptr;
  if (!domain->IsLocal() && earlier != nullptr && earlier->IsLocal() && earlier->GetParent() == domain &&
      earlier->GetLocalTo() == attribute) {
    domain = earlier;
  } else if (!domain->IsLocal() && m_pClassFactory != nullptr) {
    // The attribute gets a local domain under the shared one; the column keeps the shared one.
    CFVDomain* local = m_pClassFactory->CreateDomain(nullptr, GetDiagram(), 0);
    if (local != nullptr) {
      local->SetDomainType(CFVDomain::kLocal);
      local->SetParent(domain);
      local->SetLocalTo(attribute);
      model_script::InsertDBMSCreate(script, local);
      domain = local;
    }
  }
  // A parent the host does not show yet is created with the domain.
  if (script != nullptr && property != nullptr && std::strcmp(property, "Parent Domain") == 0) {
    CFVDomain* parent = other->m_pDomain->GetParent();
    if (parent != nullptr && parent->GetClientHandle() == 0) model_script::InsertDBMSCreate(script, parent);
  }
  domain->SetImage(other->m_pDomain);
  other->m_pDomain->SetImage(domain);
  domain->TransformToFromDBMS(other->m_pDomain, property, script);
  return NRVRC_OK;
}

// ---- Properties ----

NRVRC CFVColumn::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  if (name == nullptr || std::strcmp(name, "Domain") != 0) return CFVObject::SetProperty(name, type, size, value);
  const uint32_t handle = IntegerFromPropertyBuffer(type, size, value);
  if (handle == 0xFFFFFFFFu) return model_props::Refuse(NRVRC_BAD_VALUE, name, nullptr, 0);
  CFVDomain* domain = nullptr;
  if (handle != 0) {
    CFVObject* object = LiveObject(handle);
    domain = object != nullptr && object->GetClass() == static_cast<int16_t>(CFVRepository::m_nDomainClass)
                 ? dynamic_cast<CFVDomain*>(object)
                 : nullptr;
    if (domain == nullptr) return model_props::Refuse(NRVRC_BAD_VALUE, name, nullptr, 0);
  }
  SetDomain(domain);
  return NRVRC_OK;
}

NRVRC CFVColumn::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  if (name == nullptr || std::strcmp(name, "Domain") != 0) return CFVObject::GetProperty(name, type, size, buffer);
  IntegerToPropertyBuffer(m_pDomain != nullptr ? m_pDomain->GetHandle() : 0, type, size, buffer);
  return NRVRC_OK;
}

// ---- Names, omission, order and item ----

void CFVColumn::GetScriptName(std::string& out, int bold, int withClass) {
  out.clear();
  const int derived = IsDerived();
  if (withClass) {
    if (derived) {
      out += platform::LoadString(4001, "View");
      out += ' ';
    }
    out += GetClassName();
    out += ' ';
  }
  if (CFVTable* table = GetTable()) {
    std::string tableName;
    table->GetScriptName(tableName, bold, 0);
    out += tableName;
  }
  out += '.';
  if (bold) out += "{\\b";
  CFVAttribute* attribute = GetAttribute();
  const char* name = GetName();
  if (*name == '\0' && m_pDomain != nullptr) name = m_pDomain->GetFieldName();
  if (*name == '\0' && attribute != nullptr) name = attribute->GetName();
  if (*name != '\0') {
    out += name;
  } else if (!derived) {
    out += platform::LoadString(4003, "[unnamed]");
  } else {
    // A derived column is named by the first attribute up the chain that is not derived.
    const char* found = nullptr;
    for (CFVAttribute* a = attribute != nullptr ? attribute->GetParentAttribute() : nullptr; a != nullptr;
         a = a->GetParentAttribute())
      if (!a->IsDerived()) {
        found = a->GetName();
        break;
      }
    out += found != nullptr && *found != '\0' ? found : platform::LoadString(4003, "[unnamed]");
  }
  if (bold) out += "\\}";
}

int CFVColumn::IsOmitted() {
  if (CFVTable* table = GetTable())
    if (table->IsOmitted()) return 1;
  CFVAttribute* attribute = GetAttribute();
  return attribute != nullptr ? attribute->IsOmitted() : 0;
}

uint16_t CFVColumn::GetCreateOrder() {
  if (m_pDomain == nullptr) return 511;
  return model_order::OrderAfter(this, m_pDomain->GetCreateOrder(), 511);
}

void* CFVColumn::GetNrvItem() {
  if (void* own = CFVObject::GetNrvItem()) return own;
  CFVAttribute* attribute = GetAttribute();
  if (attribute == nullptr || attribute->GetUnify() != CFVAttribute::kUnified) return nullptr;
  CFVAttribute* representative = attribute->GetUnificationTarget();
  CFVObject* column = representative != nullptr ? representative->GetTwin() : nullptr;
  return column != nullptr && column != this ? column->GetNrvItem() : nullptr;
}
