// Installing a repository from the batch files and the query file of the query folder, on the
// main connection: the administration objects when they are missing, the repository's schema,
// its settings, tables and procedures, then its named queries.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "rowset/rtm.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace {

// The client version the repository is registered for; the server initialisation accepts the
// same number.
constexpr const char* kDefaultRole = "PUBLIC";
constexpr NRVRC kOpenDatabaseFailed = 8;
constexpr NRVRC kMasterMissing = 63;
constexpr size_t kNameLimit = 63;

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

// Makes the installing login a user of the new repository (session 0: the server registers only
// the calling login, and only for an administrator); one registered already keeps its user.
NRVRC RegisterInstallingLogin(const std::string& login, const char* repository) {
  int32_t session = 0;
  int32_t loginId = -1;
  int32_t userId = 0;
  int32_t accessId = 0;
  NRVRC rc = CFVObject::ServerCall("nrv_user_create", nullptr, 5, NRV_PARAM_NUMBER, &session, 4, NRV_PARAM_NUMBER,
                                   &loginId, 4, NRV_PARAM_TEXT, const_cast<char*>(login.c_str()),
                                   static_cast<int32_t>(login.size()), NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER, &userId,
                                   4, NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER, &accessId, 4);
  if (rc == NRVRC_OK) CMessage registered("Login %s is user %ld of repository %s", 0, 0, login.c_str(),
                                          static_cast<long>(userId), repository);
  return rc;
}

}  // namespace

NRVRC CFVRepository::InstallRepositoryFromFiles(const char* repository, const char* indexTablespace,
                                                const char* role) {
  CFVServerProc* server = m_CurrentServer;
  if (server == nullptr || !server->IsConnected()) return NRV_DBI_NOT_CONNECTED;

  // Every name stands in SQL text: each is checked before anything is sent.
  const char* tablespace = indexTablespace != nullptr ? indexTablespace : "";
  const char* user = HasText(role) ? role : kDefaultRole;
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
  const char* masterName = GetQEXMasterDB();
  if (masterName == nullptr) {
    ReportError(kMasterMissing, 16, "No master database given for the install of repository %s", repository);
    return kMasterMissing;
  }
  // A copy: the administration install may set the master name again.
  const std::string master = masterName;

  InstallingScope installing;
  NRVRC rc = ServerCheckAdminInstall();
  const std::string version = std::to_string(zovev::kClientVersion);
  // The first batch file refuses an existing schema that is not this repository; an existing
  // repository is installed again, which the status says.
  if (rc == NRVRC_OK && IsReinstall(repository, master))
    CMessage exists("Repository %s exists already: its objects are installed again", 0, 0, repository);
  if (rc == NRVRC_OK)
    rc = ServerExecuteBatchFile("norvarp", repository, master.c_str(), version.c_str(), user);
  if (rc == NRVRC_OK) rc = ServerExecuteBatchFile("norvadb", repository, tablespace, user);
  // The tables and procedures go into the repository's schema, made current here.
  if (rc == NRVRC_OK && server->OpenDatabase(repository) != 0) rc = kOpenDatabaseFailed;
  if (rc == NRVRC_OK) rc = ServerExecuteBatchFile("norvatbl");
  // The staging and bulk procedures first: the other procedures' file gives every procedure its
  // rights.
  if (rc == NRVRC_OK) rc = ServerExecuteBatchFile("norvasp1", user);
  if (rc == NRVRC_OK) rc = ServerExecuteBatchFile("norvasp", user);
  if (rc == NRVRC_OK) {
    // The queries are written through a repository object of that name that is never opened;
    // dropping its only use deletes it.
    CFVRepository* loader = new CFVRepository(repository);
    rc = loader->ServerLoadQueries("norvaqr1");
    if (rc == NRVRC_OK) rc = loader->ServerLoadQueries("norvaqry");
    std::string login = rc == NRVRC_OK ? loader->ServerGetLoggedUserName() : std::string();
    loader->Drop();
    if (rc == NRVRC_OK) {
      if (login.empty()) login = server->GetUserName();
      rc = RegisterInstallingLogin(login, repository);
    }
  }
  return rc;
}
