// CFVList: members on one context chain, their walk and their release.
#include "zovev/list.h"

#include <strings.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "rowset/rtm.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/repository.h"
#include "zovev/user.h"
#include "lookup_index.h"

// The type name decides what Open fills the list with. A null one is kept as an empty string,
// which Open matches with no filler.
CFVList::CFVList(const char* typeName, CFVObject* container)
    : CFVObject(static_cast<uint16_t>(NRV_CLASS_LIST), nullptr, container, 0),
      m_strTypeName(typeName != nullptr ? typeName : "") {
  // The size given here must match the one the destructor gives to DeleteObject.
  AddObject(this, sizeof(CFVList));
}

CFVList::CFVList(const char* typeName, const char* name, CFVObject* container)
    : CFVObject(static_cast<uint16_t>(NRV_CLASS_LIST), name, container, 0),
      m_strTypeName(typeName != nullptr ? typeName : "") {
  AddObject(this, sizeof(CFVList));
}

// Takes the members off the chain without closing them; SetEmpty is the call that also closes.
CFVList::~CFVList() {
  // The release walk of a list yields nothing, so the members leave its chain here.
  while (m_pFirstMember != nullptr) {
    CFVObject* member = m_pFirstMember;
    member->DropFromContextChain();
    // A member whose chain link could not be found would stay first for ever.
    if (m_pFirstMember == member) m_pFirstMember = member->GetNextInContext();
  }
  DeleteObject(this, sizeof(CFVList));
}

// Closes each open member and takes it off the chain. The head is read afresh on every turn
// instead of following a saved next pointer, which closing a member could make stale.
void CFVList::SetEmpty() {
  while (m_pFirstMember != nullptr) {
    CFVObject* member = m_pFirstMember;
    // Held across the close and the release, so the close cannot free it under us.
    member->Use();
    if (member->IsOpen()) member->Close(0);
    member->DropFromContextChain();
    if (m_pFirstMember == member) m_pFirstMember = member->GetNextInContext();
    // Gives back the hold taken above. It may be the last one, so the member is not touched after
    // this.
    member->Drop();
  }
}

uint16_t CFVList::EnforcePermissions(CFVUpdateScript*) { return 0; }

void CFVList::CreateRepository(const char*) {}

// Empties the list before marking it closed. The argument is ignored, and members are closed with
// 0 whatever the caller passed.
NRVRC CFVList::Close(uint16_t) {
  SetEmpty();
  return MarkClosed();
}

// Answers OK without changing anything, while Lock and Unlock refuse.
NRVRC CFVList::IncrementVersion(CFVObject*) { return NRVRC_OK; }
NRVRC CFVList::Lock(CFVObject*, const char*) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVList::Unlock(CFVObject*, const char*) { return NRVRC_NOT_SUPPORTED; }

// The class argument is ignored: members of all classes share one chain. The answer is the address
// of the field itself, so it is good only while the list lives.
CFVObject** CFVList::GetContextChainAnchor(int16_t) { return &m_pFirstMember; }

// The caller deletes the iterator, as ListPermProfiles does. Without a class factory the answer is
// null.
CFVIterator* CFVList::GetIterator(uint16_t order) {
  if (m_pClassFactory == nullptr) return nullptr;
  return m_pClassFactory->CreateListIterator(this, order);
}

// The list passes itself as the owner, so that an index left at this address by another container
// is not used for it.
int CFVList::GetSize() { return CFVLookupIndex::ChainSize(&m_pFirstMember, this); }

// Index 0 is the head of the chain, which is the newest member. After A, B and C have joined in
// that order, 0 gives C, 2 gives A and 3 gives null.
CFVObject* CFVList::GetAt(uint32_t index) { return CFVLookupIndex::ChainAt(&m_pFirstMember, this, index); }

// ---- Filling by type name ----

namespace {

constexpr NRVRC kNoRepository = 10;
constexpr NRVRC kNoRepositoryList = 24;
constexpr NRVRC kCopyFailed = 60;
// The copy flags are bits and can be combined. Without this one, CopyTo orders the members by
// their create order.
constexpr NRV_COPY_FLAGS kCopyInChainOrder = 0x1;
constexpr NRV_COPY_FLAGS kCopyAccessId = 0x2;
constexpr uint16_t kProfileOpenMode = 0x102;
constexpr uint16_t kUserOpenMode = 2;

// A query without rows answers "no rows": for a list, an empty result, not a failure.
NRVRC RowsOrNone(NRVRC rc) { return rc == NRV_DBI_NO_ROWS ? NRVRC_OK : rc; }

// A column that was not found (below 0) and a null cell both read as 0, so callers cannot tell
// them from a stored 0.
int64_t IntegerCell(int column, RTM_ROW row) {
  if (column < 0 || RtmIsNull(column, row)) return 0;
  return RtmGetValue(column, row).lValue;
}

// Returns a copy, so the text outlives the table; ListRepositories deletes its table before it
// uses the names.
std::string TextCell(int column, RTM_ROW row) {
  if (column < 0 || RtmIsNull(column, row)) return std::string();
  const char* text = RtmGetValue(column, row).pszValue;
  return text != nullptr ? std::string(text) : std::string();
}

// The name and id columns of a row set, copied out: what is allocated from them may reload the
// repository's list they came from.
struct NamedId {
  std::string name;
  uint32_t id = 0;
  int64_t flag = 0;
};

// Without a flagColumn the column number is -1, for which IntegerCell gives 0, so every flag is 0.
// A table handle of 0 gives an empty result.
std::vector<NamedId> ReadNamedIds(RTM_HANDLE table, const char* nameColumn, const char* idColumn,
                                  const char* flagColumn) {
  std::vector<NamedId> out;
  if (table == 0) return out;
  const int nameAt = RtmGetColumnIndex(table, nameColumn);
  const int idAt = RtmGetColumnIndex(table, idColumn);
  const int flagAt = flagColumn != nullptr ? RtmGetColumnIndex(table, flagColumn) : -1;
  out.reserve(RtmGetRowCount(table));
  for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row))
    out.push_back({TextCell(nameAt, row), static_cast<uint32_t>(IntegerCell(idAt, row)), IntegerCell(flagAt, row)});
  return out;
}

}  // namespace

// Picks the filler by the exact, case-sensitive type name; with any other name the list is just
// marked open. When a filler fails, the list is not marked open, but members made before the
// failure are not removed here.
NRVRC CFVList::Open(uint16_t mode) {
  NRVRC rc = NRVRC_OK;
  if (m_strTypeName == "Ferrovast")
    rc = ListRepositories(mode);
  else if (m_strTypeName == "User")
    rc = ListUsers();
  else if (m_strTypeName == "Permission Profile")
    rc = ListPermProfiles();
  if (rc != NRVRC_OK) return rc;
  return MarkOpen(mode);
}

NRVRC CFVList::ListRepositories(uint16_t) {
  // The master name stands in the SQL text: only a plain name is used, and it is checked before
  // anything is sent. Without a name the install check answers.
  const char* master = GetQEXMasterDB();
  if (master != nullptr && !ExtIsPlainIdentifier(master)) {
    ReportError(NRVRC_BAD_VALUE, 16, "Master database name '%.64s' is not a plain name", master);
    return NRVRC_BAD_VALUE;
  }
  NRVRC rc = ServerCheckInstall();
  if (rc != NRVRC_OK) return rc;
  // Reached only when the install check passed although no name is set. A null name must not get
  // to the formatting below.
  if (master == nullptr) return NRVRC_BAD_VALUE;
  CFVServerProc* connection = GetServerProc();
  // Without a connection there is no format: no query is sent and the call ends in the error
  // below.
  const char* format = connection != nullptr ? ExtGetAppServerCommand(connection->GetDbmsSql(), 9) : nullptr;
  int16_t table = 0;
  if (format != nullptr) {
    char sql[1024];
    // snprintf answers the length the whole text needs, so 1024 or more means it was cut. A cut
    // statement is never sent.
    const int length = std::snprintf(sql, sizeof sql, format, master);
    if (length > 0 && static_cast<size_t>(length) < sizeof sql)
      rc = ServerExecuteQueryText(sql, "Repository List", &table, 10, nullptr, nullptr, nullptr);
    else
      rc = kNoRepositoryList;
  }
  const RTM_HANDLE rows = static_cast<RTM_HANDLE>(table);
  // A result without rows hands back no table: no repository, and no failure.
  if (format != nullptr && rows == 0 && (rc == NRVRC_OK || rc == NRV_DBI_NO_ROWS)) return NRVRC_OK;
  const int nameAt = rows != 0 ? RtmGetColumnIndex(rows, "Repository_Name") : -1;
  // All failures end here with one code, which replaces that of the query. A table that was handed
  // back is deleted first.
  if (format == nullptr || rc != NRVRC_OK || rows == 0 || nameAt < 0) {
    if (rows != 0) RtmDeleteTable(rows);
    ReportError(kNoRepositoryList, 16, "Unable to create repository list");
    return kNoRepositoryList;
  }
  std::vector<std::string> names;
  for (RTM_ROW row = RtmGetRow(rows, 0); row != 0; row = RtmGetNextRow(rows, row)) names.push_back(TextCell(nameAt, row));
  RtmDeleteTable(rows);
  for (const std::string& name : names) CreateRepository(name.c_str());
  return NRVRC_OK;
}

// Makes one member per user row and stops at the first failure, leaving the users already made in
// the list.
NRVRC CFVList::ListUsers() {
  CFVRepository* repository = m_pCurrentRepository;
  if (repository == nullptr) return kNoRepository;
  NRVRC rc = RowsOrNone(repository->LoadUsers());
  if (rc != NRVRC_OK) return rc;
  for (const NamedId& user : ReadNamedIds(repository->GetUserList(), "Object_Name", "User_Id", nullptr)) {
    CFVObject* object = nullptr;
    rc = repository->Allocate(CFVRepository::m_nUserClass, 0, user.name.c_str(), this, user.id, 0, object, nullptr);
    if (rc != NRVRC_OK) return rc;
    // An allocation that reports success without handing over an object counts as an internal
    // failure.
    if (object == nullptr) return NRVRC_INTERNAL;
    rc = object->ServerOpen(kUserOpenMode);
    if (rc != NRVRC_OK) return rc;
  }
  return NRVRC_OK;
}

// Works in two passes: the first makes and opens a member for each profile row, the second walks
// the list and fetches the permissions of its members.
NRVRC CFVList::ListPermProfiles() {
  CFVRepository* repository = m_pCurrentRepository;
  if (repository == nullptr) return kNoRepository;
  NRVRC rc = RowsOrNone(repository->LoadPermProfiles());
  if (rc != NRVRC_OK) return rc;
  for (const NamedId& profile :
       ReadNamedIds(repository->GetPermProfileList(), "ProfileName", "ProfileId", "IsDefault")) {
    CFVObject* object = nullptr;
    rc = repository->Allocate(CFVRepository::m_nPermProfileClass, 0, profile.name.c_str(), this, profile.id, 0,
                              object, nullptr);
    if (rc != NRVRC_OK) return rc;
    if (object == nullptr) return NRVRC_INTERNAL;
    rc = object->Open(kProfileOpenMode);
    if (rc != NRVRC_OK) return rc;
    // Only an object that really is a CFVPermProfile gets the default mark; another class is left
    // as it is.
    if (auto* made = dynamic_cast<CFVPermProfile*>(object)) made->SetDefault(profile.flag != 0);
  }

  CFVIterator* iterator = GetIterator(0);
  // Without an iterator the permission pass is left out and the call still succeeds.
  if (iterator == nullptr) return NRVRC_OK;
  for (CFVObject* member = iterator->GetFirst(0); member != nullptr && rc == NRVRC_OK; member = iterator->GetNext()) {
    member->SetIsPermissionClass(repository->IsPermissionContextClass(static_cast<uint16_t>(member->GetClass())));
    int16_t table = 0;
    rc = RowsOrNone(ServerExecuteQuery("Server Get Profile Permissions", nullptr, &table, 2, member->GetHandle(),
                                       repository, nullptr, nullptr, nullptr));
    // On success the table handle goes to the member and is not deleted here. On failure a table
    // that was made is deleted at once.
    if (rc == NRVRC_OK)
      member->SetPermissions(static_cast<RTM_HANDLE>(table));
    else if (table != 0)
      RtmDeleteTable(static_cast<RTM_HANDLE>(table));
  }
  // The loop ends on failure too instead of returning from inside, so the iterator is freed on
  // both paths.
  delete iterator;
  return rc;
}

// ---- Copying and appending ----

CFVObject* CFVList::Copy(CFVObject* container, NRV_COPY_FLAGS flags) {
  if (m_pClassFactory == nullptr) return nullptr;
  CFVList* list = m_pClassFactory->CreateList(GetName(), m_strTypeName.empty() ? nullptr : m_strTypeName.c_str(),
                                              container);
  if (list == nullptr) return nullptr;
  if (CopyTo(list, flags) != NRVRC_OK) {
    // The partly filled copy is dropped, so the caller gets a whole list or null.
    list->Drop();
    return nullptr;
  }
  return list;
}

// Copies the members in chain order or by ascending create order. For a chain X, Y, Z with create
// orders 2, 1, 2, the default order is Y, X, Z: equal ones keep their chain order.
NRVRC CFVList::CopyTo(CFVList* target, NRV_COPY_FLAGS flags) {
  if (target == nullptr) return NRVRC_INTERNAL;
  // The members as they stand now: copies made into this very list join its chain.
  std::vector<CFVObject*> members;
  for (CFVObject* member = m_pFirstMember; member != nullptr; member = member->GetNextInContext())
    members.push_back(member);
  std::vector<CFVObject*> order;
  if (flags & kCopyInChainOrder) {
    order = members;
  } else {
    // The set gives each create order once and sorted, so the loops below take every member
    // exactly once.
    std::set<uint16_t> createOrders;
    for (CFVObject* member : members) createOrders.insert(member->GetCreateOrder());
    order.reserve(members.size());
    for (uint16_t createOrder : createOrders)
      for (CFVObject* member : members)
        if (member->GetCreateOrder() == createOrder) order.push_back(member);
  }
  // All members are held before the first copy is made, so none can go while another is being
  // copied.
  for (CFVObject* member : order) member->Use();
  NRVRC rc = NRVRC_OK;
  for (CFVObject* member : order) {
    // The flags are not passed down: a member that is itself a list copies its own members by
    // create order and without access ids.
    CFVObject* copy = member->Copy(target, 0);
    if (copy == nullptr) {
      // Leaves only the loop, so the holds are still given back below. Copies already made stay in
      // the target; Copy then drops the whole target, Append does not.
      rc = kCopyFailed;
      break;
    }
    if (flags & kCopyAccessId) copy->SetAccessId(member->GetAccessId());
  }
  for (CFVObject* member : order) member->Drop();
  return rc;
}

// Also works when a list is appended to itself, because CopyTo gathers the members before it makes
// any copy.
NRVRC CFVList::Append(CFVList* list) {
  if (list == nullptr) return NRVRC_INTERNAL;
  return list->CopyTo(this, kCopyInChainOrder | kCopyAccessId);
}

// ---- The object tree ----

std::vector<CFVObjectListRow> ReadObjectListRows(RTM_HANDLE rows, const int columns[7]) {
  // One entry is made for every row, in row order. AddObjectChildren uses the same number for the
  // entry and for the table row, so no row may be skipped here.
  std::vector<CFVObjectListRow> out;
  if (rows == 0) return out;
  out.reserve(RtmGetRowCount(rows));
  for (RTM_ROW row = RtmGetRow(rows, 0); row != 0; row = RtmGetNextRow(rows, row)) {
    CFVObjectListRow r;
    r.nClassId = static_cast<uint16_t>(IntegerCell(columns[0], row));
    r.nObjectId = static_cast<uint32_t>(IntegerCell(columns[1], row));
    r.nContainerId = static_cast<uint32_t>(IntegerCell(columns[2], row));
    r.nParentOccurrence = static_cast<uint32_t>(IntegerCell(columns[3], row));
    r.nParentRelationship = static_cast<uint16_t>(IntegerCell(columns[5], row));
    r.nAccessMode = static_cast<uint16_t>(IntegerCell(columns[6], row));
    const bool placed = r.nClassId == CFVRepository::m_nLibraryClass || r.nClassId == CFVRepository::m_nDiagramClass;
    // A library or diagram hangs under its parent occurrence when it has one, everything else
    // under its container. With container 5 and occurrence 9, a diagram gets parent 9 and an
    // object of another class gets 5; with occurrence 0 both get 5.
    r.nParentId = placed && r.nParentOccurrence != 0 ? r.nParentOccurrence : r.nContainerId;
    out.push_back(r);
  }
  return out;
}

// Groups row numbers by parent and keeps the row order within each group, so finding an object's
// children needs no scan of all rows.
CFVObjectListIndex::CFVObjectListIndex(const std::vector<CFVObjectListRow>& rows) {
  for (uint32_t i = 0; i < rows.size(); ++i) m_Children[rows[i].nParentId].push_back(i);
}

const std::vector<uint32_t>& CFVObjectListIndex::ChildrenOf(uint32_t parentId) const {
  auto found = m_Children.find(parentId);
  // The answer is a reference into the index, also for a parent without children, so the index
  // must outlive its use.
  return found != m_Children.end() ? found->second : m_None;
}

NRVRC CFVList::OpenObjectTree(int withProfiles) {
  CFVRepository* repository = m_pCurrentRepository;
  if (repository == nullptr) return kNoRepository;
  // No rows is not a failure: the tree is still built, at least with its top object.
  NRVRC rc = RowsOrNone(repository->LoadPermObjects());
  if (rc != NRVRC_OK) return rc;
  return ListObjects(repository->GetPermObjectList(), withProfiles);
}

// Clears the list first, so a second call replaces the tree instead of adding to it. Profile
// assignments are fetched only once the whole tree stands.
NRVRC CFVList::ListObjects(RTM_HANDLE rows, int withProfiles) {
  SetEmpty();
  NRVRC rc = BuildObjectList(rows);
  if (rc != NRVRC_OK || !withProfiles) return rc;
  std::vector<CFVObject*> members;
  for (CFVObject* member = m_pFirstMember; member != nullptr; member = member->GetNextInContext())
    members.push_back(member);
  // In list order: the chain holds the newest first.
  for (auto it = members.rbegin(); it != members.rend() && rc == NRVRC_OK; ++it)
    rc = RowsOrNone((*it)->RetrieveProfileAssignments());
  return rc;
}

// Puts an object for the repository itself on top, allocated with id 0, and hangs the rows below
// it. Without a table the top object alone is a complete result.
NRVRC CFVList::BuildObjectList(RTM_HANDLE rows) {
  CFVRepository* repository = m_pCurrentRepository;
  if (repository == nullptr) return kNoRepository;
  CFVObject* top = nullptr;
  NRVRC rc = repository->Allocate(static_cast<uint16_t>(repository->GetClass()), repository->GetSubclassId(),
                                  repository->GetName(), this, 0, 0, top, nullptr);
  if (rc != NRVRC_OK) return rc;
  if (top == nullptr) return NRVRC_INTERNAL;
  top->MarkOpen(0);
  top->LoadPermissions();
  if (rows == 0) return NRVRC_OK;

  // ReadObjectListRows reads these by position, so the order must stay. It does not use
  // Object_Name at 4, but that entry keeps the last two at 5 and 6.
  static const char* const kColumns[7] = {"Class_Id",    "Object_Id", "Container_Id", "Parent_Container_Occurrence",
                                          "Object_Name", "Parent_Container_Relationship", "Access_Mode"};
  CFVAddObjInfo info;
  info.hRows = rows;
  info.nRowCount = RtmGetRowCount(rows);
  for (int i = 0; i < 7; ++i) info.nColumns[i] = RtmGetColumnIndex(rows, kColumns[i]);
  info.pList = this;
  // The rows and the index live in this call only. info points to them, so it must not be used
  // after the return.
  const std::vector<CFVObjectListRow> read = ReadObjectListRows(rows, info.nColumns);
  const CFVObjectListIndex index(read);
  info.pRows = &read;
  info.pIndex = &index;
  // The top object already stands for id 0, so a row with object id 0 is treated as a repeat.
  info.entered.insert(0);
  return AddObjectChildren(info, top);
}

// Works depth first: each child is added with its whole subtree before the next sibling. All
// levels share info, so after a recursive call it holds what the deepest calls left there. Rows
// whose parent is never reached are not listed.
NRVRC CFVList::AddObjectChildren(CFVAddObjInfo& info, CFVObject* parent) {
  if (info.pRows == nullptr || info.pIndex == nullptr || parent == nullptr) return NRVRC_INTERNAL;
  ++info.nDepth;
  CFVRepository* repository = m_pCurrentRepository;
  const uint32_t parentId = parent->GetId();
  for (uint32_t rowNumber : info.pIndex->ChildrenOf(parentId)) {
    const CFVObjectListRow& row = (*info.pRows)[rowNumber];
    info.nCurrentRow = RtmGetRow(info.hRows, rowNumber);
    info.nClassId = row.nClassId;
    info.nObjectId = row.nObjectId;
    info.nContainerId = row.nContainerId;
    info.nParentId = row.nParentId;
    info.nParentRelationship = row.nParentRelationship;
    info.nAccessMode = row.nAccessMode;

    // An id is entered once for the whole tree, which also ends cycles. With 8 under the top, 5
    // under 8 and 8 again under 5, the last row is reported and skipped; without this the
    // recursion would not end.
    if (!info.entered.insert(row.nObjectId).second) {
      ReportError(NRVRC_INTERNAL, 16,
                  "Internal error. Object %lu appears more than once in the object tree (under object %lu); "
                  "it is listed once",
                  static_cast<unsigned long>(row.nObjectId), static_cast<unsigned long>(parentId));
      continue;
    }

    // 1.
    CFVObject* child = nullptr;
    NRVRC rc = repository->Allocate(row.nObjectId, this, child, nullptr);
    if (rc == NRVRC_OK && child == nullptr) rc = NRVRC_INTERNAL;
    if (rc != NRVRC_OK) {
      info.nResult = rc;
      return rc;
    }
    info.pObject = child;
    child->MarkOpen(0);
    child->LoadPermissions();

    // 2.
    if (row.nClassId == CFVRepository::m_nLibraryClass) {
      // Stays set until another library is met, so diagrams further down find their library here.
      // A diagram met before any library skips the branch below.
      info.pLibrary = child;
    } else if (row.nClassId == CFVRepository::m_nDiagramClass && info.pLibrary != nullptr) {
      info.pDiagram = child;
      const char* relationship =
          row.nParentRelationship != 0 ? repository->GetMacroRelationshipName(row.nParentRelationship) : nullptr;
      // Only a relationship named "Snapshot", in any letter case, leads to the container. One that
      // is 0 or has no name falls back to the library.
      if (row.nParentRelationship == 0 || relationship == nullptr || strcasecmp(relationship, "Snapshot") != 0) {
        info.pDiagramParent = info.pLibrary;
      } else {
        CFVObject* container = nullptr;
        rc = repository->Allocate(row.nContainerId, this, container, nullptr);
        if (rc == NRVRC_OK && container == nullptr) rc = NRVRC_INTERNAL;
        if (rc != NRVRC_OK) {
          info.nResult = rc;
          return rc;
        }
        container->MarkOpen(0);
        // The container gets 0 where the children of the tree get their depth.
        container->SetWord(0);
        info.pDiagramParent = container;
      }
      // Both branches above have set pDiagramParent, so it is not null here.
      if (auto* diagram = dynamic_cast<CFVDiagram*>(child)) diagram->SetLibraryHandle(info.pDiagramParent->GetHandle());
    }

    // 3.
    child->SetAccessMode(row.nAccessMode);
    child->SetWord(static_cast<uint32_t>(info.nDepth));
    child->SetParent(row.nParentId, row.nParentRelationship);

    // 4.
    rc = AddObjectChildren(info, child);
    // A failure goes up through all levels and ends the build; members already added stay in the
    // list.
    if (rc != NRVRC_OK) {
      info.nResult = rc;
      return rc;
    }
  }
  // Undoes the increment at the top, so that the next sibling of the parent sees the depth of its
  // own level.
  --info.nDepth;
  return NRVRC_OK;
}
