// A snapshot of a stored diagram (CFVDiagram::Snapshot) on a private cluster: a generated diagram of
// about 10^5 objects, open, copied into a new diagram of a new snapshot library by the library
// (library snapshot, contents handed over, bulk save, parent links, contents handed back). Beside
// it the plain way on the server: the same rows copied by INSERT ... SELECT into a new library and
// diagram, in one transaction, each table in one statement through a map of new ids (old id to an
// id of the repository's sequence), the copies linked to their sources by the "Snapshot"
// relationship and marked as snapshots, the tables' triggers included. Both commit; their copies
// stay.
//
//   zovev_bench --benchmark_filter=Snapshot --benchmark_counters_tabular=true
//
// ZOVEV_SNAPSHOT_PLANS=1 has the server log the plans of the snapshot's statements that take a
// second or more, nested ones included, with their row counts; each library run prints those it
// logged to stderr.
//
// Counters: rows, the rows the plain side copies (the same rows); objects, the object rows of the
// library's snapshot diagram (equal to raw_objects when both copy the same); lib_rows_per_s and
// raw_rows_per_s; of_raw, their ratio (target at least 0.5).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_pg.h"
#include "dbi/driver.h"
#include "dbi/forwarding_driver.h"
#include "dbi/server_type.h"
#include "diagram_gen.h"
#include "timing.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

using zovev_bench::Clock;
using zovev_bench::Since;

constexpr const char* kDatabase = "zovev_snapshot";
constexpr const char* kRepository = "snaprepo";
constexpr const char* kMaster = "nrv_master";
constexpr uint32_t kLibrary = 500000;
constexpr uint32_t kDiagram = kLibrary + 10;
constexpr uint32_t kBase = 510000;
// The diagram's objects: 10^5, or ZOVEV_SNAPSHOT_OBJECTS (a smaller diagram shows the plans of a
// slow statement sooner).
long Objects() {
  const char* given = std::getenv("ZOVEV_SNAPSHOT_OBJECTS");
  const long n = given != nullptr ? std::atol(given) : 0;
  return n > 0 ? n : 100000;
}
constexpr long kNewIds = 5000000;
constexpr const char* kTypeName = "Snapshot PostgreSQL";

class PlainDriver : public dbi::ForwardingDriver {
 public:
  PlainDriver() : ForwardingDriver(dbi::MakePgDriver()) {}
};

// The tables a diagram's rows are in, each with the column holding the id of the object a row
// belongs to.
struct Table {
  const char* name;
  const char* key;
};
constexpr Table kTables[] = {
    {"nrv_Object", "Object_Id"},
    {"nrv_Library", "Library_Id"},
    {"nrv_Diagram", "Diagram_Id"},
    {"nrv_Object_Feature", "Object_Id"},
    {"nrv_Object_Text_Value", "Object_Id"},
    {"nrv_Object_Physical_Property", "Object_Id"},
    {"nrv_Entity", "Entity_Id"},
    {"nrv_Attribute", "Attribute_Id"},
    {"nrv_Relationship", "Relationship_Id"},
    {"nrv_Dependency_Relationship", "Relationship_Id"},
    {"nrv_Subtype_Relationship", "Relationship_Id"},
    {"nrv_Foreign_Key", "Attribute_Id"},
    {"nrv_Attribute_Group", "Group_Id"},
    {"nrv_Attribute_Group_Member", "Group_Id"},
    {"nrv_Domain", "Domain_Id"},
    {"nrv_Table", "Table_Id"},
    {"nrv_Synonym", "Synonym_Id"},
    {"nrv_Column", "Column_Id"},
    {"nrv_Index", "Index_Id"},
    {"nrv_Index_Member", "Member_Id"},
    {"nrv_Subject_Area", "Subject_Area_Id"},
    {"nrv_Subject_Area_Member", "Subject_Area_Id"},
    {"nrv_Stored_Display", "Stored_Display_Id"},
};

// Columns that name another object: the copy names that object's copy when it has one.
const std::set<std::string> kReferences = {
    "Object_Id",         "Entity_Id",           "Attribute_Id", "Successor_Attribute_Id",
    "Relationship_Id",   "Parent_Id",           "Child_Id",     "Discriminator_Id",
    "Base_Attribute_Id", "Parent_Attribute_Id", "Group_Id",     "Member_Id",
    "Subject_Area_Id",   "Stored_Display_Id",   "Domain_Id",    "Parent_Domain_Id",
    "Table_Id",          "Synonym_Id",          "Column_Id",    "Index_Id",
    "Diagram_Id",        "Library_Id",          "Twin_Id",      "Value_Object_Id",
    "Container_Id"};

// Columns the tables' triggers or defaults fill.
const std::set<std::string> kFilled = {"Change_Seq", "Change_Xact", "Created", "Updated"};

bool Exec(PGconn* conn, const std::string& sql, long* rows = nullptr) {
  PGresult* r = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "snapshot bench: %s: %s\n", sql.c_str(), PQerrorMessage(conn));
  if (ok && rows != nullptr) *rows += std::atol(PQcmdTuples(r));
  PQclear(r);
  return ok;
}

std::string First(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  std::string out;
  if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
    out = PQgetvalue(r, 0, 0);
  else if (PQresultStatus(r) != PGRES_TUPLES_OK)
    std::fprintf(stderr, "snapshot bench: %s: %s\n", sql.c_str(), PQerrorMessage(conn));
  PQclear(r);
  return out;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

struct Setup {
  bool rawReady = false;  // the plain side can run
  bool ready = false;     // the library's side can run
  std::string rawWhy, why;
  NRV_SERVER_TYPE type;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
  PGconn* raw = nullptr;
  std::vector<std::string> copies;  // the plain side's statements, one a table
  long rows = 0;                    // of the last plain run
  long runs = 0;
  double rawRate = 0;  // rows per second of the plain side, once it ran

  Setup() {
    zovev_bench::PrepareBothSides(*this, kDatabase);
  }

  void Release() {
    if (repository != nullptr) {
      if (diagram != nullptr) diagram->Close(0);
      diagram = nullptr;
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

  // The copy of one table: its rows whose object has a new id, with every reference to such an
  // object replaced by the new id. Object rows link to their source by the "Snapshot"
  // relationship and carry the snapshot mark; the library's copy has the empty name.
  bool CopyStatement(const Table& table, int snapshotRelationship) {
    std::string& why = rawWhy;
    const std::string columnsSql = "SELECT column_name FROM information_schema.columns WHERE table_schema = '" +
                                   std::string(kRepository) + "' AND table_name = '" + table.name +
                                   "' ORDER BY ordinal_position";
    PGresult* r = PQexec(raw, columnsSql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) == 0) {
      PQclear(r);
      why = std::string("no columns of ") + table.name;
      return false;
    }
    const bool objects = std::string(table.name) == "nrv_Object";
    std::string into, select, joins;
    int joined = 0;
    for (int i = 0; i < PQntuples(r); ++i) {
      const std::string column = PQgetvalue(r, i, 0);
      if (kFilled.count(column)) continue;
      std::string value = "t." + Quoted(column);
      if (column == table.key) {
        value = "k.new";
      } else if (objects && column == "Parent_Container_Occurrence") {
        value = "t.\"Object_Id\"";
      } else if (objects && column == "Parent_Container_Relationship") {
        value = std::to_string(snapshotRelationship);
      } else if (objects && column == "Is_Snapshot") {
        value = "1";
      } else if (objects && column == "Object_Name") {
        value = "CASE WHEN t.\"Object_Id\" = " + std::to_string(kLibrary) + " THEN '' ELSE t.\"Object_Name\" END";
      } else if (kReferences.count(column)) {
        const std::string m = "m" + std::to_string(++joined);
        joins += " LEFT JOIN raw_map " + m + " ON " + m + ".old = t." + Quoted(column);
        value = "COALESCE(" + m + ".new, t." + Quoted(column) + ")";
      }
      into += (into.empty() ? "" : ", ") + Quoted(column);
      select += (select.empty() ? "" : ", ") + value;
    }
    PQclear(r);
    copies.push_back("INSERT INTO " + Quoted(table.name) + " (" + into + ") SELECT " + select + " FROM " +
                     Quoted(table.name) + " t JOIN raw_map k ON k.old = t." + Quoted(table.key) + joins);
    return true;
  }

  bool PreparePlain() {
    std::string& why = rawWhy;
    if (!zovev_bench::InstallAndConnectRaw(kDatabase, kRepository, raw, why)) return false;
    if (!Exec(raw, std::string("SET search_path = ") + kRepository + ", " + kMaster) ||
        !zovev_bench::GenerateLibrary(raw, kLibrary) ||
        !zovev_bench::GenerateDiagram(raw, kLibrary, kDiagram, kBase, zovev_bench::DiagramEntities(Objects())) ||
        !Exec(raw, zovev_bench::ReplaceKey("SELECT setval('\"nrv_Object_Id_Seq\"', greatest(:N, (SELECT last_value "
                                           "FROM \"nrv_Object_Id_Seq\")))",
                                           ":N", kNewIds)) ||
        !Exec(raw, "ANALYZE")) {
      why = "the diagram could not be generated";
      return false;
    }
    // The "Snapshot" relationship's id as the repository's table of macro relationships holds it.
    const int snapshot = std::atoi(First(raw,
                                         "SELECT \"Macro_Relationship_Id\" FROM \"nrv_Macro_Relationship\" WHERE "
                                         "\"Macro_Relationship_Name\" = 'Snapshot'")
                                       .c_str());
    if (snapshot == 0) {
      why = "the repository has no \"Snapshot\" relationship";
      return false;
    }
    for (const Table& t : kTables)
      if (!CopyStatement(t, snapshot)) return false;
    if (std::getenv("ZOVEV_SNAPSHOT_PLANS") != nullptr &&
        !zovev_bench::LogPlans(raw, "1s")) {
      why = "the plans could not be logged";
      return false;
    }
    return true;
  }

  // The server's log (written beside its data folder) from the offset on, to stderr; answers
  // the offset after it.
  long long PrintLog(long long from) {
    const std::string size =
        First(raw, "SELECT (pg_catalog.pg_stat_file(current_setting('data_directory') || '/../server.log')).size");
    const long long end = std::atoll(size.c_str());
    if (end > from) {
      const std::string text =
          First(raw, "SELECT pg_catalog.pg_read_file(current_setting('data_directory') || '/../server.log', " +
                         std::to_string(from) + ", " + std::to_string(end - from) + ")");
      std::fprintf(stderr, "%s", text.c_str());
    }
    return end;
  }

  bool PrepareLibrary() {
    if (!zovev_bench::OpenThroughDriver(
            type, kTypeName, [] { return std::unique_ptr<dbi::Driver>(new PlainDriver()); }, kDatabase, factory,
            kRepository, kLibrary, repository, library, why))
      return false;
    CFVObject* made = nullptr;
    if (repository->Allocate(kDiagram, library, made, nullptr) != NRVRC_OK ||
        (diagram = dynamic_cast<CFVDiagram*>(made)) == nullptr || diagram->Open(0) != NRVRC_OK) {
      why = "the diagram could not be opened";
      return false;
    }
    return true;
  }

  // The library's snapshot; seconds, or negative on failure. objects gets its object rows.
  double LibraryRun(long& objects) {
    if (!Exec(raw, "VACUUM ANALYZE")) return -1;
    const bool plans = std::getenv("ZOVEV_SNAPSHOT_PLANS") != nullptr;
    const long long logged = plans ? PrintLog(LLONG_MAX) : 0;
    const Clock::time_point start = Clock::now();
    const unsigned long id = diagram->Snapshot(("Snapshot " + std::to_string(++runs)).c_str(), nullptr);
    const double seconds = Since(start);
    if (plans) PrintLog(logged);
    if (id == 0) {
      why = "the snapshot failed";
      return -1;
    }
    objects = std::atol(
        First(raw, "SELECT count(*) FROM \"nrv_Object\" WHERE \"Container_Id\" = " + std::to_string(id)).c_str());
    return seconds;
  }

  // The plain copy, committed; seconds, or negative on failure. objects gets the object rows of
  // its diagram copy.
  double RawRun(long& objects) {
    if (!Exec(raw, "VACUUM ANALYZE")) return -1;
    const std::string l = std::to_string(kLibrary), d = std::to_string(kDiagram);
    rows = 0;
    const Clock::time_point start = Clock::now();
    bool ok = Exec(raw, "BEGIN") &&
              Exec(raw, "CREATE TEMP TABLE raw_map (old integer PRIMARY KEY, new integer NOT NULL) ON COMMIT DROP") &&
              Exec(raw,
                   "INSERT INTO raw_map SELECT \"Object_Id\", nextval('\"nrv_Object_Id_Seq\"') FROM \"nrv_Object\" "
                   "WHERE \"Object_Id\" IN (" +
                       l + ", " + d + ") OR \"Container_Id\" = " + d + " OR (\"Container_Id\" = " + l +
                       " AND \"Class_Id\" <> 3)") &&
              Exec(raw, "ANALYZE raw_map");
    for (size_t i = 0; ok && i < copies.size(); ++i) ok = Exec(raw, copies[i], &rows);
    const std::string copy = ok ? First(raw, "SELECT new FROM raw_map WHERE old = " + d) : std::string();
    ok = ok && !copy.empty() && Exec(raw, "COMMIT");
    const double seconds = Since(start);
    if (!ok) {
      Exec(raw, "ROLLBACK");
      return -1;
    }
    objects = std::atol(First(raw, "SELECT count(*) FROM \"nrv_Object\" WHERE \"Container_Id\" = " + copy).c_str());
    return seconds;
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void BM_SnapshotRaw(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.rawReady) {
    state.SkipWithError(s.rawWhy.empty() ? "no setup" : s.rawWhy.c_str());
    return;
  }
  std::vector<double> seconds;
  long objects = 0;
  for (auto _ : state) {
    const double t = s.RawRun(objects);
    if (t < 0) {
      state.SkipWithError("the plain copy failed");
      return;
    }
    seconds.push_back(t);
    state.SetIterationTime(t);
  }
  s.rawRate = static_cast<double>(s.rows) / zovev_bench::Median(seconds);
  state.counters["rows"] = static_cast<double>(s.rows);
  state.counters["raw_objects"] = static_cast<double>(objects);
  state.counters["raw_rows_per_s"] = s.rawRate;
}
BENCHMARK(BM_SnapshotRaw)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SnapshotLibrary(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ready) {
    state.SkipWithError(s.why.empty() ? "no setup" : s.why.c_str());
    return;
  }
  std::vector<double> seconds;
  long objects = 0;
  for (auto _ : state) {
    const double t = s.LibraryRun(objects);
    if (t < 0) {
      state.SkipWithError(s.why.c_str());
      return;
    }
    seconds.push_back(t);
    state.SetIterationTime(t);
  }
  state.counters["objects"] = static_cast<double>(objects);
  if (s.rows > 0) {
    const double rate = static_cast<double>(s.rows) / zovev_bench::Median(seconds);
    state.counters["rows"] = static_cast<double>(s.rows);
    state.counters["lib_rows_per_s"] = rate;
    state.counters["raw_rows_per_s"] = s.rawRate;
    state.counters["of_raw"] = rate / s.rawRate;
  }
}
BENCHMARK(BM_SnapshotLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
