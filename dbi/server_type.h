// Server-type descriptors and the functions that answer what a server type is and how it speaks.
//
// A descriptor names a kind of server: its DBMS type code, its SQL texts for the class, repository
// and query lists, its batch-file extension and separator, and the driver that a connection of
// that type talks through. The PostgreSQL type is built in and is type 0; tests register their own.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbi/driver.h"

class CFVServerProc;

// DBMS type codes that a connection reports.
enum : int32_t {
  NRV_DBMS_172 = 172,
  NRV_DBMS_173 = 173,
  NRV_DBMS_174 = 174,  // client-run transactions, one result per call; PostgreSQL answers this
};

struct NRV_SERVER_TYPE {
  std::string name;           // the server-type name of norva.ini's "servertype"
  std::string dbmsName;       // the DBMS name in error messages
  int32_t dbmsType = NRV_DBMS_174;
  std::string batchExt;       // extension of the SQL batch files, with its dot
  std::string packagePrefix;  // prefix of stored-procedure names
  std::string runCommand;     // the batch separator line
  std::string classListSql;       // command 8: "Class_Name", "Class_Id"
  std::string repositoryListSql;  // command 9: "%s" is the master schema; "Repository_Name"
  std::string queryListSql;       // command 10: the named queries
  // The repository's own error numbers: [first, last].
  uint32_t repositoryErrorFirst = 20000;
  uint32_t repositoryErrorLast = 29999;
  // Query files go to the server in one transaction, their rows in one bulk copy; otherwise each
  // query is deleted and written on its own.
  bool oneStepQueryLoad = false;
  // Makes the driver of a new connection.
  std::function<std::unique_ptr<dbi::Driver>()> makeDriver;
};

// Registered types, in order; index 0 is PostgreSQL.
const NRV_SERVER_TYPE* ExtFindServerTypeByNdx(int index);
// The type whose name equals name without regard to case; null when none (or name is null).
const NRV_SERVER_TYPE* ExtFindServerTypeByName(const char* name);
// Adds a type after the built-in ones (the caller keeps it alive until it unregisters it).
void ExtRegisterServerType(const NRV_SERVER_TYPE* type);
void ExtUnregisterServerType(const NRV_SERVER_TYPE* type);

// The type's name; "" for null.
const char* ExtGetAppServerName(const NRV_SERVER_TYPE* type);
// The server information of a connection: its descriptor (null for a null connection).
const NRV_SERVER_TYPE* ExtAppServerGetInfo(const CFVServerProc* connection);
// The DBMS type of server information; 0 for null.
int32_t ExtGetAppServerDBMS(const NRV_SERVER_TYPE* info);
// The DBMS name of a connection's type; "" for null.
const char* ExtAppServerGetDbmsName(const CFVServerProc* connection);
// Whether the number is one the repository's own procedures raise.
int ExtisQexSqlError(const NRV_SERVER_TYPE* info, uint32_t number);
// The SQL text of command 8 (class list), 9 (repository list; a format taking the master schema
// name, which the caller must have checked with ExtIsPlainIdentifier) or 10 (query list); null for
// any other number or a null type.
const char* ExtGetAppServerCommand(const NRV_SERVER_TYPE* type, int number);
// The batch separator: a line that, trimmed, is exactly this text.
const char* ExtGetAppServerRunCommand(const NRV_SERVER_TYPE* type);
// Nonzero when name can stand as a schema name: letters, digits and underscores, not starting
// with a digit, 1 to 63 characters.
int ExtIsPlainIdentifier(const char* name);
