#include "pg_users.h"

#include <libpq-fe.h>

#include <vector>

namespace zovev_test {

namespace {

// The first value of the statement's answer; false with the message when it failed.
bool First(PGconn* conn, const char* sql, const std::vector<std::string>& params, std::string& value,
           std::string& message) {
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
  if (PQstatus(conn) != CONNECTION_OK) {
    message = PQerrorMessage(conn);
  } else if (First(conn, "SELECT pg_catalog.set_config('search_path', $1, false)",
                   {"\"" + repository + "\", \"" + master + "\""}, ignored, message) &&
             First(conn, "SELECT p_session_id FROM nrv_repository_open(0)", {}, session, message)) {
    if (First(conn, "SELECT p_object_id FROM nrv_user_create($1, -1, $2)", {session, login}, user, message))
      id = std::stoi(user);
    First(conn, "SELECT 1 FROM nrv_repository_close($1)", {session}, ignored, ignored);
  }
  PQfinish(conn);
  if (error != nullptr) *error = message;
  return id;
}

}  // namespace zovev_test
