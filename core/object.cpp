// CFVObject: fields, flags, construction and destruction, accessors, memory statistics, the
// process-wide handle table and Deref.
#include "zovev/object.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/format.h"
#include "platform/strings.h"
#include "platform/ui.h"
#include "zovev/message.h"
#include "zovev/model_stamp.h"
#include "zovev/update.h"
#include "identity_index.h"
#include "lookup_index.h"

namespace {

// Handles are an index into the slot table in the low 24 bits and the slot's generation in the
// high 8 bits. Index 0 is never used, so no handle is 0. A freed slot waits in a FIFO queue and is
// reused only once enough others are free, and each reuse bumps the generation; a slot is retired
// before its generation repeats, so a stale handle never names a live object.
constexpr uint32_t kIndexBits = 24;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = 0xFF;
constexpr size_t kReuseDelay = 4096;

struct HandleSlot {
  CFVObject* object = nullptr;
  uint32_t generation = 0;
  bool indexed = false;  // the address index holds the slot
};

// The live objects' slot indexes by address, for validating a bare pointer: an open-addressing
// table of slot indexes (0: empty) with the hash of the address each slot holds, so that probes
// and moves never read the slots but to confirm a match; an object costs 8 bytes here at most
// half full. An entry is the slot's current address: it is entered while the slot holds it and
// taken out before the slot lets it go.
class AddressIndex {
 public:
  template <class Slots>
  void Insert(uint32_t index, const Slots& slots) {
    if ((count_ + 1) * 2 > cells_.size()) Grow();
    const void* address = slots[index].object;
    const uint32_t hash = Hash(address);
    const size_t mask = cells_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      Cell& cell = cells_[i];
      if (cell.index == 0) {
        cell = Cell{index, hash};
        ++count_;
        return;
      }
      if (cell.hash == hash && slots[cell.index].object == address) {  // never two live slots of one address
        cell.index = index;
        return;
      }
    }
  }

  // Removes the slot's entry; its slot still holds the address.
  template <class Slots>
  void Remove(uint32_t index, const Slots& slots) {
    if (cells_.empty()) return;
    const size_t mask = cells_.size() - 1;
    size_t i = Hash(slots[index].object) & mask;
    for (; cells_[i].index != index; i = (i + 1) & mask)
      if (cells_[i].index == 0) return;
    // Backward shift: each later entry of the run moves into the gap unless its home lies
    // cyclically in (gap, its place].
    for (size_t j = (i + 1) & mask; cells_[j].index != 0; j = (j + 1) & mask) {
      const size_t home = cells_[j].hash & mask;
      const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (stays) continue;
      cells_[i] = cells_[j];
      i = j;
    }
    cells_[i] = Cell{};
    --count_;
  }

  template <class Slots>
  bool Holds(const void* address, const Slots& slots) const {
    if (cells_.empty() || address == nullptr) return false;
    const uint32_t hash = Hash(address);
    const size_t mask = cells_.size() - 1;
    for (size_t i = hash & mask; cells_[i].index != 0; i = (i + 1) & mask)
      if (cells_[i].hash == hash && slots[cells_[i].index].object == address) return true;
    return false;
  }

 private:
  struct Cell {
    uint32_t index = 0;
    uint32_t hash = 0;
  };
  static uint32_t Hash(const void* address) {
    uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
  }
  void Grow() {
    std::vector<Cell> old(std::max<size_t>(64, cells_.size() * 2));
    old.swap(cells_);
    const size_t mask = cells_.size() - 1;
    for (const Cell& cell : old) {
      if (cell.index == 0) continue;
      size_t i = cell.hash & mask;
      while (cells_[i].index != 0) i = (i + 1) & mask;
      cells_[i] = cell;
    }
  }

  std::vector<Cell> cells_;
  size_t count_ = 0;
};

struct HandleTable {
  std::vector<HandleSlot> slots = std::vector<HandleSlot>(1);  // slot 0 stays empty
  std::deque<uint32_t> freeSlots;
  size_t live = 0;
  // Validating a bare pointer is rare next to registering and releasing objects: a registration
  // only notes its slot in pending (4 bytes, in order), and a validation first enters the
  // pending slots that still hold an object into the address index. A release takes its slot
  // out of the index only when it was entered.
  std::vector<uint32_t> pending;
  AddressIndex addresses;
};

// Keeps the pending slots that hold an object not in the index yet.
void CompactPending(HandleTable& table) {
  std::erase_if(table.pending, [&](uint32_t index) {
    const HandleSlot& slot = table.slots[index];
    return slot.object == nullptr || slot.indexed;
  });
}

// Never destroyed: objects that outlive static destruction still unregister safely.
HandleTable& Handles() {
  static HandleTable* table = new HandleTable;
  return *table;
}

CFVObject* LookupHandle(uint32_t handle) {
  HandleTable& table = Handles();
  uint32_t index = handle & kIndexMask;
  if (index == 0 || index >= table.slots.size()) return nullptr;
  const HandleSlot& slot = table.slots[index];
  if (slot.object == nullptr || slot.generation != (handle >> kIndexBits)) return nullptr;
  return slot.object;
}

uint32_t RegisterHandle(CFVObject* object) {
  HandleTable& table = Handles();
  uint32_t index = 0;
  if (table.freeSlots.size() > kReuseDelay || (table.slots.size() > kIndexMask && !table.freeSlots.empty())) {
    index = table.freeSlots.front();
    table.freeSlots.pop_front();
  } else if (table.slots.size() <= kIndexMask) {
    index = static_cast<uint32_t>(table.slots.size());
    table.slots.emplace_back();
  } else {
    return 0;  // table exhausted: the object cannot be dereferenced
  }
  HandleSlot& slot = table.slots[index];
  slot.object = object;
  slot.indexed = false;
  ++table.live;
  if (table.pending.size() > 2 * table.live + kReuseDelay) CompactPending(table);
  if (object != nullptr) table.pending.push_back(index);
  return (slot.generation << kIndexBits) | index;
}

void UnregisterHandle(uint32_t handle, const CFVObject* object) {
  HandleTable& table = Handles();
  uint32_t index = handle & kIndexMask;
  if (handle == 0 || index >= table.slots.size()) return;
  HandleSlot& slot = table.slots[index];
  if (slot.object != object) return;
  if (slot.indexed) table.addresses.Remove(index, table.slots);
  slot.indexed = false;
  slot.object = nullptr;
  slot.generation = (slot.generation + 1) & kGenerationMask;
  // A slot whose generation has come round again is retired, so that no handle ever names a
  // second object (links keep the handle alone and trust it).
  if (slot.generation != 0) table.freeSlots.push_back(index);
  --table.live;
}

// Whether an address is that of a registered live object; never reads the object.
bool IsLiveAddress(const CFVObject* object) {
  HandleTable& table = Handles();
  for (uint32_t index : table.pending) {
    HandleSlot& slot = table.slots[index];
    if (slot.object == nullptr || slot.indexed) continue;
    table.addresses.Insert(index, table.slots);
    slot.indexed = true;
  }
  table.pending.clear();
  return table.addresses.Holds(object, table.slots);
}

}  // namespace

// ---- Messages ----

void CFVObject::ReportError(int32_t number, int severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Cut as every formatted message is: at kMaxText characters.
  const std::string text = platform::VFormatLimited(CMessage::kMaxText, format, args);
  va_end(args);
  // A logged message belongs to the event log.
  CMessage* message = new CMessage("%s", number, severity, text.c_str());
  message->Log();
  message->Display(0);
}

std::string CFVObject::NameOrUnnamed() const {
  const char* name = GetName();
  if (name != nullptr && *name != '\0') return name;
  return platform::LoadString(4003, "[unnamed]");
}

// ---- Construction and destruction ----

CFVObject::CFVObject(unsigned short classId, const char* name, CFVObject* context, unsigned long id)
    : m_pPhysicalPropTable(nullptr),
      m_pImage(nullptr),
      m_pNextInClass(nullptr),
      m_pContext(nullptr),
      m_pNextInContext(nullptr),
      m_strName(),
      m_nId(static_cast<uint32_t>(id)),
      m_nUseCount(0),
      m_nParentId(0),
      m_nAccessId(0),
      m_nVersion(0),
      m_nCompareState(NRVCOMP_UNDECIDED),
      m_nWord(0),
      m_nValidityTag(NRV_VALIDITY_TAG),
      m_nClass(static_cast<int16_t>(classId)),
      m_nParentRelId(0),
      m_nOpenMode(0),
      m_nAccessMode(0),
      m_nFlags(0),
      m_nFeatureCount(0),
      m_hOverflowFeatures(0),
      m_hProfileAssignments(0),
      m_hPermissions(0),
      m_ppClassChainHead(nullptr),
      m_nHandle(0) {
  if (name != nullptr) m_strName = name;
  m_nHandle = RegisterHandle(this);
  // The first use: the context's chain holds it, or the maker does. When the context refuses the
  // object (its message is shown), the maker holds it, so it still starts with one use.
  if (context == nullptr || !context->AddToContextChain(this)) CFVObject::Use();
  ++m_nCreated;
  ++m_nObjects;
}

CFVObject::~CFVObject() {
  // A model object that goes changes what links to it answer (iterators, lists and walkers,
  // of class 0 or below, do not).
  if (m_nClass > 0) CFVModelStamp::Touch();
  // The concrete part is gone: class names are the base class's answer here.
  if (!(m_nFlags & NRV_FLAG_RELEASED)) {
    ReportError(0, 16, "Internal error: %s '%s' destroyed unexpectedly", CFVObject::GetClassName(),
                m_strName.c_str());
    // Nothing may delete the object a second time while it is repaired.
    m_nFlags = static_cast<uint16_t>((m_nFlags | NRV_FLAG_RELEASED) & ~NRV_FLAG_OPEN);
    Unchain();
  }
  if (m_pContext != nullptr) {
    ReportError(0, 16, "Internal error: %s '%s' destroyed while still in context chain of '%s'",
                CFVObject::GetClassName(), m_strName.c_str(), m_pContext->GetName());
    m_nFlags = static_cast<uint16_t>((m_nFlags | NRV_FLAG_RELEASED) & ~NRV_FLAG_OPEN);
    Unchain();
    // Give the context its use back even when its chain did not hold the object.
    if (m_pContext != nullptr) SetContext(nullptr);
  }
  if (CFVObject* twin = GetTwin(); twin != nullptr && twin->GetTwin() == this) twin->m_nTwinHandle = 0;
  m_nTwinHandle = 0;
  if (IsIndexed()) CFVIdentityIndex::Forget(this);
  CFVLookupIndex::Forget(this);
  // Most objects go holding no store at all; the clearing is then passed over. (Here the
  // object is a plain CFVObject, which has no in-object property cache.)
  const bool holdsStores = m_pPhysicalPropTable != nullptr || m_hOverflowFeatures != 0 || m_hPermissions != 0 ||
                           m_hProfileAssignments != 0 || !m_TextPropIds.empty() || !m_TextPropValues.empty();
  if (holdsStores) CFVObject::Clear();
  if (m_pImage != nullptr) SetImage(nullptr);
  UnregisterHandle(m_nHandle, this);
  --m_nObjects;
}

// ---- Property stores ----

void CFVObject::Clear() {
  ClearProperties();
  if (m_hPermissions != 0) {
    RtmDeleteTable(m_hPermissions);
    m_hPermissions = 0;
    SetFlag(NRV_FLAG_PERMISSION_CLASS, 0);
    SetFlag(NRV_FLAG_HAS_PROFILE, 0);
  }
  if (m_hProfileAssignments != 0) {
    RtmDeleteTable(m_hProfileAssignments);
    m_hProfileAssignments = 0;
  }
}

void CFVObject::ClearProperties() {
  ClearPhysicalProps();
  if (m_hOverflowFeatures != 0) {
    RtmDeleteTable(m_hOverflowFeatures);
    m_hOverflowFeatures = 0;
  }
  m_nFeatureCount = 0;
  if (m_pExtra) m_pExtra->pFeatures.reset();
  ClearTextProps();
}

void CFVObject::ClearTextProps() {
  m_TextPropIds.clear();
  m_TextPropValues.clear();
}

// ---- Handles ----

size_t CFVObject::HandleCount() { return Handles().live; }

CFVObject* CFVObject::LiveObject(NRV_HANDLE handle) { return handle != 0 ? LookupHandle(handle) : nullptr; }

int CFVObject::IsValidObject(CFVObject* object) {
  // Only a registered live address is ever read, so a freed object is never touched.
  if (object == nullptr) return 0;
  if (!IsLiveAddress(object)) return 0;
  return object->IsValid() ? 1 : 0;
}

CFVObject* CFVObject::Deref(uint32_t handle, unsigned short classId) {
  if (handle == 0) {
    ReportError(0, 16, "Invalid object handle 0x%lx", static_cast<unsigned long>(handle));
    return nullptr;
  }
  CFVObject* found = LookupHandle(handle);
  CFVObject* object = found;
  if (object != nullptr && classId != NRV_ANY_CLASS && static_cast<uint16_t>(object->m_nClass) != classId)
    object = nullptr;
  // The object comes from the handle table, so it is live when it is not null.
  if (m_bValidateObjects && (object == nullptr || !object->IsValid())) {
    char text[kMessageTextSize];
    platform::FormatBounded(text, sizeof text, "Invalid object handle dereferenced.\nHandle=%lx\nPointer=%lx",
                            static_cast<unsigned long>(handle),
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(found)));
    platform::MessageBox(0, text, CMessage::m_pMessageCaption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
  }
  if (object == nullptr || !object->IsValid()) {
    ReportError(0, 16, "Dereferencing object handle returned null object pointer");
    return nullptr;
  }
  return object;
}

// ---- Accessors ----

void CFVObject::SetName(const char* name) {
  CFVLookupIndex::KeysChanging(this);
  m_strName = name;
  CFVModelStamp::TouchName();
  CFVLookupIndex::KeysChanged(this);
  if (IsIndexed()) CFVIdentityIndex::KeysChanged(this);
}

int CFVObject::GetNameLength() const { return m_strName.GetLength(); }

void CFVObject::SetImage(CFVObject* image) {
  if (m_pImage != nullptr && m_pImage->m_pImage == this) m_pImage->m_pImage = nullptr;
  m_pImage = nullptr;
  if (image == nullptr) return;
  if (image->m_pImage != nullptr && image->m_pImage->m_pImage == image) image->m_pImage->m_pImage = nullptr;
  m_pImage = image;
  image->m_pImage = this;
}

void CFVObject::SetTwin(CFVObject* twin) {
  m_nTwinHandle = twin != nullptr ? twin->m_nHandle : 0;
  if (twin != nullptr) twin->m_nTwinHandle = m_nHandle;
}

CFVObject* CFVObject::GetTwin() const {
  // The twin is kept by its handle, which never names another object, so a link that outlived
  // its object (a one-sided link, or one to an object released since) answers null.
  return m_nTwinHandle != 0 ? LookupHandle(m_nTwinHandle) : nullptr;
}

void CFVObject::SetId(uint32_t id) {
  if (m_nId == id) return;
  CFVLookupIndex::KeysChanging(this);
  m_nId = id;
  CFVLookupIndex::KeysChanged(this);
  if (IsIndexed()) CFVIdentityIndex::KeysChanged(this);
}

void CFVObject::SetParentId(uint32_t id) {
  if (m_nParentId == id) return;
  m_nParentId = id;
  if (IsIndexed()) CFVIdentityIndex::KeysChanged(this);
}

CFVUpdate* CFVObject::GetFirstUpdate() const {
  if (CFVUpdate* update = GetOwnFirstUpdate(); update != nullptr) return update;
  if (m_pImage != nullptr) return m_pImage->GetOwnFirstUpdate();
  return nullptr;
}

void CFVObject::AddToObjectUpdateChain(CFVUpdate* update) {
  if (update == nullptr) return;
  update->SetNextInObjectUpdateChain(GetOwnFirstUpdate());
  SetFirstUpdate(update);
}

void CFVObject::ClearFirstUpdate() {
  SetFirstUpdate(nullptr);
  if (m_pImage != nullptr) m_pImage->SetFirstUpdate(nullptr);
}

int CFVObject::HasPermissions() const { return (m_hPermissions != 0 || HasProfile()) ? 1 : 0; }

uint16_t CFVObject::GetTextPropIdArray(int i) const {
  if (i < 0 || i >= GetTextPropIdArraySize()) return 0;
  return m_TextPropIds[static_cast<size_t>(i)];
}

const char* CFVObject::GetTextPropValueArray(int i) const {
  if (i < 0 || i >= GetTextPropValueArraySize()) return nullptr;
  return m_TextPropValues[static_cast<size_t>(i)].c_str();
}

uintptr_t CFVObject::GetClientHandle() const {
  if (!IsValid()) return 0;
  if (const uintptr_t handle = OwnClientHandle(); handle != 0) return handle;
  if (m_pImage != nullptr) return m_pImage->OwnClientHandle();
  return 0;
}

void CFVObject::SetClientHandle(uintptr_t handle) {
  SetOwnClientHandle(handle);
  if (m_pImage != nullptr) m_pImage->SetOwnClientHandle(handle);
}

// ---- Memory statistics ----

void CFVObject::AddObject(CFVObject*, int size) {
  m_nObjectMemory += static_cast<uint32_t>(size);
  if (m_nObjectMemory > m_nHighObjectMemory) m_nHighObjectMemory = m_nObjectMemory;
}

void CFVObject::DeleteObject(CFVObject*, int size) { m_nObjectMemory -= static_cast<uint32_t>(size); }
