// Physical properties of an object: the table (in-object cache or heap table), its growth, the
// writers and readers by index and by name, copying, re-pointing references after a copy, and
// the comparison, which ignores the order of a property's values.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zovev/iterator.h"
#include "zovev/model_stamp.h"
#include "zovev/object.h"
#include "zovev/object_open.h"
#include "zovev/physical_obj.h"
#include "zovev/physical_props.h"
#include "zovev/repository.h"
#include "zovev/table.h"
#include "lookup_index.h"

namespace {

// Keeps an object's property values in two arrays: a map with one entry per property id, and a
// value array in which an entry owns a run of nValueCount slots starting at nFirstValue.
// GetPhysicalPropTable picks the active table, the heap one if present, otherwise the in-object
// cache. The SetPhysicalProp writers get their slot from GetPhysicalPropEntry, which may create or
// grow the table, so older slot and table pointers can go stale after a write. Calls by name first
// turn the name into an id through the repository. References are stored as handles and resolved
// with LiveObject when read.
constexpr unsigned kMaxSlots = 0xFFFF;

// Counts and capacities are uint16_t, so a larger request is cut to 65535 instead of wrapping:
// 65540 gives 65535, where a bare cast would give 4.
uint16_t ClampSlots(unsigned n) { return static_cast<uint16_t>(std::min(n, kMaxSlots)); }

// The flags are tested in a fixed order, so number wins over string and string over object if
// several are set. A slot with none of the three has no type, which the readers handle as a case
// of its own.
PHYSPROP_TYPE TypeOfFlags(uint16_t flags) {
  if (flags & PHYSPROP_FLAG_NUMBER) return PHYSPROP_TYPE_NUMBER;
  if (flags & PHYSPROP_FLAG_STRING) return PHYSPROP_TYPE_STRING;
  if (flags & PHYSPROP_FLAG_OBJECT) return PHYSPROP_TYPE_OBJECT;
  return PHYSPROP_TYPE_NONE;
}

// A string slot may lack pText and then reads as empty text, so callers need no null test. The
// pointer belongs to the slot and stops being valid once that text is changed, reset or freed.
const char* TextOf(const PHYSICAL_PROP& value) { return value.pText ? value.pText->c_str() : ""; }

// Two values of the same type are equal by that type; references by referent or by identity.
bool ValuesEqual(const PHYSICAL_PROP& a, const PHYSICAL_PROP& b) {
  const PHYSPROP_TYPE type = TypeOfFlags(a.nFlags);
  if (type != TypeOfFlags(b.nFlags)) return false;
  switch (type) {
    case PHYSPROP_TYPE_NUMBER: return a.nNumber == b.nNumber;
    case PHYSPROP_TYPE_STRING: return std::string(TextOf(a)) == TextOf(b);
    case PHYSPROP_TYPE_OBJECT: {
      // Handles are resolved first, so two references whose objects are both gone give two nulls
      // and count as equal, while a live one against a gone one does not. CompareIdentity is
      // reached only for two distinct live objects.
      CFVObject* left = CFVObject::LiveObject(a.hObject);
      CFVObject* right = CFVObject::LiveObject(b.hObject);
      if (left == right) return true;
      if (left == nullptr || right == nullptr) return false;
      return left->CompareIdentity(right) == NRVCOMP_IDENTICAL;
    }
    // Slots without a type carry nothing to compare, so two of them are equal. ValuesMatch relies
    // on this when it merely counts them.
    default: return true;
  }
}

}  // namespace

// ---- The table ----

PHYSICAL_PROP_TABLE* CFVObject::GetPhysicalPropCache() { return nullptr; }
// With these defaults a first heap table has room for 3 properties and 3 values, and its
// capacities then grow 3, 6, 9 and so on.
unsigned int CFVObject::GetExpectedPhysicalProps() { return 3; }
unsigned int CFVObject::GetExpectedPhysicalPropValues() { return 3; }
// GetPhysicalPropEntry grows the table once and then writes without a second capacity check, so
// both overflow sizes have to be at least 1.
unsigned int CFVObject::GetOverflowPhysicalProps() { return 3; }
unsigned int CFVObject::GetOverflowPhysicalPropValues() { return 3; }

// The heap table takes precedence. Once the values have outgrown the cache, the cache stays empty
// and ignored until ClearPhysicalProps drops the heap table. Null means that the object has
// neither, which the readers treat as having no properties.
PHYSICAL_PROP_TABLE* CFVObject::GetPhysicalPropTable() {
  if (m_pPhysicalPropTable != nullptr) return m_pPhysicalPropTable;
  return GetPhysicalPropCache();
}

void CFVObject::InitializePhysicalPropCache() {
  PHYSICAL_PROP_TABLE* cache = GetPhysicalPropCache();
  if (cache == nullptr) return;
  // The whole room is cleared, not just the part within the capacity, so no old entry or text can
  // surface if the capacity set below differs from an earlier one.
  for (uint16_t k = 0; k < cache->nMapRoom; ++k) cache->pMap[k] = PHYSICAL_PROP_MAP_ENTRY{};
  for (uint16_t k = 0; k < cache->nValueRoom; ++k) cache->pValues[k].Reset();
  // The cache never claims more room than it has.
  cache->header.nPropertyCapacity = ClampSlots(std::min(GetExpectedPhysicalProps(), unsigned{cache->nMapRoom}));
  // With room for 4 values and 3 expected, the capacity is 3; with room for 2 it is 2. One value
  // more than that moves the store to the heap.
  cache->header.nValueCapacity = ClampSlots(std::min(GetExpectedPhysicalPropValues(), unsigned{cache->nValueRoom}));
  cache->header.nPropertiesUsed = 0;
  cache->header.nValuesUsed = 0;
}

void CFVObject::ClearPhysicalProps() {
  CFVModelStamp::Touch();
  PHYSICAL_PROP_TABLE* table = GetPhysicalPropTable();
  if (table != nullptr) {
    const uint16_t slots = std::min(table->header.nValueCapacity, table->nValueRoom);
    for (uint16_t k = 0; k < slots; ++k) table->pValues[k].Reset();
    table->header.nPropertiesUsed = 0;
    table->header.nValuesUsed = 0;
  }
  // From here on GetPhysicalPropTable falls back to the cache, if there is one. Its old values
  // cannot come back: ReallocatePhysicalPropTable emptied it when they moved to the heap.
  delete m_pPhysicalPropTable;
  m_pPhysicalPropTable = nullptr;
}

// Makes an empty heap table for an object that has no table yet. A heap table already held is
// freed and its values are not carried over, so growth must go through ReallocatePhysicalPropTable
// instead.
PHYSICAL_PROP_TABLE* CFVObject::AllocatePhysicalPropTable() {
  delete m_pPhysicalPropTable;
  m_pPhysicalPropTable =
      new PHYSICAL_PROP_HEAP_TABLE(ClampSlots(GetExpectedPhysicalProps()), ClampSlots(GetExpectedPhysicalPropValues()));
  return m_pPhysicalPropTable;
}

// Moves the store into a larger heap table, whether old is the cache or the previous heap table.
// Entries and values land at the same positions, so indexes keep their meaning, but pointers into
// old do not. With the default sizes, capacities of 3 and 3 become 6 and 6. Null is returned, with
// old untouched, if either capacity would pass 65535.
PHYSICAL_PROP_TABLE* CFVObject::ReallocatePhysicalPropTable(PHYSICAL_PROP_TABLE* old) {
  // Summed as unsigned so that 65534 + 3 shows up as 65537 and is refused below; in uint16_t it
  // would wrap to 1.
  const unsigned props = unsigned{old->header.nPropertyCapacity} + GetOverflowPhysicalProps();
  const unsigned values = unsigned{old->header.nValueCapacity} + GetOverflowPhysicalPropValues();
  if (props > kMaxSlots || values > kMaxSlots) return nullptr;
  auto* grown = new PHYSICAL_PROP_HEAP_TABLE(static_cast<uint16_t>(props), static_cast<uint16_t>(values));
  grown->header.nPropertiesUsed = old->header.nPropertiesUsed;
  grown->header.nValuesUsed = old->header.nValuesUsed;
  for (uint16_t k = 0; k < old->header.nPropertiesUsed; ++k) {
    grown->pMap[k] = old->pMap[k];
    old->pMap[k] = PHYSICAL_PROP_MAP_ENTRY{};
  }
  for (uint16_t k = 0; k < old->header.nValuesUsed; ++k) {
    PHYSICAL_PROP& from = old->pValues[k];
    PHYSICAL_PROP& to = grown->pValues[k];
    to.nPropertyId = from.nPropertyId;
    to.nFlags = from.nFlags;
    to.nNumber = from.nNumber;
    // The string object changes hands without being copied, so a text pointer taken from the old
    // slot still points to live text after the growth. This matters when a writer is given text
    // that lies in this same table.
    to.pText = std::move(from.pText);
    to.hObject = from.hObject;
    // The old slot gives its text up for good: nothing left behind to free or reuse twice.
    from.Reset();
  }
  old->header.nPropertiesUsed = 0;
  old->header.nValuesUsed = 0;
  // Only a heap table is deleted. The cache is part of the object and stays behind, empty, with
  // both used counts at 0.
  if (old == m_pPhysicalPropTable) delete m_pPhysicalPropTable;
  m_pPhysicalPropTable = grown;
  return grown;
}

// Finds the slot a writer fills. An index of 0 or more must name an existing value and yields its
// slot with the old contents. Index -1 appends: it creates the table, grows it or adds the
// property as needed, and returns a cleared slot that is already counted as used, so the caller
// must fill it. Null means another negative index, a value that does not exist, a table that
// cannot grow, or a property that is no longer the newest. The pointer holds until the next growth
// or clear.
PHYSICAL_PROP* CFVObject::GetPhysicalPropEntry(uint16_t id, int index) {
  // Every write of a value comes here: memos read from references are taken anew.
  CFVModelStamp::Touch();
  PHYSICAL_PROP_TABLE* table = GetPhysicalPropTable();
  if (table == nullptr) {
    if (index >= 0) return nullptr;
    table = AllocatePhysicalPropTable();
  }
  PHYSICAL_PROP_TABLE_HEADER& header = table->header;
  // A position is kept rather than a pointer to the entry, because growth further down moves the
  // map but preserves its order.
  int found = -1;
  for (uint16_t k = 0; k < header.nPropertiesUsed; ++k)
    if (table->pMap[k].nPropertyId == id) {
      found = k;
      break;
    }
  if (index >= 0) {
    if (found < 0 || index >= table->pMap[found].nValueCount) return nullptr;
    return &table->pValues[table->pMap[found].nFirstValue + index];
  }
  if (index != -1) return nullptr;
  if (header.nPropertiesUsed >= header.nPropertyCapacity || header.nValuesUsed >= header.nValueCapacity) {
    table = ReallocatePhysicalPropTable(table);
    if (table == nullptr) return nullptr;
  }
  // After a growth, header refers to a table that has been freed or emptied, so the counts must be
  // reached through table again.
  PHYSICAL_PROP_TABLE_HEADER& h = table->header;
  if (found >= 0) {
    // Values of one property stay side by side: only the newest property can take another.
    if (found != h.nPropertiesUsed - 1) return nullptr;
  } else {
    found = h.nPropertiesUsed++;
    table->pMap[found] = PHYSICAL_PROP_MAP_ENTRY{h.nValuesUsed, 0, id};
  }
  PHYSICAL_PROP_MAP_ENTRY& entry = table->pMap[found];
  // This is the end of the property's run and, for the newest property, the first free slot.
  // Suppose property 10 holds slots 0 and 1 and property 20 holds slot 2: appending to 10 would
  // compute 0 + 2 = 2 and overwrite the value of 20, which is why the check above refuses it.
  PHYSICAL_PROP& slot = table->pValues[entry.nFirstValue + entry.nValueCount];
  ++entry.nValueCount;
  ++h.nValuesUsed;
  // Reset comes before the id is stored, so that nothing of an earlier use of the slot remains.
  // The type flag is left for the caller to set.
  slot.Reset();
  slot.nPropertyId = id;
  return &slot;
}

// ---- Writing ----

NRVRC CFVObject::SetPhysicalProp(uint16_t id, int32_t value, int index) {
  PHYSICAL_PROP* slot = GetPhysicalPropEntry(id, index);
  // Failure shows in the return code alone; unlike AppendPhysicalProp, the setters report no error
  // themselves.
  if (slot == nullptr) return NRVRC_INTERNAL;
  // A replaced value holds only its new kind.
  slot->pText.reset();
  slot->hObject = 0;
  slot->nNumber = value;
  slot->nFlags = PHYSPROP_FLAG_NUMBER;
  return NRVRC_OK;
}

NRVRC CFVObject::SetPhysicalProp(uint16_t id, const char* text, int index) {
  PHYSICAL_PROP* slot = GetPhysicalPropEntry(id, index);
  if (slot == nullptr) return NRVRC_INTERNAL;
  // Null text is stored as an empty string, so the property still gets a value of string type.
  const char* source = text != nullptr ? text : "";
  if (slot->pText) *slot->pText = source;
  else slot->pText = std::make_unique<std::string>(source);
  slot->nNumber = 0;
  slot->hObject = 0;
  slot->nFlags = PHYSPROP_FLAG_STRING;
  return NRVRC_OK;
}

NRVRC CFVObject::SetPhysicalProp(uint16_t id, CFVObject* object, int index) {
  PHYSICAL_PROP* slot = GetPhysicalPropEntry(id, index);
  if (slot == nullptr) return NRVRC_INTERNAL;
  slot->pText.reset();
  slot->nNumber = 0;
  // A null object is stored as handle 0 with the object flag, so the property still has a value of
  // object type. Keeping a handle instead of a pointer lets the readers notice that the object is
  // gone.
  slot->hObject = object != nullptr ? object->GetHandle() : 0;
  slot->nFlags = PHYSPROP_FLAG_OBJECT;
  return NRVRC_OK;
}

// Extends a text in place and creates neither property nor value: the id must exist and the chosen
// value must be a string. Index -1 means the last value, so with 3 values j is 2. As it does not
// go through GetPhysicalPropEntry, it also works with -1 on a property that is not the newest.
// Null text adds nothing and still succeeds.
NRVRC CFVObject::AppendPhysicalProp(uint16_t id, const char* text, int index) {
  PHYSICAL_PROP* slot = nullptr;
  const int i = FindPhysicalProp(id);
  PHYSICAL_PROP_TABLE* table = GetPhysicalPropTable();
  if (i >= 0 && table != nullptr) {
    const PHYSICAL_PROP_MAP_ENTRY& entry = table->pMap[i];
    const int j = index == -1 ? entry.nValueCount - 1 : index;
    if (j >= 0 && j < entry.nValueCount) slot = &table->pValues[entry.nFirstValue + j];
  }
  if (slot == nullptr || !(slot->nFlags & PHYSPROP_FLAG_STRING)) {
    ReportError(NRVRC_INTERNAL, 12, "Internal error.  Physical property string append failed");
    return NRVRC_INTERNAL;
  }
  if (!slot->pText) slot->pText = std::make_unique<std::string>();
  if (text != nullptr) slot->pText->append(text);
  return NRVRC_OK;
}

NRVRC CFVObject::GetPhysPropValInfo(const char* name, const char* systemName, uint16_t& systemId,
                                    uint16_t& propertyId, int& isNumber, int& isText, int& isObject,
                                    uint16_t& valueClassId) {
  // Both lookups need the current repository, so an object without one cannot be written by name.
  // A null or empty system name leaves systemId at 0; an unknown property name gives
  // NRVRC_INTERNAL.
  CFVRepository* repository = m_pCurrentRepository;
  systemId = 0;
  if (repository == nullptr || name == nullptr) return NRVRC_INTERNAL;
  if (systemName != nullptr && *systemName != '\0') systemId = repository->GetSystemId(systemName);
  if (!repository->GetPhysicalPropInfo(name, systemId, propertyId, isNumber, isText, isObject, valueClassId))
    return NRVRC_INTERNAL;
  return NRVRC_OK;
}

NRVRC CFVObject::SetPhysPropVal(const char* name, CFVObject* object, const char* systemName) {
  uint16_t systemId = 0, id = 0, valueClass = 0;
  int isNumber = 0, isText = 0, isObject = 0;
  if (GetPhysPropValInfo(name, systemName, systemId, id, isNumber, isText, isObject, valueClass) != NRVRC_OK)
    return NRVRC_INTERNAL;
  // An object given for a property of another kind is skipped with NRVRC_OK, so success does not
  // prove that a value was stored. The text and number overloads work the same way. Index -1
  // appends, so a second call adds a value rather than replacing the first.
  return isObject ? SetPhysicalProp(id, object, -1) : NRVRC_OK;
}

NRVRC CFVObject::SetPhysPropVal(const char* name, const char* text, const char* systemName, int index) {
  uint16_t systemId = 0, id = 0, valueClass = 0;
  int isNumber = 0, isText = 0, isObject = 0;
  if (GetPhysPropValInfo(name, systemName, systemId, id, isNumber, isText, isObject, valueClass) != NRVRC_OK)
    return NRVRC_INTERNAL;
  return isText ? SetPhysicalProp(id, text, index) : NRVRC_OK;
}

NRVRC CFVObject::SetPhysPropVal(const char* name, const char* text, const char* systemName) {
  return SetPhysPropVal(name, text, systemName, -1);
}

NRVRC CFVObject::SetPhysPropVal(const char* name, int32_t value, const char* systemName) {
  uint16_t systemId = 0, id = 0, valueClass = 0;
  int isNumber = 0, isText = 0, isObject = 0;
  if (GetPhysPropValInfo(name, systemName, systemId, id, isNumber, isText, isObject, valueClass) != NRVRC_OK)
    return NRVRC_INTERNAL;
  return isNumber ? SetPhysicalProp(id, value, -1) : NRVRC_OK;
}

// ---- Reading ----

NRVRC CFVObject::ReportBadPhysicalPropIndex() {
  ReportError(NRVRC_INTERNAL, 12, "Internal error. Invalid physical property number");
  return NRVRC_INTERNAL;
}

int CFVObject::GetPhysicalPropCount() {
  PHYSICAL_PROP_TABLE* table = GetPhysicalPropTable();
  return table != nullptr ? table->header.nPropertiesUsed : 0;
}

// The result is the position that the readers by index take as i. It stays right while further
// properties are appended, but not after ClearPhysicalProps.
int CFVObject::FindPhysicalProp(uint16_t id) {
  PHYSICAL_PROP_TABLE* table = GetPhysicalPropTable();
  if (table == nullptr) return -1;
  for (uint16_t k = 0; k < table->header.nPropertiesUsed; ++k)
    if (table->pMap[k].nPropertyId == id) return k;
  return -1;
}

int CFVObject::FindPhysicalProp(const char* name, uint16_t systemId) {
  if (m_pCurrentRepository == nullptr || name == nullptr) return -1;
  const uint16_t id = m_pCurrentRepository->GetPhysicalPropId(name, systemId);
  // Id 0 from the repository stands for an unknown name and is not searched for in the map.
  return id != 0 ? FindPhysicalProp(id) : -1;
}

uint16_t CFVObject::GetPhysicalPropId(int i) {
  PHYSICAL_PROP_TABLE* table = GetPhysicalPropTable();
  if (table == nullptr || i < 0 || i >= table->header.nPropertiesUsed) {
    ReportBadPhysicalPropIndex();
    return 0;
  }
  return table->pMap[i].nPropertyId;
}

int CFVObject::GetPhysicalPropValueCount(int i) {
  PHYSICAL_PROP_TABLE* table = GetPhysicalPropTable();
  if (table == nullptr || i < 0 || i >= table->header.nPropertiesUsed) {
    ReportBadPhysicalPropIndex();
    return 0;
  }
  return table->pMap[i].nValueCount;
}

PHYSPROP_TYPE CFVObject::GetPhysicalPropType(int i, int j) {
  PHYSICAL_PROP_TABLE* table = GetPhysicalPropTable();
  // The order of these tests matters: pMap[i] may be read for the check of j only after i is known
  // to be in range.
  if (table == nullptr || i < 0 || i >= table->header.nPropertiesUsed || j < 0 || j >= table->pMap[i].nValueCount) {
    ReportBadPhysicalPropIndex();
    return PHYSPROP_TYPE_NONE;
  }
  return TypeOfFlags(table->pValues[table->pMap[i].nFirstValue + j].nFlags);
}

RTM_VAL CFVObject::GetPhysicalPropValue(int i, int j) {
  PHYSICAL_PROP_TABLE* table = GetPhysicalPropTable();
  if (table == nullptr || i < 0 || i >= table->header.nPropertiesUsed || j < 0 || j >= table->pMap[i].nValueCount) {
    ReportBadPhysicalPropIndex();
    // The same value comes back for a stored number -1, so a caller that must tell the two apart
    // has to check i and j against the counts first.
    return RTM_VAL(-1);
  }
  const PHYSICAL_PROP& value = table->pValues[table->pMap[i].nFirstValue + j];
  switch (TypeOfFlags(value.nFlags)) {
    case PHYSPROP_TYPE_NUMBER: return RTM_VAL(value.nNumber);
    case PHYSPROP_TYPE_STRING: return RTM_VAL(TextOf(value));
    case PHYSPROP_TYPE_OBJECT: {
      RTM_VAL result;
      // A reference whose object is gone gives a null pValue and no error report.
      result.pValue = LiveObject(value.hObject);
      return result;
    }
    default:
      ReportError(NRVRC_INTERNAL, 12, "Internal error. Reference to null physical property");
      return RTM_VAL(-1);
  }
}

// Returns the first value of a text property. Null stands for an unknown name, a property without
// values or one of another type, while an empty text gives an empty string. The pointer belongs to
// the table, so it must be copied if it has to outlive a later write or clear.
const char* CFVObject::GetPhysicalProp(const char* name, uint16_t systemId) {
  const int i = FindPhysicalProp(name, systemId);
  PHYSICAL_PROP_TABLE* table = GetPhysicalPropTable();
  if (i < 0 || table == nullptr || table->pMap[i].nValueCount == 0) return nullptr;
  const PHYSICAL_PROP& value = table->pValues[table->pMap[i].nFirstValue];
  return TypeOfFlags(value.nFlags) == PHYSPROP_TYPE_STRING ? TextOf(value) : nullptr;
}

// Joins the values of one property for display. For a bad index or a property without values, out
// keeps its former contents, so the caller should pass in a string with known contents. The number
// 5, an empty text and a reference to a gone object give: 5, '', none.
void CFVObject::GetPhysicalPropString(int index, std::string& out) {
  PHYSICAL_PROP_TABLE* table = GetPhysicalPropTable();
  if (table == nullptr || index < 0 || index >= table->header.nPropertiesUsed) return;
  const PHYSICAL_PROP_MAP_ENTRY& entry = table->pMap[index];
  if (entry.nValueCount == 0) return;
  out.clear();
  for (uint16_t j = 0; j < entry.nValueCount; ++j) {
    const PHYSICAL_PROP& value = table->pValues[entry.nFirstValue + j];
    if (j > 0) out += ", ";
    switch (TypeOfFlags(value.nFlags)) {
      case PHYSPROP_TYPE_NUMBER: {
        char number[24];
        std::snprintf(number, sizeof number, "%ld", static_cast<long>(value.nNumber));
        out += number;
        break;
      }
      case PHYSPROP_TYPE_STRING:
        out += *TextOf(value) != '\0' ? TextOf(value) : "''";
        break;
      case PHYSPROP_TYPE_OBJECT: {
        CFVObject* referent = LiveObject(value.hObject);
        out += referent != nullptr ? referent->GetName() : "none";
        break;
      }
      default: out += "TRUE"; break;
    }
  }
}

// ---- Copying and re-pointing ----

void CFVObject::CopyPhysicalPropsFrom(CFVObject* source) {
  // Copying from itself must stop here, since the clear below would wipe the very values to be
  // copied.
  if (source == nullptr || source == this) return;
  ClearPhysicalProps();
  PHYSICAL_PROP_TABLE* from = source->GetPhysicalPropTable();
  if (from == nullptr) return;
  for (uint16_t i = 0; i < from->header.nPropertiesUsed; ++i) {
    const PHYSICAL_PROP_MAP_ENTRY& entry = from->pMap[i];
    for (uint16_t j = 0; j < entry.nValueCount; ++j) {
      const PHYSICAL_PROP& value = from->pValues[entry.nFirstValue + j];
      // Replaying the values in map order keeps a property the newest while its values are
      // appended, as GetPhysicalPropEntry demands. Texts are duplicated, but references still name
      // the source's referents until TransformPhysicalProps re-points them. Values without a type
      // are left out.
      if (value.nFlags & PHYSPROP_FLAG_NUMBER) SetPhysicalProp(entry.nPropertyId, value.nNumber, -1);
      else if (value.nFlags & PHYSPROP_FLAG_STRING) SetPhysicalProp(entry.nPropertyId, TextOf(value), -1);
      else if (value.nFlags & PHYSPROP_FLAG_OBJECT) SetPhysicalProp(entry.nPropertyId, LiveObject(value.hObject), -1);
    }
  }
}

uint32_t CFVObject::ReferenceObjFromId(uint32_t id) {
  // An unstored object (id 0) names nothing.
  if (id == 0) return 0;
  // While a container opens, its id map holds everything it holds: no walk of it is needed.
  auto lookIn = [id](CFVObject* container) -> uint32_t {
    if (container == nullptr) return 0;
    if (const CFVIdMap* map = CFVOpenScope::MapOf(container)) {
      auto found = map->find(id);
      // The map's answer is final: an id missing from it gives 0 and does not lead to a walk.
      return found != map->end() && found->second != nullptr ? found->second->GetHandle() : 0;
    }
    // Through the container's walk index when it has one.
    return ObjectFromId(nullptr, id, container);
  };
  // The library and the diagram above the object, found in one climb.
  CFVObject* library = nullptr;
  CFVObject* diagram = nullptr;
  // The climb starts at this object itself and keeps the nearest library and the nearest diagram;
  // it ends early once both are known.
  for (CFVObject* object = this; object != nullptr && (library == nullptr || diagram == nullptr);
       object = object->m_pContext) {
    const auto classId = static_cast<uint16_t>(object->m_nClass);
    if (library == nullptr && classId == CFVRepository::m_nLibraryClass) library = object;
    if (diagram == nullptr && classId == CFVRepository::m_nDiagramClass) diagram = object;
  }
  uint32_t found = 0;
  // Outside an open both walk indexes answer in one pass.
  const bool opening = CFVOpenScope::AnyOpen() &&
                       (CFVOpenScope::MapOf(library) != nullptr || CFVOpenScope::MapOf(diagram) != nullptr);
  // True means the indexes have settled the question, and found is returned even if it is 0. False
  // leads on to the separate lookups below.
  if (!opening && CFVLookupIndex::TryWalkEither(library, diagram, id, &found))
    return found;
  // The diagram is asked only if the library has no such object, so the library wins here when
  // both hold the id.
  found = lookIn(library);
  if (found == 0) found = lookIn(diagram);
  return found;
}

// Points each reference at its referent's image or, without one, at the object with the same id in
// the enclosing library or diagram. A nonzero keepReferences stores the referent itself again, and
// an onlyId of 0 means no restriction to one property. References to gone objects stay as they
// are. The first referent without a target is reported and ends the work, leaving earlier values
// already re-pointed.
NRVRC CFVObject::TransformPhysicalProps(int keepReferences, uint16_t onlyId) {
  for (int i = 0; i < GetPhysicalPropCount(); ++i) {
    PHYSICAL_PROP_TABLE* table = GetPhysicalPropTable();
    const uint16_t id = table->pMap[i].nPropertyId;
    if (onlyId != 0 && id != onlyId) continue;
    const uint16_t count = table->pMap[i].nValueCount;
    for (uint16_t j = 0; j < count; ++j) {
      table = GetPhysicalPropTable();
      const PHYSICAL_PROP& value = table->pValues[table->pMap[i].nFirstValue + j];
      if (TypeOfFlags(value.nFlags) != PHYSPROP_TYPE_OBJECT) continue;
      CFVObject* referent = LiveObject(value.hObject);
      if (referent == nullptr) continue;
      CFVObject* target = keepReferences ? referent : referent->GetImage();
      if (target == nullptr) target = LiveObject(ReferenceObjFromId(referent->GetId()));
      if (target == nullptr) {
        const char* propertyName =
            m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetPhysicalPropName(id) : nullptr;
        std::string self, other;
        GetScriptName(self, 0, 1);
        referent->GetScriptName(other, 0, 1);
        ReportError(0, 16, "Internal error transforming physical property %s of %s. Value %s not found",
                    propertyName != nullptr ? propertyName : "", self.c_str(), other.c_str());
        return NRVRC_INTERNAL;
      }
      // Writing at index j replaces an existing value, so the counts in the loops stay right, and
      // it works for properties that are not the newest.
      SetPhysicalProp(id, target, j);
    }
  }
  return NRVRC_OK;
}

// Turns a client handle into an object, searching the library first and the diagram second. A null
// handle quietly gives null, while a handle not found in either place is reported. The classId
// limits the walk of the library and selects the special cases for the diagram.
CFVObject* CFVObject::FindPhysicalPropObjVal(void* clientHandle, uint16_t classId) {
  if (clientHandle == nullptr) return nullptr;
  const uintptr_t wanted = reinterpret_cast<uintptr_t>(clientHandle);
  CFVObject* found = nullptr;
  if (CFVObject* library = GetLibrary(); library != nullptr) {
    if (CFVIterator* iterator = library->GetIterator(0); iterator != nullptr) {
      for (CFVObject* object = iterator->GetFirst(classId); object != nullptr; object = iterator->GetNext())
        if (object->GetClientHandle() == wanted) {
          found = object;
          break;
        }
      delete iterator;
    }
  }
  if (found == nullptr) {
    if (CFVObject* diagram = GetDiagram(); diagram != nullptr) {
      found = diagram->ObjectFromClientHandle(clientHandle);
      // For the attribute class the object's twin is the wanted value. If there is no twin, found
      // becomes null and the error report below follows.
      if (found != nullptr && classId == CFVRepository::m_nAttributeClass) found = found->GetTwin();
      // A trigger found as a value of a table's property learns that it belongs to that table.
      if (found != nullptr && classId == CFVRepository::m_nPhysicalObjClass &&
          found->GetType() == CFVRepository::m_nTableTriggerType && CFVRepository::m_nTableTriggerType != 0) {
        // The test against 0 above keeps an object of type 0 from passing as a trigger while
        // m_nTableTriggerType is itself 0. The casts then check both real types, so an owner that
        // is not a table leaves the trigger unchanged.
        auto* trigger = dynamic_cast<CFVTableTrigger*>(found);
        auto* table = dynamic_cast<CFVTable*>(this);
        if (trigger != nullptr && table != nullptr) trigger->SetTable(table);
      }
    }
  }
  if (found == nullptr) {
    const char* className =
        m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetClassNameFromId(static_cast<short>(classId)) : nullptr;
    std::string self;
    GetScriptName(self, 0, 1);
    ReportError(NRVRC_INTERNAL, 12, "Internal error. %s referred to by %s not found ",
                className != nullptr ? className : "", self.c_str());
  }
  return found;
}

// ---- Comparing ----

namespace {

// Up to this many values or properties the plain scans are the cheapest; beyond, sorting keeps
// a comparison linear in the store sizes (n log n).
constexpr unsigned kScanLimit = 8;

// The values of two map entries as multisets: each of ours takes the first unmatched equal one.
bool ValuesMatch(const PHYSICAL_PROP_TABLE* mine, const PHYSICAL_PROP_MAP_ENTRY& a, const PHYSICAL_PROP_TABLE* theirs,
                 const PHYSICAL_PROP_MAP_ENTRY& b) {
  // Equal counts make matching in one direction enough: if our values all find separate partners,
  // none of theirs is left over. For 5, 5, 7 against 5, 7, 7 the counts agree, but the second 5
  // finds no unmatched partner and the result is false.
  if (a.nValueCount != b.nValueCount) return false;
  const PHYSICAL_PROP* ours = mine->pValues + a.nFirstValue;
  const PHYSICAL_PROP* others = theirs->pValues + b.nFirstValue;
  auto greedy = [](const std::vector<const PHYSICAL_PROP*>& left, const std::vector<const PHYSICAL_PROP*>& right) {
    std::vector<bool> matched(right.size(), false);
    for (const PHYSICAL_PROP* value : left) {
      bool hit = false;
      for (size_t m = 0; m < right.size() && !hit; ++m) {
        if (matched[m] || !ValuesEqual(*value, *right[m])) continue;
        matched[m] = true;
        hit = true;
      }
      if (!hit) return false;
    }
    return true;
  };
  std::vector<const PHYSICAL_PROP*> left, right;
  if (a.nValueCount <= kScanLimit) {
    for (uint16_t j = 0; j < a.nValueCount; ++j) left.push_back(ours + j);
    for (uint16_t j = 0; j < b.nValueCount; ++j) right.push_back(others + j);
    return greedy(left, right);
  }
  // Values of different types never match, so each type is matched on its own: numbers and texts,
  // whose equality is plain, as sorted lists; references, equal by identity, by the greedy match.
  std::vector<int32_t> numbers[2];
  // The views point into the tables' own strings, which saves copying but means that neither table
  // may change while they are in use.
  std::vector<std::string_view> texts[2];
  std::vector<const PHYSICAL_PROP*> references[2];
  size_t untyped[2] = {0, 0};
  for (int side = 0; side < 2; ++side) {
    const PHYSICAL_PROP* values = side == 0 ? ours : others;
    for (uint16_t j = 0; j < a.nValueCount; ++j) {
      const PHYSICAL_PROP& value = values[j];
      switch (TypeOfFlags(value.nFlags)) {
        case PHYSPROP_TYPE_NUMBER: numbers[side].push_back(value.nNumber); break;
        case PHYSPROP_TYPE_STRING: texts[side].push_back(TextOf(value)); break;
        case PHYSPROP_TYPE_OBJECT: references[side].push_back(&value); break;
        default: ++untyped[side]; break;
      }
    }
  }
  // Besides ending early, this check is needed by the greedy match, which proves only that the
  // left list is contained in the right one. For values without a type the count is the whole
  // comparison.
  if (untyped[0] != untyped[1] || numbers[0].size() != numbers[1].size() || texts[0].size() != texts[1].size() ||
      references[0].size() != references[1].size())
    return false;
  for (auto& list : numbers) std::sort(list.begin(), list.end());
  for (auto& list : texts) std::sort(list.begin(), list.end());
  return numbers[0] == numbers[1] && texts[0] == texts[1] && greedy(references[0], references[1]);
}

// The map index of a property id: the first entry with that id, -1 when none.
class PropertyPositions {
 public:
  // With up to 8 properties m_Sorted stays empty and Find scans the map; from 9 on it holds pairs
  // of id and position. The table is borrowed and must neither go away nor gain properties while
  // this object is used, because the sorted list is not refreshed.
  explicit PropertyPositions(const PHYSICAL_PROP_TABLE* table) : m_Table(table) {
    const uint16_t used = table != nullptr ? table->header.nPropertiesUsed : 0;
    if (used <= kScanLimit) return;
    m_Sorted.reserve(used);
    for (uint16_t k = 0; k < used; ++k) m_Sorted.push_back({table->pMap[k].nPropertyId, k});
    std::sort(m_Sorted.begin(), m_Sorted.end());
  }
  int Find(uint16_t id) const {
    if (m_Table == nullptr) return -1;
    if (m_Sorted.empty()) {
      for (uint16_t k = 0; k < m_Table->header.nPropertiesUsed; ++k)
        if (m_Table->pMap[k].nPropertyId == id) return k;
      return -1;
    }
    // Pairs sort by id and then by position, so searching for {id, 0} lands on the lowest position
    // of that id. With (4,2), (7,0) and (7,5), a search for 7 gives 0; one for 5 stops at (7,0),
    // whose id differs, and gives -1.
    auto found = std::lower_bound(m_Sorted.begin(), m_Sorted.end(), std::pair<uint16_t, uint16_t>{id, 0});
    return found != m_Sorted.end() && found->first == id ? found->second : -1;
  }

 private:
  const PHYSICAL_PROP_TABLE* m_Table;
  std::vector<std::pair<uint16_t, uint16_t>> m_Sorted;
};

}  // namespace

NRVCOMP CFVObject::ComparePhysicalProp(CFVObject* other, uint16_t id) {
  if (other == nullptr) return NRVCOMP_DIFFERENT;
  const int i = FindPhysicalProp(id);
  const int k = other->FindPhysicalProp(id);
  // A property missing on either side counts as different, even when both objects lack it.
  if (i < 0 || k < 0) return NRVCOMP_DIFFERENT;
  PHYSICAL_PROP_TABLE* mine = GetPhysicalPropTable();
  PHYSICAL_PROP_TABLE* theirs = other->GetPhysicalPropTable();
  return ValuesMatch(mine, mine->pMap[i], theirs, theirs->pMap[k]) ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

NRVCOMP CFVObject::ComparePhysicalProps(CFVObject* other) {
  if (other == nullptr) return NRVCOMP_DIFFERENT;
  const int count = GetPhysicalPropCount();
  if (count == 0) return other->GetPhysicalPropCount() == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
  // With equal counts it is enough to find our ids on the other side, because GetPhysicalPropEntry
  // gives an id a single map entry. The order of the properties therefore plays no part either.
  if (count != other->GetPhysicalPropCount()) return NRVCOMP_DIFFERENT;
  PHYSICAL_PROP_TABLE* table = GetPhysicalPropTable();
  PHYSICAL_PROP_TABLE* theirs = other->GetPhysicalPropTable();
  const PropertyPositions mine(table), others(theirs);
  for (int i = 0; i < count; ++i) {
    const uint16_t id = table->pMap[i].nPropertyId;
    const int k = others.Find(id);
    if (k < 0) return NRVCOMP_DIFFERENT;
    // The property's own entry is the first with its id, as a search by id finds it.
    const int own = mine.Find(id);
    if (!ValuesMatch(table, table->pMap[own], theirs, theirs->pMap[k])) return NRVCOMP_DIFFERENT;
  }
  return NRVCOMP_IDENTICAL;
}
