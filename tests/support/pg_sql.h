// Plain libpq statements of the integration tests, beside the library's own connections: what a
// statement answered, and the short server name that norva.ini keeps.
#pragma once
#include <libpq-fe.h>

#include <string>
#include <vector>

namespace zovev_test {

// The answer of one statement: its rows as texts ("" for NULL) and column names, and on failure
// the SQLSTATE, the message and the DETAIL (where the repository's error number travels).
struct PgAnswer {
  bool ok = false;
  std::string state, message, detail;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::string First() const { return rows.empty() || rows[0].empty() ? "" : rows[0][0]; }
  const std::string& At(size_t row, size_t column) const { return rows.at(row).at(column); }
  int Int(size_t row, size_t column) const { return std::stoi(At(row, column)); }
  std::vector<std::string> Column(size_t column) const;
};

// Runs one statement (several, separated by semicolons, when no parameters are given; with
// parameters $1, $2 ... are bound). A COPY that the server let in is ended at once, so that the
// connection can go on.
PgAnswer PgQuery(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {});

// "host=H port=P dbname=D" as the short form H:P/D that fits norva.ini's server entry.
std::string ShortServerName(const std::string& conninfo);

}  // namespace zovev_test
