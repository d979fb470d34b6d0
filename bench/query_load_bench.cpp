// The query-file load at 24, 240 and 2,400 queries into a repository on the benchmark cluster,
// beside a plain libpq program doing the least the same store takes: BEGIN, one DELETE of the
// file's names, one COPY of its rows and COMMIT, into a table like the query table. Each run
// replaces the queries the run before it stored, as a repeated load does. Reported per load: the
// library's milliseconds, the raw program's and their ratio, the client CPU of each, and the
// library's microseconds per query.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_pg.h"
#include "platform/profile.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

constexpr const char* kDatabase = "zovev_qload";
constexpr const char* kRepository = "qload";
constexpr const char* kRawTable = "qload_raw.\"nrv_Query\"";

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
// The process's CPU seconds so far: the client's share of a load.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Query {
  std::string className, name, text, description, author;
  int classId = 0;
};

// Queries shaped like the repository's own: a few hundred characters of SQL over two or three
// lines, a quote and a tab among them, some for a class, some system queries.
std::vector<Query> MakeQueries(int count) {
  std::vector<Query> queries;
  queries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Query q;
    char name[64];
    std::snprintf(name, sizeof name, "Bench Query %05d", i);
    q.name = name;
    if (i % 3 == 0) {
      q.className = "Entity";
      q.classId = 4;
    }
    q.description = "Generated query " + std::to_string(i) + " of " + std::to_string(count);
    q.author = i % 10 == 0 ? "System Queries" : "Bench";
    q.text = "\nSELECT o.\"Object_Id\", o.\"Object_Name\", o.\"Class_Id\", e.\"Entity_Kind\"\t-- query " +
             std::to_string(i) +
             "\n  FROM \"nrv_Object\" o JOIN \"nrv_Entity\" e ON e.\"Object_Id\" = o.\"Object_Id\"\n"
             " WHERE o.\"Container_Id\" = %Repository_Object_Id AND o.\"Object_Name\" <> 'none'\n"
             " ORDER BY o.\"Object_Name\", o.\"Object_Id\"\n";
    queries.push_back(std::move(q));
  }
  return queries;
}

bool WriteQueryFile(const std::string& path, const std::vector<Query>& queries) {
  std::ofstream out(path, std::ios::binary);
  out << "Generated queries\n";
  for (const Query& q : queries)
    out << "[" << q.className << "||" << q.name << "|" << q.description << "|" << q.author << "]" << q.text;
  return static_cast<bool>(out);
}

// A text in COPY's text form.
void AppendCopyText(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

bool Exec(PGconn* conn, const char* sql) {
  PGresult* r = PQexec(conn, sql);
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "bench: %s: %s", sql, PQerrorMessage(conn));
  PQclear(r);
  return ok;
}

// The raw store: the names as one array parameter of the DELETE, the rows in one COPY.
bool RawLoad(PGconn* conn, const std::vector<Query>& queries) {
  std::string names = "{";
  std::string rows;
  for (const Query& q : queries) {
    if (names.size() > 1) names += ',';
    names += '"' + q.name + '"';
    AppendCopyText(rows, q.name);
    rows += '\t';
    AppendCopyText(rows, q.text);
    rows += '\t';
    AppendCopyText(rows, q.description);
    rows += '\t' + std::to_string(q.classId) + "\t0\t" + (q.author == "System Queries" ? "1" : "0") + '\t';
    AppendCopyText(rows, q.author);
    rows += '\n';
  }
  names += '}';
  if (!Exec(conn, "BEGIN")) return false;
  const char* values[] = {names.c_str()};
  PGresult* r = PQexecParams(conn, "DELETE FROM qload_raw.\"nrv_Query\" WHERE \"Name\" = ANY($1::text[])", 1,
                             nullptr, values, nullptr, nullptr, 0);
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  r = PQexec(conn,
             "COPY qload_raw.\"nrv_Query\" (\"Name\", \"Text\", \"Description\", \"Class_Id\", \"Output_Class_Id\", "
             "\"Is_System\", \"Author\") FROM STDIN");
  const bool copying = PQresultStatus(r) == PGRES_COPY_IN;
  PQclear(r);
  ok = ok && copying;
  if (copying) {
    ok = PQputCopyData(conn, rows.data(), static_cast<int>(rows.size())) == 1 && ok;
    ok = PQputCopyEnd(conn, nullptr) == 1 && ok;
    while (PGresult* end = PQgetResult(conn)) {
      ok = ok && PQresultStatus(end) == PGRES_COMMAND_OK;
      PQclear(end);
    }
  }
  if (!ok) std::fprintf(stderr, "bench: raw load: %s", PQerrorMessage(conn));
  return Exec(conn, ok ? "COMMIT" : "ROLLBACK") && ok;
}

// The cluster, the repository, the folder of query files and the raw program's connection, made
// once for every size; the folder and the connection go when the program ends.
struct Setup {
  bool ready = false;
  std::string why;
  std::string folder;
  PGconn* raw = nullptr;
  ~Setup() {
    if (raw != nullptr) PQfinish(raw);
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

Setup& TheSetup();

bool Prepare(Setup& s) {
  if (!zovev_bench::StartCluster(&s.why)) return false;
  // The loads need the library's connection to this database.
  zovev_bench::TakeLibrary(kDatabase, [] {
    TheSetup().ready = false;
    TheSetup().why = "another benchmark took the library";
  });
  if (!zovev_bench::InstallRepository(kDatabase, kRepository)) {
    s.why = "the repository could not be installed";
    return false;
  }
  char pattern[] = "/tmp/zovev-qload.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    s.why = "no temporary folder";
    return false;
  }
  s.folder = pattern;
  // The generated files are the query folder from now on, in the settings file the library read
  // when it connected.
  if (!platform::WriteProfileString("qex", "QueryPath", s.folder.c_str(), CFVObject::GetIniFileName())) {
    s.why = "norva.ini could not be written";
    return false;
  }
  s.raw = PQconnectdb(zovev_bench::ConnInfo(kDatabase).c_str());
  if (PQstatus(s.raw) != CONNECTION_OK) {
    s.why = PQerrorMessage(s.raw);
    return false;
  }
  PQsetNoticeProcessor(s.raw, [](void*, const char*) {}, nullptr);
  const std::string like =
      std::string("CREATE TABLE ") + kRawTable + " (LIKE " + kRepository + ".\"nrv_Query\" INCLUDING ALL)";
  if (!Exec(s.raw, "CREATE SCHEMA qload_raw") || !Exec(s.raw, like.c_str())) {
    s.why = "the raw program's table could not be made";
    return false;
  }
  return true;
}

Setup& TheSetup() {
  static Setup setup;
  static const bool prepared = setup.ready = Prepare(setup);
  (void)prepared;
  return setup;
}

void BM_QueryFileLoad(benchmark::State& state) {
  Setup& setup = TheSetup();
  if (!setup.ready) {
    state.SkipWithError(setup.why.c_str());
    return;
  }
  const int count = static_cast<int>(state.range(0));
  const std::vector<Query> queries = MakeQueries(count);
  const std::string file = "bench" + std::to_string(count);
  if (!WriteQueryFile(setup.folder + "/" + file + ".pgs", queries)) {
    state.SkipWithError("the query file could not be written");
    return;
  }
  // A repository object that is never opened, as the install loads its queries through; dropping
  // its only use deletes it.
  struct Loader {
    CFVRepository* repository = new CFVRepository(kRepository);
    ~Loader() { repository->Drop(); }
  } loader;
  // The first loads store the queries; the timed ones replace them.
  if (loader.repository->ServerLoadQueries(file.c_str()) != 0 || !RawLoad(setup.raw, queries)) {
    state.SkipWithError("the first load failed");
    return;
  }
  double library = 0;
  double raw = 0;
  double libraryCpu = 0;
  double rawCpu = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    double cpu = CpuSeconds();
    const NRVRC rc = loader.repository->ServerLoadQueries(file.c_str());
    const double took = Since(start);
    libraryCpu += CpuSeconds() - cpu;
    start = Clock::now();
    cpu = CpuSeconds();
    const bool rawOk = RawLoad(setup.raw, queries);
    raw += Since(start);
    rawCpu += CpuSeconds() - cpu;
    if (rc != 0 || !rawOk) {
      state.SkipWithError("a load failed");
      return;
    }
    library += took;
    state.SetIterationTime(took);
  }
  const double loads = static_cast<double>(state.iterations());
  state.counters["library_ms"] = library * 1e3 / loads;
  state.counters["raw_copy_ms"] = raw * 1e3 / loads;
  state.counters["ratio"] = raw > 0 ? library / raw : 0;
  state.counters["library_client_cpu_ms"] = libraryCpu * 1e3 / loads;
  state.counters["raw_client_cpu_ms"] = rawCpu * 1e3 / loads;
  state.counters["library_us_per_query"] = library * 1e6 / (loads * count);
}

BENCHMARK(BM_QueryFileLoad)->Arg(24)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryFileLoad)->Arg(240)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryFileLoad)->Arg(2400)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
