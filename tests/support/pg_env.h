// The private PostgreSQL cluster of the integration tests, started by the "pg" CTest fixture.
#pragma once
#include <string>

namespace zovev_test {

// True when the fixture's connection file is there (ZOVEV_PG_CONNINFO_FILE).
bool ClusterAvailable();

// "host=127.0.0.1 port=NNNN dbname=postgres": the cluster's connection string without the login.
std::string ClusterServerName();
// The superuser's login; the password is read from the file beside the connection file.
std::string ClusterUser();
std::string ClusterPassword();
// A complete libpq connection string to the given database, login included (tests only).
std::string ClusterConnInfo(const std::string& database = "postgres");

// A fresh, uniquely named database of the cluster, dropped when the object goes.
class ScratchDatabase {
 public:
  ScratchDatabase();
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& Name() const { return m_name; }
  // The cluster's connection string naming this database, without the login.
  std::string ServerName() const;
  std::string ConnInfo() const { return ClusterConnInfo(m_name); }

 private:
  std::string m_name;
};

}  // namespace zovev_test
