/*
 * Runs one temporary PostgreSQL cluster for the whole program and gives benchmarks databases,
 * installed repositories and connections in it. StartCluster must come first: it fills the
 * process-wide Cluster record from which the connection strings, the login and the configuration
 * folders are built. A second process-wide record, the Holder, names the database the library now
 * serves; the install and connect functions pass through UseLibraryFor, which makes the old holder
 * let go before the library turns to another database. A benchmark with a driver of its own
 * installs first, then calls OpenThroughDriver, which adds to the norva.ini the install wrote.
 */
#include "bench_pg.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "platform/format.h"
#include "zovev/library.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace zovev_bench {
namespace {

constexpr const char* kMaster = "nrv_master";

struct Cluster {
  std::string dir;
  std::map<std::string, std::string> fields;  // host, port, user of the connection string
  std::string password;
  bool running = false;
};

Cluster& TheCluster() {
  static Cluster cluster;
  return cluster;
}

// A file that cannot be read gives "", the same as an empty first line. Trailing blanks and
// carriage returns are cut so that they do not end up in the password or the last connection
// field.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

void StopCluster() {
  Cluster& c = TheCluster();
  if (!c.running) return;
  // Cleared before the command runs, so a second call does nothing even when the stop failed.
  c.running = false;
  const std::string command = std::string(ZOVEV_SOURCE_DIR) + "/tools/pg stop '" + c.dir + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "bench: could not stop the cluster in %s\n", c.dir.c_str());
  // tools/pg leaves the folder it was given, empty; it was made here.
  ::rmdir(c.dir.c_str());
}

// Runs one statement on a short connection to the postgres database, because a session cannot drop
// the database it is connected to. Pass a single statement: several in one PQexec share a
// transaction, which CREATE and DROP DATABASE refuse. A query that returns rows counts as a
// failure here.
bool Admin(const std::string& sql) {
  PGconn* conn = PQconnectdb(ConnInfo("postgres").c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    // Silences the notice that DROP DATABASE IF EXISTS sends when there is nothing to drop.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(conn, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) std::fprintf(stderr, "bench: %s: %s", sql.c_str(), PQerrorMessage(conn));
    PQclear(r);
  } else {
    std::fprintf(stderr, "bench: %s", PQerrorMessage(conn));
  }
  PQfinish(conn);
  return ok;
}

// Who uses the library's process-wide state now.
struct Holder {
  std::string database;
  std::function<void()> release;
};

Holder& TheHolder() {
  static Holder holder;
  return holder;
}

// Makes the library's state the database's: a holder of another database lets it go first.
void UseLibraryFor(const std::string& database) {
  Holder& h = TheHolder();
  // The same database keeps its connection and its release untouched; a caller that needs a new
  // connection calls ServerExit itself.
  if (h.database == database) return;
  // Moved out and cleared before it is called, so it cannot run twice. It runs ahead of
  // ServerExit, while the main connection is still there for closing libraries and repositories.
  std::function<void()> release = std::move(h.release);
  h.release = nullptr;
  if (release) release();
  CFVObject::ServerExit();
  if (CFVObject::m_pCurrentRepository != nullptr)
    std::fprintf(stderr, "bench: repository %s is still current after its benchmark let the library go\n",
                 CFVObject::m_pCurrentRepository->GetName());
  h.database = database;
}

int PromptMaster(char* buffer) {
  platform::CopyBounded(buffer, 32, kMaster);
  return 1;
}

}  // namespace

bool StartCluster(std::string* why) {
  Cluster& c = TheCluster();
  if (c.running) return true;
  // A writable array, since mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/zovev-bench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    if (why) *why = "no temporary folder";
    return false;
  }
  c.dir = pattern;
  const std::string command = std::string(ZOVEV_SOURCE_DIR) + "/tools/pg start '" + c.dir + "' >/dev/null";
  if (std::system(command.c_str()) != 0) {
    if (why) *why = "tools/pg could not start a cluster";
    return false;
  }
  std::istringstream in(FirstLine(c.dir + "/conninfo"));
  std::string word;
  // Splits at blanks, then at the first '=': "port=5433" has eq = 4 and becomes fields["port"] =
  // "5433". Words without '=' are skipped, and a value containing a blank would be cut.
  while (in >> word) {
    size_t eq = word.find('=');
    if (eq != std::string::npos) c.fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  c.password = FirstLine(c.dir + "/password");
  c.running = true;
  // Registered once, as later calls return early. The Cluster static was built before this, so it
  // is destroyed after StopCluster has used it.
  std::atexit(StopCluster);
  return true;
}

std::string ServerName(const std::string& database) {
  Cluster& c = TheCluster();
  return "host=" + c.fields["host"] + " port=" + c.fields["port"] + " dbname=" + database;
}

std::string ShortServerName(const std::string& database) {
  Cluster& c = TheCluster();
  return c.fields["host"] + ":" + c.fields["port"] + "/" + database;
}

// The password is made of letters and digits only, so it needs no quoting. Raw programs run
// without the just-in-time compiler, as the library's sessions do.
std::string ConnInfo(const std::string& database) {
  return ServerName(database) + " user=" + User() + " password=" + Password() + " options='-c jit=off'";
}

std::string User() { return TheCluster().fields["user"]; }
std::string Password() { return TheCluster().password; }

bool CreateDatabase(const std::string& name) {
  // FORCE ends sessions still connected, which would otherwise make the drop fail. The name goes
  // in unquoted, so it must be a plain lower-case identifier. template0 accepts an encoding that
  // differs from the template's own.
  return Admin("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)") &&
         Admin("CREATE DATABASE " + name + " TEMPLATE template0 ENCODING 'UTF8'");
}

void TakeLibrary(const std::string& database, std::function<void()> release) {
  UseLibraryFor(database);
  // For the database that already holds the library, this replaces the old release without running
  // it. PrepareBothSides relies on that: OpenThroughDriver takes the library with no release, and
  // the real one is set afterwards.
  TheHolder().release = std::move(release);
}

bool InstallRepository(const std::string& database, const std::string& repository) {
  UseLibraryFor(database);
  // The database is made anew (its connections ended), so the install connects anew, reading
  // the configuration folder below.
  CFVObject::ServerExit();
  Cluster& c = TheCluster();
  const std::string config = c.dir + "/config-" + database;
  if (std::system(("mkdir -p '" + config + "'").c_str()) != 0) return false;
  setenv("NORVA_DIR", config.c_str(), 1);
  {
    // Truncates the file, dropping a servertype line an earlier OpenThroughDriver appended. The
    // block closes the stream, so the text is on disk before ServerInit.
    std::ofstream ini(config + "/norva.ini");
    ini << "[qex]\nQueryPath=" << ZOVEV_SOURCE_DIR << "/server\nserver=" << ShortServerName(database)
        << "\nuser=" << User() << "\n";
    if (!ini) return false;
  }
  if (!CreateDatabase(database)) return false;
  // No return stands between this and the reset below, so a failed install does not leave the flag
  // set. The connection stays open afterwards, which lets a caller install a second repository on
  // it.
  CFVObject::SetIsInstalling(1);
  NRVRC rc = CFVObject::ServerInit(nullptr, ShortServerName(database).c_str(), User().c_str(),
                                   Password().c_str(), kMaster, nullptr, &PromptMaster);
  if (rc == 0) rc = CFVRepository::InstallRepositoryFromFiles(repository.c_str(), "", "PUBLIC");
  CFVObject::SetIsInstalling(0);
  if (rc != 0) std::fprintf(stderr, "bench: installing %s into %s failed with %d\n", repository.c_str(),
                            database.c_str(), static_cast<int>(rc));
  return rc == 0;
}

bool ConnectRaw(const std::string& database, PGconn*& raw, std::string& why) {
  raw = PQconnectdb(ConnInfo(database).c_str());
  if (PQstatus(raw) != CONNECTION_OK) {
    why = PQerrorMessage(raw);
    return false;
  }
  PQsetNoticeProcessor(raw, [](void*, const char*) {}, nullptr);
  return true;
}

bool InstallAndConnectRaw(const std::string& database, const std::string& repository, PGconn*& raw,
                          std::string& why) {
  if (!StartCluster(&why)) return false;
  if (!InstallRepository(database, repository)) {
    why = "the repository could not be installed";
    return false;
  }
  // The holder still names this database, so a later UseLibraryFor would not close the connection;
  // closing it here makes the next ConnectLibrary start anew.
  CFVObject::ServerExit();
  return ConnectRaw(database, raw, why);
}

bool LogPlans(PGconn* raw, const std::string& minDuration, bool buffers) {
  // LOAD comes first so that this session knows the auto_explain settings. ALTER SYSTEM cannot run
  // in a transaction block, hence one PQexec for each step, and it takes effect with the reload at
  // the end. The preload reaches sessions started after that.
  std::vector<std::string> steps = {"LOAD 'auto_explain'",
                                    "ALTER SYSTEM SET session_preload_libraries = 'auto_explain'",
                                    "ALTER SYSTEM SET auto_explain.log_min_duration = '" + minDuration + "'",
                                    "ALTER SYSTEM SET auto_explain.log_analyze = on",
                                    "ALTER SYSTEM SET auto_explain.log_timing = off"};
  if (buffers) steps.push_back("ALTER SYSTEM SET auto_explain.log_buffers = on");
  steps.push_back("ALTER SYSTEM SET auto_explain.log_nested_statements = on");
  steps.push_back("SELECT pg_catalog.pg_reload_conf()");
  for (const std::string& sql : steps) {
    PGresult* r = PQexec(raw, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      std::fprintf(stderr, "plans: %s: %s\n", sql.c_str(), PQerrorMessage(raw));
      return false;
    }
  }
  return true;
}

int ConnectLibrary(const std::string& database) {
  UseLibraryFor(database);
  return CFVObject::ServerInit(nullptr, ShortServerName(database).c_str(), User().c_str(), Password().c_str(),
                               kMaster, nullptr, &PromptMaster);
}

bool OpenThroughDriver(NRV_SERVER_TYPE& type, const char* typeName,
                       std::function<std::unique_ptr<dbi::Driver>()> makeDriver, const std::string& database,
                       CFVClassFactory& factory, const char* repositoryName, uint32_t libraryId,
                       CFVRepository*& repository, CFVLibrary*& library, std::string& why) {
  // A copy of the server type at index 0, so that only the name and the driver maker differ from
  // it.
  type = *ExtFindServerTypeByNdx(0);
  type.name = typeName;
  type.makeDriver = std::move(makeDriver);
  ExtRegisterServerType(&type);
  const char* dir = std::getenv("NORVA_DIR");
  if (dir == nullptr) {
    why = "no configuration folder";
    return false;
  }
  // Appended, so the line joins the [qex] section the install wrote, and closed before
  // ConnectLibrary, since the library reads the file when it connects.
  if (FILE* ini = std::fopen((std::string(dir) + "/norva.ini").c_str(), "a")) {
    std::fprintf(ini, "servertype=%s\n", typeName);
    std::fclose(ini);
  }
  TakeLibrary(database, nullptr);
  if (ConnectLibrary(database) != NRVRC_OK) {
    why = "the library could not connect";
    return false;
  }
  // Set after TakeLibrary, whose release of an earlier holder may clear the factory, and before
  // the repository allocates objects.
  CFVObject::m_pClassFactory = &factory;
  repository = new CFVRepository(repositoryName);
  CFVObject* made = nullptr;
  // Stops at the first step that fails. repository and library keep what was reached by then, so
  // the caller's release must cope with a null library or one that did not open.
  if (repository->Open(0, nullptr, nullptr, nullptr) != NRVRC_OK ||
      repository->Allocate(libraryId, nullptr, made, nullptr) != NRVRC_OK ||
      (library = dynamic_cast<CFVLibrary*>(made)) == nullptr || library->Open(0) != NRVRC_OK) {
    why = "the library could not be opened";
    return false;
  }
  return true;
}

}  // namespace zovev_bench
