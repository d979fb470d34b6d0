// The "Library Trees" report. The input rows are grouped once by the id they hang from (their
// parent id, or their container id when they have no parent), each group in input order, so the
// walk takes each row's children straight from its group: the depth-first order of a scan of
// the whole input for each row, at the cost of one pass. The walk keeps its own stack (a deep
// chain of child diagrams needs no deep recursion), lists each input row at most once and does
// not descend into a row whose id one of its ancestors has, so links that form a cycle, and a
// repository row of id 0 inside the repository, end the walk instead of repeating it.
#include "reports/library_trees.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dbi/server_proc.h"
#include "zovev/repository.h"

namespace {

constexpr const char* kTreesQuery = "Repository Map To Diagrams";
constexpr const char* kAccessesQuery = "Repository Get Accesses";

// The result's columns: name and type, in order.
struct ResultColumn {
  const char* name;
  int type;
  bool marked;
};
constexpr ResultColumn kResultColumns[kLibraryTreesColumns] = {
    {"Id", RTM_LONG, false},
    {"Name", RTM_STRING, false},
    {"Class", RTM_STRING, false},
    {"Class Id", RTM_SHORT, false},
    {"Type", RTM_STRING, true},
    {"Level", RTM_SHORT, false},
    {"Parent Row Number", RTM_LONG, true},
    {"Container", RTM_LONG, false},
    {"Accesses", RTM_SHORT, false},
    {"Locked By", RTM_LONG, true},
    {"Entity Count", RTM_LONG, true},
    {"Object Count", RTM_LONG, true},
    {"Created", RTM_DATE, true},
    {"Created By", RTM_STRING, true},
    {"Updated", RTM_DATE, true},
    {"Updated By", RTM_STRING, true},
    {"Description", RTM_STRING, true},
    {"Auto-Archive", RTM_STRING, true},
    {"Is_Archive", RTM_SHORT, true},
    {"IsTemplate", RTM_SHORT, true},
};
enum ResultIndex {
  kId, kName, kClass, kClassId, kType, kLevel, kParentRow, kContainer, kAccesses, kLockedBy,
  kEntityCount, kObjectCount, kCreated, kCreatedBy, kUpdated, kUpdatedBy, kDescription,
  kAutoArchive, kIsArchive, kIsTemplate,
};

bool IsInteger(int type) { return type == RTM_SHORT || type == RTM_LONG; }

// The number in a cell of an integer column; false for NULL, a missing column or another type.
bool ReadNumber(RTM_HANDLE table, int column, RTM_ROW row, int64_t& value) {
  if (column < 0 || RtmIsNull(column, row) || !IsInteger(RtmGetColumnType(table, column))) return false;
  value = RtmGetValue(column, row).lValue;
  return true;
}

int64_t NumberOr0(RTM_HANDLE table, int column, RTM_ROW row) {
  int64_t value = 0;
  return ReadNumber(table, column, row, value) ? value : 0;
}

// Copies a cell of the input into the result when it is not NULL and its kind fits the result's
// column (a number into a text column becomes its decimal text); a cell that does not fit stays
// NULL rather than being read as something it is not.
void CopyCell(LIBRARY_TREES_WORKAREA& wa, RTM_ROW to, int outIndex, int inColumn, RTM_ROW from) {
  if (inColumn < 0 || RtmIsNull(inColumn, from)) return;
  const int inType = RtmGetColumnType(wa.input, inColumn);
  const int outColumn = wa.out[outIndex];
  const int outType = RtmGetColumnType(wa.result, outColumn);
  const RTM_VAL value = RtmGetValue(inColumn, from);
  if (IsInteger(inType) && IsInteger(outType)) {
    RtmSetValue(wa.result, to, outColumn, value);
  } else if (inType == outType && (inType == RTM_STRING || inType == RTM_DATE)) {
    RtmSetValue(wa.result, to, outColumn, value);
  } else if (IsInteger(inType) && outType == RTM_STRING) {
    const std::string text = std::to_string(value.lValue);
    RtmSetValue(wa.result, to, outColumn, RTM_VAL(text.c_str()));
  }
}

void SetNumber(LIBRARY_TREES_WORKAREA& wa, RTM_ROW row, int outIndex, int64_t value) {
  RtmSetValue(wa.result, row, wa.out[outIndex], RTM_VAL(value));
}

const char* ClassName(LIBRARY_TREES_WORKAREA& wa, int64_t classId) {
  if (wa.repository == nullptr) return nullptr;
  auto found = wa.classNames.find(classId);
  if (found == wa.classNames.end()) {
    const char* name = wa.repository->GetClassNameFromId(static_cast<short>(classId));
    found = wa.classNames.emplace(classId, name != nullptr ? name : "").first;
  }
  return found->second.c_str();
}

// The name of a macro relationship, null when there is none.
const char* RelationshipName(LIBRARY_TREES_WORKAREA& wa, int64_t id) {
  if (wa.object == nullptr || id < 0 || id > 0xFFFF) return nullptr;
  auto found = wa.relationshipNames.find(id);
  if (found == wa.relationshipNames.end()) {
    const char* name = wa.object->GetMacroRelationshipName(static_cast<uint16_t>(id));
    if (name == nullptr) return nullptr;
    found = wa.relationshipNames.emplace(id, name).first;
  }
  return found->second.c_str();
}

RTM_HANDLE CreateResult(LIBRARY_TREES_WORKAREA& wa) {
  wa.result = RtmCreateTable("Library Trees", 20, 16);
  if (wa.result == 0) return 0;
  for (int i = 0; i < kLibraryTreesColumns; ++i) {
    wa.out[i] = RtmAddColumn(wa.result, kResultColumns[i].type, kResultColumns[i].name);
    if (kResultColumns[i].marked) RtmMarkColumn(wa.result, wa.out[i]);
  }
  return wa.result;
}

// The input rows, and their grouping by the id each hangs from: a non-library row with a parent
// hangs from its parent; a row without a parent from its container; a library with a parent
// from nothing (it is never listed).
void IndexInput(LIBRARY_TREES_WORKAREA& wa) {
  wa.rows.clear();
  wa.byParent.clear();
  wa.byContainer.clear();
  wa.rows.reserve(RtmGetRowCount(wa.input));
  for (RTM_ROW row = RtmGetRow(wa.input, 0); row != 0; row = RtmGetNextRow(wa.input, row)) wa.rows.push_back(row);
  wa.listed.assign(wa.rows.size(), false);
  for (uint32_t i = wa.firstCandidate; i < wa.rows.size(); ++i) {
    const RTM_ROW row = wa.rows[i];
    int64_t id = 0;
    if (!ReadNumber(wa.input, wa.inId, row, id)) continue;
    const int64_t parent = NumberOr0(wa.input, wa.inParentId, row);
    if (parent != 0) {
      if (NumberOr0(wa.input, wa.inClassId, row) != CFVRepository::m_nLibraryClass) wa.byParent[parent].push_back(i);
    } else {
      wa.byContainer[NumberOr0(wa.input, wa.inContainerId, row)].push_back(i);
    }
  }
}

// Per object id of the accesses row set: the first of its rows with a lock type above 0.
void IndexAccesses(LIBRARY_TREES_WORKAREA& wa) {
  if (wa.accesses == 0 || wa.accObjectId < 0) return;
  for (RTM_ROW row = RtmGetRow(wa.accesses, 0); row != 0; row = RtmGetNextRow(wa.accesses, row)) {
    int64_t object = 0;
    if (!ReadNumber(wa.accesses, wa.accObjectId, row, object)) continue;
    RTM_ROW& lock = wa.accessLock.try_emplace(object, 0).first->second;
    int64_t type = 0;
    if (lock == 0 && ReadNumber(wa.accesses, wa.accLockTypeId, row, type) && type > 0) lock = row;
  }
}

// Fills the result row of a child from its input row.
void FillChild(LIBRARY_TREES_WORKAREA& wa, RTM_ROW child, RTM_ROW in, RTM_ROW parentRow, int64_t level,
               bool fromServer) {
  CopyCell(wa, child, kId, wa.inId, in);
  CopyCell(wa, child, kName, wa.inName, in);
  CopyCell(wa, child, kClassId, wa.inClassId, in);
  int64_t classId = 0;
  const char* className = ReadNumber(wa.input, wa.inClassId, in, classId) ? ClassName(wa, classId) : nullptr;
  if (className != nullptr && className[0] != '\0')
    RtmSetValue(wa.result, child, wa.out[kClass], RTM_VAL(className));
  else if (!fromServer)
    CopyCell(wa, child, kClass, wa.inClass, in);  // a rebuild without the class list keeps its text
  if (fromServer) {
    int64_t type = 0;
    if (ReadNumber(wa.input, wa.inType, in, type)) {
      if (const char* name = RelationshipName(wa, type)) RtmSetValue(wa.result, child, wa.out[kType], RTM_VAL(name));
    }
  } else {
    CopyCell(wa, child, kType, wa.inType, in);
  }
  SetNumber(wa, child, kLevel, level);
  SetNumber(wa, child, kParentRow, RtmGetRowNumber(parentRow));
  CopyCell(wa, child, kContainer, wa.inContainerId, in);
  if (fromServer) {
    int64_t id = 0;
    bool has = false;
    if (wa.accesses != 0 && ReadNumber(wa.input, wa.inId, in, id)) {
      const auto found = wa.accessLock.find(id);
      if (found != wa.accessLock.end()) {
        has = true;
        if (found->second != 0 && !RtmIsNull(wa.accSessionId, found->second) &&
            IsInteger(RtmGetColumnType(wa.accesses, wa.accSessionId)))
          RtmSetValue(wa.result, child, wa.out[kLockedBy], RtmGetValue(wa.accSessionId, found->second));
      }
    }
    SetNumber(wa, child, kAccesses, has ? 1 : 0);
  } else {
    CopyCell(wa, child, kAccesses, wa.inAccesses, in);
    CopyCell(wa, child, kLockedBy, wa.inLockedBy, in);
  }
  CopyCell(wa, child, kEntityCount, wa.inEntityCount, in);
  CopyCell(wa, child, kObjectCount, wa.inObjectCount, in);
  CopyCell(wa, child, kCreated, wa.inCreated, in);
  CopyCell(wa, child, kCreatedBy, wa.inCreatedBy, in);
  CopyCell(wa, child, kUpdated, wa.inUpdated, in);
  CopyCell(wa, child, kUpdatedBy, wa.inUpdatedBy, in);
  CopyCell(wa, child, kDescription, wa.inDescription, in);
  CopyCell(wa, child, kIsArchive, wa.inIsArchive, in);
  if (wa.hasAutoArchive) CopyCell(wa, child, kAutoArchive, wa.inAutoArchive, in);
  if (wa.hasIsTemplate) CopyCell(wa, child, kIsTemplate, wa.inIsTemplate, in);
}

// Frees what a build made for itself; the result is the caller's.
void FreeWorkArea(LIBRARY_TREES_WORKAREA& wa, bool ownsInput) {
  if (ownsInput && wa.input != 0) RtmDeleteTable(wa.input);
  if (wa.accesses != 0) RtmDeleteTable(wa.accesses);
  wa.input = 0;
  wa.accesses = 0;
}

}  // namespace

void LibraryTreesAddChildren(RTM_ROW parentRow, LIBRARY_TREES_WORKAREA* workArea, int fromServer) {
  if (workArea == nullptr || workArea->result == 0 || workArea->input == 0 || parentRow == 0) return;
  LIBRARY_TREES_WORKAREA& wa = *workArea;
  // The input is indexed on the first call of a build; later calls go on with its listed rows.
  if (wa.rows.size() != RtmGetRowCount(wa.input)) IndexInput(wa);

  static const std::vector<uint32_t> kNone;
  struct Frame {
    RTM_ROW row;
    int64_t id;
    int64_t level;
    const std::vector<uint32_t>* byParent;
    const std::vector<uint32_t>* byContainer;
    size_t nextParent;
    size_t nextContainer;
  };
  auto group = [](const std::unordered_map<int64_t, std::vector<uint32_t>>& map, int64_t id) {
    const auto found = map.find(id);
    return found != map.end() ? &found->second : &kNone;
  };
  auto frameOf = [&](RTM_ROW row) {
    const int64_t id = RtmIsNull(wa.out[kId], row) ? 0 : RtmGetValue(wa.out[kId], row).lValue;
    const int64_t level = RtmIsNull(wa.out[kLevel], row) ? 0 : RtmGetValue(wa.out[kLevel], row).lValue;
    return Frame{row, id, level, group(wa.byParent, id), group(wa.byContainer, id), 0, 0};
  };
  // The ids of the rows on the walk's path; a row whose id is on it is listed, never descended.
  std::vector<Frame> stack;
  stack.push_back(frameOf(parentRow));
  std::unordered_set<int64_t> onPath{stack.back().id};

  while (!stack.empty()) {
    Frame& top = stack.back();
    // The next child in input order: the earlier of the two groups' next unlisted rows.
    const std::vector<uint32_t>& a = *top.byParent;
    const std::vector<uint32_t>& b = *top.byContainer;
    while (top.nextParent < a.size() && wa.listed[a[top.nextParent]]) ++top.nextParent;
    while (top.nextContainer < b.size() && wa.listed[b[top.nextContainer]]) ++top.nextContainer;
    const bool hasA = top.nextParent < a.size();
    const bool hasB = top.nextContainer < b.size();
    if (!hasA && !hasB) {
      onPath.erase(top.id);
      stack.pop_back();
      continue;
    }
    const uint32_t position =
        hasA && (!hasB || a[top.nextParent] < b[top.nextContainer]) ? a[top.nextParent++] : b[top.nextContainer++];
    wa.listed[position] = true;
    const RTM_ROW in = wa.rows[position];
    const RTM_ROW child = RtmAddRow(wa.result);
    if (child == 0) return;
    FillChild(wa, child, in, top.row, top.level + 1, fromServer != 0);

    const int64_t id = NumberOr0(wa.input, wa.inId, in);
    const bool descends = id != 0 || NumberOr0(wa.input, wa.inClassId, in) == CFVRepository::m_nRepositoryClass;
    if (descends && onPath.insert(id).second) stack.push_back(frameOf(child));  // top is not used past this point
  }
}

NRVRC LibraryTreesRetrieve(int index, unsigned long, CFVRepository* repository, int16_t* result,
                           NRV_KEYWORD_CALLBACK, NRV_ROW_CALLBACK, void*) {
  if (result != nullptr) *result = 0;
  CFVRepository* repo = repository != nullptr ? repository : CFVObject::m_pCurrentRepository;
  if (repo == nullptr) return NRVRC_INTERNAL;
  // The query is the report row's own; the object argument is a handle, never read as a text.
  const char* queryName = kTreesQuery;
  if (index >= 0 && index < CFVObject::m_nRetrieveFunctionCount && CFVObject::m_RetrieveFunctionTable != nullptr) {
    const char* own = CFVObject::m_RetrieveFunctionTable[index].queryName;
    if (own != nullptr && own[0] != '\0') queryName = own;
  }

  const uint16_t repositoryClass = repo->GetClassId("Ferrovast");
  LIBRARY_TREES_WORKAREA wa;
  wa.object = repo;
  wa.repository = repo;
  if (CreateResult(wa) == 0) return NRVRC_INTERNAL;

  const RTM_ROW root = RtmAddRow(wa.result);
  SetNumber(wa, root, kId, 0);
  if (const char* name = repo->GetName()) RtmSetValue(wa.result, root, wa.out[kName], RTM_VAL(name));
  if (const char* name = ClassName(wa, repositoryClass)) RtmSetValue(wa.result, root, wa.out[kClass], RTM_VAL(name));
  SetNumber(wa, root, kClassId, repositoryClass);
  SetNumber(wa, root, kAccesses, 0);
  SetNumber(wa, root, kContainer, 0);
  SetNumber(wa, root, kLevel, 0);
  SetNumber(wa, root, kIsArchive, 0);

  int16_t input = 0;
  NRVRC rc = CFVObject::ServerExecuteQuery(queryName, nullptr, &input, 20, 0, repo, nullptr, nullptr, nullptr);
  // A result without rows is an empty repository, not a failure.
  if (rc == NRV_DBI_NO_ROWS) rc = 0;
  wa.input = static_cast<RTM_HANDLE>(input);
  if (rc == 0 && wa.input != 0 && RtmGetRowCount(wa.input) > 0) {
    const RTM_HANDLE t = wa.input;
    wa.inId = RtmGetColumnIndex(t, "Object Id");
    wa.inName = RtmGetColumnIndex(t, "Object Name");
    wa.inClassId = RtmGetColumnIndex(t, "Class Id");
    wa.inParentId = RtmGetColumnIndex(t, "Parent Id");
    wa.inContainerId = RtmGetColumnIndex(t, "Container Id");
    wa.inType = RtmGetColumnIndex(t, "Type");
    wa.inEntityCount = RtmGetColumnIndex(t, "Entity Count");
    wa.inObjectCount = RtmGetColumnIndex(t, "Object Count");
    wa.inCreated = RtmGetColumnIndex(t, "Created");
    wa.inCreatedBy = RtmGetColumnIndex(t, "Created By");
    wa.inUpdated = RtmGetColumnIndex(t, "Updated");
    wa.inUpdatedBy = RtmGetColumnIndex(t, "Updated By");
    wa.inIsArchive = RtmGetColumnIndex(t, "Is_Archive");
    wa.inDescription = RtmGetColumnIndex(t, "Description");
    wa.hasAutoArchive = RtmHasColumn(t, "Auto-Archive") != 0;
    if (wa.hasAutoArchive) wa.inAutoArchive = RtmGetColumnIndex(t, "Auto-Archive");
    wa.hasIsTemplate = RtmHasColumn(t, "IsTemplate") != 0;
    if (wa.hasIsTemplate) wa.inIsTemplate = RtmGetColumnIndex(t, "IsTemplate");

    int16_t accesses = 0;
    rc = CFVObject::ServerExecuteQuery(kAccessesQuery, nullptr, &accesses, 20, 0, repo, nullptr, nullptr, nullptr);
    if (rc == NRV_DBI_NO_ROWS) rc = 0;
    wa.accesses = static_cast<RTM_HANDLE>(accesses);
    if (wa.accesses != 0) {
      wa.accObjectId = RtmGetColumnIndex(wa.accesses, "Object_Id");
      wa.accSessionId = RtmGetColumnIndex(wa.accesses, "Session_Id");
      wa.accLockTypeId = RtmGetColumnIndex(wa.accesses, "Lock_Type_Id");
      IndexAccesses(wa);
    }
    if (rc == 0) LibraryTreesAddChildren(root, &wa, 1);
  }
  FreeWorkArea(wa, true);
  if (rc != 0) {
    RtmDeleteTable(wa.result);
    return rc;
  }
  if (result != nullptr) *result = static_cast<int16_t>(wa.result);
  else RtmDeleteTable(wa.result);
  return 0;
}

NRVRC LibraryTreesUpdate(unsigned long objectHandle, short input, short* result) {
  if (result != nullptr) *result = 0;
  LIBRARY_TREES_WORKAREA wa;
  wa.object = objectHandle != 0 ? CFVObject::Deref(static_cast<uint32_t>(objectHandle), NRV_ANY_CLASS) : nullptr;
  wa.repository = dynamic_cast<CFVRepository*>(wa.object);
  if (wa.repository == nullptr) wa.repository = CFVObject::m_pCurrentRepository;
  if (CreateResult(wa) == 0) return 0;

  const RTM_HANDLE t = static_cast<RTM_HANDLE>(input);
  if (RtmIsTable(t) && RtmGetRowCount(t) > 0) {
    wa.input = t;
    wa.inId = RtmGetColumnIndex(t, "Id");
    wa.inName = RtmGetColumnIndex(t, "Name");
    wa.inClass = RtmGetColumnIndex(t, "Class");
    wa.inClassId = RtmGetColumnIndex(t, "Class Id");
    wa.inType = RtmGetColumnIndex(t, "Type");
    wa.inEntityCount = RtmGetColumnIndex(t, "Entity Count");
    wa.inObjectCount = RtmGetColumnIndex(t, "Object Count");
    wa.inCreated = RtmGetColumnIndex(t, "Created");
    wa.inCreatedBy = RtmGetColumnIndex(t, "Created By");
    wa.inUpdated = RtmGetColumnIndex(t, "Updated");
    wa.inUpdatedBy = RtmGetColumnIndex(t, "Updated By");
    wa.inIsArchive = RtmGetColumnIndex(t, "Is_Archive");
    wa.inDescription = RtmGetColumnIndex(t, "Description");
    wa.hasAutoArchive = RtmHasColumn(t, "Auto-Archive") != 0;
    if (wa.hasAutoArchive) wa.inAutoArchive = RtmGetColumnIndex(t, "Auto-Archive");
    wa.hasIsTemplate = RtmHasColumn(t, "IsTemplate") != 0;
    if (wa.hasIsTemplate) wa.inIsTemplate = RtmGetColumnIndex(t, "IsTemplate");
    wa.inAccesses = RtmGetColumnIndex(t, "Accesses");
    wa.inLockedBy = RtmGetColumnIndex(t, "Locked By");
    wa.inContainerId = RtmGetColumnIndex(t, "Container");
    wa.inParentId = wa.inContainerId;

    // The first row is the root: copied cell by cell, by position, where the column fits.
    const RTM_ROW first = RtmGetRow(t, 0);
    const RTM_ROW root = RtmAddRow(wa.result);
    const int columns = RtmGetColumnCount(t);
    for (int c = 0; c < columns && c < kLibraryTreesColumns; ++c) {
      if (RtmIsNull(c, first)) continue;
      const int inType = RtmGetColumnType(t, c);
      const int outType = kResultColumns[c].type;
      if ((IsInteger(inType) && IsInteger(outType)) || inType == outType)
        RtmSetValue(wa.result, root, wa.out[c], RtmGetValue(c, first));
    }
    wa.firstCandidate = 1;
    LibraryTreesAddChildren(root, &wa, 0);
  }
  FreeWorkArea(wa, false);
  if (result != nullptr) *result = static_cast<short>(wa.result);
  else RtmDeleteTable(wa.result);
  return 0;
}
