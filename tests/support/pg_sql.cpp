/*
 * Runs single libpq calls and copies what they answer into plain strings, so that callers hold no
 * libpq memory, and shortens connection strings.
 */
#include "pg_sql.h"

#include <map>
#include <sstream>

namespace zovev_test {

std::vector<std::string> PgAnswer::Column(size_t column) const {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.at(column));
  return out;
}

PgAnswer PgQuery(PGconn* conn, const std::string& sql, const std::vector<std::string>& params) {
  PGresult* r = nullptr;
  // PQexec takes several statements at once and gives the last one's result; PQexecParams takes
  // just one.
  if (params.empty()) {
    r = PQexec(conn, sql.c_str());
  } else {
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p.c_str());
    r = PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                     0);
  }
  PgAnswer a;
  const ExecStatusType status = PQresultStatus(r);
  a.ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
  auto field = [&](int code) {
    // An absent field comes back as null, which std::string can't be built from.
    const char* v = PQresultErrorField(r, code);
    return std::string(v != nullptr ? v : "");
  };
  a.state = field(PG_DIAG_SQLSTATE);
  a.message = field(PG_DIAG_MESSAGE_PRIMARY);
  a.detail = field(PG_DIAG_MESSAGE_DETAIL);
  for (int f = 0; a.ok && f < PQnfields(r); ++f) a.columns.push_back(PQfname(r, f));
  for (int t = 0; a.ok && t < PQntuples(r); ++t) {
    std::vector<std::string> row;
    for (int f = 0; f < PQnfields(r); ++f) row.push_back(PQgetisnull(r, t, f) ? "" : PQgetvalue(r, t, f));
    a.rows.push_back(std::move(row));
  }
  PQclear(r);
  // Until the COPY ends, the connection takes no other command. The error text makes the server
  // abandon it, and the results are read until null.
  if (status == PGRES_COPY_IN) {
    PQputCopyEnd(conn, "test");
    while (PGresult* more = PQgetResult(conn)) PQclear(more);
  }
  return a;
}

// Splits at whitespace, so values can't contain spaces. "host=h port=5432 dbname=d" gives
// "h:5432/d"; a missing key leaves its place empty, as in "h:/d".
std::string ShortServerName(const std::string& conninfo) {
  std::map<std::string, std::string> fields;
  std::istringstream in(conninfo);
  std::string word;
  while (in >> word) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields["host"] + ":" + fields["port"] + "/" + fields["dbname"];
}

}  // namespace zovev_test
