// Generic property access by name, the two integer buffer functions, the property and class
// lookups through the current repository, the lookups of loaded objects by id, name or client
// handle, the script name and the report of a rejected operation.
#include <cstdint>
#include <cstring>
#include <string>

#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "lookup_index.h"

namespace {

// The longest text a text property takes through SetProperty.
constexpr size_t kTextPropertyLimit = 32765;

// The text of a property buffer: at most size bytes, up to the first zero byte.
std::string BoundedText(const void* value, size_t size) {
  if (value == nullptr) return std::string();
  const char* text = static_cast<const char*>(value);
  const void* end = std::memchr(text, '\0', size);
  const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : size;
  return std::string(text, length);
}

void ZeroBuffer(void* buffer, uint16_t size) {
  if (buffer != nullptr && size > 0) std::memset(buffer, 0, size);
}

// The row of the current repository's property table with that id; 0 when none.
RTM_ROW PropertyRow(uint16_t id, int& nameColumn, int& classColumn) {
  nameColumn = classColumn = -1;
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  if (repository == nullptr) return 0;
  const RTM_HANDLE table = repository->GetPropertyTable();
  if (table == 0) return 0;
  const int idColumn = RtmGetColumnIndex(table, "Property_Id");
  nameColumn = RtmGetColumnIndex(table, "Property_Name");
  classColumn = RtmGetColumnIndex(table, "Class_Id");
  if (idColumn < 0) return 0;
  for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row))
    if (!RtmIsNull(idColumn, row) && static_cast<uint16_t>(RtmGetValue(idColumn, row).lValue) == id) return row;
  return 0;
}

// What a lookup of a loaded object compares.
struct Probe {
  enum Kind { kById, kByName, kByClientHandle } kind;
  unsigned long id;
  const char* name;
  uintptr_t clientHandle;

  bool Matches(const CFVObject* object) const {
    switch (kind) {
      case kById: return object->GetId() == id;
      case kByName: return std::strcmp(object->GetName(), name) == 0;
      case kByClientHandle: return object->GetClientHandle() == clientHandle;
    }
    return false;
  }
};

}  // namespace

// ---- Integer values in property buffers ----

uint32_t IntegerFromPropertyBuffer(NRV_DATATYPE type, uint16_t size, const void* buffer) {
  if (type != NRV_DT_INTEGER || buffer == nullptr) return 0xFFFFFFFFu;
  switch (size) {
    case 1: {
      uint8_t v;
      std::memcpy(&v, buffer, sizeof v);
      return v;
    }
    case 2: {
      uint16_t v;
      std::memcpy(&v, buffer, sizeof v);
      return v;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, buffer, sizeof v);
      return v;
    }
    default: return 0xFFFFFFFFu;
  }
}

void IntegerToPropertyBuffer(uint32_t value, NRV_DATATYPE type, uint16_t size, void* buffer) {
  if (type != NRV_DT_INTEGER || buffer == nullptr) return;
  switch (size) {
    case 1: {
      const uint8_t v = static_cast<uint8_t>(value);
      std::memcpy(buffer, &v, sizeof v);
      return;
    }
    case 2: {
      const uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(buffer, &v, sizeof v);
      return;
    }
    case 4: std::memcpy(buffer, &value, sizeof value); return;
    default: ZeroBuffer(buffer, size); return;
  }
}

// ---- Property access by name ----

NRVRC CFVObject::SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) {
  if (name == nullptr) return NRVRC_UNKNOWN_PROPERTY;
  const uint16_t id = GetPropertyId(name);
  if (id == 0) return NRVRC_UNKNOWN_PROPERTY;
  if (m_pCurrentRepository != nullptr && m_pCurrentRepository->IsTextProperty(id)) {
    if (type == NRV_DT_STRING || type == NRV_DT_TEXTPTR) {
      // The text is read within the size given and no further, and is cut to the limit.
      // A type 6 value is the address of a text and carries no size of its own.
      std::string text = BoundedText(value, type == NRV_DT_TEXTPTR ? kTextPropertyLimit : size);
      if (text.size() > kTextPropertyLimit) text.resize(kTextPropertyLimit);
      const uint16_t textSize = static_cast<uint16_t>(text.size() + 1);
      SetTextProp(id, type, textSize, value != nullptr ? text.c_str() : nullptr);
    } else {
      SetTextProp(id, type, size, value);
    }
    return NRVRC_OK;
  }
  if (std::strcmp(name, "Name") == 0) {
    // The name is read within the size given; SetName cuts it to 128 characters.
    SetName(BoundedText(value, size).c_str());
    return NRVRC_OK;
  }
  ReportError(NRVRC_UNKNOWN_PROPERTY, 16, "Attempt to set invalid property '%s' for object %s", name, GetName());
  return NRVRC_UNKNOWN_PROPERTY;
}

NRVRC CFVObject::GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) {
  const char* shown = name != nullptr ? name : "";
  NRVRC rc = NRVRC_OK;
  const uint16_t id = name != nullptr ? GetPropertyId(name) : 0;
  const bool textProperty = id != 0 && m_pCurrentRepository != nullptr && m_pCurrentRepository->IsTextProperty(id);
  if (textProperty) {
    if (buffer == nullptr || (type == NRV_DT_TEXTPTR && size < sizeof(const char*)))
      rc = NRVRC_BUFFER_TOO_SMALL;
    else
      GetTextProp(id, type, size, buffer);
  } else if (std::strcmp(shown, "Name") == 0) {
    if (type != NRV_DT_STRING)
      rc = NRVRC_BAD_VALUE;
    else if (buffer == nullptr || static_cast<size_t>(GetNameLength()) >= size)
      rc = NRVRC_BUFFER_TOO_SMALL;
    else
      std::memcpy(buffer, GetName(), static_cast<size_t>(GetNameLength()) + 1);
  } else if (std::strcmp(shown, "Access Mode") == 0) {
    if (type != NRV_DT_INTEGER)
      rc = NRVRC_BAD_VALUE;
    else if (buffer == nullptr)
      rc = NRVRC_BUFFER_TOO_SMALL;
    else
      IntegerToPropertyBuffer(m_nAccessMode, type, size, buffer);
  } else {
    ReportError(NRVRC_UNKNOWN_PROPERTY, 16, "Attempt to get invalid property '%s' for object %s", shown, GetName());
    ZeroBuffer(buffer, size);
    return NRVRC_UNKNOWN_PROPERTY;
  }
  if (rc == NRVRC_BAD_VALUE)
    ReportError(rc, 16, "Bad value for '%s' property", shown);
  else if (rc == NRVRC_BUFFER_TOO_SMALL)
    ReportError(rc, 16, "Buffer too small to hold value for '%s' property", shown);
  if (rc != NRVRC_OK) ZeroBuffer(buffer, size);
  return rc;
}

// ---- Property and class lookups ----

uint16_t CFVObject::GetPropertyId(const char* name) {
  if (name == nullptr || m_pCurrentRepository == nullptr) return 0;
  return m_pCurrentRepository->GetPropertyId(static_cast<uint16_t>(m_nClass), name);
}

const char* CFVObject::GetPropertyName(uint16_t id) {
  int nameColumn = -1;
  int classColumn = -1;
  const RTM_ROW row = PropertyRow(id, nameColumn, classColumn);
  if (row == 0 || nameColumn < 0 || RtmIsNull(nameColumn, row)) return "";
  const RTM_HANDLE table = m_pCurrentRepository->GetPropertyTable();
  if (RtmGetColumnType(table, nameColumn) != RTM_STRING) return "";
  const char* text = RtmGetValue(nameColumn, row).pszValue;
  return text != nullptr ? text : "";
}

uint16_t CFVObject::GetPropertyClass(uint16_t id) {
  int nameColumn = -1;
  int classColumn = -1;
  const RTM_ROW row = PropertyRow(id, nameColumn, classColumn);
  if (row == 0 || classColumn < 0 || RtmIsNull(classColumn, row)) return 0;
  return static_cast<uint16_t>(RtmGetValue(classColumn, row).lValue);
}

const char* CFVObject::GetClassName() {
  if (m_nClass == NRV_CLASS_REPOSITORY) return "Ferrovast";
  if (m_pCurrentRepository == nullptr) return "";
  const char* name = m_pCurrentRepository->GetClassNameFromId(m_nClass);
  return name != nullptr ? name : "";
}

uint16_t CFVObject::GetClassId(const char* className) {
  if (m_pCurrentRepository == nullptr || className == nullptr) return 0;
  return m_pCurrentRepository->GetClassId(className);
}

const char* CFVObject::GetMacroRelationshipName(uint16_t id) {
  if (m_pCurrentRepository == nullptr) return nullptr;
  return m_pCurrentRepository->GetMacroRelationshipName(id);
}

// ---- Lookups of loaded objects ----

namespace {

// The current repository's class id of a class name, kept for the name asked last: it is
// looked up again when the repository or its class list differs.
uint16_t ClassIdOf(const char* className) {
  static const CFVRepository* s_pRepository = nullptr;
  static RTM_HANDLE s_hClasses = 0;
  static std::string s_strName;
  static uint16_t s_nClassId = 0;
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  if (repository == nullptr) return 0;
  const RTM_HANDLE classes = repository->GetClassTable();
  if (repository != s_pRepository || classes != s_hClasses || s_strName != className) {
    s_nClassId = repository->GetClassId(className);
    s_pRepository = repository;
    s_hClasses = classes;
    s_strName = className;
  }
  return s_nClassId;
}

// The one search of the three lookups. The caller has checked that a given context is live.
// Lookups by id and by name answer through the lookup index, which answers as the walk does.
uint32_t FindLoaded(const char* className, const Probe& probe, CFVObject* context, const char* caller) {
  // An id wider than an object's id matches nothing, which the walk finds out.
  const bool indexed = probe.kind != Probe::kByClientHandle && probe.id <= UINT32_MAX;
  if (context != nullptr && className != nullptr) {
    const uint16_t classId = ClassIdOf(className);
    if (classId == 0) return 0;
    CFVObject** head = context->GetContextChainAnchor(static_cast<int16_t>(classId));
    if (head == nullptr) return 0;
    if (indexed) {
      return probe.kind == Probe::kById ? CFVLookupIndex::ChainById(head, context, static_cast<uint32_t>(probe.id))
                                        : CFVLookupIndex::ChainByName(head, context, probe.name);
    }
    for (CFVObject* object = *head; object != nullptr; object = object->GetNextInContext())
      if (probe.Matches(object)) return object->GetHandle();
    return 0;
  }
  if (context != nullptr) {
    if (indexed) {
      return probe.kind == Probe::kById ? CFVLookupIndex::WalkById(context, static_cast<uint32_t>(probe.id))
                                        : CFVLookupIndex::WalkByName(context, probe.name);
    }
    CFVIterator* iterator = context->GetIterator(0);
    if (iterator == nullptr) return 0;
    uint32_t found = 0;
    for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext()) {
      if (probe.Matches(object)) {
        found = object->GetHandle();
        break;
      }
    }
    delete iterator;
    return found;
  }
  if (className != nullptr) {
    CFVObject** head = CFVObject::GetClassChainAnchor(className);
    if (head == nullptr) return 0;
    if (indexed) {
      return probe.kind == Probe::kById ? CFVLookupIndex::ChainById(head, nullptr, static_cast<uint32_t>(probe.id))
                                        : CFVLookupIndex::ChainByName(head, nullptr, probe.name);
    }
    for (CFVObject* object = *head; object != nullptr; object = object->GetNextInClass())
      if (probe.Matches(object)) return object->GetHandle();
    return 0;
  }
  CFVObject::ReportError(NRVRC_INTERNAL, 16, "Internal Error. Missing class name or context in %s", caller);
  return 0;
}

}  // namespace

uint32_t CFVObject::ObjectFromId(const char* className, unsigned long id, CFVObject* context) {
  // The index of a live container's walk answers first.
  uint32_t found = 0;
  if (className == nullptr && context != nullptr && id <= UINT32_MAX &&
      CFVLookupIndex::TryWalk(context, static_cast<uint32_t>(id), nullptr, &found))
    return found;
  // A context that is no longer registered is never walked.
  if (context != nullptr && !IsValidObject(context)) return 0;
  const Probe probe{Probe::kById, id, nullptr, 0};
  return FindLoaded(className, probe, context, "ObjectFromId");
}

uint32_t CFVObject::ObjectFromName(const char* className, const char* name, CFVObject* context) {
  uint32_t found = 0;
  if (className == nullptr && context != nullptr && name != nullptr && CFVLookupIndex::TryWalk(context, 0, name, &found))
    return found;
  if (name == nullptr || (context != nullptr && !IsValidObject(context))) return 0;
  const Probe probe{Probe::kByName, 0, name, 0};
  return FindLoaded(className, probe, context, "ObjectFromName");
}

uint32_t CFVObject::ObjectFromClientHandle(const char* className, void* clientHandle, CFVObject* context) {
  if (clientHandle == nullptr || (context != nullptr && !IsValidObject(context))) return 0;
  const Probe probe{Probe::kByClientHandle, 0, nullptr, reinterpret_cast<uintptr_t>(clientHandle)};
  return FindLoaded(className, probe, context, "ObjectFromClientHandle");
}

uint32_t CFVObject::ObjectFromIdOrName(const char* className, unsigned long id, const char* name,
                                       CFVObject* context) {
  if (id == 0) return ObjectFromName(className, name, context);
  return ObjectFromId(className, id, context);
}

// ---- Names for scripts and rejected operations ----

void CFVObject::GetScriptName(std::string& out, int bold, int withClass) {
  out.clear();
  if (withClass) {
    out += GetClassName();
    out += ' ';
  }
  if (bold) out += "{\\b";
  out += NameOrUnnamed();
  if (bold) out += "\\}";
}

NRVRC CFVObject::RejectOperation(const char* operation, NRVRC code) {
  ReportError(code, 16, "%s rejected on %s %s ", operation != nullptr ? operation : "", GetClassName(), GetName());
  return code;
}
