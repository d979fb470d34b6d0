// The first save of a diagram as a whole on a private cluster: a generated diagram of about 10^5
// objects, loaded and made new (its objects without ids), bulk-saved into an empty diagram by the
// library (lock, property writes, id requests, each table copied into its stage and moved with its
// checks, the counts, one transaction), beside raw libpq COPY of the same rows (recorded from an
// earlier save) straight into the tables of a second repository of the database, as their owner,
// in one transaction, triggers included. Counters: rows, both rates in rows per second and their
// ratio, and the share of the save spent closing its tables (the end of each COPY with the checked
// move out of its stage).
//
//   zovev_bench --benchmark_filter=BulkSave --benchmark_counters_tabular=true
//
// ZOVEV_BULK_SAVE_PLANS=1 has the server log the plans of the save's slow statements (see Prepare).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_pg.h"
#include "dbi/driver.h"
#include "dbi/forwarding_driver.h"
#include "dbi/server_type.h"
#include "diagram_gen.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace {

constexpr const char* kDatabase = "zovev_bulk_save";
constexpr const char* kRepository = "bulkrepo";
constexpr const char* kRawRepository = "bulkraw";
constexpr const char* kMaster = "nrv_master";
constexpr uint32_t kLibrary = 800000;
constexpr uint32_t kDiagram = kLibrary + 10;
constexpr uint32_t kBase = 810000;
constexpr long kObjects = 100000;
constexpr const char* kTypeName = "Bulk-recording PostgreSQL";
constexpr size_t kCopyChunk = 1 << 18;

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct RecordedTable {
  std::string table;
  std::vector<std::string> columns;
  std::vector<std::vector<dbi::Cell>> rows;
};
struct BulkRecorder {
  bool on = false;
  std::vector<RecordedTable> tables;
  double closing = 0;  // seconds inside the tables' closes (the end of each COPY and its move)
};
BulkRecorder g_bulk;

// The library's PostgreSQL driver, noting the tables and rows of its bulk copies while on.
class BulkRecordingDriver : public dbi::ForwardingDriver {
 public:
  BulkRecordingDriver() : ForwardingDriver(dbi::MakePgDriver()) {}
  NRVRC BulkInit(const std::string& table) override {
    if (g_bulk.on) g_bulk.tables.push_back({table, {}, {}});
    return Inner().BulkInit(table);
  }
  NRVRC BulkSend(const std::vector<dbi::BulkColumn>& columns, const std::vector<dbi::Cell>& row) override {
    if (g_bulk.on && !g_bulk.tables.empty()) {
      RecordedTable& t = g_bulk.tables.back();
      if (t.columns.empty())
        for (const dbi::BulkColumn& c : columns) t.columns.push_back(c.name);
      t.rows.push_back(row);
    }
    return Inner().BulkSend(columns, row);
  }
  int32_t BulkDone() override {
    const auto start = Clock::now();
    const int32_t n = Inner().BulkDone();
    g_bulk.closing += Since(start);
    return n;
  }
};

bool Exec(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "bulk save bench: %s: %s\n", sql.c_str(), PQerrorMessage(conn));
  PQclear(r);
  return ok;
}

// One value in COPY's text form.
void AppendCopyValue(std::string& out, const dbi::Cell& cell) {
  if (!cell) {
    out += "\\N";
    return;
  }
  for (char c : *cell) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

struct Setup {
  std::string why;
  bool ready = false;
  NRV_SERVER_TYPE type;
  CFVClassFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  PGconn* raw = nullptr;
  std::vector<RecordedTable> tables;
  size_t rows = 0;
  int saves = 0;
  double closing = 0;  // seconds of the measured saves inside the tables' closes

  // The generated diagram loaded and made the new contents of a new empty diagram, which it
  // stands for from then on; null after the reason went to why.
  CFVDiagram* NewImage() {
    CFVDiagram* target = factory.CreateDiagram(("Saved " + std::to_string(++saves)).c_str(), library, 0);
    if (target == nullptr || target->ServerCreate() != NRVRC_OK) {
      why = "the saved diagram could not be created";
      return nullptr;
    }
    const uint32_t targetId = target->GetId();
    target->DropFromContextChain();
    CFVDiagram* image = factory.CreateDiagram("Generated", library, kDiagram);
    if (image == nullptr || image->Open(0) != NRVRC_OK || image->ServerClose(0) != NRVRC_OK) {
      why = "the generated diagram could not be opened";
      return nullptr;
    }
    image->SetId(targetId);
    image->SetName(("Saved " + std::to_string(saves)).c_str());
    if (image->ServerOpen(0) != NRVRC_OK) {
      why = "the saved diagram could not be opened";
      return nullptr;
    }
    if (CFVIterator* it = image->GetIterator(0x20)) {
      for (CFVObject* o = it->GetFirst(0); o != nullptr; o = it->GetNext()) {
        o->SetId(0);
        o->SetParentId(0);
        o->SetVersion(0);
      }
      delete it;
    }
    return image;
  }

  void Release(CFVDiagram* image) {
    if (image == nullptr) return;
    if (image->IsOpen()) image->Close(0);
    image->DropFromContextChain();
  }

  bool Prepare() {
    if (!zovev_bench::StartCluster(&why)) return false;
    if (!zovev_bench::InstallRepository(kDatabase, kRepository)) {
      why = "the repository could not be installed";
      return false;
    }
    CFVObject::SetIsInstalling(1);
    const NRVRC installed = CFVRepository::InstallRepositoryFromFiles(kRawRepository, "", "PUBLIC");
    CFVObject::SetIsInstalling(0);
    CFVObject::ServerExit();
    if (installed != NRVRC_OK) {
      why = "the raw side's repository could not be installed";
      return false;
    }
    if (!zovev_bench::ConnectRaw(kDatabase, raw, why)) return false;
    if (!Exec(raw, std::string("SET search_path = ") + kRepository + ", " + kMaster) ||
        !zovev_bench::GenerateLibrary(raw, kLibrary) ||
        !zovev_bench::GenerateDiagram(raw, kLibrary, kDiagram, kBase, zovev_bench::DiagramEntities(kObjects)) ||
        !Exec(raw, "SELECT setval('\"nrv_Object_Id_Seq\"', greatest(5000000, (SELECT last_value FROM "
                   "\"nrv_Object_Id_Seq\")))") ||
        !Exec(raw, "ANALYZE") || !Exec(raw, std::string("SET search_path = ") + kRawRepository + ", " + kMaster)) {
      why = "the diagram could not be generated";
      return false;
    }

    // With ZOVEV_BULK_SAVE_PLANS set, the server logs the plan of every statement of the save's
    // connections that takes 20 ms or more, nested ones (those of the moves) included, with their
    // timings and buffers: the cluster's server.log shows where a move's time goes.
    if (std::getenv("ZOVEV_BULK_SAVE_PLANS") != nullptr &&
        !zovev_bench::LogPlans(raw, "20ms", true)) {
      why = "the plans could not be logged";
      return false;
    }

    if (!zovev_bench::OpenThroughDriver(
            type, kTypeName, [] { return std::unique_ptr<dbi::Driver>(new BulkRecordingDriver()); }, kDatabase, factory,
            kRepository, kLibrary, repository, library, why))
      return false;

    // A first save, recorded: the rows the raw side copies.
    CFVDiagram* image = NewImage();
    if (image == nullptr) return false;
    g_bulk = {};
    g_bulk.on = true;
    const NRVRC rc = image->ServerBulkSave();
    g_bulk.on = false;
    Release(image);
    if (rc != NRVRC_OK) {
      why = "the recorded save failed with " + std::to_string(rc);
      return false;
    }
    tables = std::move(g_bulk.tables);
    for (const RecordedTable& t : tables) rows += t.rows.size();
    return true;
  }

  // The library's save of a new image; seconds, or a negative number on failure.
  double LibraryRun() {
    CFVDiagram* image = NewImage();
    if (image == nullptr) return -1;
    g_bulk.closing = 0;
    const auto start = Clock::now();
    const NRVRC rc = image->ServerBulkSave();
    const double seconds = Since(start);
    closing += g_bulk.closing;
    Release(image);
    if (rc != NRVRC_OK) {
      why = "the save failed with " + std::to_string(rc);
      return -1;
    }
    return seconds;
  }

  // The recorded rows copied by plain libpq in one transaction; seconds, or negative on failure.
  // The rows go again each run: the raw side's tables are emptied first, outside the timing.
  double RawRun() {
    for (const RecordedTable& t : tables)
      if (!Exec(raw, "TRUNCATE " + Quoted(t.table))) return -1;
    const auto start = Clock::now();
    if (!Exec(raw, "BEGIN")) return -1;
    std::string buffer;
    for (const RecordedTable& t : tables) {
      if (t.rows.empty()) continue;
      std::string sql = "COPY " + Quoted(t.table) + " (";
      for (size_t i = 0; i < t.columns.size(); ++i) sql += (i ? ", " : "") + Quoted(t.columns[i]);
      sql += ") FROM STDIN";
      PGresult* r = PQexec(raw, sql.c_str());
      const bool copying = PQresultStatus(r) == PGRES_COPY_IN;
      PQclear(r);
      if (!copying) {
        std::fprintf(stderr, "bulk save bench: %s: %s\n", sql.c_str(), PQerrorMessage(raw));
        Exec(raw, "ROLLBACK");
        return -1;
      }
      buffer.clear();
      bool sent = true;
      for (const auto& row : t.rows) {
        for (size_t i = 0; i < row.size(); ++i) {
          if (i) buffer += '\t';
          AppendCopyValue(buffer, row[i]);
        }
        buffer += '\n';
        if (buffer.size() >= kCopyChunk) {
          sent = sent && PQputCopyData(raw, buffer.data(), static_cast<int>(buffer.size())) == 1;
          buffer.clear();
        }
      }
      if (!buffer.empty()) sent = sent && PQputCopyData(raw, buffer.data(), static_cast<int>(buffer.size())) == 1;
      sent = PQputCopyEnd(raw, sent ? nullptr : "not sent") == 1 && sent;
      while (PGresult* done = PQgetResult(raw)) {
        if (PQresultStatus(done) != PGRES_COMMAND_OK) {
          std::fprintf(stderr, "bulk save bench: COPY %s: %s\n", t.table.c_str(), PQerrorMessage(raw));
          sent = false;
        }
        PQclear(done);
      }
      if (!sent) {
        Exec(raw, "ROLLBACK");
        return -1;
      }
    }
    if (!Exec(raw, "COMMIT")) return -1;
    return Since(start);
  }
};

Setup& TheSetup() {
  static Setup* setup = [] {
    auto* s = new Setup();
    s->ready = s->Prepare();
    return s;
  }();
  return *setup;
}

void BM_BulkSave(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ready) {
    state.SkipWithError(s.why.empty() ? "no setup" : s.why.c_str());
    return;
  }
  double librarySeconds = 0, rawSeconds = 0;
  for (auto _ : state) {
    // Alternating sides, so that neither always runs on the other's leftovers.
    const bool rawFirst = state.iterations() % 2 == 1;
    double first = rawFirst ? s.RawRun() : s.LibraryRun();
    double second = rawFirst ? s.LibraryRun() : s.RawRun();
    const double lib = rawFirst ? second : first;
    const double plain = rawFirst ? first : second;
    if (lib < 0 || plain < 0) {
      state.SkipWithError(lib < 0 ? s.why.c_str() : "the raw copy failed");
      return;
    }
    librarySeconds += lib;
    rawSeconds += plain;
    state.SetIterationTime(lib);
  }
  const double n = static_cast<double>(state.iterations());
  const double rows = static_cast<double>(s.rows);
  state.counters["rows"] = rows;
  state.counters["lib_rows_per_s"] = rows * n / librarySeconds;
  state.counters["raw_rows_per_s"] = rows * n / rawSeconds;
  state.counters["of_raw"] = rawSeconds / librarySeconds;
  // The share of the save spent closing its tables: the end of each COPY and the checked move.
  state.counters["close_share"] = s.closing / librarySeconds;
}
BENCHMARK(BM_BulkSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
