// The physical-property table of an object: a header, one map entry per property in the order the
// properties were added, and the values of all properties, those of one property side by side.
//
// A table is either the in-object cache of a class (PHYSICAL_PROP_CACHE, fixed room) or a heap
// table of the object (PHYSICAL_PROP_HEAP_TABLE), made when the first value arrives without a
// cache and each time the current table is full.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "zovev/types.h"

// Type of a physical-property value as read: 0 unset, 1 object reference, 2 number, 3 text.
using PHYSPROP_TYPE = int32_t;
enum : PHYSPROP_TYPE {
  PHYSPROP_TYPE_NONE = 0,
  PHYSPROP_TYPE_OBJECT = 1,
  PHYSPROP_TYPE_NUMBER = 2,
  PHYSPROP_TYPE_STRING = 3,
};

// Flag bits of a value; a value read gives number before text before object.
enum : uint16_t {
  PHYSPROP_FLAG_NUMBER = 0x1,
  PHYSPROP_FLAG_STRING = 0x2,
  PHYSPROP_FLAG_OBJECT = 0x4,
};

struct PHYSICAL_PROP_TABLE_HEADER {
  uint16_t nPropertyCapacity = 0;  // map entries the table has room for
  uint16_t nPropertiesUsed = 0;
  uint16_t nValueCapacity = 0;     // values the table has room for
  uint16_t nValuesUsed = 0;
};

struct PHYSICAL_PROP_MAP_ENTRY {
  uint16_t nFirstValue = 0;  // index of the property's first value in the value area
  uint16_t nValueCount = 0;
  uint16_t nPropertyId = 0;
};

// One value. The referenced object is kept by its handle, without a use: a referent that is gone
// reads as no object.
struct PHYSICAL_PROP {
  uint16_t nPropertyId = 0;
  uint16_t nFlags = 0;
  int32_t nNumber = 0;
  std::unique_ptr<std::string> pText;  // owned by the value; null when none
  NRV_HANDLE hObject = 0;

  // Empties the slot: no text, no flags, no referent.
  void Reset() {
    nPropertyId = 0;
    nFlags = 0;
    nNumber = 0;
    pText.reset();
    hObject = 0;
  }
};

// The table as the physical-property code sees it: the header and the two areas. The areas are
// owned by the concrete form (cache or heap table).
struct PHYSICAL_PROP_TABLE {
  PHYSICAL_PROP_TABLE_HEADER header;
  PHYSICAL_PROP_MAP_ENTRY* pMap = nullptr;  // header.nPropertyCapacity entries
  PHYSICAL_PROP* pValues = nullptr;         // header.nValueCapacity values
  uint16_t nMapRoom = 0;                    // entries the map area really holds
  uint16_t nValueRoom = 0;                  // values the value area really holds

  PHYSICAL_PROP_TABLE() = default;
  PHYSICAL_PROP_TABLE(const PHYSICAL_PROP_TABLE&) = delete;
  PHYSICAL_PROP_TABLE& operator=(const PHYSICAL_PROP_TABLE&) = delete;
  virtual ~PHYSICAL_PROP_TABLE() = default;
};

// The in-object cache of a class that always carries physical properties: room for P properties
// and V values inside the object.
template <uint16_t P, uint16_t V>
struct PHYSICAL_PROP_CACHE : PHYSICAL_PROP_TABLE {
  static_assert(P > 0 && V > 0, "a cache has room for at least one property and one value");
  PHYSICAL_PROP_MAP_ENTRY maps[P];
  PHYSICAL_PROP values[V];

  PHYSICAL_PROP_CACHE() {
    pMap = maps;
    pValues = values;
    nMapRoom = P;
    nValueRoom = V;
    header.nPropertyCapacity = P;
    header.nValueCapacity = V;
  }
};

// A table on the heap, owned by its object.
struct PHYSICAL_PROP_HEAP_TABLE : PHYSICAL_PROP_TABLE {
  std::unique_ptr<PHYSICAL_PROP_MAP_ENTRY[]> maps;
  std::unique_ptr<PHYSICAL_PROP[]> values;

  PHYSICAL_PROP_HEAP_TABLE(uint16_t propertyCapacity, uint16_t valueCapacity)
      : maps(new PHYSICAL_PROP_MAP_ENTRY[propertyCapacity > 0 ? propertyCapacity : 1]),
        values(new PHYSICAL_PROP[valueCapacity > 0 ? valueCapacity : 1]) {
    pMap = maps.get();
    pValues = values.get();
    nMapRoom = propertyCapacity;
    nValueRoom = valueCapacity;
    header.nPropertyCapacity = propertyCapacity;
    header.nValueCapacity = valueCapacity;
  }
};
