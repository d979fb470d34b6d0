// The built-in permission metadata of a repository: five profiles, the permissions of the first
// three and the default profile assignment, written by bulk copy after the system tables were
// reloaded. Profiles the repository has already are left alone, so a second run adds only what
// is missing.
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbi/server_proc.h"
#include "platform/format.h"
#include "rowset/rtm.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace {

// Every bulk-copy failure of the population.
constexpr NRVRC kBulkCopyFailed = 57;
// Ids reserved in one call; the profile at position i takes id i.
constexpr int32_t kReservedIds = 82;

struct BuiltInProfile {
  const char* name;
  const char* description;
};

constexpr std::array<BuiltInProfile, 5> kProfiles = {{
    {"Administrator", "Administrator profile"},
    {"Architect", "Architect profile"},
    {"Modeler", "Modeler profile"},
    {"Viewer", "Viewer profile"},
    {"Guest", "Guest profile"},
}};
constexpr int kGuest = 4;

// One (action, context class, target class) combination and who besides the Administrator has
// it; the table is expanded in profile order below.
struct Combination {
  int16_t action, context, target;
  bool architect, modeler;
};

constexpr Combination kCombinations[] = {
    {13, 1, 1, false, false},  {1, 1, 2, true, false},    {1, 2, 3, true, true},
    {1, 2, 5, true, true},     {1, 2, 17, true, true},    {1, 3, 4, true, true},
    {1, 4, 7, true, true},     {2, 1, 2, true, false},    {2, 2, 3, true, true},
    {2, 2, 5, true, true},     {2, 2, 17, true, true},    {2, 3, 4, true, true},
    {2, 4, 7, true, true},     {3, 1, 2, true, false},    {3, 2, 3, true, true},
    {3, 2, 5, true, false},    {3, 2, 17, true, false},   {3, 4, 7, true, true},
    {4, 1, 15, false, false},  {4, 1, 20, false, false},  {7, 18, 4, true, true},
    {8, 4, 7, true, true},     {11, 1, 2, true, false},   {11, 2, 3, true, true},
    {11, 2, 5, true, true},    {11, 2, 17, true, true},   {11, 3, 4, true, true},
    {11, 4, 7, true, true},    {12, 1, 15, false, false}, {12, 1, 20, false, false},
    {13, 18, 18, true, true},
};

constexpr size_t kPermissionCount = [] {
  size_t n = 0;
  for (const Combination& c : kCombinations) n += 1 + (c.architect ? 1 : 0) + (c.modeler ? 1 : 0);
  return n;
}();
static_assert(kPermissionCount == 77, "the built-in permission table has 77 entries");

constexpr std::array<CFVRepository::BuiltInPermission, kPermissionCount> kPermissions = [] {
  std::array<CFVRepository::BuiltInPermission, kPermissionCount> out{};
  size_t n = 0;
  for (int16_t profile = 0; profile < 3; ++profile)
    for (const Combination& c : kCombinations)
      if (profile == 0 || (profile == 1 && c.architect) || (profile == 2 && c.modeler))
        out[n++] = {profile, c.action, c.context, c.target, 1};
  return out;
}();

// The bound variables of one table and the rows sent to it. The failure texts take the
// repository's class name and name.
class MetaDataTable {
 public:
  MetaDataTable(CFVServerProc* server, CFVRepository* repository, const char* table)
      : m_server(server), m_repository(repository) {
    if (m_server->BulkCopyInit(table) != 0) m_rc = Fail("Error initializing bulk-copy for saving new %s %s");
  }
  bool Ok() const { return m_rc == 0; }
  void Bind(void* data, const char* column, int32_t number, int32_t type, int32_t length) {
    if (m_rc == 0 && m_server->BulkCopyBind(data, nullptr, column, number, type, length) != 0)
      m_rc = Fail("Error binding column variable for bulk-save of new %s %s");
  }
  void Send() {
    if (m_rc != 0) return;
    if (m_server->BulkCopySend() != 0)
      m_rc = Fail("Error sending row during bulk-save of new %s %s");
    else
      ++m_sent;
  }
  // Closes the table (when no step failed) and compares the count the server took; the result.
  NRVRC Close() {
    if (m_rc != 0) return m_rc;
    const int32_t taken = m_server->BulkCopyDone();
    if (taken < m_sent) {
      m_rc = kBulkCopyFailed;
      Report("Incomplete bulk-save of new %s %s. ");
    }
    return m_rc;
  }

 private:
  // Ends the table's copy first, then reports.
  NRVRC Fail(const char* text) {
    m_server->BulkCopyDone();
    Report(text);
    return kBulkCopyFailed;
  }
  void Report(const char* text) {
    CFVObject::ReportError(kBulkCopyFailed, 16, text, m_repository->GetClassName(), m_repository->GetName());
  }

  CFVServerProc* m_server;
  CFVRepository* m_repository;
  NRVRC m_rc = 0;
  int32_t m_sent = 0;
};

// The progress text of the status hook: "%" and the percentage.
void Progress(long done, long total) { CMessage progress("%%%ld", 0, 0, done * 100 / total); }

}  // namespace

const CFVRepository::BuiltInPermission* CFVRepository::GetBuiltInPermissions(size_t& count) {
  count = kPermissions.size();
  return kPermissions.data();
}

NRVRC CFVRepository::LoadProfileMap(std::unordered_map<std::string, uint32_t>* profiles) {
  // 1.
  if (m_pQueryServer != nullptr) m_QueryServer = m_pQueryServer;
  // 2.
  int16_t result = 0;
  const NRVRC rc = ServerExecuteQuery("Server Get Permission Profiles", nullptr, &result, 10, GetHandle(), this,
                                      nullptr, nullptr, nullptr);
  const auto table = static_cast<RTM_HANDLE>(result);
  // 3.
  if (rc == 0 && table != 0) {
    const int nameColumn = RtmGetColumnIndex(table, "ProfileName");
    const int idColumn = RtmGetColumnIndex(table, "ProfileId");
    const uint32_t rows = RtmGetRowCount(table);
    for (uint32_t i = 0; profiles != nullptr && nameColumn >= 0 && idColumn >= 0 && i < rows; ++i) {
      const RTM_ROW row = RtmGetRow(table, i);
      if (RtmIsNull(nameColumn, row) || RtmGetColumnType(table, nameColumn) != RTM_STRING) continue;
      (*profiles)[RtmGetValue(nameColumn, row).pszValue] =
          static_cast<uint32_t>(RtmGetValue(idColumn, row).lValue);
    }
  }
  if (table != 0) RtmDeleteTable(table);
  // 4.
  return rc;
}

NRVRC CFVRepository::ServerPopulateMetaData(int skip) {
  if (skip != 0) return 0;
  CFVServerProc* server = GetServerProc();
  if (server == nullptr) return NRV_DBI_NOT_CONNECTED;

  // 1. The work before the population is committed; the population itself is one transaction
  // where the client runs transactions, so that a failure leaves no profile without its
  // permissions (a later run would skip it for good).
  const bool ownTransaction = server->GetDbmsType() == NRV_DBMS_174;
  NRVRC rc = 0;
  if (ownTransaction) {
    rc = server->Commit();
    if (rc == 0) rc = server->StartTransaction();
    if (rc != 0) return rc;
  }
  m_BuiltInProfilesMade.clear();
  std::vector<std::string> made;
  rc = PopulateMetaData(server, made);
  if (ownTransaction) {
    if (rc == 0)
      rc = server->Commit();
    else
      server->Rollback();
  }
  if (rc == 0) m_BuiltInProfilesMade = std::move(made);
  return rc;
}

NRVRC CFVRepository::PopulateMetaData(CFVServerProc* server, std::vector<std::string>& made) {
  // 2.
  std::unordered_map<std::string, uint32_t> existing;
  existing.reserve(10);
  NRVRC rc = LoadProfileMap(&existing);
  // A result without rows: the repository has no profile yet.
  if (rc == NRV_DBI_NO_ROWS) rc = 0;
  if (rc != 0) return rc;

  // 3.
  int32_t count = kReservedIds;
  int32_t ids[kReservedIds] = {};
  rc = ServerCall("nrv_object_get_id", nullptr, 2, NRV_PARAM_COUNT | NRV_PARAM_NUMBER, &count, 4,
                  NRV_PARAM_OUTPUT | NRV_PARAM_FANOUT | NRV_PARAM_NUMBER, ids, 4);
  if (rc != 0) return rc;

  // 4.
  int32_t serverId = 0;
  char userName[129] = {};
  char info[40] = {};
  rc = ServerCall("nrv_sys_info", nullptr, 3, NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER, &serverId, 4,
                  NRV_PARAM_OUTPUT | NRV_PARAM_TEXT, userName, static_cast<int32_t>(sizeof userName),
                  NRV_PARAM_OUTPUT | 0x10, info, static_cast<int32_t>(sizeof info));
  if (rc != 0) return rc;
  userName[sizeof userName - 1] = '\0';

  const char* name = GetName();
  const long profileCount = static_cast<long>(kProfiles.size());
  std::array<int32_t, kProfiles.size()> profileIds{};

  // 5. The profiles' objects.
  {
    CMessage status("Creating Ferrovast object table in %s", 0, 0, name);
    // The repository is object 1 on the server when the client object carries no id.
    int32_t objectId = 0, twinId = 0, parentOccurrence = 0;
    int32_t containerId = GetId() != 0 ? static_cast<int32_t>(GetId()) : 1;
    int32_t childOccurrence = 0, siblingOccurrence = 0, version = 0;
    int16_t classId = static_cast<int16_t>(m_nPermProfileClass);
    char objectName[129] = {};
    char logName[1] = {}, updatedBy[1] = {};
    MetaDataTable table(server, this, "nrv_Object");
    table.Bind(&objectId, "Object_Id", 1, NRV_BCP_NUMBER, 4);
    table.Bind(&classId, "Class_Id", 2, NRV_BCP_NUMBER, 2);
    table.Bind(objectName, "Object_Name", 3, NRV_BCP_TEXT, static_cast<int32_t>(sizeof objectName));
    table.Bind(logName, "Log_Name", 4, NRV_BCP_NO_TEXT, 0);
    table.Bind(&twinId, "Twin_Id", 5, NRV_BCP_NUMBER, 4);
    table.Bind(&containerId, "Container_Id", 6, NRV_BCP_NUMBER, 4);
    table.Bind(&parentOccurrence, "Parent_Container_Occurrence", 8, NRV_BCP_NUMBER, 4);
    table.Bind(&childOccurrence, "Child_Container_Occurrence", 9, NRV_BCP_NO_NUMBER, 4);
    table.Bind(&siblingOccurrence, "Sibling_Container_Occurrence", 10, NRV_BCP_NO_NUMBER, 4);
    table.Bind(userName, "Created_By", 12, NRV_BCP_TEXT, static_cast<int32_t>(sizeof userName));
    table.Bind(updatedBy, "Updated_By", 14, NRV_BCP_NO_TEXT, 0);
    table.Bind(&version, "Version", 15, NRV_BCP_NO_NUMBER, 4);
    for (size_t i = 0; table.Ok() && i < kProfiles.size(); ++i) {
      if (existing.count(kProfiles[i].name) != 0) {
        profileIds[i] = 0;  // an existing profile is left alone
        continue;
      }
      profileIds[i] = ids[i];
      objectId = ids[i];
      made.emplace_back(kProfiles[i].name);
      platform::CopyBounded(objectName, sizeof objectName, kProfiles[i].name);
      table.Send();
      Progress(static_cast<long>(i), profileCount);
    }
    rc = table.Close();
    if (rc != 0) return rc;
  }

  // 6. The profiles.
  {
    CMessage status("Creating Ferrovast permission profiles in %s", 0, 0, name);
    int32_t profileId = 0;
    int16_t parentId = 0;
    char description[251] = {};
    MetaDataTable table(server, this, "nrv_Permission_Profile");
    table.Bind(&profileId, "Profile_Id", 1, NRV_BCP_NUMBER, 4);
    table.Bind(description, "Profile_Description", 2, NRV_BCP_TEXT, static_cast<int32_t>(sizeof description));
    table.Bind(&parentId, "Parent_Profile_Id", 3, NRV_BCP_NUMBER, 2);
    for (size_t i = 0; table.Ok() && i < kProfiles.size(); ++i) {
      if (profileIds[i] == 0) continue;
      profileId = profileIds[i];
      platform::CopyBounded(description, sizeof description, kProfiles[i].description);
      table.Send();
      Progress(static_cast<long>(i), profileCount);
    }
    rc = table.Close();
    if (rc != 0) return rc;
  }

  // 7. The permissions of the new profiles.
  {
    CMessage status("Creating Ferrovast permissions in %s", 0, 0, name);
    int32_t profileId = 0;
    int16_t actionId = 0, contextId = 0, targetId = 0;
    int8_t granted = 0;
    MetaDataTable table(server, this, "nrv_Permission");
    table.Bind(&profileId, "Profile_Id", 1, NRV_BCP_NUMBER, 4);
    table.Bind(&actionId, "Action_Id", 2, NRV_BCP_NUMBER, 2);
    table.Bind(&contextId, "Context_Class_Id", 3, NRV_BCP_NUMBER, 2);
    table.Bind(&targetId, "Target_Class_Id", 4, NRV_BCP_NUMBER, 2);
    table.Bind(&granted, "Granted", 5, NRV_BCP_NUMBER, 1);
    for (size_t i = 0; table.Ok() && i < kPermissions.size(); ++i) {
      const BuiltInPermission& entry = kPermissions[i];
      if (profileIds[static_cast<size_t>(entry.profile)] == 0) continue;
      profileId = profileIds[static_cast<size_t>(entry.profile)];
      actionId = entry.action;
      contextId = entry.contextClass;
      targetId = entry.targetClass;
      granted = entry.granted;
      table.Send();
      Progress(static_cast<long>(i), static_cast<long>(kPermissions.size()));
    }
    rc = table.Close();
    if (rc != 0) return rc;
  }

  // 8. The default profile: Guest, for every user where nothing else is assigned.
  {
    CMessage status("Creating Ferrovast default profile assignment in %s", 0, 0, name);
    int32_t profileId = profileIds[kGuest], userId = 0, objectId = 0;
    MetaDataTable table(server, this, "nrv_Profile_Assignment");
    table.Bind(&profileId, "Profile_Id", 1, NRV_BCP_NUMBER, 4);
    table.Bind(&userId, "User_Id", 2, NRV_BCP_NUMBER, 4);
    table.Bind(&objectId, "Object_Id", 3, NRV_BCP_NUMBER, 4);
    if (table.Ok() && profileId != 0) table.Send();
    rc = table.Close();
    if (rc != 0) return rc;
  }
  // 9.
  return 0;
}

NRVRC CFVRepository::ServerLoadSystemObjects(int skip) {
  NRVRC rc = 0;
  // 1. A run without an expected count only marks the run open.
  if (skip == 0) {
    StartBulkCopy(0);
    rc = LoadSystemTables(1);
  }
  // 2.
  if (rc == 0) rc = ServerPopulateMetaData(skip);
  // 3.
  if (skip == 0) {
    const NRVRC endRc = EndBulkCopy();
    if (rc == 0) rc = endRc;
    CFVServerProc* server = GetServerProc();
    if (server != nullptr && server->GetDbmsType() == NRV_DBMS_174) server->Commit();
  }
  // 4.
  return rc;
}
