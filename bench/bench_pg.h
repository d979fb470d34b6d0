// A private PostgreSQL cluster for the benchmarks that talk to a server: started with tools/pg on
// first use in a temporary folder and stopped when the program ends.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <libpq-fe.h>
#include "dbi/server_type.h"

class CFVClassFactory;
class CFVLibrary;
class CFVRepository;

namespace zovev_bench {

// Starts the cluster when it is not running yet; false (with the reason in *why) when it cannot.
bool StartCluster(std::string* why = nullptr);

// "host=127.0.0.1 port=N dbname=D": the cluster's connection string without the login.
std::string ServerName(const std::string& database);
// "H:P/D", the short form a norva.ini server entry holds.
std::string ShortServerName(const std::string& database);
// The complete libpq connection string of a database, login included, for raw programs.
std::string ConnInfo(const std::string& database);
std::string User();
std::string Password();

// A new empty database of that name (dropped first when it exists); false on failure.
bool CreateDatabase(const std::string& name);

// The library's process-wide state (its main connection, the current repository, the
// configuration folder it read when it connected) serves one database at a time. A benchmark
// that uses it takes it for its database before its setup, with release (may be empty): what
// it holds of the library, closed when the next benchmark takes the library for another
// database. Taking it lets the last holder go (its release, then the main connection closed),
// so that every benchmark starts from the state it has when run alone.
void TakeLibrary(const std::string& database, std::function<void()> release);

// A configuration folder of its own for the library (NORVA_DIR, norva.ini naming the database,
// the source tree's server folder as the query path), then the administration objects and the
// repository installed into the database, on a new main connection (the library taken for the
// database first when another holds it). False on failure.
bool InstallRepository(const std::string& database, const std::string& repository);

// A plain libpq connection to the database with its notices silenced, in raw (set even when it
// failed, for the caller to finish). False with the server's message in why.
bool ConnectRaw(const std::string& database, PGconn*& raw, std::string& why);

// The cluster started, the repository installed into the database and the install's library
// connection closed, then ConnectRaw to the database. False with the reason in why.
bool InstallAndConnectRaw(const std::string& database, const std::string& repository, PGconn*& raw,
                          std::string& why);

// The server logs the plans of the statements that take minDuration (such as "20ms") or longer,
// nested ones included, with their row counts (and their buffers when asked): the cluster's
// server.log shows where the time goes. Asked on the raw connection; false when it failed.
bool LogPlans(PGconn* raw, const std::string& minDuration, bool buffers = false);

// The library's connection (CFVObject::ServerInit) to the database as the cluster's superuser,
// with the master schema the install uses (the library taken for the database first when another
// holds it); answers its code.
int ConnectLibrary(const std::string& database);

// The library connected to the database through a driver of the benchmark's own: type becomes
// the PostgreSQL server type renamed typeName with makeDriver, registered and named in
// norva.ini; then the factory installed, the repository of that name opened and its library of
// that id allocated and opened. False with the reason in why.
bool OpenThroughDriver(NRV_SERVER_TYPE& type, const char* typeName,
                       std::function<std::unique_ptr<dbi::Driver>()> makeDriver, const std::string& database,
                       CFVClassFactory& factory, const char* repositoryName, uint32_t libraryId,
                       CFVRepository*& repository, CFVLibrary*& library, std::string& why);

// The setup of a benchmark with a plain side and the library's side: its PreparePlain (the
// reason in rawWhy), then, when that ran, its PrepareLibrary (the reason in why) with the library
// taken for the database so that its Release closes what the library's side holds when another
// benchmark takes it. A library side that failed is released at once; why keeps its reason.
template <class Setup>
void PrepareBothSides(Setup& setup, const std::string& database) {
  setup.rawReady = setup.PreparePlain();
  if (!setup.rawReady) {
    setup.why = setup.rawWhy;
    return;
  }
  setup.ready = setup.PrepareLibrary();
  TakeLibrary(database, [&setup] { setup.Release(); });
  if (!setup.ready) {
    const std::string reason = setup.why;
    setup.Release();
    setup.why = reason;
  }
}

}  // namespace zovev_bench
