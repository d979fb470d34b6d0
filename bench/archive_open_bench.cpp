// The open of an archive beside the plain open of its source, on a private cluster: a generated
// diagram of about 10^5 objects is frozen once by the library (CFVDiagram::Snapshot), then each
// iteration opens the source diagram in its open library (the plain queries) and the snapshot
// as a diagram archive in its open snapshot library (the "Delta-Archive Get" queries), both
// allocated by id as a host does, and closes them again. Both read the same rows.
//
//   zovev_bench --benchmark_filter=ArchiveOpen --benchmark_counters_tabular=true
//
// Counters: objects, what the plain open loaded (its top-level objects); archive_objects, the
// same of the archive open (equal when the archive holds what it froze); plain_ms and
// archive_ms, the medians; plain_per_s and archive_per_s, objects per second; of_plain, their
// ratio (target at least 0.8). ZOVEV_ARCHIVE_OBJECTS sets a smaller diagram.
//
// ArchiveQueries runs the reads alone, through the library's connection into row sets: each
// "Delta-Archive Get" query over the snapshot (and its snapshot library) beside its plain form
// over the source (and its library), the source open for the access its attribute order needs.
// Counters: plain_rows, archive_rows (equal when the archive reads what the source holds, but
// for texts the snapshot stored in fewer pieces: the generated entities' two-piece definitions
// come back as one; ZOVEV_ARCHIVE_BENCH_COUNTS names each read whose counts differ),
// plain_ms, archive_ms, of_plain (rows per second of the archive reads over the plain's).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_pg.h"
#include "dbi/driver.h"
#include "dbi/server_type.h"
#include "dbi/server_proc.h"
#include "diagram_gen.h"
#include "rowset/rtm.h"
#include "timing.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

using zovev_bench::Clock;
using zovev_bench::Since;

constexpr const char* kDatabase = "zovev_archive";
constexpr const char* kRepository = "archrepo";
constexpr const char* kMaster = "nrv_master";
constexpr uint32_t kLibrary = 700000;
constexpr uint32_t kDiagram = kLibrary + 10;
constexpr uint32_t kBase = 710000;
constexpr long kNewIds = 5000000;
constexpr const char* kTypeName = "Archive PostgreSQL";

long Objects() {
  const char* given = std::getenv("ZOVEV_ARCHIVE_OBJECTS");
  const long n = given != nullptr ? std::atol(given) : 0;
  return n > 0 ? n : 100000;
}

bool Exec(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "archive open bench: %s: %s\n", sql.c_str(), PQerrorMessage(conn));
  PQclear(r);
  return ok;
}

std::string First(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  std::string out;
  if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
    out = PQgetvalue(r, 0, 0);
  else if (PQresultStatus(r) != PGRES_TUPLES_OK)
    std::fprintf(stderr, "archive open bench: %s: %s\n", sql.c_str(), PQerrorMessage(conn));
  PQclear(r);
  return out;
}

long Count(CFVObject* container) {
  long n = 0;
  if (CFVIterator* it = container->GetIterator(0x20)) {
    for (CFVObject* o = it->GetFirst(0); o != nullptr; o = it->GetNext()) ++n;
    delete it;
  }
  return n;
}

struct Setup {
  bool rawReady = false, ready = false;
  std::string rawWhy, why;
  NRV_SERVER_TYPE type;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;         // the source's library, open
  CFVLibrary* archiveLibrary = nullptr;  // the snapshot library, open as an archive
  PGconn* raw = nullptr;
  uint32_t snapshot = 0, home = 0;

  Setup() { zovev_bench::PrepareBothSides(*this, kDatabase); }

  void Release() {
    if (repository != nullptr) {
      if (archiveLibrary != nullptr) archiveLibrary->Close(0);
      archiveLibrary = nullptr;
      if (library != nullptr) library->Close(0);
      library = nullptr;
      repository->Close(0);
      repository->Drop();
      repository = nullptr;
    }
    if (CFVObject::m_pClassFactory == &factory) CFVObject::m_pClassFactory = nullptr;
    ready = false;
    why = "another benchmark took the library";
  }

  bool PreparePlain() {
    std::string& reason = rawWhy;
    if (!zovev_bench::InstallAndConnectRaw(kDatabase, kRepository, raw, reason)) return false;
    if (!Exec(raw, std::string("SET search_path = ") + kRepository + ", " + kMaster) ||
        !zovev_bench::GenerateLibrary(raw, kLibrary) ||
        !zovev_bench::GenerateDiagram(raw, kLibrary, kDiagram, kBase, zovev_bench::DiagramEntities(Objects())) ||
        !Exec(raw, zovev_bench::ReplaceKey("SELECT setval('\"nrv_Object_Id_Seq\"', greatest(:N, (SELECT last_value "
                                           "FROM \"nrv_Object_Id_Seq\")))",
                                           ":N", kNewIds)) ||
        !Exec(raw, "ANALYZE")) {
      reason = "the diagram could not be generated";
      return false;
    }
    return true;
  }

  // The library open, the diagram frozen once by the library, and the snapshot library opened
  // as an archive.
  bool PrepareLibrary() {
    if (!zovev_bench::OpenThroughDriver(
            type, kTypeName, [] { return dbi::MakePgDriver(); }, kDatabase, factory,
            kRepository, kLibrary, repository, library, why))
      return false;
    CFVObject* made = nullptr;
    auto* source = repository->Allocate(kDiagram, library, made, nullptr) == NRVRC_OK
                       ? dynamic_cast<CFVDiagram*>(made)
                       : nullptr;
    if (source == nullptr || source->Open(0) != NRVRC_OK) {
      why = "the diagram could not be opened";
      return false;
    }
    snapshot = static_cast<uint32_t>(source->Snapshot("Archive", nullptr));
    source->Close(0);
    source->DropFromContextChain();
    if (snapshot == 0) {
      why = "the snapshot failed";
      return false;
    }
    home = static_cast<uint32_t>(std::atol(
        First(raw, "SELECT \"Container_Id\" FROM \"nrv_Object\" WHERE \"Object_Id\" = " + std::to_string(snapshot))
            .c_str()));
    SNAPSHOT_INFO info;
    made = nullptr;
    if (home == 0 || repository->Allocate(home, repository, made, &info) != NRVRC_OK ||
        (archiveLibrary = dynamic_cast<CFVLibrary*>(made)) == nullptr || archiveLibrary->IsArchive() == 0 ||
        archiveLibrary->Open(0) != NRVRC_OK) {
      why = "the snapshot library could not be opened as an archive";
      return false;
    }
    return Exec(raw, "VACUUM ANALYZE");
  }

  // One open of the diagram of that id in the library, allocated by id (with a SNAPSHOT_INFO
  // for the archive) and closed again; seconds, or negative on failure. objects gets what it
  // loaded.
  double Open(uint32_t id, CFVLibrary* in, bool archive, long& objects) {
    CFVObject* made = nullptr;
    SNAPSHOT_INFO info;
    const Clock::time_point start = Clock::now();
    CFVDiagram* diagram = repository->Allocate(id, in, made, archive ? &info : nullptr) == NRVRC_OK
                              ? dynamic_cast<CFVDiagram*>(made)
                              : nullptr;
    const bool opened = diagram != nullptr && (diagram->IsArchive() != 0) == archive && diagram->Open(0) == NRVRC_OK;
    const double seconds = Since(start);
    if (opened) objects = Count(diagram);
    if (diagram != nullptr) {
      if (diagram->IsOpen()) diagram->Close(0);
      diagram->DropFromContextChain();
    } else if (made != nullptr) {
      made->DropFromContextChain();
    }
    if (!opened) {
      why = archive ? "the archive open failed" : "the plain open failed";
      return -1;
    }
    return seconds;
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void BM_ArchiveOpen(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ready) {
    state.SkipWithError(s.why.empty() ? "no setup" : s.why.c_str());
    return;
  }
  std::vector<double> plain, archive;
  long objects = 0, archived = 0;
  for (auto _ : state) {
    const double p = s.Open(kDiagram, s.library, false, objects);
    const double a = p < 0 ? -1 : s.Open(s.snapshot, s.archiveLibrary, true, archived);
    if (p < 0 || a < 0) {
      state.SkipWithError(s.why.c_str());
      return;
    }
    plain.push_back(p);
    archive.push_back(a);
    state.SetIterationTime(p + a);
  }
  const double plainSeconds = zovev_bench::Median(plain), archiveSeconds = zovev_bench::Median(archive);
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["archive_objects"] = static_cast<double>(archived);
  state.counters["plain_ms"] = plainSeconds * 1000;
  state.counters["archive_ms"] = archiveSeconds * 1000;
  const double plainRate = static_cast<double>(objects) / plainSeconds;
  const double archiveRate = static_cast<double>(archived) / archiveSeconds;
  state.counters["plain_per_s"] = plainRate;
  state.counters["archive_per_s"] = archiveRate;
  state.counters["of_plain"] = archiveRate / plainRate;
}
BENCHMARK(BM_ArchiveOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The reads of a diagram open and of its library's, each plain form with its archive form and
// the class a member query runs for ("" none); the library's run over the libraries.
struct Read {
  const char* plain;
  const char* archive;
  const char* classId;
  bool overLibrary;
};
const Read kReads[] = {
    {"Diagram Get Entities", "Delta-Archive Get Entities", "", false},
    {"Diagram Get Text Blocks", "Delta-Archive Get Text Blocks", "", false},
    {"Diagram Get Dependency Relationships", "Delta-Archive Get Dependency Relationships", "", false},
    {"Diagram Get Subtype Relationships", "Delta-Archive Get Subtype Relationships", "", false},
    {"Diagram Get Attributes", "Delta-Archive Get Attributes", "", false},
    {"Get Domains", "Delta-Archive Get Domains", "", false},
    {"Get Domains", "Delta-Archive Get Domains", "", true},
    {"Get Physical Objects", "Delta-Archive Get Physical Objects", "", true},
    {"Diagram Get Attribute Groups", "Delta-Archive Get Attribute Groups", "", false},
    {"Diagram Get Tables", "Delta-Archive Get Tables", "", false},
    {"Diagram Get Synonyms", "Delta-Archive Get Synonyms", "", false},
    {"Diagram Get Columns", "Delta-Archive Get Columns", "", false},
    {"Diagram Get Indexes", "Delta-Archive Get Indexes", "", false},
    {"Diagram Get Subject Areas", "Delta-Archive Get Subject Areas", "", false},
    {"Diagram Get Stored Displays", "Delta-Archive Get Stored Displays", "", false},
    {"Diagram Get Reports", "Delta-Archive Get Reports", "", false},
    {"Object Get Member Text Properties", "Delta-Archive Get Member Text Properties", "Entity", false},
    {"Object Get Member Text Properties", "Delta-Archive Get Member Text Properties", "Attribute", false},
    {"Object Get Member Physical Properties", "Delta-Archive Get Member Physical Properties", "Table", false},
    {"Diagram Get Member Features", "Delta-Archive Get Member Features", "Entity", false},
    {"Diagram Get Member Features", "Delta-Archive Get Member Features", "Attribute", false},
};

void Replace(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The stored text of the query with its keywords answered; "" when there is none.
std::string ReadText(Setup& s, const char* name, uint32_t container, const char* classId, long access) {
  std::string sql = First(s.raw, "SELECT \"Text\" FROM \"nrv_Query\" WHERE \"Name\" = '" + std::string(name) + "'");
  Replace(sql, "%Access_Id", std::to_string(access));
  Replace(sql, "%Object_Id", std::to_string(container));
  Replace(sql, "%Repository_Class_Id", *classId != 0 ? "nrv_class_id('" + std::string(classId) + "')" : "0");
  return sql;
}

// Runs the text into a row set on the library's connection; its rows, or -1 on failure.
long RunRead(Setup& s, const std::string& sql, double& seconds) {
  int16_t table = 0;
  const Clock::time_point start = Clock::now();
  const NRVRC rc =
      CFVObject::ServerExecuteQuery("Archive Bench", sql.c_str(), &table, 1000, 0, s.repository, nullptr, nullptr,
                                    nullptr);
  seconds += Since(start);
  const auto rows = static_cast<RTM_HANDLE>(table);
  const long n = rows != 0 ? static_cast<long>(RtmGetRowCount(rows)) : 0;
  if (rows != 0) RtmDeleteTable(rows);
  return rc == NRVRC_OK || rc == NRV_DBI_NO_ROWS ? n : -1;
}

void BM_ArchiveQueries(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ready) {
    state.SkipWithError(s.why.empty() ? "no setup" : s.why.c_str());
    return;
  }
  CFVObject* made = nullptr;
  auto* source = s.repository->Allocate(kDiagram, s.library, made, nullptr) == NRVRC_OK
                     ? dynamic_cast<CFVDiagram*>(made)
                     : nullptr;
  if (source == nullptr || source->Open(0) != NRVRC_OK) {
    if (made != nullptr) made->DropFromContextChain();
    state.SkipWithError("the source could not be opened");
    return;
  }
  std::vector<std::pair<std::string, std::string>> texts;
  for (const Read& read : kReads)
    texts.emplace_back(ReadText(s, read.plain, read.overLibrary ? kLibrary : kDiagram, read.classId,
                                source->GetAccessId()),
                       ReadText(s, read.archive, read.overLibrary ? s.home : s.snapshot, read.classId, 0));
  std::vector<double> plain, archive;
  long plainRows = 0, archiveRows = 0;
  bool failed = false;
  for (auto _ : state) {
    double p = 0, a = 0;
    plainRows = archiveRows = 0;
    for (const auto& [plainSql, archiveSql] : texts) {
      const long pr = RunRead(s, plainSql, p), ar = RunRead(s, archiveSql, a);
      if (pr < 0 || ar < 0) failed = true;
      // With ZOVEV_ARCHIVE_BENCH_COUNTS set, a read whose forms disagree is named.
      if (pr != ar && plain.empty() && std::getenv("ZOVEV_ARCHIVE_BENCH_COUNTS") != nullptr)
        std::fprintf(stderr, "archive open bench: %ld plain rows, %ld archive rows of\n%s\n", pr, ar,
                     archiveSql.c_str());
      plainRows += pr;
      archiveRows += ar;
    }
    plain.push_back(p);
    archive.push_back(a);
    state.SetIterationTime(p + a);
  }
  source->Close(0);
  source->DropFromContextChain();
  if (failed) {
    state.SkipWithError("a read failed");
    return;
  }
  const double p = zovev_bench::Median(plain), a = zovev_bench::Median(archive);
  state.counters["plain_rows"] = static_cast<double>(plainRows);
  state.counters["archive_rows"] = static_cast<double>(archiveRows);
  state.counters["plain_ms"] = p * 1000;
  state.counters["archive_ms"] = a * 1000;
  state.counters["of_plain"] = (static_cast<double>(archiveRows) / a) / (static_cast<double>(plainRows) / p);
}
BENCHMARK(BM_ArchiveQueries)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
