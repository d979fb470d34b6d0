// The registry of server types and the questions answered from a type.
#include "dbi/server_type.h"

#include <strings.h>

#include <algorithm>
#include <vector>

#include "dbi/server_proc.h"

namespace {

NRV_SERVER_TYPE MakePostgreSqlType() {
  NRV_SERVER_TYPE type;
  type.name = "PostgreSQL";
  type.dbmsName = "PostgreSQL";
  type.dbmsType = NRV_DBMS_174;
  type.batchExt = ".pgs";
  type.packagePrefix = "";
  type.runCommand = "GO";
  type.classListSql = "SELECT \"Class_Name\", \"Class_Id\" FROM \"nrv_Class\" ORDER BY \"Class_Id\"";
  // The %s stands for the schema name and must be filled in before the text is run; the double
  // quotes around it keep the name's case.
  type.repositoryListSql =
      "SELECT \"Repository_Name\" FROM \"%s\".\"nrv_Repository\" ORDER BY \"Repository_Name\"";
  type.queryListSql =
      "SELECT \"Name\", \"Text\", \"Description\", \"Author\", \"Is_System\", \"Class_Id\", "
      "\"Output_Class_Id\" FROM \"nrv_Query\" ORDER BY \"Name\"";
  type.repositoryErrorFirst = 20000;
  type.repositoryErrorLast = 29999;
  type.oneStepQueryLoad = true;
  type.makeDriver = [] { return dbi::MakePgDriver(); };
  return type;
}

// Built on first use and kept at one address, which the registry stores and
// ExtUnregisterServerType compares against.
const NRV_SERVER_TYPE& PostgreSqlType() {
  static const NRV_SERVER_TYPE type = MakePostgreSqlType();
  return type;
}

// Holds pointers, not copies, so a registered descriptor must outlive its entry. The built-in type
// starts at index 0.
std::vector<const NRV_SERVER_TYPE*>& Registry() {
  static std::vector<const NRV_SERVER_TYPE*> types{&PostgreSqlType()};
  return types;
}

}  // namespace

const NRV_SERVER_TYPE* ExtFindServerTypeByNdx(int index) {
  auto& types = Registry();
  // An index past the end gives null, so a caller can count up from 0 until null to visit each
  // type.
  if (index < 0 || static_cast<size_t>(index) >= types.size()) return nullptr;
  return types[static_cast<size_t>(index)];
}

const NRV_SERVER_TYPE* ExtFindServerTypeByName(const char* name) {
  if (!name) return nullptr;
  // Case is ignored and the earliest registration wins: a later type also named "postgresql" is
  // reachable only by index.
  for (const NRV_SERVER_TYPE* type : Registry())
    if (strcasecmp(type->name.c_str(), name) == 0) return type;
  return nullptr;
}

void ExtRegisterServerType(const NRV_SERVER_TYPE* type) {
  auto& types = Registry();
  // Duplicates are judged by address, not by name, so registering the same descriptor twice leaves
  // one entry.
  if (type && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
}

void ExtUnregisterServerType(const NRV_SERVER_TYPE* type) {
  auto& types = Registry();
  // The built-in type cannot be removed, so index 0 stays valid.
  if (type == &PostgreSqlType()) return;
  // Later types move down one index; a pointer that was not registered changes nothing.
  types.erase(std::remove(types.begin(), types.end(), type), types.end());
}

const char* ExtGetAppServerName(const NRV_SERVER_TYPE* type) { return type ? type->name.c_str() : ""; }

const NRV_SERVER_TYPE* ExtAppServerGetInfo(const CFVServerProc* connection) {
  return connection ? connection->GetDbmsSql() : nullptr;
}

int32_t ExtGetAppServerDBMS(const NRV_SERVER_TYPE* info) { return info ? info->dbmsType : 0; }

const char* ExtAppServerGetDbmsName(const CFVServerProc* connection) {
  return connection ? connection->GetDbmsSql()->dbmsName.c_str() : "";
}

int ExtisQexSqlError(const NRV_SERVER_TYPE* info, uint32_t number) {
  // Both bounds are inclusive: for PostgreSQL 20000 and 29999 match, while the client-side 30001
  // does not.
  return info && number >= info->repositoryErrorFirst && number <= info->repositoryErrorLast;
}

// The text belongs to the descriptor, so the caller must not free it. Number 9 comes back with its
// %s still unfilled.
const char* ExtGetAppServerCommand(const NRV_SERVER_TYPE* type, int number) {
  if (!type) return nullptr;
  switch (number) {
    case 8: return type->classListSql.c_str();
    case 9: return type->repositoryListSql.c_str();
    case 10: return type->queryListSql.c_str();
    default: return nullptr;
  }
}

const char* ExtGetAppServerRunCommand(const NRV_SERVER_TYPE* type) {
  return type ? type->runCommand.c_str() : "";
}

// Null is tested first because a std::string cannot be built from it.
int ExtIsPlainIdentifier(const char* name) { return name && dbi::IsPlainIdentifier(name); }

bool dbi::IsPlainIdentifier(const std::string& name) {
  // 63 bytes is PostgreSQL's usual identifier limit; longer names would be truncated by the
  // server.
  if (name.empty() || name.size() > 63) return false;
  // Explicit ASCII ranges keep the answer independent of the locale: "nrv_1" passes, "1nrv" and
  // "a.b" fail.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}
