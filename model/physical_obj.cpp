// The physical object: the base of every kind of the physical design.
#include "zovev/physical_obj.h"

#include <cstring>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "create_order.h"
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

namespace {

// Create orders that no cycle of references decided, kept while the model stays as it was:
// the objects of a lattice of references asked in turn cost one walk of it.
model_order::StampedOrders g_PhysicalOrders;

// Whether the answer of the last computation of the base rule met a cycle (and so depends on
// where it started); read by an outer computation across a virtual call.
bool g_bLastOrderLooped = false;

}  // namespace

uint16_t CFVPhysicalObj::GetCreateOrder() {
  // One more than the highest order among the objects referred to, by a walk that keeps its own
  // stack (a long chain of references does not deepen the call stack) and takes each object once
  // per call. An object met again while its own order is computed closes a cycle: it shows the
  // message and counts 1 there. An answer that met a cycle depends on where the walk started and
  // is kept for this call only; any other answer is kept in the memo for the calls after.
  struct Frame {
    CFVPhysicalObj* object;
    int property = 0;
    int value = 0;
    uint16_t highest = 0;
    bool looped = false;
    bool none = false;  // a referent has no order (its order passed the highest)
  };
  struct Done {
    uint16_t order;
    bool looped;
  };
  std::unordered_map<const CFVObject*, Done> done;
  std::vector<Frame> stack;
  auto enter = [&stack](CFVPhysicalObj* object) {
    object->m_nWalkFlags |= kWalking;
    stack.push_back(Frame{object});
  };
  if (const uint16_t* kept = g_PhysicalOrders.Find(this)) {
    g_bLastOrderLooped = false;
    return *kept;
  }
  if ((m_nWalkFlags & kWalking) != 0) {
    // Met again by an outer computation (through a kind's own answer) while its order is taken.
    ReportError(0, 16, "Internal error. Interdependency of %s create order detected on '%s' ", GetClassName(),
                GetName());
    g_bLastOrderLooped = true;
    return 1;
  }
  enter(this);
  uint16_t answer = 0;
  bool answerLooped = false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    CFVPhysicalObj* object = frame.object;
    // The next object-valued reference of the frame's object, in table and value order.
    CFVObject* referent = nullptr;
    const int properties = object->GetPhysicalPropCount();
    while (referent == nullptr && frame.property < properties) {
      if (frame.value >= object->GetPhysicalPropValueCount(frame.property)) {
        ++frame.property;
        frame.value = 0;
        continue;
      }
      const int i = frame.property, j = frame.value++;
      if (object->GetPhysicalPropType(i, j) != PHYSPROP_TYPE_OBJECT) continue;
      referent = static_cast<CFVObject*>(object->GetPhysicalPropValue(i, j).pValue);
    }
    if (referent == nullptr) {
      // Every reference taken: the frame's order is one more than the highest.
      object->m_nWalkFlags &= static_cast<uint16_t>(~kWalking);
      // (A highest of 0 is no reference at all; a referent without an order was noted apart.)
      answer = frame.none                             ? model_order::kNoCreateOrder
               : frame.highest == model_order::kHighestCreateOrder ? model_order::CreateOrderPassed(object)
                                                                   : static_cast<uint16_t>(frame.highest + 1);
      answerLooped = frame.looped;
      done[object] = Done{answer, answerLooped};
      if (!answerLooped) g_PhysicalOrders.Put(object, answer);
      stack.pop_back();
      if (stack.empty()) break;
      Frame& outer = stack.back();
      if (answer == model_order::kNoCreateOrder) outer.none = true;
      if (answer > outer.highest) outer.highest = answer;
      outer.looped = outer.looped || answerLooped;
      continue;
    }
    uint16_t order = 0;
    bool looped = false;
    auto* physical = typeid(*referent) == typeid(CFVPhysicalObj) ? static_cast<CFVPhysicalObj*>(referent) : nullptr;
    if (const uint16_t* kept = g_PhysicalOrders.Find(referent)) {
      order = *kept;
    } else if (auto found = done.find(referent); found != done.end()) {
      order = found->second.order;
      looped = found->second.looped;
    } else if (physical != nullptr && (physical->m_nWalkFlags & kWalking) != 0) {
      ReportError(0, 16, "Internal error. Interdependency of %s create order detected on '%s' ",
                  physical->GetClassName(), physical->GetName());
      order = 1;
      looped = true;
    } else if (physical != nullptr) {
      enter(physical);
      continue;
    } else {
      // A kind answers its own order (or takes this rule through its own call).
      g_bLastOrderLooped = false;
      order = referent->GetCreateOrder();
      looped = g_bLastOrderLooped;
    }
    if (order == model_order::kNoCreateOrder) frame.none = true;
    if (order > frame.highest) frame.highest = order;
    frame.looped = frame.looped || looped;
  }
  g_bLastOrderLooped = answerLooped;
  return answer;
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
