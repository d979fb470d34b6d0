// Property access shared by the model classes: the answers 28 and 29 with their messages, and
// 16-bit ids read and written by number or by name within the size the caller gives.
#pragma once
#include <cstdint>
#include <string>

#include "zovev/object.h"

namespace model_props {

// The text of a property buffer: at most size bytes, up to the first zero byte ("" for null).
std::string BoundedText(const void* value, uint16_t size);

// Shows, then logs "Bad value for '%s' property" (28) or "Buffer too small to hold value for '%s'
// property" (29) with the property name, fills the buffer (when given) with zeros over its size
// and answers rc.
NRVRC Refuse(NRVRC rc, const char* name, void* buffer, uint16_t size);

// A 16-bit id as a property. Type 1 reads and writes the id itself, which needs at least 2
// bytes (a write gives 28, a read 29 otherwise); other types the name of the id.
using IdOfName = uint16_t (*)(const char* name);
using NameOfId = const char* (*)(uint16_t id);
NRVRC SetId16(const char* name, NRV_DATATYPE type, uint16_t size, const void* value, uint16_t& id,
              IdOfName idOfName);
NRVRC GetId16(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer, uint16_t id, NameOfId nameOfId);

// A text as a property: 29 when its length is not below the size (or there is no buffer).
NRVRC GetText(const char* name, uint16_t size, void* buffer, const char* text);
// An integer read with type 1 only, at the given size (1, 2 or 4 bytes; another size zeroes it).
NRVRC GetInteger(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer, uint32_t value);
// A date and time read with type 5 only, copied whole.
NRVRC GetDateTime(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer, const NRV_TM& value);

// Whether a transformation by property name (null: every property) takes the property name.
bool Takes(const char* property, const char* name);

// The lookups of the current repository's lists ("" and 0 when there is none).
uint16_t DBMSIdOf(const char* name);
const char* DBMSNameOf(uint16_t id);
uint16_t ToolIdOf(const char* name);
const char* ToolNameOf(uint16_t id);
uint16_t AttGroupTypeIdOf(const char* name);

}  // namespace model_props
