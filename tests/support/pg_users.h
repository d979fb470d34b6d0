// Registering a login of the test cluster as a user of an installed repository, as its owner
// does: a session of the owner's connection, then nrv_user_create with that session.
#pragma once
#include <string>

#include "pg_env.h"

namespace zovev_test {

// Registers the login as a user of the repository (schema) of the database; the master schema
// goes on the search path after it. The owner's connection string defaults to the cluster's
// superuser on that database. Answers the user's id (the same for a login registered already),
// or -1 with the server's message in *error.
int RegisterRepositoryUser(const ScratchDatabase& db, const std::string& repository, const std::string& master,
                           const std::string& login, std::string* error = nullptr,
                           const std::string& ownerConnInfo = "");

}  // namespace zovev_test
