// Installing, upgrading and removing a repository by running the batch files and query files of
// the query folder in their order, with the arguments each DBMS type takes.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "platform/format.h"
#include "rowset/rtm.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace {

constexpr const char* kDefaultSetting = "PUBLIC";
constexpr NRVRC kMasterMissing = 63;
constexpr NRVRC kFileNotFound = 75;
constexpr NRVRC kEndOfRows = 71;
constexpr size_t kNameLimit = 63;
// Room of the index-tablespace text that command 15 fills.
constexpr size_t kTablespaceRoom = 255;

// Status texts of the host (number 0, severity 0, the repository name as argument).
constexpr int kStrCreating = 24017;
constexpr int kStrDatabase = 24018;
constexpr int kStrTables = 24019;
constexpr int kStrProcedures = 24020;
constexpr int kStrQueries = 24021;
constexpr int kStrUnregistering = 24025;
constexpr int kStrRemoving = 24027;

bool HasText(const char* text) { return text != nullptr && *text != '\0'; }

// Empty, or at most 63 letters, digits and underscores.
bool IsTablespaceName(const char* name) {
  size_t length = 0;
  for (const char* p = name; *p != '\0'; ++p, ++length) {
    const char c = *p;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain || length >= kNameLimit) return false;
  }
  return true;
}

// Whether the schema of that name is a repository registered in the master schema, holding its
// tables and administered by the login: one that the install takes and installs again. Both
// names are plain identifiers, checked by the caller.
bool IsReinstall(const char* repository, const std::string& master) {
  const std::string name = repository;
  const std::string sql =
      "SELECT count(*)::pg_catalog.int4 FROM pg_catalog.pg_namespace n WHERE n.nspname = '" + name +
      "' AND pg_catalog.pg_has_role(current_user, n.nspowner, 'USAGE') AND EXISTS (SELECT 1 FROM \"" + master +
      "\".\"nrv_Repository\" WHERE \"Repository_Name\" = '" + name + "' AND \"Schema_Name\" = '" + name +
      "') AND EXISTS (SELECT 1 FROM pg_catalog.pg_class c WHERE c.relnamespace = n.oid AND c.relname = "
      "'nrv_Repository_Info')";
  int16_t result = 0;
  const NRVRC rc = CFVObject::ServerExecuteQueryText(sql.c_str(), nullptr, &result, 1, nullptr, nullptr, nullptr);
  const RTM_HANDLE table = static_cast<RTM_HANDLE>(result);
  const bool taken = rc == NRVRC_OK && table != 0 && RtmGetRowCount(table) > 0 &&
                     RtmGetColumnType(table, 0) == RTM_LONG && RtmGetValue(0, RtmGetRow(table, 0)).lValue != 0;
  if (table != 0) RtmDeleteTable(table);
  return taken;
}

// Keeps the installing flag set while the install runs and gives the earlier state back.
class InstallingScope {
 public:
  InstallingScope() : m_previous(CFVObject::IsInstalling()) { CFVObject::SetIsInstalling(1); }
  ~InstallingScope() { CFVObject::SetIsInstalling(m_previous); }
  InstallingScope(const InstallingScope&) = delete;
  InstallingScope& operator=(const InstallingScope&) = delete;

 private:
  int m_previous;
};

void Status(int stringId, const char* repository) { CMessage status(stringId, 0, 0, repository); }

// The master database's name, "" when none is set.
std::string MasterName() {
  const char* master = CFVObject::GetQEXMasterDB();
  return master != nullptr ? master : "";
}

// The stored-procedure file of the staging and bulk procedures, with the arguments of the DBMS
// type: the master database and the dialect's three texts on 172 and 173, the install setting
// on 174.
NRVRC RunStagingProcedures(int32_t dbms, const std::string& master, const std::string& setting) {
  if (dbms == NRV_DBMS_172)
    return CFVObject::ServerExecuteBatchFile("norvasp1", master.c_str(), "nrv_Object", "@@fetch_status",
                                             "deallocate");
  if (dbms == NRV_DBMS_173)
    return CFVObject::ServerExecuteBatchFile("norvasp1", master.c_str(), "o1", "@@sqlstatus",
                                             "deallocate cursor");
  return CFVObject::ServerExecuteBatchFile("norvasp1", setting.c_str());
}

}  // namespace

NRVRC CFVRepository::ServerCreate() {
  CFVServerProc* server = GetServerProc();
  if (server == nullptr || !server->IsConnected()) return NRV_DBI_NOT_CONNECTED;
  const std::string name = GetName();
  const std::string tablespace = m_strIndexTablespace;
  const std::string setting = m_strInstallSetting.empty() ? kDefaultSetting : m_strInstallSetting;
  const std::string version = std::to_string(zovev::kClientVersion);
  const int32_t dbms = server->GetDbmsType();

  // 1.
  NRVRC rc = ServerCheckAdminInstall();
  const std::string master = MasterName();
  // 2.
  if (rc == 0) {
    Status(kStrCreating, name.c_str());
    rc = ServerExecuteBatchFile("norvarp", name.c_str(), master.c_str(), version.c_str(), setting.c_str());
  }
  // 3.
  // The install files that follow create their objects in the current schema.
  if (rc == 0) rc = UseDB();
  if (rc == 0) {
    Status(kStrDatabase, name.c_str());
    rc = ServerExecuteBatchFile("norvadb", name.c_str(), tablespace.c_str(), setting.c_str());
  }
  // 4.
  if (rc == 0) {
    Status(kStrTables, name.c_str());
    rc = ServerExecuteBatchFile("norvatbl");
  }
  // 5. Only a missing staging file is passed over; any other failure of it stops the install.
  if (rc == 0) {
    Status(kStrProcedures, name.c_str());
    rc = RunStagingProcedures(dbms, master, setting);
    if (rc == kFileNotFound) rc = 0;
    if (rc == 0)
      rc = dbms == NRV_DBMS_174 ? ServerExecuteBatchFile("norvasp", setting.c_str())
                                : ServerExecuteBatchFile("norvasp", master.c_str());
  }
  // 6.
  if (rc == 0) {
    Status(kStrQueries, name.c_str());
    rc = ServerLoadQueries("norvaqr1");
    if (rc == kFileNotFound) rc = 0;
    if (rc == 0) rc = ServerLoadQueries("norvaqry");
  }
  // 7.
  if (rc == 0) rc = ServerAddCurrentUser();
  // 8.
  if (rc == 0) rc = ServerLoadSystemObjects(0);
  // 9.
  return rc;
}

NRVRC CFVRepository::ServerUpdate() {
  CFVServerProc* server = GetServerProc();
  if (server == nullptr || !server->IsConnected()) return NRV_DBI_NOT_CONNECTED;
  const std::string name = GetName();
  const std::string setting = m_strInstallSetting.empty() ? kDefaultSetting : m_strInstallSetting;
  const std::string version = std::to_string(zovev::kClientVersion);
  const std::string master = MasterName();
  const int32_t dbms = server->GetDbmsType();

  // 1. As for the install: the upgrade file adds to the current schema.
  NRVRC rc = UseDB();
  if (dbms != NRV_DBMS_174) {
    // 2.
    if (rc == 0) rc = ServerExecuteBatchFile("norvaupd", master.c_str(), name.c_str(), version.c_str());
    if (rc == 0) rc = RunStagingProcedures(dbms, master, setting);
    if (rc == 0) rc = ServerExecuteBatchFile("norvasp", master.c_str());
  } else {
    // 3.
    if (rc == 0) rc = ServerSetIndexTablespace();
    if (rc == 0)
      rc = ServerExecuteBatchFile("norvaupd", setting.c_str(), name.c_str(), m_strIndexTablespace.c_str(),
                                  version.c_str());
    if (rc == 0) rc = RunStagingProcedures(dbms, master, setting);
    if (rc == 0) rc = ServerExecuteBatchFile("norvasp", setting.c_str());
  }
  // 4.
  if (rc == 0) rc = ServerLoadQueries("norvaqr1");
  if (rc == 0) rc = ServerLoadQueries("norvaqry");
  // 5.
  if (rc == 0) rc = ServerAddCurrentUser();
  if (rc == 0) rc = ServerLoadSystemObjects(0);
  // 6.
  return rc;
}

NRVRC CFVRepository::ServerDelete() {
  CFVServerProc* server = GetServerProc();
  if (server == nullptr || !server->IsConnected()) return NRV_DBI_NOT_CONNECTED;
  const std::string name = GetName();
  const std::string master = MasterName();
  // 1.
  m_strSchemaName = ServerGetSchemaName();
  // 2. The query connection would hold a session of its own in the repository.
  DisconnectForQuery();
  // 3. The removal refuses a schema that is no repository of this master; it names the master
  // so that it also removes the master's row.
  Status(kStrRemoving, name.c_str());
  NRVRC rc = ServerExecuteBatchFile("norvadr", m_strSchemaName.c_str(), master.c_str());
  // 4.
  if (server->GetDbmsType() != NRV_DBMS_174) {
    Status(kStrUnregistering, name.c_str());
    rc = ServerExecuteBatchFile("norvard", master.c_str(), name.c_str());
  }
  // 5.
  return rc;
}

NRVRC CFVRepository::ServerSetIndexTablespace() {
  CFVServerProc* server = GetServerProc();
  if (server == nullptr) return NRV_DBI_NOT_CONNECTED;
  // 1.
  server->ResetColmCount();
  CFVServerProc::ResetError();
  // 2. The last row's value stays; no row keeps the tablespace the repository's name gave.
  NRVRC rc = server->ExecuteCommand(15);
  if (rc == 0) {
    rc = server->GetResults();
    if (rc == 0) {
      char tablespace[kTablespaceRoom + 1] = {};
      platform::CopyBounded(tablespace, sizeof tablespace, m_strIndexTablespace.c_str());
      server->BindString(1, tablespace, static_cast<int32_t>(sizeof tablespace));
      while ((rc = server->FetchRow()) == 0) {
      }
      m_strIndexTablespace = tablespace;
      if (m_strIndexTablespace.empty()) m_strIndexTablespace = GetName();
    }
    server->FlushResults();
  }
  // 3.
  if (rc == kEndOfRows) rc = 0;
  server->ResetColmCount();
  return rc;
}

NRVRC CFVRepository::ServerAddCurrentUser() {
  // 1.
  int32_t userId = 0, loginId = 0, sixth = 0;
  char loginName[32] = {};
  char userName[32] = {};
  NRV_TM fifth{}, seventh{};
  const int32_t outNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;
  const int32_t outText = NRV_PARAM_OUTPUT | NRV_PARAM_TEXT;
  const int32_t outDate = NRV_PARAM_OUTPUT | NRV_PARAM_DATE;
  const auto dateSize = static_cast<int32_t>(sizeof(NRV_TM));
  NRVRC rc = ServerCall("nrv_repository_status", nullptr, 7, outNumber, &userId, 4, outNumber, &loginId, 4,
                        outText, loginName, static_cast<int32_t>(sizeof loginName), outText, userName,
                        static_cast<int32_t>(sizeof userName), outDate, &fifth, dateSize, outNumber, &sixth, 4,
                        outDate, &seventh, dateSize);
  if (rc != 0) return rc;
  // 2. Session 0: the server registers only the calling login, and only for an administrator.
  loginName[sizeof loginName - 1] = '\0';
  int32_t session = 0;
  int32_t unused = 0;
  rc = ServerCall("nrv_user_create", nullptr, 5, NRV_PARAM_NUMBER, &session, 4, NRV_PARAM_NUMBER, &loginId, 4,
                  NRV_PARAM_TEXT, loginName, static_cast<int32_t>(std::strlen(loginName)), outNumber, &userId, 4,
                  outNumber, &unused, 4);
  if (rc == 0)
    CMessage registered("Login %s is user %ld of repository %s", 0, 0, loginName, static_cast<long>(userId),
                        GetName());
  // 3.
  return rc;
}

NRVRC CFVRepository::InstallRepositoryFromFiles(const char* repository, const char* indexTablespace,
                                                const char* role, std::vector<std::string>* madeProfiles) {
  CFVServerProc* server = m_CurrentServer;
  if (server == nullptr || !server->IsConnected()) return NRV_DBI_NOT_CONNECTED;

  // Every name stands in SQL text: each is checked before anything is sent.
  const char* tablespace = indexTablespace != nullptr ? indexTablespace : "";
  const char* user = HasText(role) ? role : kDefaultSetting;
  if (!HasText(repository) || !ExtIsPlainIdentifier(repository)) {
    ReportError(NRVRC_BAD_VALUE, 16, "Repository name '%.64s' is not a plain name",
                repository != nullptr ? repository : "");
    return NRVRC_BAD_VALUE;
  }
  if (!IsTablespaceName(tablespace)) {
    ReportError(NRVRC_BAD_VALUE, 16, "Index tablespace name '%.64s' is not a plain name", tablespace);
    return NRVRC_BAD_VALUE;
  }
  if (!ExtIsPlainIdentifier(user)) {
    ReportError(NRVRC_BAD_VALUE, 16, "Role name '%.64s' is not a plain name", user);
    return NRVRC_BAD_VALUE;
  }
  if (GetQEXMasterDB() == nullptr) {
    ReportError(kMasterMissing, 16, "No master database given for the install of repository %s", repository);
    return kMasterMissing;
  }
  // The master name goes into the reinstall question's text and the batch files' arguments.
  if (!ExtIsPlainIdentifier(GetQEXMasterDB())) {
    ReportError(NRVRC_BAD_VALUE, 16, "Master name '%.64s' is not a plain name", GetQEXMasterDB());
    return NRVRC_BAD_VALUE;
  }

  InstallingScope installing;
  // The first batch file refuses an existing schema that is not this repository; an existing
  // repository is installed again, which the status says. The master must exist for the
  // question: the administration install comes first.
  // (A query on a missing master table fails, so this cannot wait for ServerCreate's own check.)
  NRVRC rc = ServerCheckAdminInstall();
  if (rc == NRVRC_OK && IsReinstall(repository, MasterName()))
    CMessage exists("Repository %s exists already: its objects are installed again", 0, 0, repository);
  if (rc == NRVRC_OK) {
    // A repository object of that name that is never opened; dropping its only use deletes it.
    const std::string whole = std::string(repository) + ";" + tablespace + ";" + user;
    CFVRepository* installed = new CFVRepository(whole.c_str());
    rc = installed->ServerCreate();
    if (rc == NRVRC_OK && madeProfiles != nullptr) *madeProfiles = installed->GetBuiltInProfilesMade();
    installed->Drop();
  }
  return rc;
}
