/*
 * Builds connection strings for the test cluster from a one-line file named by an environment
 * variable, and creates and drops databases there. The file is read again on each request, so
 * nothing is cached. Administrative statements each open and close a connection of their own.
 */
#include "pg_env.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace zovev_test {
namespace {

// An unset variable gives an empty path, which ClusterAvailable reports as no cluster.
std::string ConnInfoFile() {
  const char* file = std::getenv("ZOVEV_PG_CONNINFO_FILE");
  return file ? file : "";
}

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  // getline removes the newline but leaves a carriage return or trailing spaces, which would
  // become part of the last value or of the password.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

// The fixture's connection string split into its keywords.
std::map<std::string, std::string> ConnInfoFields() {
  std::map<std::string, std::string> fields;
  std::istringstream in(ReadFirstLine(ConnInfoFile()));
  std::string word;
  while (in >> word) {
    auto eq = word.find('=');
    // Splits at the first '=', so a value may contain more of them, but not a space: "port=5433"
    // gives port and 5433. Words without '=' are passed over.
    if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields;
}

std::string ServerNameFor(const std::string& database) {
  auto fields = ConnInfoFields();
  return "host=" + fields["host"] + " port=" + fields["port"] + " dbname=" + database;
}

// Runs one statement on the cluster's maintenance database; throws on failure.
void RunAdmin(const std::string& sql) {
  // Connects to "postgres" because a database cannot be dropped over a connection to itself.
  PGconn* conn = PQconnectdb(ClusterConnInfo("postgres").c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish frees it.
    std::string error = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("cannot reach the test cluster: " + error);
  }
  PGresult* result = PQexec(conn, sql.c_str());
  // Holds only for statements that return no rows; a SELECT would count as a failure here.
  bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  std::string error = PQerrorMessage(conn);
  PQclear(result);
  PQfinish(conn);
  if (!ok) throw std::runtime_error(sql + ": " + error);
}

}  // namespace

bool ClusterAvailable() {
  std::string file = ConnInfoFile();
  return !file.empty() && access(file.c_str(), R_OK) == 0;
}

std::string ClusterServerName() { return ServerNameFor("postgres"); }

std::string ClusterUser() { return ConnInfoFields()["user"]; }

std::string ClusterPassword() {
  std::string file = ConnInfoFile();
  auto slash = file.rfind('/');
  // A path like "run/conninfo" leads to "run/password"; one without a slash means the current
  // directory.
  std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
  return ReadFirstLine(dir + "/password");
}

std::string ClusterConnInfo(const std::string& database) {
  // The password is generated from letters and digits only, so it needs no quoting.
  return ServerNameFor(database) + " user=" + ClusterUser() + " password=" + ClusterPassword();
}

ScratchDatabase::ScratchDatabase() {
  static std::atomic<int> counter{0};
  // The process id keeps parallel test processes apart and the counter the objects within one, as
  // in zt_4711_0 and zt_4711_1.
  m_name = "zt_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  // Process ids are reused, so an earlier run may have left a database of this name behind.
  RunAdmin("DROP DATABASE IF EXISTS " + m_name);
  // template0 accepts an encoding that differs from the cluster's default.
  RunAdmin("CREATE DATABASE " + m_name + " TEMPLATE template0 ENCODING 'UTF8'");
}

ScratchDatabase::~ScratchDatabase() {
  try {
    // FORCE ends sessions still connected, which would otherwise make the drop fail. An exception
    // leaving a destructor would end the program, so a failure is swallowed.
    RunAdmin("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
  } catch (...) {
  }
}

std::string ScratchDatabase::ServerName() const { return ServerNameFor(m_name); }

}  // namespace zovev_test
