// The synonym.
#include "zovev/synonym.h"

#include <cstring>
#include <string>

#include "property_values.h"
#include "script_insert.h"
#include "dbi/server_proc.h"
#include "platform/strings.h"
#include "zovev/class_factory.h"
#include "zovev/repository.h"
#include "zovev/table.h"

// Models a synonym whose own state here is one number, m_nPublic, and compares, copies, transforms
// and stores it. Creating, changing and deleting each have two paths: in review mode they add an
// entry to a script, otherwise they call a server procedure. The synonym keeps no pointer to its
// table but finds it on demand as the twin of its context. The table must have an id before the
// synonym can be created on the server, and the synonym must have received its own id before its
// properties are sent. Properties other than Public are left to the base class.
CFVObject* CFVSynonym::m_pFirst = nullptr;

namespace {

constexpr const char* kPublic = "Public";
constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;
constexpr int32_t kInOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;

// The integer of a type-1 buffer of 1, 2 or 4 bytes; false for anything that cannot be read, so
// that a null buffer or an odd width is not taken for -1.
bool ReadInteger(NRV_DATATYPE type, uint16_t size, const void* buffer, int32_t& value) {
  if (type != NRV_DT_INTEGER || buffer == nullptr || (size != 1 && size != 2 && size != 4)) return false;
  value = static_cast<int32_t>(IntegerFromPropertyBuffer(type, size, buffer));
  return true;
}

CFVClassFactory* Factory() { return CFVObject::m_pClassFactory; }

}  // namespace

CFVSynonym::CFVSynonym(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nSynonymClass, name, context, id) {
  JoinClassChain();
  // The destructor passes the same pointer and size to DeleteObject, so keep the two calls in
  // step.
  AddObject(this, sizeof(CFVSynonym));
}

CFVSynonym::~CFVSynonym() { DeleteObject(this, sizeof(CFVSynonym)); }

CFVObject* CFVSynonym::Copy(CFVObject* context, NRV_COPY_FLAGS flags) {
  // The repository allocates no synonyms: the factory makes the copy.
  if (context == nullptr || m_pClassFactory == nullptr) return nullptr;
  return PostCopy(m_pClassFactory->CreateSynonym(GetName(), context, GetId()), flags);
}

uint16_t CFVSynonym::GetCreateOrder() {
  // A script that creates a table and its synonyms must create the table first.
  CFVTable* table = GetTable();
  // The result is never below 3 and otherwise one more than the table's order: a table at 1 gives
  // 3, a table at 5 gives 6.
  if (table == nullptr) return 3;
  const uint16_t after = static_cast<uint16_t>(table->GetCreateOrder() + 1);
  return after > 3 ? after : 3;
}

NRVRC CFVSynonym::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  auto* other = dynamic_cast<CFVSynonym*>(target);
  if (other != nullptr && other != this) {
    // This object takes on the target's value, not the reverse. The property filter is tested
    // along with the difference, so a transform limited to another property leaves Public alone.
    const bool changed = m_nPublic != other->m_nPublic && model_props::Takes(property, kPublic);
    model_script::UpdateOrCopy(script, this, other, changed, kPublic, [&] { m_nPublic = other->m_nPublic; });
  }
  // The base class runs in every case, even when the target is no synonym or is this object
  // itself.
  return CFVObject::TransformTo(target, property, script);
}

// The base class decides first, and the names break the tie only when it cannot. The comparison is
// case sensitive, so Emp and EMP are different synonyms.
NRVCOMP CFVSynonym::CompareIdentity(CFVObject* other) {
  const NRVCOMP result = CFVObject::CompareIdentity(other);
  if (result != NRVCOMP_UNDECIDED) return result;
  return std::strcmp(GetName(), other->GetName()) == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

int CFVSynonym::IsModified(CFVObject* other) {
  auto* theirs = dynamic_cast<CFVSynonym*>(other);
  if (theirs == nullptr) return CFVObject::IsModified(other);
  // A difference in name or Public settles the answer; otherwise the base class still has to look
  // for differences in what it holds.
  if (std::strcmp(GetName(), theirs->GetName()) != 0 || m_nPublic != theirs->m_nPublic) return 1;
  return CFVObject::IsModified(other);
}

NRVRC CFVSynonym::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  if (name == nullptr || std::strcmp(name, kPublic) != 0) return CFVObject::SetProperty(name, type, size, value);
  int32_t read = 0;
  // The value is read into a local first, so a rejected buffer leaves m_nPublic as it was.
  if (!ReadInteger(type, size, value, read)) {
    ReportError(NRVRC_BAD_VALUE, 16, "Bad value for synonym %s '%s' property", GetName(), name);
    return NRVRC_BAD_VALUE;
  }
  // The number is stored as given and not reduced to 0 or 1, so a 2 is kept, compared and sent as
  // 2.
  m_nPublic = read;
  return NRVRC_OK;
}

NRVRC CFVSynonym::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  if (name == nullptr || std::strcmp(name, kPublic) != 0) return CFVObject::GetProperty(name, type, size, buffer);
  if (type != NRV_DT_INTEGER) {
    ReportError(NRVRC_BAD_VALUE, 16, "Bad value for synonym '%s' property", name);
    // The buffer is cleared so that a caller who ignores the return code reads zeros and not
    // leftover bytes.
    if (buffer != nullptr) std::memset(buffer, 0, size);
    return NRVRC_BAD_VALUE;
  }
  IntegerToPropertyBuffer(static_cast<uint32_t>(m_nPublic), type, size, buffer);
  return NRVRC_OK;
}

CFVTable* CFVSynonym::GetTable() const {
  CFVObject* context = GetContext();
  CFVObject* twin = context != nullptr ? context->GetTwin() : nullptr;
  // The class id must equal the table class before the static cast is valid. A missing context, a
  // missing twin or a twin of another class gives null.
  return twin != nullptr && twin->GetClass() == CFVRepository::m_nTableClass ? static_cast<CFVTable*>(twin) : nullptr;
}

namespace {

// The table's name for a change line; "[unnamed]" while the entity has no table.
std::string TableName(CFVTable* table) {
  if (table == nullptr) return platform::LoadString(4003, "[unnamed]");
  return table->GetName();
}

}  // namespace

NRVRC CFVSynonym::ServerCreate() {
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE,
                "Create synonym {\\b%s\\} on table {\\b%s\\}", GetName(), TableName(GetTable()).c_str());
  } else {
    int32_t accessId = GetUpdateAccessId();
    CFVTable* table = GetTable();
    int32_t tableId = table != nullptr ? static_cast<int32_t>(table->GetId()) : 0;
    // Id 0 stands for a table that the server does not know yet. It covers a missing table too,
    // and both end in error 32 before any call is made.
    if (tableId == 0) {
      ReportError(32, 16, "Attempt to define synonym %s before table has been stored in the repository", GetName());
      return 32;
    }
    std::string name = GetName();
    int32_t newId = 0;
    // After the parameter count, each parameter is a type, an address and a size. The last one is
    // both input and output: it goes in as 0 and returns the new id.
    const NRVRC rc = ServerCall("nrv_synonym_create", nullptr, 4, kNumber, &accessId, 4, kText, name.data(),
                                static_cast<int32_t>(name.size()), kNumber, &tableId, 4, kInOutNumber, &newId, 4);
    if (rc != NRVRC_OK) return rc;
    // This must come before the property calls below, because ServerSetProperty sends GetId() as
    // the object to update.
    SetId(static_cast<uint32_t>(newId));
    SetVersion(1);
  }
  // Both modes come through here, so a review script gets the Public entry after the create entry.
  // Physical properties follow only if Public succeeded.
  NRVRC rc = ServerSetProperty(kPublic);
  if (rc == NRVRC_OK) rc = ServerSetPhysicalProps();
  return rc;
}

NRVRC CFVSynonym::ServerSetProperty(const char* name) {
  if (name == nullptr || std::strcmp(name, kPublic) != 0) return CFVObject::ServerSetProperty(name);
  if (IsReviewMode()) {
    // Without a factory the action is null, but the readable text is still passed to the script.
    AddToScript(Factory() != nullptr ? Factory()->CreateDoSetProperty(this, this, kPublic) : nullptr,
                NRVUPDATE_CHANGE, "Set synonym {\\b%s\\} 'Public' property to %d", GetName(),
                static_cast<int>(m_nPublic));
    return NRVRC_OK;
  }
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  // The property id is 16 bits wide and is passed with size 2, unlike the 4-byte numbers around
  // it; type and size must change together.
  auto propertyId = static_cast<int16_t>(GetPropertyId(kPublic));
  int32_t value = m_nPublic;
  return ServerCall("nrv_object_num_prop_update", nullptr, 4, kNumber, &accessId, 4, kNumber, &objectId, 4,
                    kNumber, &propertyId, 2, kNumber, &value, 4);
}

NRVRC CFVSynonym::ServerDelete() {
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE,
                "Delete synonym {\\b%s\\} on table {\\b%s\\}", GetName(), TableName(GetTable()).c_str());
    return NRVRC_OK;
  }
  // A synonym with id 0 was never stored, so there is nothing to delete and the call succeeds.
  // Review mode returns earlier and lists the deletion whatever the id.
  if (GetId() == 0) return NRVRC_OK;
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  return ServerCall("nrv_synonym_delete", nullptr, 2, kNumber, &accessId, 4, kNumber, &objectId, 4);
}

// A synonym has no omitted flag of its own here: it follows its context, and without one it counts
// as not omitted.
int CFVSynonym::IsOmitted() {
  CFVObject* context = GetContext();
  return context != nullptr && context->IsOmitted() != 0 ? 1 : 0;
}
