// Registering a login of the test cluster as a user of an installed repository, as its owner
// does: a session of the owner's connection, then nrv_user_create with that session.
#pragma once
#include <libpq-fe.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "pg_env.h"
#include "zovev/types.h"

namespace zovev_test {

// Registers the login as a user of the repository (schema) of the database; the master schema
// goes on the search path after it. The owner's connection string defaults to the cluster's
// superuser on that database. Answers the user's id (the same for a login registered already),
// or -1 with the server's message in *error.
int RegisterRepositoryUser(const ScratchDatabase& db, const std::string& repository, const std::string& master,
                           const std::string& login, std::string* error = nullptr,
                           const std::string& ownerConnInfo = "");

// A login of the test cluster that a test makes and drops again.
struct PgLogin {
  std::string name, password;
};

// The plain connections of a test, finished together (at the latest when the object goes).
class PgConnections {
 public:
  PgConnections() = default;
  ~PgConnections() { FinishAll(); }
  PgConnections(const PgConnections&) = delete;
  PgConnections& operator=(const PgConnections&) = delete;

  // A connection, or null after a test failure that gives libpq's message.
  PGconn* Connect(const std::string& conninfo);
  // A connection of the login to the database, with the repository's schema, then the master,
  // on its search path.
  PGconn* ConnectAs(const ScratchDatabase& db, const PgLogin& login, const std::string& repository,
                    const std::string& master);
  void FinishAll();

 private:
  std::vector<PGconn*> m_conns;
};

// Drops the logins that have a name, through the cluster's superuser.
void DropLogins(std::initializer_list<const PgLogin*> logins);

// The install (ServerCreate) on the current connection of a repository whose population of the
// built-in permission metadata writes nothing, as a host may replace it: for tests that make and
// check their own profiles and default assignment. The installing flag is set meanwhile.
NRVRC InstallWithoutBuiltInProfiles(const std::string& repository);

// The library's install of the repository from the source tree's server folder, as the login,
// with the master schema it names; answers the install's code.
NRVRC InstallRepositoryAs(const ScratchDatabase& db, const PgLogin& login, const std::string& repository,
                          const std::string& master);

}  // namespace zovev_test
