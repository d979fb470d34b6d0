// CFVRepository: the object that stands for one repository on the server.
//
// It owns the repository session (the session id of nrv_repository_open), the logged-in user, a
// second connection reserved for named queries (the query connection), the cached system tables
// with their lookup maps and the lists it loads on request for the host. At most one repository
// is current (CFVObject::m_pCurrentRepository); lookups, keyword answers, session ids and query
// runs elsewhere in the library go to the current one.
//
// The declaration is grouped by subject; each group names the source file that defines it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "rowset/rtm.h"
#include "zovev/iterator.h"
#include "zovev/object.h"

struct ARCHIVE_HEADER;

// The place of an object under its parent, passed by address to Allocate (null: none). Allocation
// by id overwrites the first two words with the server's answer for libraries and diagrams.
struct SNAPSHOT_INFO {
  SNAPSHOT_INFO() = default;
  SNAPSHOT_INFO(uint16_t macroRelationshipId, uint16_t snapshot, uint16_t diff)
      : nMacroRelationshipId(macroRelationshipId), nSnapshot(snapshot), nDiff(diff) {}
  uint16_t nMacroRelationshipId = 0;  // archive forms only under the "Snapshot" relationship
  uint16_t nSnapshot = 0;             // nonzero: an archived copy
  uint16_t nDiff = 0;                 // nonzero: loaded for a comparison
};

// Decoration kind of a display feature: 1 font, 2 first colour, 4 second colour, 0 none.
using DECOR_TYPE = int32_t;
enum : DECOR_TYPE { DECOR_NONE = 0, DECOR_FONT = 1, DECOR_COLOR1 = 2, DECOR_COLOR2 = 4 };

// Value kind of a property feature: 0 none, 1 number, 2 text.
using FEATURE_TYPE = int32_t;
enum : FEATURE_TYPE { FEATURE_TYPE_NONE = 0, FEATURE_TYPE_NUMBER = 1, FEATURE_TYPE_STRING = 2 };

// Map from an id to a system-table row. The key is the 16-bit id alone; the system is ignored.
class CFVMapSysIdToRow {
 public:
  CFVMapSysIdToRow() = default;
  virtual ~CFVMapSysIdToRow() = default;
  // Nonzero when the key is present; the row goes to row.
  virtual int Lookup(uint16_t systemId, uint16_t id, RTM_ROW& row) const {
    auto it = m_Map.find(Key(systemId, id));
    if (it == m_Map.end()) return 0;
    row = it->second;
    return 1;
  }
  // Stores the row under the key, replacing an earlier one.
  virtual void SetAt(uint16_t systemId, uint16_t id, RTM_ROW row) { m_Map[Key(systemId, id)] = row; }
  void RemoveAll() { m_Map.clear(); }
  size_t GetCount() const { return m_Map.size(); }

 protected:
  virtual uint32_t Key(uint16_t /*systemId*/, uint16_t id) const { return id; }

 private:
  std::unordered_map<uint32_t, RTM_ROW> m_Map;
};

// The same with the key (id << 16) | system id.
class CFVMapSysIdPairToRow : public CFVMapSysIdToRow {
 protected:
  uint32_t Key(uint16_t systemId, uint16_t id) const override {
    return (static_cast<uint32_t>(id) << 16) | systemId;
  }
};

// Map from a name hash (with linear probing) to a system-table row.
using CFVNameSysMap = std::unordered_map<uint32_t, RTM_ROW>;

class CFVRepository : public CFVObject {
 public:
  // ---- Process-wide ids, filled at the first system-table load (system_tables.cpp) ----
  // Class ids ("Class List").
  static uint16_t m_nRepositoryClass;
  static uint16_t m_nLibraryClass;
  static uint16_t m_nDiagramClass;
  static uint16_t m_nEntityClass;
  static uint16_t m_nAttributeClass;
  static uint16_t m_nDomainClass;
  static uint16_t m_nRelationshipClass;
  static uint16_t m_nTableClass;
  static uint16_t m_nColumnClass;
  static uint16_t m_nAttGroupClass;
  static uint16_t m_nSynonymClass;
  static uint16_t m_nIndexClass;
  static uint16_t m_nIndexMemberClass;
  static uint16_t m_nUserClass;
  static uint16_t m_nTextBlockClass;
  static uint16_t m_nPhysicalObjClass;
  static uint16_t m_nSubjectAreaClass;
  static uint16_t m_nStoredDisplayClass;
  static uint16_t m_nPermProfileClass;
  static uint16_t m_nReportClass;
  static uint16_t m_nReportDefClass;
  // Relationship types ("Relationship Type List").
  static uint16_t m_nIdRelType;
  static uint16_t m_nNonIdRelType;
  static uint16_t m_nCompleteRelType;
  static uint16_t m_nIncompleteRelType;
  static uint16_t m_nInclusiveRelType;
  static uint16_t m_nInclusiveIncompleteRelType;
  static uint16_t m_nManyManyRelType;
  static uint16_t m_nDerivedRelType;
  // Physical-object types ("Physical Object Type List").
  static uint16_t m_nTriggerTemplateType;
  static uint16_t m_nTableTriggerType;
  static uint16_t m_nPrePostTemplateType;
  static uint16_t m_nStoredProcTemplateType;
  static uint16_t m_nValidationRuleType;
  static uint16_t m_nValidValueType;
  static uint16_t m_nDefaultType;
  static uint16_t m_nEditStyleType;
  static uint16_t m_nDisplayFormatType;
  static uint16_t m_nStoGroupType;
  static uint16_t m_nTableSpaceType;
  static uint16_t m_nRBSegmentType;
  static uint16_t m_nDatabaseType;
  static uint16_t m_nSegmentType;
  static uint16_t m_nDbSpaceType;
  // Actions ("Action List").
  static uint16_t m_nDoNothing;
  static uint16_t m_nDoCreate;
  static uint16_t m_nDoDelete;
  static uint16_t m_nDoAddMember;
  static uint16_t m_nDoRemoveMember;
  static uint16_t m_nDoSetProperty;
  static uint16_t m_nDoSetPhysicalProp;
  static uint16_t m_nDoSetFeature;
  static uint16_t m_nDoSetPermission;
  static uint16_t m_nDoSetProfileAssignment;
  // Merge options ("Merge Option List"); 1, 2 and 3 until filled.
  static uint16_t m_nLink;
  static uint16_t m_nRename;
  static uint16_t m_nIgnore;

  // Head of the class chain of repositories.
  static CFVObject* m_pFirst;

  // Flag-word bits of the repository.
  static constexpr uint16_t kFlagBulkCopyOpen = 0x04;
  static constexpr uint16_t kFlagSessionActive = 0x08;
  static constexpr uint16_t kFlagUserLoggedIn = 0x10;

  // The longest locking user's name that LockedBy delivers.
  static constexpr size_t kLockedByNameLength = 30;

  // ---- Construction (repository.cpp) ----
  // The name has the form NAME[;INDEX_TABLESPACE[;INSTALL_SETTING]]; the setting defaults to
  // "PUBLIC".
  explicit CFVRepository(const char* name = nullptr, CFVObject* context = nullptr);
  ~CFVRepository() override;

  // ---- Virtual interface (repository.cpp unless marked) ----
  using CFVObject::Open;
  NRVRC Close(uint16_t mode) override;
  NRVRC Lock(CFVObject* context, const char* lockType) override;     // 5: not supported
  NRVRC Unlock(CFVObject* context, const char* lockType) override;   // 5: not supported
  NRVCOMP CompareIdentity(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override;
  CFVObject** GetContextChainAnchor(int16_t classId) override;
  NRVRC LoadPermissions() override;
  CFVIterator* GetIterator(uint16_t order) override;
  int Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) override;  // repository_lists.cpp
  NRVRC ServerCreate() override;
  NRVRC ServerDelete() override;
  uint16_t GetClassId(const char* className) override;                // lookups.cpp
  const char* GetClassName() override { return "Ferrovast"; }
  const char* GetMacroRelationshipName(uint16_t id) override;         // lookups.cpp
  int IsOpen() override;
  int IsServerObject() override { return 0; }
  // Allocation (allocation.cpp): by class, then by id.
  virtual NRVRC Allocate(uint16_t classId, uint16_t subId, const char* name, CFVObject* context,
                         uint32_t id, uint32_t subObjectId, CFVObject*& result,
                         SNAPSHOT_INFO* snapshot);
  virtual NRVRC Allocate(uint32_t id, CFVObject* context, CFVObject*& result,
                         SNAPSHOT_INFO* snapshot);
  // Hooks with empty defaults that no code of the library calls.
  virtual void GetSystemDatatypes(short, short) {}
  virtual short GetBuiltinTemplateList() { return 0; }
  virtual short GetPhysPropList(int) { return 0; }
  virtual void* GetAppServerCmd(void*, int) { return nullptr; }
  virtual NRVRC ServerPopulateMetaData(int populate);

  // ---- Bulk-copy run (bulk_copy.cpp) ----
  // A run spans one save: each table is opened and bound by its writer on the connection, its
  // rows go through BulkCopySendRow, and FlushBulkCopy closes it. Expected rows of 0 give no
  // progress texts.
  void StartBulkCopy(unsigned long expectedRows);
  // Sends the row held in the bound variables, counts it, commits a batch every 100 rows where
  // the server commits (not on 174) and reports progress. 0, or 41 with its message.
  NRVRC BulkCopySendRow();
  // Closes the table and checks the count the server reports. 0, or 41 with its message.
  NRVRC FlushBulkCopy();
  // Closes the run (flushing a table left with rows) and resets the counters.
  NRVRC EndBulkCopy();

  // ---- Session and connection (repository.cpp) ----
  // Opens the repository session: connects when needed, makes this repository current, loads
  // the system tables and marks it open.
  NRVRC Open(uint16_t mode, const char* user, const char* password,
             const NRV_SERVER_TYPE* serverType);
  int IsActive() const { return (m_nRepFlags & kFlagSessionActive) != 0; }
  // Opens a new session; its id, 0 when the open failed.
  uint32_t StartSession();
  NRVRC ResumeSession(uint32_t sessionId);
  NRVRC EndSession(uint32_t sessionId);
  NRVRC EndAllSessions(uint32_t id);
  uint32_t GetSessionId() const { return m_nSessionId; }
  // Sets the session id and marks the session active (inactive for 0); for tests and hosts
  // that take over a session.
  void SetSessionId(uint32_t id) {
    m_nSessionId = id;
    SetRepFlag(kFlagSessionActive, id != 0);
  }
  CFVUser* GetLoggedInUser() const { return m_pLoggedInUser; }
  // The server's refusal of a session to a login that is not a user of the repository.
  static constexpr int32_t kLoginNotAUser = 20011;
  // Whether the last Open failed because the server refused the login a session as no user of
  // the repository.
  int LoginIsNotAUser() const { return m_bLoginNotAUser ? 1 : 0; }
  // Opens the query connection when needed: 0, or 9 when it cannot connect.
  NRVRC ConnectForQuery();
  // Closes and deletes the query connection; nonzero when it was connected.
  int DisconnectForQuery();
  CFVServerProc* GetQueryServer() const { return m_pQueryServer; }
  // Makes the repository's schema current on its connection: 0 (also without a connection), or 8.
  NRVRC UseDB();
  std::string ServerGetSchemaName();
  std::string ServerGetLoggedUserName();
  // The session holding a lock on the object, 0 when none; the locking user's name goes to
  // userName (at most size - 1 characters, never more than kLockedByNameLength, and a
  // terminator). The two-argument form takes a buffer of kLockedByNameLength + 1 bytes.
  virtual int32_t LockedBy(uint32_t objectId, char* userName, size_t size);
  virtual int32_t LockedBy(uint32_t objectId, char* userName);

  // ---- Accessors and small operations (repository.cpp) ----
  int ToggleTiming() { return m_bTiming = !m_bTiming; }
  int IsTiming() const { return m_bTiming; }
  void SetTiming(int on) { m_bTiming = on; }
  int IsMergeToTarget() const { return m_bMergeToTarget; }
  void SetMergeToTarget(int on) { m_bMergeToTarget = on; }
  const char* GetIndexTablespace() const { return m_strIndexTablespace.c_str(); }
  void SetIndexTablespace(const char* name) { m_strIndexTablespace = name ? name : ""; }
  const char* GetInstallSetting() const { return m_strInstallSetting.c_str(); }
  uint16_t GetRepositoryFlags() const { return m_nRepFlags; }
  int IsBulkCopyOpen() const { return (m_nRepFlags & kFlagBulkCopyOpen) != 0; }
  void SetBulkCopyOpen(int on) { SetRepFlag(kFlagBulkCopyOpen, on); }
  static int IsTextUdp(uint16_t propertyId) { return propertyId >= 10000 ? 1 : 0; }
  uint32_t GetRowsAnnounced() const { return m_nRowsAnnounced; }
  void SetRowsAnnounced(uint32_t rows) { m_nRowsAnnounced = rows; }
  uint32_t GetRowsBatched() const { return m_nRowsBatched; }
  void SetRowsBatched(uint32_t rows) { m_nRowsBatched = rows; }
  uint32_t GetRowsSent() const { return m_nRowsSent; }
  void SetRowsSent(uint32_t rows) { m_nRowsSent = rows; }
  uint32_t GetDiagramId() const { return m_nDiagramId; }
  void SetDiagramId(uint32_t id) { m_nDiagramId = id; }
  uint32_t GetSubjectAreaId() const { return m_nSubjectAreaId; }
  void SetSubjectAreaId(uint32_t id) { m_nSubjectAreaId = id; }
  const char* GetSubjectAreaName() const { return m_strSubjectAreaName.c_str(); }
  void SetSubjectAreaName(const char* name) { m_strSubjectAreaName = name ? name : ""; }
  uint16_t GetQueryClassId() const { return m_nQueryClassId; }
  void SetQueryClassId(uint16_t id) { m_nQueryClassId = id; }
  CFVObject* GetFirstUser() const { return m_pFirstUser; }
  CFVObject* GetFirstLibrary() const { return m_pFirstLibrary; }
  CFVObject* GetFirstPhysicalObj() const { return m_pFirstPhysicalObj; }
  CFVObject* GetFirstPermProfile() const { return m_pFirstPermProfile; }

  // ---- System tables (system_tables.cpp) ----
  // Loads every list; fromServer skips the cache file. A load while a user is logged in (or the
  // repository holds permission rows) loads the repository's permissions again, since deleting
  // the tables frees them.
  NRVRC LoadSystemTables(int fromServer);
  // Frees the query list, the 23 lists, the editor tables, the own permission rows and the user
  // list, and empties the lookup maps.
  void DeleteSystemTables();
  // Re-reads one list; only "Property" (any case) is known.
  NRVRC RefreshSystemTable(const char* name);
  NRVRC RefreshFontTable();
  NRVRC RefreshColorTable();
  // Takes over twelve lists the host built itself; the repository owns them from then on.
  NRVRC LoadSystemTablesFromResource(short classList, short propertyList,
                                     short physicalPropertyList, short dataTypeList,
                                     short physicalDataTypeList, short physicalObjTypeList,
                                     short dbmsList, short clientList, short relationshipTypeList,
                                     short attGroupTypeList, short indexTypeList,
                                     short riRuleList);
  void CacheClassIds();
  void CachePhysicalObjTypeIds();
  // The process-wide action and merge-option ids, from the loaded lists (0 for a name missing).
  void CacheActionIds();
  // Sets the id of a lock type in "Lock Type List" (made when missing); for tests and hosts that
  // build their lists themselves.
  void SetLockTypeId(const char* name, uint16_t id);
  // The handles of the lists (0 when not loaded); they stay owned by the repository.
  RTM_HANDLE GetQueryList() const { return m_hQueryList; }
  RTM_HANDLE GetClassTable() const { return m_hClassList; }
  RTM_HANDLE GetPropertyTable() const { return m_hPropertyList; }
  RTM_HANDLE GetPhysicalPropertyTable() const { return m_hPhysicalPropertyList; }
  RTM_HANDLE GetFeatureTable() const { return m_hFeatureList; }
  RTM_HANDLE GetTraceEventTable() const { return m_hTraceEventList; }
  RTM_HANDLE GetFontTable() const { return m_hFontList; }
  RTM_HANDLE GetColorTable() const { return m_hColorList; }
  RTM_HANDLE GetPermissionTypes() const { return m_hPermissionTypeList; }
  RTM_HANDLE GetEditorTable() const { return m_hEditorTable; }
  // Whether the last system-table load took the cached lists from the cache file (1) or
  // read them from the server (0).
  int LoadedFromCache() const { return m_bLoadedFromCache ? 1 : 0; }
  // The list by its name as the named query gives it ("Class List" ..., "Query List"), 0 for an
  // unknown name.
  RTM_HANDLE GetSystemTable(const char* listName) const;
  // Takes over a list the caller built (any of the names above), freeing the one it replaces and
  // rebuilding the lookup maps of the physical lists; 15 for an unknown name.
  NRVRC AdoptSystemTable(const char* listName, RTM_HANDLE table);
  // Action lookups over "Action List" (defined with the system tables, which cache the ids).
  uint16_t GetActionId(const char* name);
  const char* GetActionName(uint16_t id);

  // ---- Permission types (permissions.cpp) ----
  // The first "Permission Type List" row whose target class is classId; 0 when none (the class is
  // then no target class).
  RTM_ROW GetPermissionTypeByTarget(uint16_t classId);
  // 1 when some permission type is held by objects of classId.
  int IsPermissionContextClass(uint16_t classId);
  // 1 when the actions are equal or "Action Grouping" groups action under meta (one level).
  int IsMetaAction(uint16_t meta, uint16_t action);
  // The "Permission Type List" row of that permission type name; 0 when none.
  RTM_ROW FindPermissionType(const char* permissionType);

 private:
  // What the checks look up per step, taken from "Permission Type List" and "Action Grouping":
  // built on first use and again once either list is replaced or its row count changes.
  struct PermissionLookups {
    bool built = false;
    RTM_HANDLE types = 0, grouping = 0;
    uint32_t typeRows = 0, groupingRows = 0;
    std::unordered_map<uint16_t, RTM_ROW> firstTypeOfTarget;
    std::unordered_set<uint16_t> contextClasses;
    std::unordered_set<uint32_t> groupings;  // meta action << 16 | action
  };
  const PermissionLookups& GetPermissionLookups();
  void ResetPermissionLookups() { m_PermissionLookups = PermissionLookups{}; }
  PermissionLookups m_PermissionLookups;

 public:
  // ---- Lookups (lookups.cpp) ----
  uint16_t GetFeatureId(const char* name);
  const char* GetFeatureName(uint16_t id);
  int IsFeatureRequired(uint16_t featureId);
  uint16_t GetMacroRelationshipId(const char* name);
  const char* GetDBMSName(uint16_t id);
  uint16_t GetLockTypeId(const char* name);
  const char* GetLockTypeName(uint16_t id);
  uint16_t GetToolId(const char* name);
  const char* GetToolName(uint16_t id);
  uint16_t GetControlFunctionId(const char* name);
  const char* GetControlFunctionName(uint16_t id);
  const char* GetTraceEventName(uint16_t id);
  uint16_t GetRelationshipTypeId(const char* name);
  const char* GetRelationshipTypeName(uint16_t id);
  uint16_t GetAttGroupTypeId(const char* name);
  const char* GetAttGroupTypeName(uint16_t id);
  uint16_t GetIndexTypeId(const char* name);
  const char* GetIndexTypeName(uint16_t id);
  uint16_t GetDataTypeId(const char* name);
  const char* GetDataTypeName(uint16_t id);
  uint16_t GetPhysicalObjTypeId(const char* name);
  const char* GetPhysicalObjTypeName(uint16_t id);
  uint16_t GetPropertyIdByNameOnly(const char* name);
  int IsTextProperty(uint16_t propertyId);
  RTM_ROW FindFont(const char* name);
  RTM_ROW FindColor(const char* name);
  RTM_ROW FindDecoration(const char* name);
  const char* GetClassNameFromId(short id);
  const char* ClassFromProperty(uint16_t propertyId);
  uint16_t GetPropertyId(uint16_t classId, const char* name);
  uint16_t GetDBMSId(const char* name);
  uint16_t GetSystemId(const char* name);
  const char* GetSystemName(uint16_t id);
  int IsDBMS(uint16_t id);
  uint16_t GetMaxDBMSId();
  uint16_t GetMaxDataTypeId();
  uint16_t GetRIRule(const char* name);
  const char* GetRIRule(uint16_t id);
  DECOR_TYPE FeatureIdToDecorType(uint16_t featureId);
  static DECOR_TYPE FeatureNameToDecorType(const char* name);
  FEATURE_TYPE GetPropertyFeatureType(uint16_t propertyId, uint16_t featureId);
  RTM_VAL GetPropertyFeatureValue(uint16_t propertyId, uint16_t featureId);
  // The physical object (the chain holds only physical objects) of that type, system and name.
  CFVObject* GetPhysicalObj(uint16_t typeId, uint16_t systemId, const char* name);

  // ---- Merge options (merge_options.cpp) ----
  // application: the host's application profile (the .ini file name, const char*), or null.
  void InitMergeOptions(void* application);
  short GetMergeOptionInfo();
  uint16_t GetMergeOptionId(const char* name);
  const char* GetMergeOptionName(uint16_t id);

  // ---- Physical-property and data-type maps, data-type text (type_maps.cpp) ----
  static uint32_t NameSysHash(const char* name, uint16_t system);
  void BuildNameSysLookups(RTM_HANDLE& table, CFVMapSysIdToRow& idMap, CFVNameSysMap& nameMap,
                           const char* idColumn, const char* nameColumn,
                           const char* systemColumn);
  RTM_ROW GetNameSysRow(RTM_HANDLE table, const CFVNameSysMap& nameMap, const char* nameColumn,
                        const char* systemColumn, const char* name, int system);
  RTM_ROW GetPhysicalPropRow(uint16_t propertyId);
  RTM_ROW GetPhysicalPropRow(const char* name, int system);
  uint16_t GetPhysicalPropId(const char* name, int system);
  const char* GetPhysicalPropName(uint16_t propertyId);
  uint16_t GetPhysicalPropSystemId(uint16_t propertyId);
  int GetPhysicalPropInfo(const char* name, int system, uint16_t& id, int& isNumber,
                          int& isString, int& isObject, uint16_t& valueClassId);
  int GetPhysicalPropInfo(uint16_t propertyId, const char*& name, uint16_t& systemId,
                          int& isNumber, int& isString, int& isObject, uint16_t& valueClassId);
  short GetRtmNrvPhysicalProps();
  const char* GetPhysicalDataTypeName(uint16_t dbmsId, uint16_t typeId);
  int EncodeDataType(uint16_t dbmsId, const char* text, uint16_t& typeId, uint16_t& length,
                     int16_t& scale, std::string& rest);
  int DecodeDataType(uint16_t dbmsId, uint16_t typeId, uint16_t length, int16_t scale,
                     const char* rest, std::string& text);

  // ---- Repository lists, query-list upkeep, timing (repository_lists.cpp) ----
  NRVRC LoadUsers();
  void UnloadUsers();
  NRVRC LoadPermObjects();
  void UnloadPermObjects();
  NRVRC LoadPermProfiles();
  void UnloadPermProfiles();
  NRVRC LoadEntitiesInSA();
  void UnloadSAEntities();
  NRVRC LoadEntitiesInDiagram();
  void UnloadDiagramEntities();
  NRVRC LoadReportDefinitions();
  void UnloadReportDefinitions();
  RTM_HANDLE GetUserList() const { return m_hUserList; }
  RTM_HANDLE GetPermObjectList() const { return m_hPermObjectList; }
  RTM_HANDLE GetPermProfileList() const { return m_hPermProfileList; }
  RTM_HANDLE GetSAEntityList() const { return m_hSAEntityList; }
  RTM_HANDLE GetDiagramEntityList() const { return m_hDiagramEntityList; }
  RTM_HANDLE GetReportDefinitions() const { return m_hReportDefinitions; }
  RTM_ROW GetFirstReportDefinition();
  RTM_ROW GetNextReportDefinition(RTM_ROW row);
  // Copy into buffer at most size - 1 characters and a terminator.
  char* GetReportDefinitionName(RTM_ROW row, char* buffer, size_t size);
  char* GetReportDefinitionValue(RTM_ROW row, char* buffer, size_t size);
  void GetReportDefinitionSize(RTM_ROW row, uint32_t* size);
  NRVRC QueryUpdate(const std::string& name, const std::string& text,
                    const std::string& description, const std::string& author, uint16_t classId,
                    uint16_t outputClassId);
  NRVRC QueryListUpdate(RTM_ROW& row, const char* name, const char* text,
                        const char* description, const char* author);
  void ShowTiming(CFVTimer& timer, CFVObject* object, const char* label, int interval, int show,
                  int log);

  // ---- Named queries and query files (query_loader.cpp) ----
  NRVRC ServerLoadQueries(const char* fileName);
  NRVRC ServerWriteQuery(const std::string& name, const std::string& text,
                         const std::string& description, const std::string& author,
                         uint16_t classId, uint16_t outputClassId);

  // ---- Ids reserved for the creates of a script run (id_reservation.cpp) ----
  // Reserves count ids on the server (nrv_object_get_id, at most 1024 a call) and makes them the
  // ones TakeReservedId hands out; a reservation made before is dropped. 0 or the call's code.
  NRVRC ReserveIds(uint32_t count);
  // Whether a reservation is active (made and not ended).
  int IsReservingIds() const { return m_bReservingIds ? 1 : 0; }
  // The next reserved id, taken; 0 when none is active or every reserved id is taken.
  uint32_t TakeReservedId();
  // Whether the id is one of the active reservation's.
  int IsReservedId(uint32_t id) const { return m_ReservedIdSet.count(id) != 0 ? 1 : 0; }
  // Ends the reservation; ids not taken stay reserved on the server until the session ends.
  void EndIdReservation();

  // ---- Built-in permission metadata (metadata.cpp) ----
  // One built-in permission: the position of its profile (0 Administrator ... 4 Guest), the
  // action, context class and target class ids and the granted flag.
  struct BuiltInPermission {
    int16_t profile;
    int16_t action;
    int16_t contextClass;
    int16_t targetClass;
    int8_t granted;
  };
  // The 77 built-in permissions in table order.
  static const BuiltInPermission* GetBuiltInPermissions(size_t& count);
  // Fills the map with the repository's permission profiles, name to id; the query's result.
  NRVRC LoadProfileMap(std::unordered_map<std::string, uint32_t>* profiles);
  // Reloads the system tables from the server (skip 0) and runs the population.
  NRVRC ServerLoadSystemObjects(int skip);
  // The built-in profiles the last population of this repository wrote, in position order
  // (empty after a failed one).
  const std::vector<std::string>& GetBuiltInProfilesMade() const { return m_BuiltInProfilesMade; }

  // ---- Install, upgrade and removal (install.cpp) ----
  NRVRC ServerUpdate();
  NRVRC ServerSetIndexTablespace();
  NRVRC ServerAddCurrentUser();
  const char* GetSchemaName() const { return m_strSchemaName.c_str(); }

  // ---- Install from the query folder's files (install.cpp) ----
  // On the connected main connection (its master name set): checks the names (28 when one is
  // not plain; a null or empty role means "PUBLIC") and installs the repository through
  // ServerCreate of a repository object of that name. Leaves the repository's schema current.
  // The built-in profiles it made go to madeProfiles when given.
  static NRVRC InstallRepositoryFromFiles(const char* repository, const char* indexTablespace,
                                          const char* role, std::vector<std::string>* madeProfiles = nullptr);

 protected:
  // ---- System-table cache file (cache_file.cpp) ----
  // The file's name in the configuration directory; answers 1.
  int GetSystemTableFileName(std::string& name);
  // Opens the file for reading and checks its head against the stamp and this repository's
  // name; 1 with the file open after the head, 0 with it closed.
  int OpenSystemTableFile(std::FILE*& file, std::string& name, NRV_TM& stamp);
  // Creates (or truncates) the file and writes its head; 1 with the file open, 0 otherwise.
  int CreateSystemTableFile(std::FILE*& file, std::string& name, NRV_TM& stamp);
  // 0 when all lists came from the file; 64 (not usable) or 67 (unreadable) otherwise.
  NRVRC LoadSystemTablesFromFile(NRV_TM& stamp);
  // 0 when the file was written; 64 (not created) or 68 (not written) otherwise.
  NRVRC SaveSystemTablesToFile(NRV_TM& stamp);
  // The cache-file stamp of a server time: local time to seconds; 0 for no usable time.
  static int32_t CacheStamp(const NRV_TM& stamp);
  // The slot of list number 1 to 23 in the file's order; null for any other number.
  RTM_HANDLE* FileTableSlot(int position);

  void SetRepFlag(uint16_t flag, int on) {
    if (on) m_nRepFlags |= flag; else m_nRepFlags = static_cast<uint16_t>(m_nRepFlags & ~flag);
  }
  // The system-table load's reading of one named list into slot (with the query-connection
  // redirection); 26 when it must exist and none came back.
  NRVRC LoadSystemTable(const char* listName, RTM_HANDLE* slot, uint32_t rowHint, int mustExist,
                        int redirect);
  // One list of the system-table load: its name, its slot, its row hint, whether it must exist.
  struct SystemListLoad {
    const char* name;
    RTM_HANDLE* slot;
    uint32_t rowHint;
    int mustExist;
  };
  // Reads lists in order as LoadSystemTable does (with the redirection), sending them as one
  // queue of statements; a list that cannot be queued, and those after it, are read one by one.
  // The first failure ends the run with its code; the lists after it are left as they were.
  NRVRC LoadSystemTableRun(const SystemListLoad* lists, size_t count);
  // The steps of LoadSystemTables that read the lists.
  NRVRC LoadSystemTableLists(int fromServer);
  // Reports "Error loading Norva system table from Ferrovast" and answers 26.
  static NRVRC SystemTableLoadError();
  // Closes the open libraries and their diagrams, then the repository (IsOpen's close-down).
  void CloseDown();
  // The steps of ServerPopulateMetaData after its transaction is open.
  NRVRC PopulateMetaData(CFVServerProc* server, std::vector<std::string>& made);

 public:
  // ---- Log archive files (reports/log_archive.cpp) ----
  // Appends every trace entry newer than the file's last one as a new segment; answers the
  // number of entries appended (0 when nothing was, or the append did not complete).
  uint32_t TraceArchive(const char* fileName);
  // Opens the existing regular file for reading and writing and reads its header: 0 leaves the
  // file open (locked) just after the header; otherwise *file is null and the answer is 64, 65
  // or 66.
  NRVRC ArchiveOpen(const char* fileName, std::FILE** file, ARCHIVE_HEADER* header);
  // Reads and checks one header at the file's position (the name serves the messages).
  NRVRC ArchiveReadHeader(const char* fileName, std::FILE* file, ARCHIVE_HEADER* header);

 protected:
  // ---- Fields, in their documented order ----
  std::string m_strInstallSetting = "PUBLIC";
  CFVUser* m_pLoggedInUser = nullptr;
  uint32_t m_nSessionId = 0;
  int m_bTiming = 0;
  int m_bMergeToTarget = 0;
  CFVServerProc* m_pQueryServer = nullptr;
  RTM_HANDLE m_hPhysicalPropDisplay = 0;
  CFVMapSysIdToRow m_PhysicalPropIdMap;
  CFVNameSysMap m_PhysicalPropNameMap;
  CFVMapSysIdPairToRow m_DataTypePairMap;
  CFVNameSysMap m_DataTypeNameMap;
  RTM_HANDLE m_hUserList = 0;
  RTM_HANDLE m_hPermObjectList = 0;
  RTM_HANDLE m_hPermProfileList = 0;
  // Query list and the 23 system tables.
  RTM_HANDLE m_hQueryList = 0;
  RTM_HANDLE m_hClassList = 0;
  RTM_HANDLE m_hPermissionTypeList = 0;
  RTM_HANDLE m_hPropertyList = 0;
  RTM_HANDLE m_hPhysicalPropertyList = 0;
  RTM_HANDLE m_hFeatureList = 0;
  RTM_HANDLE m_hPropertyFeatureList = 0;
  RTM_HANDLE m_hDatatypeList = 0;
  RTM_HANDLE m_hPhysicalDatatypeList = 0;
  RTM_HANDLE m_hPhysicalObjectTypeList = 0;
  RTM_HANDLE m_hMacroRelationshipList = 0;
  RTM_HANDLE m_hTraceEventList = 0;
  RTM_HANDLE m_hDBMSList = 0;
  RTM_HANDLE m_hClientList = 0;
  RTM_HANDLE m_hLockTypeList = 0;
  RTM_HANDLE m_hRelationshipTypeList = 0;
  RTM_HANDLE m_hAttGroupTypeList = 0;
  RTM_HANDLE m_hIndexTypeList = 0;
  RTM_HANDLE m_hFontList = 0;
  RTM_HANDLE m_hColorList = 0;
  RTM_HANDLE m_hRIRuleList = 0;
  RTM_HANDLE m_hActionList = 0;
  RTM_HANDLE m_hActionGrouping = 0;
  RTM_HANDLE m_hMergeOptionList = 0;
  RTM_HANDLE m_hEditorTable = 0;
  RTM_HANDLE m_hEditorControlFunctionList = 0;
  RTM_HANDLE m_hDiagramEntityList = 0;
  RTM_HANDLE m_hSAEntityList = 0;
  RTM_HANDLE m_hReportDefinitions = 0;
  uint16_t m_nRepFlags = 0;
  CFVObject* m_pFirstUser = nullptr;
  CFVObject* m_pFirstLibrary = nullptr;
  CFVObject* m_pFirstPhysicalObj = nullptr;
  CFVObject* m_pFirstPermProfile = nullptr;
  uint32_t m_nRowsAnnounced = 0;
  uint32_t m_nRowsBatched = 0;
  uint32_t m_nRowsSent = 0;
  std::string m_strIndexTablespace;
  uint32_t m_nDiagramId = 0;
  uint32_t m_nSubjectAreaId = 0;
  std::string m_strSubjectAreaName;
  uint16_t m_nQueryClassId = 0;
  // The schema ServerDelete removed (asked of the server first).
  std::string m_strSchemaName;
  std::vector<std::string> m_BuiltInProfilesMade;
  // Set while Close runs: the base close asks IsOpen, which must not start a close-down again.
  bool m_bClosing = false;
  // Set by the system-table load: the cached lists came from the cache file.
  bool m_bLoadedFromCache = false;
  // Set by Open when the server refused the login a session (kLoginNotAUser).
  bool m_bLoginNotAUser = false;
  // Ids reserved for a script run's creates, and the next one to hand out.
  bool m_bReservingIds = false;
  std::vector<uint32_t> m_ReservedIds;
  std::unordered_set<uint32_t> m_ReservedIdSet;
  size_t m_nNextReservedId = 0;
};

// The repository's iterator, CFVRepositoryIterator, is declared with the other iterators.
