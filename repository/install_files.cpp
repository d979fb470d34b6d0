// Installing a repository from the batch files and the query file of the query folder, on the
// main connection: the administration objects when they are missing, the repository's schema,
// its settings, tables and procedures, then its named queries.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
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
  if (rc == NRVRC_OK)
    rc = ServerExecuteBatchFile("norvarp", repository, master.c_str(), version.c_str(), user);
  if (rc == NRVRC_OK) rc = ServerExecuteBatchFile("norvadb", repository, tablespace, user);
  // The tables and procedures go into the repository's schema, made current here.
  if (rc == NRVRC_OK && server->OpenDatabase(repository) != 0) rc = kOpenDatabaseFailed;
  if (rc == NRVRC_OK) rc = ServerExecuteBatchFile("norvatbl");
  if (rc == NRVRC_OK) rc = ServerExecuteBatchFile("norvasp", user);
  if (rc == NRVRC_OK) {
    // The queries are written through a repository object of that name that is never opened;
    // dropping its only use deletes it.
    CFVRepository* loader = new CFVRepository(repository);
    rc = loader->ServerLoadQueries("norvaqry");
    loader->Drop();
  }
  return rc;
}
