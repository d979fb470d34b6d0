// The system tables of a repository: loading them from the server or the cache file, taking
// them over from the host, the process-wide ids cached from them, and the action lookups.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "repository/system_list_names.h"
#include "zovev/message.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"
#include "zovev/class_factory.h"

namespace {

void FreeTable(RTM_HANDLE& table) {
  if (table != 0) RtmDeleteTable(table);
  table = 0;
}

// The lists of the cache file and of the server load, in the server load's order, with their
// row hints and whether the load fails without them.
struct ListInfo {
  const char* name;
  uint32_t rowHint;
  bool mustExist;
};

const ListInfo kServerLists[] = {
    {"Class List", 25, true},
    {"Permission Type List", 25, true},
    {"Property List", 100, true},
    {"Physical Property List", 2000, true},
    {"Feature List", 50, true},
    {"Property Feature List", 15, true},
    {"Datatype List", 55, false},
    {"Physical Datatype List", 1100, false},
    {"Physical Object Type List", 25, true},
    {"Macro Relationship List", 8, true},
    {"Trace Event List", 20, true},
    {"DBMS List", 20, false},
    {"Client List", 10, false},
    {"Lock Type List", 4, true},
    {"Relationship Type List", 5, true},
    {"Attribute Group Type List", 2, true},
    {"Index Type List", 4, true},
    {"RI Rule List", 5, true},
    {"Action List", 15, true},
    {"Action Grouping", 10, true},
    {"Merge Option List", 3, true},
};

// The lists that must exist, in the order the load tests them.
const char* const kRequiredOrder[] = {
    "Class List",           "Property List",          "Physical Property List",
    "Feature List",         "Property Feature List",  "Physical Object Type List",
    "Macro Relationship List", "Trace Event List",    "Lock Type List",
    "Relationship Type List", "Index Type List",      "Attribute Group Type List",
    "RI Rule List",         "Action List",            "Action Grouping",
    "Permission Type List", "Merge Option List",
};

// The columns of the template list that the load reads.
const char* const kTemplateColumns[] = {"Object_Id", "Object_Name", "Physical_Object_Type_Id",
                                        "System_Id"};

int FindColumn(RTM_HANDLE table, const char* name) { return RtmGetColumnIndex(table, name); }

// The id in idColumn of the first row whose nameColumn equals name exactly; 0 when none.
uint16_t IdOfName(RTM_HANDLE table, const char* idColumn, const char* nameColumn, const char* name) {
  if (table == 0 || name == nullptr) return 0;
  int idCol = FindColumn(table, idColumn), nameCol = FindColumn(table, nameColumn);
  if (idCol < 0 || nameCol < 0) return 0;
  RTM_ROW row = RtmFindRow(table, nameCol, RTM_VAL(name));
  return row != 0 ? static_cast<uint16_t>(RtmGetValue(idCol, row).lValue) : 0;
}

}  // namespace

// ---- The lists by name ----

RTM_HANDLE* CFVRepository::FileTableSlot(int position) {
  RTM_HANDLE* slots[] = {
      &m_hClassList,           &m_hPermissionTypeList,  &m_hPropertyList,
      &m_hPhysicalPropertyList, &m_hFeatureList,        &m_hPropertyFeatureList,
      &m_hDatatypeList,        &m_hPhysicalDatatypeList, &m_hPhysicalObjectTypeList,
      &m_hMacroRelationshipList, &m_hTraceEventList,    &m_hDBMSList,
      &m_hClientList,          &m_hLockTypeList,        &m_hRelationshipTypeList,
      &m_hAttGroupTypeList,    &m_hIndexTypeList,       &m_hFontList,
      &m_hColorList,           &m_hRIRuleList,          &m_hActionList,
      &m_hActionGrouping,      &m_hMergeOptionList,
  };
  if (position < 1 || position > 23) return nullptr;
  return slots[position - 1];
}

namespace {
// The file position (1 to 23) of a list's name; 0 for a name that is none of them.
int FilePositionOf(const char* listName) {
  if (listName == nullptr) return 0;
  for (int i = 0; i < zovev_repository::kSystemListCount; ++i)
    if (std::strcmp(zovev_repository::kSystemListFileOrder[i], listName) == 0) return i + 1;
  return 0;
}
}  // namespace

RTM_HANDLE CFVRepository::GetSystemTable(const char* listName) const {
  if (listName != nullptr && std::strcmp(listName, "Query List") == 0) return m_hQueryList;
  int position = FilePositionOf(listName);
  if (position == 0) return 0;
  return *const_cast<CFVRepository*>(this)->FileTableSlot(position);
}

NRVRC CFVRepository::AdoptSystemTable(const char* listName, RTM_HANDLE table) {
  RTM_HANDLE* slot = nullptr;
  if (listName != nullptr && std::strcmp(listName, "Query List") == 0)
    slot = &m_hQueryList;
  else if (int position = FilePositionOf(listName))
    slot = FileTableSlot(position);
  if (slot == nullptr) return NRVRC_NOT_FOUND;
  if (*slot != table) FreeTable(*slot);
  *slot = table;
  if (slot == &m_hPermissionTypeList || slot == &m_hActionGrouping) ResetPermissionLookups();
  if (slot == &m_hPhysicalPropertyList)
    BuildNameSysLookups(m_hPhysicalPropertyList, m_PhysicalPropIdMap, m_PhysicalPropNameMap,
                        "Physical_Property_Id", "Physical_Property_Name", "System_Id");
  if (slot == &m_hPhysicalDatatypeList)
    BuildNameSysLookups(m_hPhysicalDatatypeList, m_DataTypePairMap, m_DataTypeNameMap,
                        "DataType_Id", "DataType_Name", "DBMS_Id");
  return NRVRC_OK;
}

// ---- Deleting ----

void CFVRepository::DeleteSystemTables() {
  FreeTable(m_hQueryList);
  for (int position = 1; position <= 23; ++position) FreeTable(*FileTableSlot(position));
  FreeTable(m_hEditorTable);
  FreeTable(m_hEditorControlFunctionList);
  // The repository's own permission rows go with the tables, and so does its claim to hold some:
  // whoever loads the tables while a user is logged in loads them again.
  SetPermissions(0);
  SetHasProfile(0);
  ResetPermissionLookups();
  FreeTable(m_hUserList);
  m_PhysicalPropIdMap.RemoveAll();
  m_PhysicalPropNameMap.clear();
  m_DataTypePairMap.RemoveAll();
  m_DataTypeNameMap.clear();
}

// ---- Loading ----

NRVRC CFVRepository::SystemTableLoadError() {
  CMessage* message = new CMessage("Error loading Norva system table from Ferrovast", 26, 16);
  message->Log();
  message->Display(0);
  return 26;
}

NRVRC CFVRepository::LoadSystemTable(const char* listName, RTM_HANDLE* slot, uint32_t rowHint,
                                     int mustExist, int redirect) {
  // A list read before (a partial cache file) is replaced, never leaked.
  FreeTable(*slot);
  if (redirect && m_pQueryServer != nullptr) m_QueryServer = m_pQueryServer;
  int16_t table = 0;
  NRVRC rc = ServerExecuteQuery(listName, nullptr, &table, rowHint, 0, this, nullptr, nullptr,
                                nullptr);
  *slot = static_cast<RTM_HANDLE>(table);
  // A result without rows is an empty list, not a failure.
  if (rc == NRV_DBI_NO_ROWS) rc = NRVRC_OK;
  // A failing query was reported by the query runner and ends the load with its code.
  if (rc == NRVRC_OK && mustExist && *slot == 0) return SystemTableLoadError();
  return rc;
}

NRVRC CFVRepository::LoadSystemTableRun(const SystemListLoad* lists, size_t count) {
  // The texts of the lists, found in one pass over the query list (the first row of a name, as
  // the query runner finds it).
  std::vector<const char*> texts(count, nullptr);
  const RTM_HANDLE queryList = m_hQueryList;
  const int nameCol = RtmGetColumnIndex(queryList, "Name");
  const int textCol = RtmGetColumnIndex(queryList, "Text");
  if (queryList != 0 && nameCol >= 0 && textCol >= 0 && RtmGetColumnType(queryList, nameCol) == RTM_STRING &&
      RtmGetColumnType(queryList, textCol) == RTM_STRING) {
    std::unordered_map<std::string_view, size_t> wanted;
    for (size_t i = 0; i < count; ++i) wanted.emplace(lists[i].name, i);
    for (RTM_ROW row = RtmGetRow(queryList, 0); row != 0 && !wanted.empty();
         row = RtmGetNextRow(queryList, row)) {
      if (RtmIsNull(nameCol, row)) continue;
      auto it = wanted.find(RtmGetValue(nameCol, row).pszValue);
      if (it == wanted.end()) continue;
      if (!RtmIsNull(textCol, row)) texts[it->second] = RtmGetValue(textCol, row).pszValue;
      wanted.erase(it);
    }
  }

  // Queued up to the first list that only the query runner can read (it reports why).
  std::vector<PreparedQuery> prepared;
  for (size_t i = 0; i < count && texts[i] != nullptr; ++i) {
    PreparedQuery query;
    if (ServerPrepareQuery(lists[i].name, texts[i], lists[i].rowHint, 0, this, nullptr, query) != 0) break;
    if (!prepared.empty() && query.server != prepared.front().server) break;
    prepared.push_back(std::move(query));
  }
  // The answers, taken in order into the slots.
  struct Run {
    const SystemListLoad* lists;
    NRVRC rc = NRVRC_OK;   // the code that ended the run
    bool missing = false;  // a list that must exist came back without rows
  } run{lists};
  QueryTaker take = [](void* context, size_t index, NRVRC rc, int16_t table) {
    auto* run = static_cast<Run*>(context);
    const SystemListLoad& list = run->lists[index];
    // A list read before (a partial cache file) is replaced, never leaked.
    FreeTable(*list.slot);
    *list.slot = static_cast<RTM_HANDLE>(table);
    if (rc == NRV_DBI_NO_ROWS) rc = NRVRC_OK;
    if (rc == NRVRC_OK && list.mustExist && *list.slot == 0) {
      run->missing = true;
      return false;
    }
    run->rc = rc;
    return rc == NRVRC_OK;
  };
  size_t done = 0;
  // One statement gains nothing from a queue.
  if (prepared.size() > 1) {
    done = ServerExecuteQueued(prepared, take, &run);
    if (run.missing) return SystemTableLoadError();
    if (run.rc != NRVRC_OK) return run.rc;
  }
  for (size_t i = done; i < count; ++i) {
    NRVRC rc = LoadSystemTable(lists[i].name, lists[i].slot, lists[i].rowHint, lists[i].mustExist, 1);
    if (rc != NRVRC_OK) return rc;
  }
  return NRVRC_OK;
}

// Reads the query list with the connection's query-list text, as the query runner runs a text.
static NRVRC ReadQueryList(RTM_HANDLE* out) {
  *out = 0;
  CFVServerProc* connection = CFVObject::GetServerProc();
  if (connection == nullptr) return NRV_DBI_NOT_CONNECTED;
  const char* sql = ExtGetAppServerCommand(connection->GetDbmsSql(), 10);
  NRVRC rc = NRVRC_NO_QUERY;
  connection->ResetColmCount();
  CFVServerProc::ResetError();
  if (sql != nullptr && connection->ExecuteCommand(sql, 0) == 0) {
    int16_t table = 0;
    for (;;) {
      rc = connection->GetResults();
      if (rc == 0 && table == 0)
        connection->CallRetrieveRTM(&table, sql, "Query List", 200, nullptr, nullptr, nullptr);
      if (connection->GetDbmsType() == NRV_DBMS_174 || (rc != 0 && rc != NRV_DBI_NO_ROWS)) break;
    }
    if (rc == NRV_DBI_END || rc == NRV_DBI_NO_ROWS) rc = NRVRC_OK;
    if (connection->GetDbmsType() == NRV_DBMS_174) connection->FlushResults();
    if (rc != NRVRC_OK && table != 0) {
      RtmDeleteTable(static_cast<RTM_HANDLE>(table));
      table = 0;
    }
    *out = static_cast<RTM_HANDLE>(table);
  }
  connection->ResetColmCount();
  CFVObject::m_QueryServer = nullptr;
  return rc;
}

NRVRC CFVRepository::LoadSystemTables(int fromServer) {
  // Deleting the tables frees the repository's permission rows. A load after the open has logged
  // the user in (EndSession's, the query runner's) would otherwise leave every repository-level
  // check without rows, so it loads them again once the lists are in.
  const bool reloadPermissions = m_pLoggedInUser != nullptr || HasPermissions();
  NRVRC rc = LoadSystemTableLists(fromServer);
  if (rc == NRVRC_OK && reloadPermissions) rc = LoadPermissions();
  return rc;
}

NRVRC CFVRepository::LoadSystemTableLists(int fromServer) {
  // 1.
  DeleteSystemTables();

  // 2. The server's time stamp of the system tables. A failed call leaves no usable stamp, and
  // a file is then neither taken as current nor written.
  int32_t userId = 0, second = 0, sixth = 0;
  char third[32] = {};
  char userName[32] = {};
  NRV_TM fifth{}, stamp{};
  const int32_t outNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;
  const int32_t outText = NRV_PARAM_OUTPUT | NRV_PARAM_TEXT;
  const int32_t outDate = NRV_PARAM_OUTPUT | NRV_PARAM_DATE;
  const auto dateSize = static_cast<int32_t>(sizeof(NRV_TM));
  // A repository with a query connection is not the one the main connection serves: its stamp
  // and its query list are read on its own connection, like its lists.
  if (m_pQueryServer != nullptr) m_QueryServer = m_pQueryServer;
  NRVRC rc = ServerCall("nrv_repository_status", nullptr, 7, outNumber, &userId, 4, outNumber,
                        &second, 4, outText, third, static_cast<int32_t>(sizeof third), outText,
                        userName, static_cast<int32_t>(sizeof userName), outDate, &fifth, dateSize,
                        outNumber, &sixth, 4, outDate, &stamp, dateSize);
  if (rc != NRVRC_OK) stamp = NRV_TM{};

  // 3. The query list.
  if (m_pQueryServer != nullptr) m_QueryServer = m_pQueryServer;
  rc = ReadQueryList(&m_hQueryList);
  if (rc != NRVRC_OK) return rc;
  if (m_hQueryList == 0) return SystemTableLoadError();

  // 4. The built-in system reports join the query list, each with a null text.
  int nameCol = RtmGetColumnIndex(m_hQueryList, "Name");
  int textCol = RtmGetColumnIndex(m_hQueryList, "Text");
  int descriptionCol = RtmGetColumnIndex(m_hQueryList, "Description");
  int authorCol = RtmGetColumnIndex(m_hQueryList, "Author");
  for (int i = 0; m_RetrieveFunctionTable != nullptr && i < m_nRetrieveFunctionCount; ++i) {
    const RetrieveFunction& entry = m_RetrieveFunctionTable[i];
    RTM_ROW row = RtmAddRow(m_hQueryList);
    if (nameCol >= 0) RtmSetValue(m_hQueryList, row, nameCol, RTM_VAL(entry.name));
    if (descriptionCol >= 0) RtmSetValue(m_hQueryList, row, descriptionCol, RTM_VAL(entry.description));
    if (authorCol >= 0) RtmSetValue(m_hQueryList, row, authorCol, RTM_VAL(entry.author));
    if (textCol >= 0) RtmSetNull(m_hQueryList, row, textCol);
  }

  // 5-7. Fonts and colours always come from the server, the other lists from the cache file or
  // else the server. A file whose head does not fit is no use (and is read without a message),
  // so then the lists go in one queue with the fonts and colours.
  bool fileUsable = false;
  if (!fromServer) {
    std::FILE* file = nullptr;
    std::string name;
    fileUsable = OpenSystemTableFile(file, name, stamp) != 0;
    if (file != nullptr) std::fclose(file);
  }
  SystemListLoad lists[2 + sizeof kServerLists / sizeof kServerLists[0]] = {
      {"Font List", &m_hFontList, 30, 1},
      {"Color List", &m_hColorList, 20, 1},
  };
  size_t listCount = 2;
  for (const ListInfo& list : kServerLists)
    lists[listCount++] = {list.name, FileTableSlot(FilePositionOf(list.name)), list.rowHint,
                          list.mustExist ? 1 : 0};

  // 5. Fonts and colours.
  rc = LoadSystemTableRun(lists, fileUsable ? 2 : listCount);
  if (rc != NRVRC_OK) return rc;

  // 6. The cache file.
  bool fromFile = false;
  if (fileUsable) fromFile = LoadSystemTablesFromFile(stamp) == NRVRC_OK;
  m_bLoadedFromCache = fromFile;

  // 7. Otherwise the server (already read with the fonts when the file was no use).
  if (!fromFile && fileUsable) {
    rc = LoadSystemTableRun(lists + 2, listCount - 2);
    if (rc != NRVRC_OK) return rc;
  }

  // 8. The lists the library cannot work without.
  for (const char* name : kRequiredOrder)
    if (GetSystemTable(name) == 0) return SystemTableLoadError();

  // 9. The lookup maps (those of the permission checks are built on first use).
  ResetPermissionLookups();
  BuildNameSysLookups(m_hPhysicalPropertyList, m_PhysicalPropIdMap, m_PhysicalPropNameMap,
                      "Physical_Property_Id", "Physical_Property_Name", "System_Id");
  BuildNameSysLookups(m_hPhysicalDatatypeList, m_DataTypePairMap, m_DataTypeNameMap,
                      "DataType_Id", "DataType_Name", "DBMS_Id");

  // 10. A server load is written to the cache file, except while installing.
  if (!fromFile && !IsInstalling()) SaveSystemTablesToFile(stamp);

  // 11. The process-wide ids: the class and type ids once; the action and merge-option ids at
  // every load, since only a load from the server or the cache file brings their lists (a host's
  // hand-over of lists before it caches the class ids but leaves these 0).
  if (m_nRepositoryClass == 0) {
    CacheClassIds();
    CachePhysicalObjTypeIds();
  }
  CacheActionIds();

  // 12. The built-in templates.
  RTM_HANDLE templates = 0;
  rc = LoadSystemTable("Generic Builtin Template List", &templates, 50, 0, 1);
  if (rc != NRVRC_OK) {
    FreeTable(templates);
    return rc;
  }
  if (templates == 0) return NRVRC_OK;
  for (const char* column : kTemplateColumns) {
    if (!RtmHasColumn(templates, column)) {
      FreeTable(templates);
      CMessage* message =
          new CMessage("Error retrieving builtin templates in Ferrovast %s", 57, 16, GetName());
      message->Log();
      message->Display(0);
      return 57;
    }
  }
  // One built-in trigger template per row, on the repository's physical-object chain. A load
  // that runs again finds the templates of the last one there and makes no second of an id.
  if (CFVClassFactory* factory = m_pClassFactory; factory != nullptr) {
    const int idColumn = RtmGetColumnIndex(templates, "Object_Id");
    const int nameColumn = RtmGetColumnIndex(templates, "Object_Name");
    const int typeColumn = RtmGetColumnIndex(templates, "Physical_Object_Type_Id");
    const int systemColumn = RtmGetColumnIndex(templates, "System_Id");
    std::unordered_set<uint32_t> made;
    for (CFVObject* o = m_pFirstPhysicalObj; o != nullptr; o = o->GetNextInContext())
      if (dynamic_cast<CFVBuiltinTriggerTemplate*>(o) != nullptr) made.insert(o->GetId());
    for (RTM_ROW row = RtmGetRow(templates, 0); row != 0; row = RtmGetNextRow(templates, row)) {
      if (!made.insert(static_cast<uint32_t>(RtmGetValue(idColumn, row).lValue)).second) continue;
      const char* name = RtmIsNull(nameColumn, row) ? nullptr : RtmGetValue(nameColumn, row).pszValue;
      factory->CreateBuiltinTriggerTemplate(name != nullptr ? name : "",
                                            static_cast<uint16_t>(RtmGetValue(systemColumn, row).lValue),
                                            static_cast<uint16_t>(RtmGetValue(typeColumn, row).lValue), this,
                                            static_cast<uint32_t>(RtmGetValue(idColumn, row).lValue));
    }
  }
  FreeTable(templates);
  return NRVRC_OK;
}

NRVRC CFVRepository::RefreshSystemTable(const char* name) {
  if (name == nullptr || strcasecmp(name, "Property") != 0) {
    CMessage* message = new CMessage("Load request for unknown system table '%s'", 26, 16,
                                     name != nullptr ? name : "");
    message->Log();
    message->Display(0);
    return 26;
  }
  if (m_pQueryServer != nullptr) m_QueryServer = m_pQueryServer;
  int16_t table = 0;
  NRVRC rc = ServerExecuteQuery("Property List", nullptr, &table, 100, 0, this, nullptr, nullptr,
                                nullptr);
  if (rc == NRVRC_OK && table != 0) {
    FreeTable(m_hPropertyList);
    m_hPropertyList = static_cast<RTM_HANDLE>(table);
    return NRVRC_OK;
  }
  if (table != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(table));
  if (rc != NRVRC_OK) return rc;
  return SystemTableLoadError();
}

NRVRC CFVRepository::RefreshFontTable() {
  FreeTable(m_hFontList);
  int16_t table = 0;
  NRVRC rc = ServerExecuteQuery("Font List", nullptr, &table, 30, 0, this, nullptr, nullptr, nullptr);
  m_hFontList = static_cast<RTM_HANDLE>(table);
  return rc;
}

NRVRC CFVRepository::RefreshColorTable() {
  FreeTable(m_hColorList);
  int16_t table = 0;
  NRVRC rc = ServerExecuteQuery("Color List", nullptr, &table, 20, 0, this, nullptr, nullptr, nullptr);
  m_hColorList = static_cast<RTM_HANDLE>(table);
  return rc;
}

// ---- Lists built by the host ----

NRVRC CFVRepository::LoadSystemTablesFromResource(
    short classList, short propertyList, short physicalPropertyList, short dataTypeList,
    short physicalDataTypeList, short physicalObjTypeList, short dbmsList, short clientList,
    short relationshipTypeList, short attGroupTypeList, short indexTypeList, short riRuleList) {
  // A list stored before is the repository's own: it is freed when it is replaced.
  auto take = [](RTM_HANDLE& slot, short table) {
    auto handle = static_cast<RTM_HANDLE>(table);
    if (slot != handle) FreeTable(slot);
    slot = handle;
  };
  take(m_hClassList, classList);
  take(m_hPropertyList, propertyList);
  take(m_hPhysicalPropertyList, physicalPropertyList);
  BuildNameSysLookups(m_hPhysicalPropertyList, m_PhysicalPropIdMap, m_PhysicalPropNameMap,
                      "Physical_Property_Id", "Physical_Property_Name", "System_Id");
  take(m_hDatatypeList, dataTypeList);
  take(m_hPhysicalDatatypeList, physicalDataTypeList);
  take(m_hPhysicalObjectTypeList, physicalObjTypeList);
  take(m_hDBMSList, dbmsList);
  take(m_hClientList, clientList);
  take(m_hRelationshipTypeList, relationshipTypeList);
  take(m_hAttGroupTypeList, attGroupTypeList);
  take(m_hIndexTypeList, indexTypeList);
  take(m_hRIRuleList, riRuleList);
  if (m_nLibraryClass == 0) {
    CachePhysicalObjTypeIds();
    CacheClassIds();
  }
  if (m_pCurrentRepository == nullptr) m_pCurrentRepository = this;
  return NRVRC_OK;
}

// ---- Process-wide ids ----

void CFVRepository::CacheActionIds() {
  m_nDoNothing = GetActionId("Nothing");
  m_nDoCreate = GetActionId("Create");
  m_nDoDelete = GetActionId("Delete");
  m_nDoAddMember = GetActionId("Add Member");
  m_nDoRemoveMember = GetActionId("Remove Member");
  m_nDoSetProperty = GetActionId("Set Property");
  m_nDoSetPhysicalProp = GetActionId("Set Physical Property");
  m_nDoSetFeature = GetActionId("Set Feature");
  m_nDoSetPermission = GetActionId("Set Permission");
  m_nDoSetProfileAssignment = GetActionId("Set Profile Assignment");
  m_nLink = GetMergeOptionId("Merge");
  m_nRename = GetMergeOptionId("Rename");
  m_nIgnore = GetMergeOptionId("Do Not Merge");
}

void CFVRepository::CacheClassIds() {
  m_nRepositoryClass = GetClassId("Ferrovast");
  m_nLibraryClass = GetClassId("Library");
  m_nDiagramClass = GetClassId("Diagram");
  m_nEntityClass = GetClassId("Entity");
  m_nAttributeClass = GetClassId("Attribute");
  m_nDomainClass = GetClassId("Domain");
  m_nRelationshipClass = GetClassId("Relationship");
  m_nTableClass = GetClassId("Table");
  m_nColumnClass = GetClassId("Column");
  m_nAttGroupClass = GetClassId("Attribute Group");
  m_nSynonymClass = GetClassId("Synonym");
  m_nIndexClass = GetClassId("Index");
  m_nIndexMemberClass = GetClassId("Index Member");
  m_nUserClass = GetClassId("User");
  m_nTextBlockClass = GetClassId("Text Block");
  m_nPhysicalObjClass = GetClassId("Physical Object");
  m_nSubjectAreaClass = GetClassId("Subject Area");
  m_nStoredDisplayClass = GetClassId("Stored Display");
  m_nPermProfileClass = GetClassId("Permission Profile");
  m_nReportClass = GetClassId("Report");
  m_nReportDefClass = GetClassId("Report Definition");
  m_nIdRelType = GetRelationshipTypeId("Identifying");
  m_nNonIdRelType = GetRelationshipTypeId("Non-identifying");
  m_nCompleteRelType = GetRelationshipTypeId("Complete Subtype");
  m_nIncompleteRelType = GetRelationshipTypeId("Incomplete Subtype");
  m_nInclusiveRelType = GetRelationshipTypeId("Inclusive");
  m_nInclusiveIncompleteRelType = GetRelationshipTypeId("Inclusive Incomplete");
  m_nManyManyRelType = GetRelationshipTypeId("Many-to-many");
  m_nDerivedRelType = GetRelationshipTypeId("Derived");
}

void CFVRepository::CachePhysicalObjTypeIds() {
  m_nTriggerTemplateType = GetPhysicalObjTypeId("Trigger Template");
  m_nTableTriggerType = GetPhysicalObjTypeId("Table Trigger");
  m_nPrePostTemplateType = GetPhysicalObjTypeId("Pre/Post Template");
  m_nStoredProcTemplateType = GetPhysicalObjTypeId("Stored Procedure Template");
  m_nValidationRuleType = GetPhysicalObjTypeId("Validation Rule");
  m_nValidValueType = GetPhysicalObjTypeId("Valid Value");
  m_nDefaultType = GetPhysicalObjTypeId("Default");
  m_nEditStyleType = GetPhysicalObjTypeId("Edit Style");
  m_nDisplayFormatType = GetPhysicalObjTypeId("Display Format");
  m_nStoGroupType = GetPhysicalObjTypeId("STOGROUP");
  m_nTableSpaceType = GetPhysicalObjTypeId("TABLESPACE");
  m_nRBSegmentType = GetPhysicalObjTypeId("ROLLBACK SEGMENT");
  m_nDatabaseType = GetPhysicalObjTypeId("DATABASE");
  m_nSegmentType = GetPhysicalObjTypeId("SEGMENT");
  m_nDbSpaceType = GetPhysicalObjTypeId("DBSPACE");
}

// ---- Lock types set by tests and hosts ----

void CFVRepository::SetLockTypeId(const char* name, uint16_t id) {
  if (name == nullptr) return;
  if (m_hLockTypeList == 0) {
    m_hLockTypeList = RtmCreateTable("Lock Type List", 4, 2);
    RtmAddColumn(m_hLockTypeList, RTM_SHORT, "Lock_Type_Id");
    RtmAddColumn(m_hLockTypeList, RTM_STRING, "Lock_Type_Name");
  }
  int idCol = FindColumn(m_hLockTypeList, "Lock_Type_Id");
  int nameCol = FindColumn(m_hLockTypeList, "Lock_Type_Name");
  if (idCol < 0 || nameCol < 0) return;
  RTM_ROW row = RtmFindRowByName(m_hLockTypeList, nameCol, RTM_VAL(name));
  if (row == 0) {
    row = RtmAddRow(m_hLockTypeList);
    RtmSetValue(m_hLockTypeList, row, nameCol, RTM_VAL(name));
  }
  RtmSetValue(m_hLockTypeList, row, idCol, RTM_VAL(static_cast<int>(id)));
}

// ---- Actions ----

uint16_t CFVRepository::GetActionId(const char* name) {
  return IdOfName(m_hActionList, "Action_Id", "Action_Name", name);
}

const char* CFVRepository::GetActionName(uint16_t id) {
  if (m_hActionList == 0) return nullptr;
  int idCol = FindColumn(m_hActionList, "Action_Id");
  int nameCol = FindColumn(m_hActionList, "Action_Name");
  if (idCol < 0 || nameCol < 0) return nullptr;
  RTM_ROW row = RtmFindRow(m_hActionList, idCol, RTM_VAL(static_cast<int>(id)));
  return row != 0 ? RtmGetValue(nameCol, row).pszValue : nullptr;
}
