// The server writes of domains: the create (an unstored parent first), the seven domain
// properties and the delete.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the update it stands for to AddToScript. The values written are the domain's own, as stored,
// the markers of an inherited value included.
#include <cstring>
#include <string>
#include <unordered_set>

#include "created_version.h"
#include "dbi/server_proc.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/domain.h"
#include "zovev/repository.h"
#include "persistence/write_steps.h"

namespace {

// These kinds stand before each argument of ServerCall. A number follows as address and byte size
// (4 for an int32_t, 2 for an int16_t), a text as pointer and length, so a variable's type and the
// size passed for it must change together.
constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;
// For an argument that carries a value in and the server's answer back in the same variable.
constexpr int32_t kInOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;

CFVClassFactory* Factory() { return CFVObject::m_pClassFactory; }

int32_t Length(const std::string& text) { return static_cast<int32_t>(text.size()); }

// The seven domain properties, in the order the create writes them.
enum DomainProperty { kDataType, kOverride, kLength, kPrecision, kNulls, kField, kParent, kDomainProperties };
// Indexed by DomainProperty, so both must keep the same order: ServerSetProperty turns the
// position of a matching name into the case it runs, as "Precision" at position 3 gives
// kPrecision. An enum value added without a name would leave a null pointer for strcmp.
constexpr const char* kDomainPropertyNames[kDomainProperties] = {
    "Data Type", "Data Type Override", "Data Length", "Precision", "Nulls Allowed", "Field Name", "Parent Domain"};

// The override text, empty when none is set.
std::string OverrideText(const CFVDomain* domain) {
  // A std::string must not be built from a null pointer, so a missing override becomes the empty
  // text here.
  const char* text = domain->GetDataTypeOverride();
  return text != nullptr ? text : "";
}

// Whether the chain of unstored parents above the domain comes back to a domain already passed:
// the create would store them one inside the other without end.
bool UnstoredParentsLoop(CFVDomain* domain) {
  // The domain itself is in the set from the start, so a chain leading back to it is found too.
  // With A under B under A, B is inserted, then A is met again and the answer is true.
  std::unordered_set<CFVDomain*> seen{domain};
  // The walk ends at the first parent that has an id, because the create does not go past a stored
  // parent.
  for (CFVDomain* parent = domain->GetParent(); parent != nullptr && parent->GetId() == 0;
       parent = parent->GetParent())
    if (!seen.insert(parent).second) return true;
  return false;
}

}  // namespace

// Works in dependency order: the parent, the domain, then its Definition and physical properties.
// The first failing step ends it with that step's code, and what earlier steps stored is not taken
// back here.
NRVRC CFVDomain::ServerCreate() {
  const int review = IsReviewMode();
  // A domain may already have been stored as the parent of another one, so a second call must do
  // nothing. A review goes on and relies on the FindInScript test instead.
  if (!review && GetId() != 0) return NRVRC_OK;

  CFVDomain* parent = GetParent();
  // The create call sends the parent's id, and 0 there stands for no parent, so the parent needs
  // its id first.
  if (!review && parent != nullptr && parent->GetId() == 0) {
    if (UnstoredParentsLoop(this)) {
      ReportError(NRVRC_INTERNAL, 16, "Internal error. The parent domains of %s '%s' form a cycle", GetClassName(),
                  GetName() != nullptr ? GetName() : "");
      return NRVRC_INTERNAL;
    }
    // The parent's own create deals with its parent in turn: with C under B under A, all unstored,
    // the ids are given to A, then B, then C.
    const NRVRC rc = parent->ServerCreate();
    if (rc != NRVRC_OK) return rc;
  }

  NRVRC rc = NRVRC_OK;
  if (review) {
    // Leaving here also skips the property lines, so a domain reached twice appears once in the
    // script.
    if (FindInScript(NRVUPDATE_CREATE)) return NRVRC_OK;
    std::string name;
    GetScriptName(name, 1, 1);
    CFVUpdate* update = Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr;
    if (GetLocalTo() == nullptr) {
      AddToScript(update, NRVUPDATE_CREATE, 1, "Create %s", name.c_str());
    } else {
      std::string childOf;
      if (parent != nullptr) {
        std::string parentName;
        parent->GetScriptName(parentName, 1, 1);
        childOf = " Child of " + parentName;
      }
      AddToScript(update, NRVUPDATE_CREATE, "Create %s%s", name.c_str(), childOf.c_str());
    }
    // On the server one call carries all seven values; the script shows each as a line of its own.
    // In review mode these calls only add lines.
    for (const char* property : kDomainPropertyNames) {
      rc = ServerSetProperty(property);
      if (rc != NRVRC_OK) return rc;
    }
  } else {
    // ServerCall is given addresses, so each value is copied into a local of exactly the width
    // stated in the call.
    int32_t accessId = GetUpdateAccessId();
    std::string name = GetName() != nullptr ? GetName() : "";
    std::string scriptName;
    GetScriptName(scriptName, 0, 0);
    int16_t dataType = m_nDataType;
    int16_t length = m_nDataLength;
    int16_t precision = m_nPrecision;
    auto nulls = static_cast<int16_t>(m_nNullsAllowed);
    std::string field = GetFieldName();
    auto parentId = static_cast<int32_t>(parent != nullptr ? parent->GetId() : 0);
    std::string override = OverrideText(this);
    auto objectId = persistence::CreateId(this);
    // The 11 counts server parameters, not C++ arguments: a number or a text is one parameter
    // although it takes three arguments. Adding a parameter means raising the count.
    rc = ServerCall(GetLocalTo() != nullptr ? "nrv_local_domain_create" : "nrv_global_domain_create", nullptr, 11,
                    kNumber, &accessId, 4, kText, name.data(), Length(name), kText, scriptName.data(),
                    Length(scriptName), kNumber, &dataType, 2, kNumber, &length, 2, kNumber, &precision, 2, kNumber,
                    &nulls, 2, kText, field.data(), Length(field), kNumber, &parentId, 4, kText, override.data(),
                    Length(override), kInOutNumber, &objectId, 4);
    if (rc != NRVRC_OK) return rc;
    // The property writes that follow address the domain by GetId, so the answered id has to be
    // taken over before them.
    if (const NRVRC taken = persistence::TakeAnsweredId(this, objectId); taken != NRVRC_OK) return taken;
    rc = SettleCreatedVersion(this);
    if (rc != NRVRC_OK) return rc;
  }

  // The Definition is not among the seven properties, so this call ends in the base writer, which
  // sends it in chunks.
  if (HasTextProp("Definition")) {
    rc = ServerSetProperty("Definition");
    if (rc != NRVRC_OK) return rc;
  }
  return ServerSetPhysicalProps();
}

// The name only selects the property; the value is read from the domain, which must hold the new
// value before the call.
NRVRC CFVDomain::ServerSetProperty(const char* name) {
  // Stays -1 for a null name or one that does not match exactly, case included, and the base
  // writer then decides.
  int which = -1;
  for (int i = 0; name != nullptr && i < kDomainProperties; ++i)
    if (std::strcmp(name, kDomainPropertyNames[i]) == 0) which = i;
  if (which < 0) return CFVObject::ServerSetProperty(name);

  if (IsReviewMode()) {
    std::string self;
    GetScriptName(self, 1, 1);
    // Points into self, which therefore has to live until the switch is done.
    const char* s = self.c_str();
    CFVUpdate* update = Factory() != nullptr ? Factory()->CreateDoSetProperty(this, this, name) : nullptr;
    switch (which) {
      case kDataType:
        // Zero and negative types read as NULL in the script, while the server branch sends the
        // stored number unchanged.
        if (m_nDataType <= 0) {
          AddToScript(update, NRVUPDATE_CHANGE, "Set %s%s 'Data Type' property to NULL", "", s);
        } else {
          // The type's name depends on the DBMS: a local domain takes that of its diagram, a
          // global one that of its library, and without an owner 0 is used.
          CFVObject* owner = GetLocalTo() != nullptr ? GetDiagram() : GetLibrary();
          const uint16_t dbms = owner != nullptr ? owner->GetDBMSId() : 0;
          const char* type = m_pCurrentRepository != nullptr
                                 ? m_pCurrentRepository->GetPhysicalDataTypeName(dbms, static_cast<uint16_t>(m_nDataType))
                                 : nullptr;
          AddToScript(update, NRVUPDATE_CHANGE, "Set %s%s 'Data Type' property to %s", "", s,
                      type != nullptr ? type : "");
        }
        break;
      case kOverride:
        AddToScript(update, NRVUPDATE_CHANGE, "Set %s%s 'Data Type Override' property to '%s'", "", s,
                    OverrideText(this).c_str());
        break;
      case kLength:
        // Unlike the data type, a length of 0 is a value and is printed; only negative lengths
        // read as NULL.
        if (m_nDataLength < 0)
          AddToScript(update, NRVUPDATE_CHANGE, "Set %s%s 'Data Length' property to NULL", "", s);
        else
          AddToScript(update, NRVUPDATE_CHANGE, "Set %s%s 'Data Length' property to %d", "", s,
                      static_cast<int>(m_nDataLength));
        break;
      // A stored 0 prints NULL, -1 prints 0 and 2 prints 2. The server branch sends the raw
      // number, so the -1 marker survives there.
      case kPrecision:
        // A stored -1 is an explicit scale of 0.
        if (m_nPrecision == 0)
          AddToScript(update, NRVUPDATE_CHANGE, "Set %s%s 'Precision' property to NULL", "", s);
        else
          AddToScript(update, NRVUPDATE_CHANGE, "Set %s%s 'Precision' property to %d", "", s,
                      m_nPrecision == -1 ? 0 : static_cast<int>(m_nPrecision));
        break;
      case kNulls:
        AddToScript(update, NRVUPDATE_CHANGE, "Set %s%s '%s' property to 0x%x", "", s, name,
                    static_cast<unsigned>(m_nNullsAllowed));
        break;
      case kField:
        if (GetFieldName()[0] == '\0')
          AddToScript(update, NRVUPDATE_CHANGE, "Set %s%s 'Field Name' property to NULL", "", s);
        else
          AddToScript(update, NRVUPDATE_CHANGE, "Set %s%s 'Field Name' property to %s", "", s, GetFieldName());
        break;
      // Only kParent is left for this case.
      default:
        if (GetParent() == nullptr) {
          AddToScript(update, NRVUPDATE_CHANGE, "Set %s%s '%s' property to NULL", "", s, name);
        } else {
          std::string parent;
          GetParent()->GetScriptName(parent, 1, 1);
          AddToScript(update, NRVUPDATE_CHANGE, "Set %s%s '%s' property to %s", "", s, name, parent.c_str());
        }
        break;
    }
    return NRVRC_OK;
  }

  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  auto propertyId = static_cast<int16_t>(GetPropertyId(name));
  // Texts go to a procedure of their own, which also takes the session id; the other properties
  // share the numeric one.
  if (which == kOverride || which == kField) {
    auto sessionId =
        static_cast<int32_t>(m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetSessionId() : 0);
    std::string text = which == kField ? GetFieldName() : OverrideText(this);
    return ServerCall("nrv_object_string_prop_update", nullptr, 5, kNumber, &sessionId, 4, kNumber, &accessId, 4,
                      kNumber, &objectId, 4, kNumber, &propertyId, 2, kText, text.data(), Length(text));
  }
  // Kept apart from the other numbers because an id needs 4 bytes: squeezed into the int16_t
  // below, 70000 would become 4464.
  if (which == kParent) {
    auto parentId = static_cast<int32_t>(GetParent() != nullptr ? GetParent()->GetId() : 0);
    return ServerCall("nrv_object_num_prop_update", nullptr, 4, kNumber, &accessId, 4, kNumber, &objectId, 4,
                      kNumber, &propertyId, 2, kNumber, &parentId, 4);
  }
  int16_t value = 0;
  switch (which) {
    case kDataType: value = m_nDataType; break;
    case kLength: value = m_nDataLength; break;
    case kPrecision: value = m_nPrecision; break;
    // Reached for kNulls alone, since the texts and the parent have returned above.
    default: value = static_cast<int16_t>(m_nNullsAllowed); break;
  }
  return ServerCall("nrv_object_num_prop_update", nullptr, 4, kNumber, &accessId, 4, kNumber, &objectId, 4, kNumber,
                    &propertyId, 2, kNumber, &value, 2);
}

NRVRC CFVDomain::ServerDelete() {
  if (IsReviewMode()) {
    std::string name;
    GetScriptName(name, 1, 1);
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE, "Delete %s",
                name.c_str());
    return NRVRC_OK;
  }
  // Tested after the review branch, so an unstored domain still gets its delete line in a script,
  // while the server is not called for it.
  if (GetId() == 0) return NRVRC_OK;
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  return ServerCall("nrv_domain_delete", nullptr, 2, kNumber, &accessId, 4, kNumber, &objectId, 4);
}
