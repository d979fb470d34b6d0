// Property access shared by the model classes.
#include "property_values.h"

#include <cstring>

#include "platform/clock.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace model_props {

// The search for the zero byte stops at size, so a buffer without a terminator is not read past
// its end. With size 4, the bytes "ab", zero, "d" give "ab", while "abcd" gives all four; size 0
// gives an empty string.
std::string BoundedText(const void* value, uint16_t size) {
  if (value == nullptr) return std::string();
  const char* text = static_cast<const char*>(value);
  const void* end = std::memchr(text, '\0', size);
  const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : size;
  return std::string(text, length);
}

// Any code other than NRVRC_BAD_VALUE gets the buffer text. Setters pass a null buffer and size 0,
// so the caller's input is never zeroed.
NRVRC Refuse(NRVRC rc, const char* name, void* buffer, uint16_t size) {
  const char* format = rc == NRVRC_BAD_VALUE ? "Bad value for '%s' property"
                                             : "Buffer too small to hold value for '%s' property";
  CMessage* message = new CMessage(format, rc, 16, name != nullptr ? name : "");
  message->Display(0);
  message->Log();
  // A caller that ignores the code then reads zeros, not stale bytes.
  if (buffer != nullptr && size > 0) std::memset(buffer, 0, size);
  return rc;
}

// A refused value leaves id as it was, but a name always replaces it with whatever idOfName
// answers, which for the lookups below is 0 when no repository is current.
NRVRC SetId16(const char* name, NRV_DATATYPE type, uint16_t size, const void* value, uint16_t& id,
              IdOfName idOfName) {
  // An unreadable value changes nothing.
  if (value == nullptr) return Refuse(NRVRC_BAD_VALUE, name, nullptr, 0);
  if (type == NRV_DT_INTEGER) {
    if (size < sizeof(uint16_t)) return Refuse(NRVRC_BAD_VALUE, name, nullptr, 0);
    // Copying bytes works at any alignment of value; only the first two are read, even when size
    // is larger.
    std::memcpy(&id, value, sizeof(uint16_t));
    return NRVRC_OK;
  }
  // A name is read within the size given and no further.
  id = idOfName(BoundedText(value, size).c_str());
  return NRVRC_OK;
}

NRVRC GetId16(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer, uint16_t id, NameOfId nameOfId) {
  if (type == NRV_DT_INTEGER) {
    if (buffer == nullptr || size < sizeof(uint16_t)) return Refuse(NRVRC_BUFFER_TOO_SMALL, name, buffer, size);
    // Only two bytes are written; the rest of a larger buffer keeps its contents.
    std::memcpy(buffer, &id, sizeof(uint16_t));
    return NRVRC_OK;
  }
  return GetText(name, size, buffer, nameOfId(id));
}

NRVRC GetText(const char* name, uint16_t size, void* buffer, const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  // Text is never cut short. The terminator needs a byte too, so "abc" with length 3 is refused at
  // size 3 and fits at size 4; size 0 refuses even an empty text.
  if (buffer == nullptr || length >= size) return Refuse(NRVRC_BUFFER_TOO_SMALL, name, buffer, size);
  std::memcpy(buffer, text, length + 1);
  return NRVRC_OK;
}

NRVRC GetInteger(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer, uint32_t value) {
  // The type is checked before the buffer, so a wrong type answers NRVRC_BAD_VALUE even when the
  // buffer is null.
  if (type != NRV_DT_INTEGER) return Refuse(NRVRC_BAD_VALUE, name, buffer, size);
  if (buffer == nullptr) return Refuse(NRVRC_BUFFER_TOO_SMALL, name, buffer, size);
  IntegerToPropertyBuffer(value, type, size, buffer);
  return NRVRC_OK;
}

NRVRC GetDateTime(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer, const NRV_TM& value) {
  if (type != NRV_DT_DATETIME) return Refuse(NRVRC_BAD_VALUE, name, buffer, size);
  if (buffer == nullptr || size < sizeof(NRV_TM)) return Refuse(NRVRC_BUFFER_TOO_SMALL, name, buffer, size);
  std::memcpy(buffer, &value, sizeof(NRV_TM));
  return NRVRC_OK;
}

// The match is exact, including case. A null name is taken only when property is null as well.
bool Takes(const char* property, const char* name) {
  return property == nullptr || (name != nullptr && std::strcmp(property, name) == 0);
}

// The repository is read afresh on each call, so the answer follows whichever one is current. The
// signature fits IdOfName, so it can be handed to SetId16.
uint16_t AttGroupTypeIdOf(const char* name) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  return repository != nullptr ? repository->GetAttGroupTypeId(name) : 0;
}

uint16_t DBMSIdOf(const char* name) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  return repository != nullptr ? repository->GetDBMSId(name) : 0;
}

// A missing repository and an id without a name both end as "", so callers never get null.
const char* DBMSNameOf(uint16_t id) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  const char* name = repository != nullptr ? repository->GetDBMSName(id) : nullptr;
  return name != nullptr ? name : "";
}

uint16_t ToolIdOf(const char* name) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  return repository != nullptr ? repository->GetToolId(name) : 0;
}

const char* ToolNameOf(uint16_t id) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  const char* name = repository != nullptr ? repository->GetToolName(id) : nullptr;
  return name != nullptr ? name : "";
}

}  // namespace model_props
