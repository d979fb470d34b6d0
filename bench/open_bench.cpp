// The open of a repository from the server (what `norva open` does: connect, open the
// repository and load its system tables, close it, disconnect) against a plain libpq program
// that sends the statements the library sends, one after another and without the library's
// catalog look-ups of its procedures, at 1, 10, 100 and 300 times the seeded list sizes.
//
// Each open runs in a child process of its own (this program started again with a private
// environment variable), so that its peak memory is its own: the figures are the medians over
// a few children of wall time and client CPU, and the largest peak resident size. The child
// reads its peak from its own address space (VmHWM), never from the rusage of its process,
// which carries the peak of the parent it was forked from across the exec.
//
// OpenFromServerDiagram/N: what `norva show REPO LIBRARY DIAGRAM` loads (the repository's open
// as above, the library's open, the open of a diagram of about N objects, their closes) against
// a plain libpq program that sends the repository open's statements and the diagram open's
// named queries and keeps every result until its end, at 10^5 and 3*10^5 objects. The peak is
// what the memory target compares: peak_x = peak_MiB / raw_peak_MiB.
//
//   zovev_bench --benchmark_filter=OpenFromServer --benchmark_counters_tabular=true
//
// With ZOVEV_OPEN_BENCH_TOOL set to a command (words split at spaces), the library's children
// run under it: "heaptrack -o /tmp/open" profiles the heap of one open.
//
// open_ms: from the connection made to the repository closed; all_ms: connect to disconnect;
// cpu_ms, all_cpu_ms: the client's CPU in the same spans; peak_MiB: the child's peak resident
// size; grow_MiB: its growth over the child's size before the connect (base_MiB). Each raw_
// figure is the plain program's, each _x the library's divided by it.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_pg.h"
#include "diagram_gen.h"
#include "platform/format.h"
#include "rowset/rtm.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

constexpr const char* kChildVariable = "ZOVEV_OPEN_BENCH_CHILD";
constexpr const char* kMaster = "nrv_master";
constexpr const char* kRepository = "openrepo";
// The descriptor a child writes its figures to.
constexpr int kResultFd = 3;

// The lists the library reads from the server after the query list, in its order; the raw
// program reads them the same way.
const char* const kLists[] = {
    "Font List",          "Color List",
    "Class List",         "Permission Type List",      "Property List",
    "Physical Property List", "Feature List",          "Property Feature List",
    "Datatype List",      "Physical Datatype List",    "Physical Object Type List",
    "Macro Relationship List", "Trace Event List",     "DBMS List",
    "Client List",        "Lock Type List",            "Relationship Type List",
    "Attribute Group Type List", "Index Type List",    "RI Rule List",
    "Action List",        "Action Grouping",           "Merge Option List",
    "Generic Builtin Template List",
};

// The lists counted on both sides (the template list is not kept by the library).
const char* const kCountedLists[] = {
    "Query List",         "Class List",                "Permission Type List",
    "Property List",      "Physical Property List",    "Feature List",
    "Property Feature List", "Datatype List",          "Physical Datatype List",
    "Physical Object Type List", "Macro Relationship List", "Trace Event List",
    "DBMS List",          "Client List",               "Lock Type List",
    "Relationship Type List", "Attribute Group Type List", "Index Type List",
    "RI Rule List",       "Font List",                 "Color List",
    "Action List",        "Action Grouping",           "Merge Option List",
};

// The tables behind the system lists and the query list, grown by copying their rows.
const char* const kScaledTables[] = {
    "nrv_Class",          "nrv_Permission_Type",  "nrv_Property",      "nrv_Physical_Property",
    "nrv_Feature",        "nrv_Property_Feature", "nrv_Datatype",      "nrv_Physical_Datatype",
    "nrv_Physical_Object_Type", "nrv_Macro_Relationship", "nrv_Trace_Event", "nrv_DBMS",
    "nrv_Client",         "nrv_Lock_Type",        "nrv_Relationship_Type", "nrv_Attribute_Group_Type",
    "nrv_Index_Type",     "nrv_RI_Rule",          "nrv_Action",        "nrv_Action_Grouping",
    "nrv_Merge_Option",   "nrv_Font",             "nrv_Color",         "nrv_Query",
};

// ---- The job handed to a child, and what it answers ----

struct Job {
  std::string side;  // "lib" or "raw"
  std::string database, server, user, password;
  uint32_t library = 0, diagram = 0;  // the diagram to open after the repository (0: none)
};

struct Figures {
  double connectedWall = 0, openWall = 0, totalWall = 0;  // seconds
  double openCpu = 0, totalCpu = 0;                        // seconds
  long rows = 0;
  long ok = 0;
  long baseKiB = 0;  // the child's peak before its open began
  long peakKiB = 0;  // the child's peak at its end
};

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Cpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// ---- The library's side ----

int PromptMaster(char* buffer) {
  platform::CopyBounded(buffer, 32, kMaster);
  return 1;
}

// The objects an iterator of the container walks.
long Count(CFVObject* container) {
  long count = 0;
  if (CFVIterator* iterator = container->GetIterator(0)) {
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) ++count;
    delete iterator;
  }
  return count;
}

// Takes an allocated object off the chain of its context (or drops it when it has none), as
// `norva show` does.
void Release(CFVObject* object) {
  if (object == nullptr) return;
  if (object->GetContext() != nullptr)
    object->DropFromContextChain();
  else
    object->Drop();
}

// What `norva show` does on an open repository: the library's open, the diagram's, their
// closes. rows: the objects the diagram held.
bool LibraryDiagramOpen(const Job& job, CFVRepository& repository, Figures& f) {
  CFVObject* made = nullptr;
  NRVRC rc = repository.Allocate(job.library, &repository, made, nullptr);
  auto* library = rc == NRVRC_OK ? dynamic_cast<CFVLibrary*>(made) : nullptr;
  if (library != nullptr) rc = library->Open(0);
  if (library == nullptr || rc != NRVRC_OK) {
    std::fprintf(stderr, "open bench: the library's open answered %ld\n", static_cast<long>(rc));
    Release(made);
    return false;
  }
  made = nullptr;
  rc = repository.Allocate(job.diagram, library, made, nullptr);
  auto* diagram = rc == NRVRC_OK ? dynamic_cast<CFVDiagram*>(made) : nullptr;
  if (diagram != nullptr) rc = diagram->Open(0);
  if (diagram != nullptr && rc == NRVRC_OK) {
    f.rows = Count(diagram);
    rc = diagram->Close(0);
  }
  if (diagram == nullptr || rc != NRVRC_OK)
    std::fprintf(stderr, "open bench: the diagram's open or close answered %ld\n", static_cast<long>(rc));
  Release(made);
  const NRVRC closed = library->Close(0);
  Release(library);
  return rc == NRVRC_OK && closed == NRVRC_OK;
}

void LibraryOpen(const Job& job, Figures& f) {
  const double wall0 = Now(), cpu0 = Cpu();
  NRVRC rc = CFVObject::ServerInit(nullptr, job.server.c_str(), job.user.c_str(), job.password.c_str(),
                                   kMaster, nullptr, &PromptMaster);
  const double wall1 = Now(), cpu1 = Cpu();
  if (rc == NRVRC_OK) {
    auto* repository = new CFVRepository(kRepository);
    rc = repository->Open(0, nullptr, nullptr, nullptr);
    if (rc == NRVRC_OK && !repository->LoadedFromCache()) {
      f.ok = 1;
      if (job.diagram != 0) {
        if (!LibraryDiagramOpen(job, *repository, f)) f.ok = 0;
      } else {
        for (const char* list : kCountedLists) {
          const RTM_HANDLE table = repository->GetSystemTable(list);
          if (table != 0) f.rows += RtmGetRowCount(table);
        }
      }
    }
    if (f.ok == 0)
      std::fprintf(stderr, "open bench: the repository's open answered %ld%s\n", static_cast<long>(rc),
                   rc == NRVRC_OK ? " from the cache file" : "");
    if (repository->Close(0) != NRVRC_OK) f.ok = 0;
    repository->Drop();
  }
  const double wall2 = Now(), cpu2 = Cpu();
  CFVObject::ServerExit();
  const double wall3 = Now(), cpu3 = Cpu();
  f.connectedWall = wall1 - wall0;
  f.openWall = wall2 - wall1;
  f.totalWall = wall3 - wall0;
  f.openCpu = cpu2 - cpu1;
  f.totalCpu = cpu3 - cpu0;
}

// ---- The raw libpq side: the statements the library sends, as a minimal program would ----

struct Raw {
  PGconn* conn = nullptr;
  std::vector<PGresult*> kept;  // the answers a minimal program keeps while it is open
  bool ok = true;

  PGresult* Run(const char* sql, int params = 0, const char* const* values = nullptr) {
    PGresult* r = params == 0 ? PQexec(conn, sql)
                              : PQexecParams(conn, sql, params, nullptr, values, nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      std::fprintf(stderr, "open bench: the raw program's statement failed: %s", PQerrorMessage(conn));
      ok = false;
    }
    return r;
  }
  void Drop(PGresult* r) { PQclear(r); }
  void Keep(PGresult* r) { kept.push_back(r); }
};

// The named queries of a diagram's open, in its order, with the class each per-class query runs
// for (0: none); the library's own two come first.
struct OpenQuery {
  const char* name;
  int classId;
  bool ofLibrary;
};
std::vector<OpenQuery> DiagramOpenQueries() {
  std::vector<OpenQuery> out{{"Library Get Properties", 0, true}, {"Get Domains", 0, true}};
  for (const char* name : {"Diagram Get Properties", "Diagram Get Entities", "Diagram Get Text Blocks",
                           "Diagram Get Dependency Relationships", "Diagram Get Subtype Relationships",
                           "Diagram Get Attributes", "Get Domains", "Diagram Get Attribute Groups",
                           "Diagram Get Tables", "Diagram Get Synonyms", "Diagram Get Columns", "Diagram Get Indexes",
                           "Diagram Get Subject Areas", "Diagram Get Stored Displays", "Get Physical Objects",
                           "Diagram Get Reports", "Object Get Text Properties"})
    out.push_back({name, 0, false});
  for (int c = 4; c <= 21; ++c) out.push_back({"Object Get Member Text Properties", c, false});
  out.push_back({"Object Get Physical Properties", 0, false});
  for (int c : {16, 6, 12, 7, 11, 8}) out.push_back({"Object Get Member Physical Properties", c, false});
  out.push_back({"Diagram Get Features", 0, false});
  for (int c : {5, 4, 7, 15, 17, 18}) out.push_back({"Diagram Get Member Features", c, false});
  return out;
}

// The diagram open's queries by the texts of the query list, every result kept; rows: the
// diagram's rows of "Diagram Get Entities" and the rest, as the plain program received them.
void RawDiagramOpen(Raw& raw, const PGresult* queries, const Job& job, Figures& f) {
  f.rows = 0;
  for (const OpenQuery& query : DiagramOpenQueries()) {
    const char* text = nullptr;
    for (int row = 0; row < PQntuples(queries) && text == nullptr; ++row)
      if (std::strcmp(PQgetvalue(queries, row, 0), query.name) == 0) text = PQgetvalue(queries, row, 1);
    if (text == nullptr) {
      std::fprintf(stderr, "open bench: no query %s\n", query.name);
      raw.ok = false;
      return;
    }
    std::string sql = zovev_bench::ReplaceKey(text, "%Repository_Class_Id", query.classId);
    sql = zovev_bench::ReplaceKey(sql, "%Library_Id", job.library);
    sql = zovev_bench::ReplaceKey(sql, "%Object_Id", query.ofLibrary ? job.library : job.diagram);
    PGresult* r = raw.Run(sql.c_str());
    f.rows += PQntuples(r);
    raw.Keep(r);
  }
}

void RawOpen(const Job& job, Figures& f) {
  const double wall0 = Now(), cpu0 = Cpu();
  Raw raw;
  const std::string conninfo = job.server + " user=" + job.user + " password=" + job.password;
  raw.conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(raw.conn) != CONNECTION_OK) {
    PQfinish(raw.conn);
    return;
  }
  PQsetNoticeProcessor(raw.conn, [](void*, const char*) {}, nullptr);
  // What the library's connect asks: the master schema, its version table and version, the
  // login's id and ownership.
  const char* master[] = {kMaster};
  raw.Drop(raw.Run("SELECT count(*)::pg_catalog.int4 FROM pg_catalog.pg_namespace WHERE nspname = $1", 1,
                   master));
  raw.Drop(raw.Run("SELECT count(*)::pg_catalog.int4 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
                   "ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname = 'nrv_Version' AND "
                   "c.relkind = 'r'",
                   1, master));
  raw.Drop(raw.Run("SELECT \"Client_Version\"::text FROM \"nrv_master\".\"nrv_Version\""));
  raw.Drop(raw.Run("SELECT r.oid::pg_catalog.int4, CASE WHEN r.rolsuper OR d.datdba = r.oid THEN 1 ELSE 0 END "
                   "FROM pg_catalog.pg_roles r, pg_catalog.pg_database d WHERE r.rolname = current_user "
                   "AND d.datname = pg_catalog.current_database()"));
  const double wall1 = Now(), cpu1 = Cpu();

  // The open: the repository's schema, the session, its status, the query list and the lists
  // by the texts the query list holds, the status again, the close.
  const char* repository[] = {kRepository};
  raw.Drop(raw.Run("SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1", 1, repository));
  const std::string path = std::string("\"") + kRepository + "\", \"" + kMaster + "\"";
  const char* pathValue[] = {path.c_str()};
  raw.Drop(raw.Run("SELECT pg_catalog.set_config('search_path', $1, false)", 1, pathValue));
  const char* zero[] = {"0"};
  PGresult* opened = raw.Run("SELECT * FROM \"nrv_repository_open\"($1)", 1, zero);
  std::string session = PQntuples(opened) > 0 ? PQgetvalue(opened, 0, 0) : "0";
  raw.Drop(opened);
  const char* sessionValue[] = {session.c_str()};
  raw.Drop(raw.Run("SELECT * FROM \"nrv_session_status\"($1)", 1, sessionValue));
  raw.Drop(raw.Run("SELECT * FROM \"nrv_repository_status\"()"));
  PGresult* queries = raw.Run(
      "SELECT \"Name\", \"Text\", \"Description\", \"Author\", \"Is_System\", \"Class_Id\", "
      "\"Output_Class_Id\" FROM \"nrv_Query\" ORDER BY \"Name\"");
  raw.Keep(queries);
  f.rows += PQntuples(queries);
  for (const char* list : kLists) {
    const char* text = nullptr;
    for (int row = 0; row < PQntuples(queries) && text == nullptr; ++row)
      if (std::strcmp(PQgetvalue(queries, row, 0), list) == 0) text = PQgetvalue(queries, row, 1);
    if (text == nullptr) {
      raw.ok = false;
      break;
    }
    PGresult* r = raw.Run(text);
    if (std::strcmp(list, "Generic Builtin Template List") == 0) {
      raw.Drop(r);
    } else {
      f.rows += PQntuples(r);
      raw.Keep(r);
    }
  }
  if (raw.ok && job.diagram != 0) RawDiagramOpen(raw, queries, job, f);
  raw.Drop(raw.Run("SELECT * FROM \"nrv_repository_status\"()"));
  raw.Drop(raw.Run("SELECT * FROM \"nrv_repository_close\"($1)", 1, sessionValue));
  for (PGresult* r : raw.kept) PQclear(r);
  raw.kept.clear();
  const double wall2 = Now(), cpu2 = Cpu();
  PQfinish(raw.conn);
  const double wall3 = Now(), cpu3 = Cpu();
  f.ok = raw.ok ? 1 : 0;
  f.connectedWall = wall1 - wall0;
  f.openWall = wall2 - wall1;
  f.totalWall = wall3 - wall0;
  f.openCpu = cpu2 - cpu1;
  f.totalCpu = cpu3 - cpu0;
}

// ---- The child: reads its job from standard input, writes its figures to kResultFd ----

std::string ReadLine(FILE* in) {
  std::string line;
  for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) line += static_cast<char>(c);
  return line;
}

// The peak resident size of this process's own address space. (The rusage of a process counts
// the address space it was forked with too, so after the exec a child would answer its parent's
// peak whenever that is larger.)
long PeakKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  long kib = 0;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld", &kib) == 1) break;
  std::fclose(status);
  return kib;
}

void ChildMain(benchmark::State& state) {
  // The repository open allocates its user through the class factory, as a host's would.
  static CFVClassFactory factory;
  if (CFVObject::m_pClassFactory == nullptr) CFVObject::m_pClassFactory = &factory;
  for (auto _ : state) {
    Job job;
    job.side = ReadLine(stdin);
    job.database = ReadLine(stdin);
    job.server = ReadLine(stdin);
    job.user = ReadLine(stdin);
    job.password = ReadLine(stdin);
    job.library = static_cast<uint32_t>(std::strtoul(ReadLine(stdin).c_str(), nullptr, 10));
    job.diagram = static_cast<uint32_t>(std::strtoul(ReadLine(stdin).c_str(), nullptr, 10));
    Figures f;
    f.baseKiB = PeakKiB();
    if (job.side == "lib") LibraryOpen(job, f);
    else RawOpen(job, f);
    f.peakKiB = PeakKiB();
    char line[256];
    const int n = std::snprintf(line, sizeof line, "%.9f %.9f %.9f %.9f %.9f %ld %ld %ld %ld\n",
                                f.connectedWall, f.openWall, f.totalWall, f.openCpu, f.totalCpu, f.rows,
                                f.ok, f.baseKiB, f.peakKiB);
    if (n > 0 && write(kResultFd, line, static_cast<size_t>(std::min<int>(n, sizeof line - 1))) < 0) _exit(3);
    _exit(0);
  }
}

// In a child only this benchmark is registered by it, and the program runs only it.
const bool kChildRegistered = [] {
  if (std::getenv(kChildVariable) != nullptr) benchmark::RegisterBenchmark("OpenChild", ChildMain)->Iterations(1);
  return true;
}();

// ---- The parent ----

bool Sql(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "open bench: %s", PQerrorMessage(conn));
  PQclear(r);
  return ok;
}

// Every list grows to factor times its seeded rows: copy k (1 to factor-1) of a row has its
// primary-key numbers moved past the table's largest (so ids stay unique and small) and " #k"
// after each text of a unique key.
bool ScaleLists(const std::string& database, int factor) {
  if (factor <= 1) return true;
  PGconn* conn = PQconnectdb(zovev_bench::ConnInfo(database).c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  for (const char* table : kScaledTables) {
    if (!ok) break;
    const std::string qualified = std::string("\"") + kRepository + "\".\"" + table + "\"";
    const std::string columns =
        "SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY a.attnum), "
        "string_agg(CASE "
        " WHEN a.atttypid IN ('int2'::regtype, 'int4'::regtype) AND EXISTS (SELECT 1 FROM pg_index i "
        "  WHERE i.indrelid = a.attrelid AND i.indisprimary AND a.attnum = ANY (i.indkey)) "
        " THEN format('(%1$s + k * (SELECT max(%1$s) + 1 FROM " + qualified + "))::%2$s', "
        "  quote_ident(a.attname), format_type(a.atttypid, a.atttypmod)) "
        " WHEN a.atttypid IN ('varchar'::regtype, 'text'::regtype) AND EXISTS (SELECT 1 FROM pg_index i "
        "  WHERE i.indrelid = a.attrelid AND i.indisunique AND a.attnum = ANY (i.indkey)) "
        " THEN format('%s || '' #'' || k', quote_ident(a.attname)) "
        " ELSE quote_ident(a.attname) END, ', ' ORDER BY a.attnum) "
        "FROM pg_attribute a WHERE a.attrelid = '" + qualified + "'::regclass AND a.attnum > 0 "
        "AND NOT a.attisdropped";
    PGresult* r = PQexec(conn, columns.c_str());
    ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && !PQgetisnull(r, 0, 0);
    if (!ok) std::fprintf(stderr, "open bench: columns of %s: %s", table, PQerrorMessage(conn));
    if (ok)
      ok = Sql(conn, "INSERT INTO " + qualified + " (" + PQgetvalue(r, 0, 0) + ") SELECT " + PQgetvalue(r, 0, 1) +
                         " FROM " + qualified + " CROSS JOIN generate_series(1, " + std::to_string(factor - 1) +
                         ") AS k");
    PQclear(r);
  }
  if (ok) ok = Sql(conn, "ANALYZE");
  PQfinish(conn);
  return ok;
}

struct Prepared {
  std::string database;
  std::string configDir;
};

// One database per factor, installed the library's way and scaled once.
const Prepared* Prepare(int factor, std::string& why) {
  static std::vector<std::pair<int, Prepared>> done;
  for (auto& [f, p] : done)
    if (f == factor) return &p;
  if (!zovev_bench::StartCluster(&why)) return nullptr;
  Prepared p;
  p.database = "open_bench_" + std::to_string(factor);
  if (!zovev_bench::InstallRepository(p.database, kRepository)) {
    why = "the repository could not be installed";
    return nullptr;
  }
  const char* dir = std::getenv("NORVA_DIR");
  p.configDir = dir != nullptr ? dir : "";
  if (!ScaleLists(p.database, factor)) {
    why = "the lists could not be scaled";
    return nullptr;
  }
  done.emplace_back(factor, p);
  return &done.back().second;
}

// Removes the cache files of a configuration folder, so that the open reads the server.
void RemoveCacheFiles(const std::string& dir) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    if (entry.path().extension() == ".fst") std::filesystem::remove(entry.path(), error);
}

// Runs one open in a child; false when the child failed.
bool RunChild(const std::string& side, const Prepared& p, Figures& f, uint32_t library = 0, uint32_t diagram = 0) {
  int jobPipe[2], resultPipe[2];
  if (pipe(jobPipe) != 0) return false;
  if (pipe(resultPipe) != 0) {
    close(jobPipe[0]);
    close(jobPipe[1]);
    return false;
  }
  const std::string server = zovev_bench::ServerName(p.database);
  const std::string job = side + "\n" + p.database + "\n" + server + "\n" + zovev_bench::User() + "\n" +
                          zovev_bench::Password() + "\n" + std::to_string(library) + "\n" +
                          std::to_string(diagram) + "\n";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(jobPipe[0], 0);
    dup2(resultPipe[1], kResultFd);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 1);
    for (int fd : {jobPipe[0], jobPipe[1], resultPipe[0], resultPipe[1]})
      if (fd != kResultFd && fd != 0) close(fd);
    setenv(kChildVariable, "1", 1);
    setenv("NORVA_DIR", p.configDir.c_str(), 1);
    // A tool named by ZOVEV_OPEN_BENCH_TOOL (a heap profiler, say: its words split at spaces) runs
    // the library's children.
    const char* tool = side == "lib" ? std::getenv("ZOVEV_OPEN_BENCH_TOOL") : nullptr;
    if (tool != nullptr && *tool != '\0') {
      std::vector<std::string> words;
      for (const char* p = tool; *p != '\0';) {
        const char* end = std::strchr(p, ' ');
        if (end == nullptr) end = p + std::strlen(p);
        if (end > p) words.emplace_back(p, end);
        p = *end == ' ' ? end + 1 : end;
      }
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      char exe[4096];
      const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
      if (n > 0) exe[n] = '\0';
      std::string filter = "--benchmark_filter=^OpenChild/";
      argv.push_back(exe);
      argv.push_back(filter.data());
      argv.push_back(nullptr);
      if (n > 0) execvp(argv[0], argv.data());
      _exit(127);
    }
    execl("/proc/self/exe", "zovev_bench", "--benchmark_filter=^OpenChild/", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(jobPipe[0]);
  close(resultPipe[1]);
  bool ok = pid > 0;
  if (ok) ok = write(jobPipe[1], job.data(), job.size()) == static_cast<ssize_t>(job.size());
  close(jobPipe[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; pid > 0 && (n = read(resultPipe[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    answer.append(buffer, static_cast<size_t>(n));
  }
  close(resultPipe[0]);
  if (pid <= 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
       std::sscanf(answer.c_str(), "%lf %lf %lf %lf %lf %ld %ld %ld %ld", &f.connectedWall, &f.openWall,
                   &f.totalWall, &f.openCpu, &f.totalCpu, &f.rows, &f.ok, &f.baseKiB, &f.peakKiB) == 9 &&
       f.ok == 1;
  if (!ok && WIFSIGNALED(status)) std::fprintf(stderr, "open bench: the child ended by signal %d\n", WTERMSIG(status));
  return ok;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_OpenFromServer(benchmark::State& state) {
  const int factor = static_cast<int>(state.range(0));
  std::string why;
  const Prepared* p = Prepare(factor, why);
  if (p == nullptr) {
    state.SkipWithError(why.c_str());
    return;
  }
  const int samples = factor >= 100 ? 7 : 15;
  struct Side {
    std::vector<double> open, total, openCpu, totalCpu;
    long peakKiB = 0, growthKiB = 0, baseKiB = 0, rows = 0;
  } lib, raw;
  for (auto _ : state) {
    for (int i = 0; i < samples; ++i) {
      for (Side* side : {&lib, &raw}) {
        Figures f;
        if (side == &lib) RemoveCacheFiles(p->configDir);
        if (!RunChild(side == &lib ? "lib" : "raw", *p, f)) {
          state.SkipWithError(side == &lib ? "the library's open failed" : "the raw open failed");
          return;
        }
        side->open.push_back(f.openWall);
        side->total.push_back(f.totalWall);
        side->openCpu.push_back(f.openCpu);
        side->totalCpu.push_back(f.totalCpu);
        side->peakKiB = std::max(side->peakKiB, f.peakKiB);
        side->growthKiB = std::max(side->growthKiB, f.peakKiB - f.baseKiB);
        side->baseKiB = std::max(side->baseKiB, f.baseKiB);
        side->rows = f.rows;
      }
    }
    state.SetIterationTime(Median(lib.open));
  }
  auto ms = [](double seconds) { return benchmark::Counter(seconds * 1e3); };
  auto ratio = [](double a, double b) { return benchmark::Counter(b > 0 ? a / b : 0); };
  const double libOpen = Median(lib.open), rawOpen = Median(raw.open);
  const double libTotal = Median(lib.total), rawTotal = Median(raw.total);
  const double libCpu = Median(lib.openCpu), rawCpu = Median(raw.openCpu);
  const double libTotalCpu = Median(lib.totalCpu), rawTotalCpu = Median(raw.totalCpu);
  state.counters["open_ms"] = ms(libOpen);
  state.counters["raw_open_ms"] = ms(rawOpen);
  state.counters["open_x"] = ratio(libOpen, rawOpen);
  state.counters["all_ms"] = ms(libTotal);
  state.counters["raw_all_ms"] = ms(rawTotal);
  state.counters["all_x"] = ratio(libTotal, rawTotal);
  state.counters["cpu_ms"] = ms(libCpu);
  state.counters["raw_cpu_ms"] = ms(rawCpu);
  state.counters["cpu_x"] = ratio(libCpu, rawCpu);
  state.counters["all_cpu_ms"] = ms(libTotalCpu);
  state.counters["raw_all_cpu_ms"] = ms(rawTotalCpu);
  state.counters["all_cpu_x"] = ratio(libTotalCpu, rawTotalCpu);
  state.counters["peak_MiB"] = benchmark::Counter(static_cast<double>(lib.peakKiB) / 1024);
  state.counters["raw_peak_MiB"] = benchmark::Counter(static_cast<double>(raw.peakKiB) / 1024);
  state.counters["peak_x"] = ratio(static_cast<double>(lib.peakKiB), static_cast<double>(raw.peakKiB));
  state.counters["grow_MiB"] = benchmark::Counter(static_cast<double>(lib.growthKiB) / 1024);
  state.counters["raw_grow_MiB"] = benchmark::Counter(static_cast<double>(raw.growthKiB) / 1024);
  state.counters["grow_x"] = ratio(static_cast<double>(lib.growthKiB), static_cast<double>(raw.growthKiB));
  state.counters["base_MiB"] = benchmark::Counter(static_cast<double>(std::max(lib.baseKiB, raw.baseKiB)) / 1024);
  state.counters["rows"] = benchmark::Counter(static_cast<double>(lib.rows));
  state.counters["raw_rows"] = benchmark::Counter(static_cast<double>(raw.rows));
}
// ---- The diagram's open ----

constexpr uint32_t kDiagramLibrary = 900000;
struct DiagramSize {
  long objects;
  uint32_t diagram, base;
};
const DiagramSize kDiagramSizes[] = {{100000, kDiagramLibrary + 10, 2000000}, {300000, kDiagramLibrary + 11, 4000000}};

// One database with the library and a diagram of each size, installed the library's way.
const Prepared* PrepareDiagrams(std::string& why) {
  static Prepared done;
  static bool ready = false;
  if (ready) return &done;
  if (!zovev_bench::StartCluster(&why)) return nullptr;
  Prepared p;
  p.database = "open_bench_diagram";
  if (!zovev_bench::InstallRepository(p.database, kRepository)) {
    why = "the repository could not be installed";
    return nullptr;
  }
  const char* dir = std::getenv("NORVA_DIR");
  p.configDir = dir != nullptr ? dir : "";
  PGconn* conn = PQconnectdb(zovev_bench::ConnInfo(p.database).c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  ok = ok && Sql(conn, std::string("SET search_path = ") + kRepository + ", " + kMaster) &&
       zovev_bench::GenerateLibrary(conn, kDiagramLibrary);
  for (const DiagramSize& size : kDiagramSizes)
    ok = ok && zovev_bench::GenerateDiagram(conn, kDiagramLibrary, size.diagram, size.base,
                                            zovev_bench::DiagramEntities(size.objects));
  ok = ok && Sql(conn, "SELECT setval('\"nrv_Object_Id_Seq\"', greatest(6000000, (SELECT last_value FROM "
                       "\"nrv_Object_Id_Seq\")))") &&
       Sql(conn, "ANALYZE");
  PQfinish(conn);
  if (!ok) {
    why = "the diagrams could not be generated";
    return nullptr;
  }
  done = p;
  ready = true;
  return &done;
}

void BM_OpenFromServerDiagram(benchmark::State& state) {
  const DiagramSize* size = nullptr;
  for (const DiagramSize& s : kDiagramSizes)
    if (s.objects == state.range(0)) size = &s;
  std::string why = "no such size";
  const Prepared* p = size != nullptr ? PrepareDiagrams(why) : nullptr;
  if (p == nullptr) {
    state.SkipWithError(why.c_str());
    return;
  }
  const int samples = 3;
  struct Side {
    std::vector<double> open, openCpu;
    long peakKiB = 0, growthKiB = 0, rows = 0;
  } lib, raw;
  for (auto _ : state) {
    for (int i = 0; i < samples; ++i) {
      for (Side* side : {&lib, &raw}) {
        Figures f;
        if (side == &lib) RemoveCacheFiles(p->configDir);
        if (!RunChild(side == &lib ? "lib" : "raw", *p, f, kDiagramLibrary, size->diagram)) {
          state.SkipWithError(side == &lib ? "the library's open failed" : "the raw open failed");
          return;
        }
        side->open.push_back(f.openWall);
        side->openCpu.push_back(f.openCpu);
        side->peakKiB = std::max(side->peakKiB, f.peakKiB);
        side->growthKiB = std::max(side->growthKiB, f.peakKiB - f.baseKiB);
        side->rows = f.rows;
      }
    }
    state.SetIterationTime(Median(lib.open));
  }
  auto ratio = [](double a, double b) { return benchmark::Counter(b > 0 ? a / b : 0); };
  state.counters["open_ms"] = Median(lib.open) * 1e3;
  state.counters["raw_open_ms"] = Median(raw.open) * 1e3;
  state.counters["cpu_ms"] = Median(lib.openCpu) * 1e3;
  state.counters["raw_cpu_ms"] = Median(raw.openCpu) * 1e3;
  state.counters["peak_MiB"] = static_cast<double>(lib.peakKiB) / 1024;
  state.counters["raw_peak_MiB"] = static_cast<double>(raw.peakKiB) / 1024;
  state.counters["peak_x"] = ratio(static_cast<double>(lib.peakKiB), static_cast<double>(raw.peakKiB));
  state.counters["grow_MiB"] = static_cast<double>(lib.growthKiB) / 1024;
  state.counters["raw_grow_MiB"] = static_cast<double>(raw.growthKiB) / 1024;
  state.counters["grow_x"] = ratio(static_cast<double>(lib.growthKiB), static_cast<double>(raw.growthKiB));
  state.counters["objects"] = static_cast<double>(lib.rows);
  state.counters["raw_rows"] = static_cast<double>(raw.rows);
}
// open: from after the connection to after the repository's close; peak: the child's whole run.
BENCHMARK(BM_OpenFromServerDiagram)->Arg(100000)->Arg(300000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// open: from after the connection to after the close; all: connect to disconnect.
BENCHMARK(BM_OpenFromServer)->Arg(1)->Arg(10)->Arg(100)->Arg(300)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
