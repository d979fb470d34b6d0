// The domain.
#include "zovev/domain.h"

#include <cstring>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "create_order.h"
#include "property_values.h"
#include "script_insert.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/iterator.h"
#include "zovev/repository.h"

CFVObject* CFVDomain::m_pFirst = nullptr;
uint16_t CFVDomain::m_nMergeOption = 0;

namespace {

constexpr int32_t kIn = NRV_PARAM_NUMBER;
constexpr int32_t kInOut = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;

// Names of the physical properties whose character codes read as 'N' and 'Y'.
bool IsFlagProperty(const char* name) {
  static const char* const kNames[] = {"Physical Only",          "Domain Read Only",     "Domain Bitmap",
                                       "Domain Visibility Flag", "Domain Empty Is Null", "Domain Required"};
  if (name == nullptr) return false;
  for (const char* flag : kNames)
    if (std::strcmp(name, flag) == 0) return true;
  return false;
}

bool Differ(const char* a, const char* b) { return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") != 0; }

// Whether property (null: every one) names wanted.
bool Wanted(const char* property, const char* wanted) { return property == nullptr || std::strcmp(property, wanted) == 0; }

// The object that is the first value of the object's physical property of that name (generic
// system); null when there is none.
CFVObject* FirstObjectValue(CFVObject* object, const char* name) {
  const int i = object->FindPhysicalProp(name, 0);
  if (i < 0 || object->GetPhysicalPropValueCount(i) < 1) return nullptr;
  if (object->GetPhysicalPropType(i, 0) != PHYSPROP_TYPE_OBJECT) return nullptr;
  return static_cast<CFVObject*>(object->GetPhysicalPropValue(i, 0).pValue);
}

// Identical parents: both none, or both set and identical.
bool SameParent(CFVDomain* a, CFVDomain* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->CompareIdentity(b) == NRVCOMP_IDENTICAL;
}

}  // namespace

CFVDomain::CFVDomain(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nDomainClass, name, context, id) {
  // Domains are identical through their place in the tree, not only by id or name.
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  m_nDomainType = context != nullptr && context->GetClass() == static_cast<int16_t>(CFVRepository::m_nDiagramClass)
                      ? kLocal
                      : kShared;
  InitializePhysicalPropCache();
  CFVDomain::Clear();
  AddObject(this, sizeof(CFVDomain));
}

CFVDomain::~CFVDomain() {
  CFVDomain::Clear();
  DeleteObject(this, sizeof(CFVDomain));
}

void CFVDomain::Clear() {
  SetLocalTo(nullptr);
  SetParent(nullptr);
  m_nDataType = -1;
  m_nDataLength = -1;
  m_nPrecision = 0;
  m_bPrecisionNull = 0;
  m_nNullsAllowed = kNullsUnset;
  m_bOverride = 0;
  m_strOverride = "";
  CFVObject::Clear();
}

// ---- Inherited values ----

int16_t CFVDomain::GetDataType(int* inherited) {
  if (inherited != nullptr) *inherited = 0;
  if (m_nDataType >= 0) return m_nDataType;
  for (CFVDomain* d = m_pParent; d != nullptr; d = d->m_pParent)
    if (d->m_nDataType >= 0) {
      if (inherited != nullptr) *inherited = 1;
      return d->m_nDataType;
    }
  return 0;
}

int16_t CFVDomain::GetDataLength(int* inherited) {
  if (inherited != nullptr) *inherited = 0;
  if (m_nDataLength >= 0) return m_nDataLength;
  for (CFVDomain* d = m_pParent; d != nullptr; d = d->m_pParent)
    if (d->m_nDataLength >= 0) {
      if (inherited != nullptr) *inherited = 1;
      return d->m_nDataLength;
    }
  return 0;
}

int16_t CFVDomain::GetPrecision(int* inherited) {
  if (inherited != nullptr) *inherited = 0;
  if (m_nPrecision != kPrecisionUnset) return m_nPrecision;
  for (CFVDomain* d = m_pParent; d != nullptr; d = d->m_pParent)
    if (d->m_nPrecision != kPrecisionUnset) {
      if (inherited != nullptr) *inherited = 1;
      return d->m_nPrecision;
    }
  return 0;
}

uint16_t CFVDomain::AreNullsAllowed(int* inherited) {
  if (inherited != nullptr) *inherited = 0;
  if (m_nNullsAllowed != kNullsUnset) return m_nNullsAllowed;
  for (CFVDomain* d = m_pParent; d != nullptr; d = d->m_pParent)
    if (d->m_nNullsAllowed != kNullsUnset) {
      if (inherited != nullptr) *inherited = 1;
      return d->m_nNullsAllowed;
    }
  return kNullsUnset;
}

// ---- Texts, override and descriptor ----

void CFVDomain::SetFieldName(const char* name) { m_strFieldName = name != nullptr ? name : ""; }

void CFVDomain::SetDataTypeOverride(const char* text) {
  m_strOverride = text != nullptr ? text : "";
  m_strOverride.Trim(1, 1);
  m_bOverride = m_strOverride.c_str()[0] != '\0' ? 1 : 0;
}

void CFVDomain::EncodeDomainDatatype(const char* text, CFVObject* object) {
  if (m_pCurrentRepository == nullptr) return;
  uint16_t type = 0;
  uint16_t length = 0;
  int16_t scale = 0;
  std::string rest;
  m_pCurrentRepository->EncodeDataType(object != nullptr ? object->GetDBMSId() : 0, text, type, length, scale, rest);
  SetDataType(static_cast<int16_t>(type));
  SetDataLength(static_cast<int16_t>(length));
  SetPrecision(scale);
  SetDataTypeOverride(rest.c_str());
}

void CFVDomain::GetDescriptor(std::string& out) {
  CFVObject* owner = GetDiagram();
  if (owner == nullptr) owner = GetLibrary();
  if (owner == nullptr) {
    out = "[unknown]";
    return;
  }
  GetDescriptor(owner->GetDBMSId(), out);
}

void CFVDomain::GetDescriptor(uint16_t dbmsId, std::string& out) {
  out.clear();
  if (m_pCurrentRepository == nullptr) return;
  m_pCurrentRepository->DecodeDataType(dbmsId, static_cast<uint16_t>(m_nDataType), static_cast<uint16_t>(m_nDataLength),
                                       m_nPrecision, GetDataTypeOverride(), out);
}

void CFVDomain::GetPhysicalPropString(int index, std::string& out) {
  CFVObject::GetPhysicalPropString(index, out);
  if (m_pCurrentRepository == nullptr || (out != "78" && out != "89")) return;
  const char* name = nullptr;
  uint16_t systemId = 0;
  int isNumber = 0, isString = 0, isObject = 0;
  uint16_t valueClass = 0;
  if (!m_pCurrentRepository->GetPhysicalPropInfo(GetPhysicalPropId(index), name, systemId, isNumber, isString, isObject,
                                                 valueClass))
    return;
  if (IsFlagProperty(name)) out = out == "78" ? "'N'" : "'Y'";
}

int CFVDomain::IsUdd() {
  const int i = FindPhysicalProp("Generate as user datatype", 0);
  if (i < 0 || GetPhysicalPropValueCount(i) < 1) return 0;
  return GetPhysicalPropValue(i, 0).lValue != 0 ? 1 : 0;
}

// ---- Tree and owner ----

void CFVDomain::AddUser(CFVColumn* column) {
  column->m_pPrevUser = nullptr;
  column->m_pNextUser = m_pFirstUser;
  if (m_pFirstUser != nullptr) m_pFirstUser->m_pPrevUser = column;
  m_pFirstUser = column;
}

void CFVDomain::RemoveUser(CFVColumn* column) {
  // Only a column of this domain's users is unlinked.
  if (column->m_pPrevUser != nullptr ? column->m_pPrevUser->m_pNextUser != column : m_pFirstUser != column) return;
  if (column->m_pPrevUser != nullptr)
    column->m_pPrevUser->m_pNextUser = column->m_pNextUser;
  else
    m_pFirstUser = column->m_pNextUser;
  if (column->m_pNextUser != nullptr) column->m_pNextUser->m_pPrevUser = column->m_pPrevUser;
  column->m_pNextUser = nullptr;
  column->m_pPrevUser = nullptr;
}

void CFVDomain::SetLocalTo(CFVAttribute* attribute) {
  if (attribute == m_pLocalTo) {
    if (attribute != nullptr) attribute->SetLocalDomain(this);
    return;
  }
  if (attribute != nullptr) attribute->Use();
  CFVAttribute* old = m_pLocalTo;
  m_pLocalTo = attribute;
  if (attribute != nullptr) attribute->SetLocalDomain(this);
  if (old != nullptr) {
    if (old->GetLocalDomain() == this) old->SetLocalDomain(nullptr);
    old->Drop();
  }
}

NRVRC CFVDomain::SetParent(CFVDomain* parent) {
  // A parent at or below this domain would close the chain into a loop.
  for (CFVDomain* d = parent; d != nullptr; d = d->m_pParent)
    if (d == this) {
      ReportError(NRVRC_INTERNAL, 16, "Internal error: domain %s cannot take %s as its parent domain",
                  NameOrUnnamed().c_str(), parent->NameOrUnnamed().c_str());
      return NRVRC_INTERNAL;
    }
  if (parent == m_pParent) return NRVRC_OK;
  CFVModelStamp::Touch();
  if (parent != nullptr) {
    parent->Use();
    parent->m_Children.insert(this);
  }
  CFVDomain* old = m_pParent;
  m_pParent = parent;
  if (old != nullptr) {
    old->m_Children.erase(this);
    old->Drop();
  }
  return NRVRC_OK;
}

namespace {

// The create orders of domains taken since the model last changed: the domains of a chain asked
// in turn cost one climb.
model_order::StampedOrders g_DomainOrders;

}  // namespace

uint16_t CFVDomain::GetCreateOrder() {
  // 509 for a root, one more than the parent's below it: climbed to the first ancestor already
  // known (or the root), then counted down again. SetParent keeps the chain free of loops.
  std::vector<CFVDomain*> climb;
  uint16_t order = 0;
  bool known = false;
  for (CFVDomain* d = this; d != nullptr; d = d->m_pParent) {
    if (const uint16_t* kept = g_DomainOrders.Find(d)) {
      order = *kept;
      known = true;
      break;
    }
    climb.push_back(d);
  }
  for (size_t i = climb.size(); i-- > 0;) {
    CFVDomain* d = climb[i];
    order = !known && i + 1 == climb.size() ? uint16_t{509} : model_order::OrderAfter(d, order, 0);
    g_DomainOrders.Put(d, order);
  }
  return order;
}

uint16_t CFVDomain::GetCurrentMergeOption() {
  return m_pLocalTo == nullptr ? m_nMergeOption : CFVObject::GetCurrentMergeOption();
}

// ---- Properties ----

NRVRC CFVDomain::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  if (name == nullptr || std::strcmp(name, "Parent Domain") != 0) return CFVObject::SetProperty(name, type, size, value);
  const uint32_t handle = IntegerFromPropertyBuffer(type, size, value);
  if (handle == 0xFFFFFFFFu) return model_props::Refuse(NRVRC_BAD_VALUE, name, nullptr, 0);
  CFVDomain* parent = nullptr;
  if (handle != 0) {
    CFVObject* object = LiveObject(handle);
    parent = object != nullptr && object->GetClass() == static_cast<int16_t>(CFVRepository::m_nDomainClass)
                 ? dynamic_cast<CFVDomain*>(object)
                 : nullptr;
    if (parent == nullptr) return model_props::Refuse(NRVRC_BAD_VALUE, name, nullptr, 0);
  }
  // A parent at or below this domain would close the chain into a loop.
  for (CFVDomain* d = parent; d != nullptr; d = d->m_pParent)
    if (d == this) return model_props::Refuse(NRVRC_BAD_VALUE, name, nullptr, 0);
  return SetParent(parent);
}

NRVRC CFVDomain::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  if (name == nullptr || std::strcmp(name, "Parent Domain") != 0) return CFVObject::GetProperty(name, type, size, buffer);
  IntegerToPropertyBuffer(m_pParent != nullptr ? m_pParent->GetHandle() : 0, type, size, buffer);
  return NRVRC_OK;
}

// ---- Names and omission ----

void CFVDomain::GetScriptName(std::string& out, int bold, int withClass) {
  out.clear();
  if (m_pLocalTo != nullptr) {
    std::string owner;
    CFVObject* column = m_pLocalTo->GetTwin();
    if (column != nullptr)
      column->GetScriptName(owner, bold, withClass);
    else
      m_pLocalTo->GetScriptName(owner, bold, withClass);
    if (withClass) {
      out += GetClassName();
      out += ' ';
    }
    out += owner;
    return;
  }
  if (withClass) {
    out += GetClassName();
    out += ' ';
  }
  if (bold) out += "{\\b";
  if (*GetName() != '\0') {
    out += GetName();
  } else {
    std::string descriptor;
    GetDescriptor(descriptor);
    out += descriptor;
  }
  if (bold) out += "\\}";
}

int CFVDomain::IsOmitted() {
  CFVObject* diagram = GetContext();
  if (diagram == nullptr || diagram->GetClass() != static_cast<int16_t>(CFVRepository::m_nDiagramClass)) return 0;
  // The columns the diagram's walk yields are those on the column chain of a table on the
  // diagram's table chain, neither of them skipped. This domain and every domain below it are
  // asked for their users among them (the parent chains end, so the domains below form a tree).
  const auto tableClass = static_cast<int16_t>(CFVRepository::m_nTableClass);
  const auto columnClass = static_cast<int16_t>(CFVRepository::m_nColumnClass);
  std::vector<CFVDomain*> pending{this};
  while (!pending.empty()) {
    CFVDomain* domain = pending.back();
    pending.pop_back();
    for (CFVColumn* column = domain->m_pFirstUser; column != nullptr; column = column->m_pNextUser) {
      CFVObject* table = column->GetContext();
      if (column->GetClass() != columnClass || column->IsSkipped() || table == nullptr ||
          table->GetClass() != tableClass || table->IsSkipped() || table->GetContext() != diagram)
        continue;
      if (column->IsOmitted() == 0) return 0;
    }
    pending.insert(pending.end(), domain->m_Children.begin(), domain->m_Children.end());
  }
  return 1;
}

// ---- Comparison ----

CFVObject* CFVDomain::FindMatch(CFVObject* context) {
  if (m_pLocalTo != nullptr && GetContext() == context) return nullptr;
  return CFVObject::FindMatch(context);
}

NRVCOMP CFVDomain::CompareIdentity(CFVObject* other) {
  NRVCOMP r = CFVObject::CompareIdentity(other);
  auto* domain = dynamic_cast<CFVDomain*>(other);
  if (other == nullptr || other->GetClass() != GetClass() || domain == nullptr) return r;
  if (m_pLocalTo != nullptr && r == NRVCOMP_IDENTICAL) r = NRVCOMP_UNDECIDED;
  // The roots, and the domains right below roots, are the same by their place in the tree.
  if (m_pLocalTo == nullptr && r != NRVCOMP_IDENTICAL) {
    if (m_pParent == nullptr && domain->m_pParent == nullptr) return NRVCOMP_IDENTICAL;
    if (m_pParent != nullptr && domain->m_pParent != nullptr && m_pParent->m_pParent == nullptr &&
        domain->m_pParent->m_pParent == nullptr)
      return NRVCOMP_IDENTICAL;
  }
  if (r != NRVCOMP_UNDECIDED) return r;
  if (m_pLocalTo != nullptr && domain->m_pLocalTo != nullptr) return m_pLocalTo->CompareIdentity(domain->m_pLocalTo);
  if (m_pLocalTo == nullptr && domain->m_pLocalTo == nullptr)
    return std::strcmp(GetName(), other->GetName()) == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
  return NRVCOMP_DIFFERENT;
}

NRVCOMP CFVDomain::PostCompareVerify(CFVObject* other, NRVCOMP result) {
  if (m_pLocalTo == nullptr) return result;
  auto* domain = dynamic_cast<CFVDomain*>(other);
  CFVAttribute* theirs = domain != nullptr ? domain->m_pLocalTo : nullptr;
  if (theirs == nullptr || theirs->GetImage() != m_pLocalTo) return NRVCOMP_DIFFERENT;
  CFVObject* theirColumn = theirs->GetTwin();
  CFVObject* theirImage = theirColumn != nullptr ? theirColumn->GetImage() : nullptr;
  if (theirImage != m_pLocalTo->GetTwin()) return NRVCOMP_DIFFERENT;
  return result;
}

int CFVDomain::IsModified(CFVObject* other) {
  auto* domain = dynamic_cast<CFVDomain*>(other);
  if (domain == nullptr) return 1;
  if (m_nDataType != domain->m_nDataType || m_nDataLength != domain->m_nDataLength ||
      m_nPrecision != domain->m_nPrecision || m_nNullsAllowed != domain->m_nNullsAllowed)
    return 1;
  if (std::strcmp(m_strFieldName.c_str(), domain->m_strFieldName.c_str()) != 0) return 1;
  if (!SameParent(m_pParent, domain->m_pParent)) return 1;
  if (m_bOverride != domain->m_bOverride) return 1;
  if (m_bOverride && std::strcmp(m_strOverride.c_str(), domain->m_strOverride.c_str()) != 0) return 1;
  return CFVObject::IsModified(other);
}

// ---- Transformation ----

NRVRC CFVDomain::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVDomain*>(target);
  if (other == nullptr) return CFVObject::TransformTo(target, property, script);
  if (other == this) return NRVRC_OK;
  // "Datatype" asks for the data type alone, compared or not: its update, or its copy.
  if (property != nullptr && std::strcmp(property, "Datatype") == 0) {
    model_script::UpdateOrCopy(script, this, other, true, "Data Type", [&] { m_nDataType = other->m_nDataType; });
    return NRVRC_OK;
  }
  auto take = [&](bool changed, const char* name, auto copy) {
    model_script::UpdateOrCopy(script, this, other, changed, name, copy);
  };
  take(Wanted(property, "Data Type") && m_nDataType != other->m_nDataType, "Data Type",
       [&] { m_nDataType = other->m_nDataType; });
  take(Wanted(property, "Data Length") && m_nDataLength != other->m_nDataLength, "Data Length",
       [&] { m_nDataLength = other->m_nDataLength; });
  take(Wanted(property, "Precision") && m_nPrecision != other->m_nPrecision, "Precision",
       [&] { m_nPrecision = other->m_nPrecision; });
  // A copy keeps whether its precision of 0 is stored NULL; a comparison sees no difference there.
  if (script == nullptr && Wanted(property, "Precision")) m_bPrecisionNull = other->m_bPrecisionNull;
  take((Wanted(property, "Nulls Allowed") || Wanted(property, "Null Option")) &&
           m_nNullsAllowed != other->m_nNullsAllowed,
       "Nulls Allowed", [&] { m_nNullsAllowed = other->m_nNullsAllowed; });
  take(Wanted(property, "Field Name") && Differ(m_strFieldName.c_str(), other->m_strFieldName.c_str()),
       "Field Name", [&] { m_strFieldName = other->m_strFieldName.c_str(); });
  take(Wanted(property, "Data Type Override") &&
           (m_bOverride != other->m_bOverride ||
            (m_bOverride && Differ(m_strOverride.c_str(), other->m_strOverride.c_str()))),
       "Data Type Override", [&] {
         m_bOverride = other->m_bOverride;
         m_strOverride = other->m_strOverride.c_str();
       });
  take(Wanted(property, "Parent Domain") && !SameParent(m_pParent, other->m_pParent), "Parent Domain",
       [&] {
         // The other's parent in the same context; otherwise its image, or the domain its id names
         // here.
         CFVDomain* parent = nullptr;
         if (CFVDomain* theirs = other->m_pParent) {
           if (GetContext() == other->GetContext()) {
             parent = theirs;
           } else {
             parent = dynamic_cast<CFVDomain*>(theirs->GetImage());
             if (parent == nullptr) {
               const uint32_t handle = ReferenceObjFromId(theirs->GetId());
               parent = handle != 0 ? dynamic_cast<CFVDomain*>(LiveObject(handle)) : nullptr;
             }
           }
         }
         SetParent(parent);
       });
  // A domain allocated without the attribute it is local to (a copy) takes it by a whole copy:
  // the other's attribute in the same context, else that attribute's image in this domain's
  // diagram.
  if (script == nullptr && property == nullptr && m_pLocalTo == nullptr && other->m_pLocalTo != nullptr) {
    CFVAttribute* attribute = other->m_pLocalTo;
    if (GetContext() != other->GetContext()) {
      auto* image = dynamic_cast<CFVAttribute*>(attribute->GetImage());
      attribute = image != nullptr && image->GetDiagram() == GetDiagram() ? image : nullptr;
    }
    if (attribute != nullptr) SetLocalTo(attribute);
  }
  return CFVObject::TransformTo(target, property, script);
}

NRVRC CFVDomain::TransformToFromDBMS(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVDomain*>(target);
  if (other == nullptr) return NRVRC_OK;
  if (property != nullptr && script != nullptr) {
    // An object a domain property names that the host does not show yet is created first.
    for (const char* name : {"Domain Default", "Domain Server Validation", "Domain Server Display Format"}) {
      if (std::strcmp(property, name) != 0) continue;
      CFVObject* value = FirstObjectValue(other, name);
      if (value != nullptr && value->GetClientHandle() == 0) model_script::InsertDBMSCreate(script, value);
    }
  }
  if (property != nullptr && std::strcmp(property, "Domain Server Display Format") == 0) {
    // The display format is its own physical-property update, and nothing else is transformed.
    const uint16_t id = m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetPhysicalPropId(property, 0) : 0;
    if (script != nullptr && m_pClassFactory != nullptr && id != 0)
      script->Insert(m_pClassFactory->CreateDoSetPhysicalProp(this, other, id));
    return NRVRC_OK;
  }
  TransformTo(target, property, script);
  return NRVRC_OK;
}

// ---- Permissions and dependencies ----

int CFVDomain::HasPermission(uint16_t action, CFVUpdate* update) {
  // Changing a local domain is changing a property of its attribute.
  if (m_pLocalTo != nullptr) return m_pLocalTo->HasPermission(CFVRepository::m_nDoSetProperty, nullptr);
  (void)update;
  return CFVObject::HasPermission(action, nullptr);
}

int CFVDomain::CheckDependentObjects() {
  int32_t id = static_cast<int32_t>(GetId());
  int16_t count = 0;
  const NRVRC rc = ServerCall("nrv_domain_dependencies", nullptr, 2, kIn, &id, 4, kInOut, &count, 2);
  // A question that failed cannot clear the domain for deletion; its message stands.
  if (rc != NRVRC_OK) return 1;
  return count != 0 ? 1 : 0;
}
