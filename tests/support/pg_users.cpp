/*
 * Handles logins, plain connections and installs for tests that work beside the library's own
 * connection. Registration opens a repository session as the owner, creates the user within it and
 * closes it again. The installs go through the library instead, and depend on static state of
 * CFVObject that is set before the work and put back after it.
 */
#include "pg_users.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <vector>

#include "test_env.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace zovev_test {

namespace {

// The first value of the statement's answer; false with the message when it failed.
bool First(PGconn* conn, const char* sql, const std::vector<std::string>& params, std::string& value,
           std::string& message) {
  // These pointers borrow from params, which must stay unchanged until the call returns.
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  PGresult* r = PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr,
                             values.empty() ? nullptr : values.data(), nullptr, nullptr, 0);
  const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0;
  if (ok)
    value = PQgetvalue(r, 0, 0);
  else
    message = PQresultErrorMessage(r);
  PQclear(r);
  return ok;
}

}  // namespace

int RegisterRepositoryUser(const ScratchDatabase& db, const std::string& repository, const std::string& master,
                           const std::string& login, std::string* error, const std::string& ownerConnInfo) {
  std::string message;
  PGconn* conn = PQconnectdb((ownerConnInfo.empty() ? db.ConnInfo() : ownerConnInfo).c_str());
  int id = -1;
  std::string session, user, ignored;
  // Each step runs only if the one before it succeeded, and id stays -1 unless the user was
  // created. First writes the message only on failure, so a full success leaves *error empty.
  if (PQstatus(conn) != CONNECTION_OK) {
    message = PQerrorMessage(conn);
  } else if (First(conn, "SELECT pg_catalog.set_config('search_path', $1, false)",
                   {"\"" + repository + "\", \"" + master + "\""}, ignored, message) &&
             First(conn, "SELECT p_session_id FROM nrv_repository_open(0)", {}, session, message)) {
    if (First(conn, "SELECT p_object_id FROM nrv_user_create($1, -1, $2)", {session, login}, user, message))
      id = std::stoi(user);
    // The session is closed whether or not the user was created. Its own error goes to ignored, so
    // that it can't overwrite the message of a failed creation.
    First(conn, "SELECT 1 FROM nrv_repository_close($1)", {session}, ignored, ignored);
  }
  PQfinish(conn);
  if (error != nullptr) *error = message;
  return id;
}

}  // namespace zovev_test

namespace zovev_test {

PGconn* PgConnections::Connect(const std::string& conninfo) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  // Kept before the status is tested, so that FinishAll also frees a connection that failed.
  m_conns.push_back(c);
  if (PQstatus(c) != CONNECTION_OK) {
    ADD_FAILURE() << PQerrorMessage(c);
    return nullptr;
  }
  return c;
}

PGconn* PgConnections::ConnectAs(const ScratchDatabase& db, const PgLogin& login, const std::string& repository,
                                 const std::string& master) {
  PGconn* c = Connect(db.ServerName() + " user=" + login.name + " password=" + login.password);
  if (c != nullptr) PQclear(PQexec(c, ("SET search_path = " + repository + ", " + master).c_str()));
  return c;
}

// Clearing the list lets the destructor call this again after a test has done so, without
// finishing a connection twice.
void PgConnections::FinishAll() {
  for (PGconn* c : m_conns) PQfinish(c);
  m_conns.clear();
}

// A role that still owns objects can't be dropped, so the database holding them must be gone
// first. IF EXISTS covers a login that was named but not created.
void DropLogins(std::initializer_list<const PgLogin*> logins) {
  PGconn* cluster = PQconnectdb(ClusterConnInfo("postgres").c_str());
  if (PQstatus(cluster) == CONNECTION_OK)
    for (const PgLogin* l : logins)
      if (!l->name.empty()) PQclear(PQexec(cluster, ("DROP ROLE IF EXISTS " + l->name).c_str()));
  PQfinish(cluster);
}

namespace {
// The prompt callback receives only a buffer, so the master's name reaches it through this
// variable, set before ServerInit. At most 31 characters and the terminator fit.
std::string g_installMaster;
int PromptInstallMaster(char* buffer) {
  std::snprintf(buffer, 32, "%s", g_installMaster.c_str());
  return 1;
}
}  // namespace

namespace {
class WithoutBuiltInProfiles : public CFVRepository {
 public:
  using CFVRepository::CFVRepository;
  NRVRC ServerPopulateMetaData(int) override { return 0; }
};
}  // namespace

NRVRC InstallWithoutBuiltInProfiles(const std::string& repository) {
  // PgModelTest calls this with the flag already set, so the earlier value is restored rather than
  // 0.
  const int installing = CFVObject::IsInstalling();
  CFVObject::SetIsInstalling(1);
  CFVRepository* installed = new WithoutBuiltInProfiles((repository + ";;PUBLIC").c_str());
  const NRVRC rc = installed->ServerCreate();
  installed->Drop();
  CFVObject::SetIsInstalling(installing);
  return rc;
}

NRVRC InstallRepositoryAs(const ScratchDatabase& db, const PgLogin& login, const std::string& repository,
                          const std::string& master) {
  ScopedNorvaDir dir;
  // Leaves before any static state is touched, so there is nothing to undo.
  if (!WriteFile(dir.Path() + "/norva.ini", "[qex]\nQueryPath=" + SourceDir() + "/server\n")) return -1;
  g_installMaster = master;
  CFVObject::SetIsInstalling(1);
  NRVRC rc = CFVObject::ServerInit(nullptr, db.ServerName().c_str(), login.name.c_str(), login.password.c_str(),
                                   master.c_str(), nullptr, &PromptInstallMaster);
  // The tests of this install make and check their own profiles.
  if (rc == 0) rc = InstallWithoutBuiltInProfiles(repository);
  // Reached on success and failure alike: nothing returns early once the flag is set, and rc
  // carries the first failing step's code.
  CFVObject::SetIsInstalling(0);
  CFVObject::ServerExit();
  CFVObject::m_pCurrentRepository = nullptr;
  return rc;
}

}  // namespace zovev_test
