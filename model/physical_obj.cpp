// The physical object: the base of every kind of the physical design.
#include "zovev/physical_obj.h"

#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "zovev/repository.h"

CFVObject* CFVPhysicalObj::m_pFirst = nullptr;
uint16_t CFVPhysicalObj::m_nMergeOption = 0;

namespace {

constexpr int32_t kIn = NRV_PARAM_NUMBER;
constexpr int32_t kInOut = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;
constexpr uint16_t kWalking = 0x1;

}  // namespace

CFVPhysicalObj::CFVPhysicalObj(uint16_t classId, const char* name, uint16_t systemId, uint16_t typeId,
                               CFVObject* context, uint32_t id)
    : CFVObject(classId, name, context, id), m_nSysId(systemId), m_nType(typeId) {
  JoinClassChain();
  AddObject(this, sizeof(CFVPhysicalObj));
}

CFVPhysicalObj::CFVPhysicalObj(const char* name, uint16_t systemId, uint16_t typeId, CFVObject* context, uint32_t id)
    : CFVPhysicalObj(CFVRepository::m_nPhysicalObjClass, name, systemId, typeId, context, id) {}

CFVPhysicalObj::~CFVPhysicalObj() { DeleteObject(this, sizeof(CFVPhysicalObj)); }

NRVRC CFVPhysicalObj::TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) {
  if (script == nullptr && target != nullptr && target != this) {
    m_nType = target->GetType();
    m_nSysId = target->GetSysId();
  }
  return CFVObject::TransformTo(target, property, script);
}

NRVCOMP CFVPhysicalObj::CompareIdentity(CFVObject* other) {
  const NRVCOMP base = CFVObject::CompareIdentity(other);
  if (base == NRVCOMP_DIFFERENT || base == NRVCOMP_IDENTICAL) return base;
  if (other->GetType() != GetType() || other->GetSysId() != GetSysId()) return NRVCOMP_DIFFERENT;
  return std::strcmp(GetName(), other->GetName()) == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

int CFVPhysicalObj::CheckDependentObjects() {
  int32_t id = static_cast<int32_t>(GetId());
  int16_t count = 0;
  const NRVRC rc = ServerCall("nrv_physical_obj_dependencies", nullptr, 2, kIn, &id, 4, kInOut, &count, 2);
  // A question that failed cannot clear the object for deletion; its message stands.
  if (rc != NRVRC_OK) return 1;
  return count != 0 ? 1 : 0;
}

void CFVPhysicalObj::GetScriptName(std::string& out, int bold, int withType) {
  out.clear();
  if (withType) {
    const char* typeName =
        m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetPhysicalObjTypeName(m_nType) : nullptr;
    if (typeName != nullptr) out += typeName;
    out += ' ';
  }
  if (bold) out += "{\\b";
  out += GetName();
  if (bold) out += "\\}";
}

uint16_t CFVPhysicalObj::GetCreateOrder() {
  if ((m_nWalkFlags & kWalking) != 0) {
    // Met again while its own order is computed: the references form a cycle. The outer call
    // clears the flag.
    ReportError(0, 16, "Internal error. Interdependency of %s create order detected on '%s' ", GetClassName(),
                GetName());
    return 1;
  }
  m_nWalkFlags |= kWalking;
  uint16_t highest = 0;
  const int properties = GetPhysicalPropCount();
  for (int i = 0; i < properties; ++i) {
    const int values = GetPhysicalPropValueCount(i);
    for (int j = 0; j < values; ++j) {
      if (GetPhysicalPropType(i, j) != PHYSPROP_TYPE_OBJECT) continue;
      auto* referent = static_cast<CFVObject*>(GetPhysicalPropValue(i, j).pValue);
      if (referent == nullptr) continue;
      const uint16_t order = referent->GetCreateOrder();
      if (order > highest) highest = order;
    }
  }
  m_nWalkFlags &= static_cast<uint16_t>(~kWalking);
  return static_cast<uint16_t>(highest + 1);
}

int CFVPhysicalObj::NeedsRefresh(CFVObject* object, const char* typeName) {
  if (object == nullptr) return 0;
  const uint16_t typeId = m_pCurrentRepository != nullptr && typeName != nullptr
                              ? m_pCurrentRepository->GetPhysicalObjTypeId(typeName)
                              : 0;
  int changed = 0;
  if (object->ServerIsModified(&changed) != NRVRC_OK || changed == 0) return 0;
  int16_t table = 0;
  const NRVRC rc = ServerExecuteQuery("Get Modified Physical Objects", nullptr, &table, 700, object->GetHandle(),
                                      nullptr, nullptr, nullptr, nullptr);
  int answer = 0;
  const auto rows = static_cast<RTM_HANDLE>(table);
  if (rc == NRVRC_OK && rows != 0 && RtmGetRowCount(rows) != 0) {
    const int column = RtmGetColumnIndex(rows, "Physical_Object_Type_Id");
    if (column >= 0 && RtmFindRow(rows, column, RTM_VAL(static_cast<int>(typeId))) != 0) answer = 1;
  }
  if (rows != 0) RtmDeleteTable(rows);
  return answer;
}
