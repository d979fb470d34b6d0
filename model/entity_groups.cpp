// The entity's operations on its attribute groups.
#include <strings.h>

#include <cstdint>
#include <cstring>

#include "property_values.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"  // before entity.h, whose inline links need the full class
#include "zovev/class_factory.h"
#include "zovev/client_object.h"
#include "zovev/entity.h"
#include "zovev/repository.h"

namespace {

using model_props::AttGroupTypeIdOf;

// The decimal number at text: leading blanks and a sign allowed, stopping at the first other
// character, 0 without digits. False when it does not fit the host's relationship id.
bool ReadRelId(const char* text, int32_t& value) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Accumulated as a magnitude, which may reach one beyond the largest positive value.
  const int64_t limit = static_cast<int64_t>(INT32_MAX) + (negative ? 1 : 0);
  int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > limit) return false;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace

CFVAttGroup* CFVEntity::FindAttGroup(const char* name, const char* groupTypeName) {
  const uint16_t typeId = AttGroupTypeIdOf(groupTypeName);
  for (CFVObject* object = m_pFirstAttGroup; object != nullptr; object = object->GetNextInContext()) {
    auto* group = dynamic_cast<CFVAttGroup*>(object);
    if (group == nullptr || group->GetType() != typeId) continue;
    if (name == nullptr || std::strcmp(group->GetName(), name) == 0) return group;
  }
  return nullptr;
}

CFVAttGroup* CFVEntity::GetAttGroup(const char* name, const char* groupTypeName) {
  if (CFVAttGroup* group = FindAttGroup(name, groupTypeName)) return group;
  return m_pClassFactory != nullptr ? m_pClassFactory->CreateAttGroup(name, this, groupTypeName) : nullptr;
}

uint16_t CFVEntity::FindNextAttGroupId(const char* groupTypeName) {
  const uint16_t typeId = AttGroupTypeIdOf(groupTypeName);
  uint16_t count = 0;
  for (CFVObject* object = m_pFirstAttGroup; object != nullptr; object = object->GetNextInContext()) {
    auto* group = dynamic_cast<CFVAttGroup*>(object);
    if (group != nullptr && group->GetType() == typeId) ++count;
  }
  return static_cast<uint16_t>(count + 1);
}

int CFVEntity::AttGrpIsValid(const char* groupName) {
  if (groupName == nullptr || strncasecmp(groupName, "if", 2) != 0) return 1;
  // "IF" and a host relationship id: valid while a relationship of the entity has that id. A
  // number too large for an id names none.
  int32_t relId = 0;
  if (!ReadRelId(groupName + 2, relId)) return 0;
  CFVIterator* iterator = GetIterator(0);
  if (iterator == nullptr) return 0;
  int valid = 0;
  for (CFVObject* object = iterator->GetFirst(CFVRepository::m_nRelationshipClass); object != nullptr;
       object = iterator->GetNext()) {
    CFVClientObject* client = object->GetClientObject();
    if (client != nullptr && client->GetNrvRelId() == relId) {
      valid = 1;
      break;
    }
  }
  delete iterator;
  return valid;
}
