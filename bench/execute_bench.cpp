// A script run on the server (CFVUpdateScript::ServerExecute) of about 10^4 updates, beside a plain
// libpq program sending the same procedure calls. The script turns a stored generated diagram into
// an edited copy of it (see Edit): creates of new entities with their attributes, tables, columns,
// properties, features and subject areas; set properties (names, a colour); member changes (entities
// moved between subject areas); deletes of whole entities with their tables. Its calls are
// recorded once from the library's run; the plain side sends them as prepared statements, in one
// pipeline (synchronised every 1,000 calls) inside one transaction, under a session, accesses and
// object ids of its own, reading at once only what the library reads at once (the active script,
// the script's id, the reserved ids, and any call the library ran at once, whose answered ids it
// takes as its own). Both sides roll back after each timed run, and each run starts after a
// VACUUM of the database (untimed) that removes the rows the runs before it left. With
// ZOVEV_EXECUTE_PROFILE set, the report after the first plain run also lists the server functions
// by their own time (which slows that side's calls).
//
//   zovev_bench --benchmark_filter=Execute --benchmark_counters_tabular=true
//
// calls_per_s: calls per second of the side; updates: the script's updates; calls: the calls of
// one run; raw_calls_per_s (on the library's line): the plain side's rate measured just before;
// of_raw: the library's rate over the plain one (target at least 0.5).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_pg.h"
#include "dbi/driver.h"
#include "dbi/forwarding_driver.h"
#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "diagram_gen.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/object_open.h"
#include "zovev/subject_area.h"
#include "zovev/table.h"
#include "zovev/column.h"
#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

namespace {

constexpr const char* kDatabase = "zovev_execute";
constexpr const char* kRepository = "execrepo";
constexpr const char* kMaster = "nrv_master";
constexpr uint32_t kLibrary = 700000;
constexpr uint32_t kDiagram = kLibrary + 10;
constexpr uint32_t kBase = 710000;
// Entities of the generated diagram: a script of about 10^4 updates.
constexpr long kEntities = 2000;
constexpr size_t kSyncEvery = 1000;
// The ids the server gives new objects start here, above every generated one.
constexpr long kNewIds = 5000000;
constexpr const char* kTypeName = "Recording PostgreSQL";

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One call of the library's run as the driver was asked to make it.
struct RecordedCall {
  std::string name;
  std::vector<dbi::Param> params;
  bool direct = false;               // run at once: its answer was read before the next call
  std::vector<std::string> outputs;  // a direct call's outputs, the first value of each
};

struct Recorder {
  bool on = false;
  std::vector<RecordedCall> calls;
  std::vector<long> reservedIds;  // the ids nrv_object_get_id answered, in order
  long direct = 0;   // calls run at once
  long batches = 0;  // pipelines sent
  long texts = 0;    // statements other than calls (queries)
};
Recorder g_recorder;

// The PostgreSQL driver, recording the calls it is asked to make while the recorder is on.
class RecordingDriver : public dbi::ForwardingDriver {
 public:
  RecordingDriver() : ForwardingDriver(dbi::MakePgDriver()) {}
  NRVRC ExecuteText(const std::string& sql, std::vector<dbi::Result>& results) override {
    if (g_recorder.on) ++g_recorder.texts;
    return Inner().ExecuteText(sql, results);
  }
  NRVRC StreamText(const std::string& sql, dbi::RowSink& sink, std::vector<dbi::Result>& results) override {
    if (g_recorder.on) ++g_recorder.texts;
    return Inner().StreamText(sql, sink, results);
  }
  NRVRC CallProcedure(const std::string& name, const std::vector<dbi::Param>& params,
                      std::vector<dbi::Result>& results, std::vector<std::vector<dbi::Cell>>& outputs) override {
    const NRVRC rc = Inner().CallProcedure(name, params, results, outputs);
    if (g_recorder.on) {
      ++g_recorder.direct;
      RecordedCall call{name, params, true, {}};
      for (const std::vector<dbi::Cell>& o : outputs) call.outputs.push_back(!o.empty() && o[0] ? *o[0] : "");
      g_recorder.calls.push_back(std::move(call));
      if (name == "nrv_object_get_id" && !outputs.empty())
        for (const dbi::Cell& c : outputs[0])
          if (c) g_recorder.reservedIds.push_back(std::atol(c->c_str()));
    }
    return rc;
  }
  NRVRC QueueSend(std::vector<dbi::Statement> statements) override {
    if (g_recorder.on) {
      ++g_recorder.batches;
      for (const dbi::Statement& s : statements)
        if (s.kind == dbi::Statement::Kind::Call) g_recorder.calls.push_back({s.text, s.params, false, {}});
        else ++g_recorder.texts;
    }
    return Inner().QueueSend(std::move(statements));
  }
};

bool Exec(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "execute bench: %s: %s\n", sql.c_str(), PQerrorMessage(conn));
  PQclear(r);
  return ok;
}

// The first cell of the statement's answer; empty on failure (reported).
std::string First(PGconn* conn, const std::string& sql, const std::vector<std::string>& values = {}) {
  std::vector<const char*> cells;
  for (const std::string& v : values) cells.push_back(v.c_str());
  PGresult* r = PQexecParams(conn, sql.c_str(), static_cast<int>(cells.size()), nullptr, cells.data(), nullptr,
                             nullptr, 0);
  std::string out;
  if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
    out = PQgetvalue(r, 0, 0);
  else if (PQresultStatus(r) != PGRES_TUPLES_OK)
    std::fprintf(stderr, "execute bench: %s: %s\n", sql.c_str(), PQerrorMessage(conn));
  PQclear(r);
  return out;
}

// A procedure as the plain side calls it: its prepared statement, which of the recorded
// parameters it sends, and their names.
struct Procedure {
  std::string statement;
  std::vector<size_t> inputs;
  std::vector<std::string> names;  // per input
};

struct Setup {
  bool ready = false;
  std::string why;
  NRV_SERVER_TYPE type;
  CFVClassFactory factory;
  PGconn* raw = nullptr;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  CFVDiagram* written = nullptr;
  CFVDiagram* image = nullptr;
  std::unique_ptr<CFVUpdateScript> script;
  // The memory a run changes, to set back after each.
  std::vector<std::pair<CFVObject*, std::pair<uint32_t, uint32_t>>> saved;
  uint32_t writtenVersion = 0;
  // The recorded run and the plain side's view of it.
  std::vector<RecordedCall> calls;
  std::vector<long> libraryIds;
  std::map<std::string, Procedure> procedures;
  long librarySession = 0, libraryLibraryAccess = 0, libraryWrittenAccess = 0;
  long rawSession = 0, rawLibraryAccess = 0, rawWrittenAccess = 0;
  bool libraryHoldsLock = true;
  double rawRate = 0;
  long direct = 0, batches = 0, texts = 0;  // of the recorded run

  Setup() { ready = Prepare(); }
  ~Setup() {
    script.reset();
    if (raw != nullptr) PQfinish(raw);
  }

  void Restore() {
    for (auto& [o, idVersion] : saved) {
      o->SetId(idVersion.first);
      o->SetVersion(idVersion.second);
    }
    written->SetVersion(writtenVersion);
  }

  // Each run rolls back some 10^4 new rows; the next starts from tables without them, so that
  // neither side pays for the dead rows of the runs before it.
  bool Settle() { return Exec(raw, "VACUUM"); }

  // One library run inside a transaction of the test's own, rolled back: the run's own commit
  // is then a nested one. Answers the run's seconds, or -1 on failure.
  double LibraryRun() {
    if (!Settle()) return -1;
    CFVServerProc* server = CFVObject::GetServerProc();
    if (server->StartTransaction() != 0) return -1;
    const Clock::time_point start = Clock::now();
    const NRVRC rc = script->ServerExecute();
    const double seconds = Since(start);
    server->Rollback();
    Restore();
    if (rc != 0) {
      why = "the library's run failed with " + std::to_string(rc);
      return -1;
    }
    return seconds;
  }

  // The edits of the copy, by entity k of the generated blocks: every twentieth entity (a child
  // that is no parent) is deleted with its table; every fourth from the first is renamed, and so
  // are its third attribute and that attribute's column; every fourth from the third changes its
  // colour; every sixth from the second moves to the next subject area; beside every fourth from
  // the fourth a new entity of six attributes, its table and columns, with the entity's features
  // and subject area.
  bool Edit() {
    std::map<uint32_t, CFVObject*> byId;
    if (CFVIterator* it = image->GetIterator(0x40)) {
      for (CFVObject* o = it->GetFirst(0); o != nullptr; o = it->GetNext()) byId[o->GetId()] = o;
      delete it;
    }
    const auto at = [&](uint32_t id) {
      auto found = byId.find(id);
      return found == byId.end() ? nullptr : found->second;
    };
    const uint32_t areas = kBase + static_cast<uint32_t>(kEntities) * zovev_bench::kDiagramBlock;
    const auto area = [&](long k) { return dynamic_cast<CFVSubjectArea*>(at(areas + 2 * static_cast<uint32_t>(k % 5))); };
    const uint16_t tableClass = CFVRepository::m_nTableClass, columnClass = CFVRepository::m_nColumnClass;
    for (long k = 0; k < kEntities; ++k) {
      const uint32_t b = kBase + static_cast<uint32_t>(k) * zovev_bench::kDiagramBlock;
      CFVObject* entity = at(b);
      CFVObject* table = at(b + 9);
      CFVSubjectArea* from = area(k);
      if (entity == nullptr || table == nullptr || from == nullptr) {
        why = "the generated block " + std::to_string(k) + " is not all there";
        return false;
      }
      if (k % 20 == 19) {
        from->RemoveMemberAt(entity);
        table->DropFromContextChain();
        entity->DropFromContextChain();
        continue;
      }
      if (k % 4 == 0) {
        for (uint32_t id : {b, b + 3, b + 12})
          if (CFVObject* o = at(id)) o->SetName((std::string(o->GetName()) + " R").c_str());
      }
      if (k % 4 == 2) entity->SetFeature(2, 0, nullptr, "Red", 0);
      if (k % 6 == 1) {
        from->RemoveMemberAt(entity);
        area(k + 1)->AddMember(entity);
      }
      if (k % 4 == 3) {
        const std::string name = "New " + std::to_string(k);
        CFVEntity* fresh = factory.CreateEntity(name.c_str(), image, 0);
        CFVTable* freshTable = factory.CreateTable(("NEW_" + std::to_string(k)).c_str(), image, 0, tableClass);
        if (fresh == nullptr || freshTable == nullptr) {
          why = "the new entity could not be made";
          return false;
        }
        freshTable->SetTwin(fresh);
        fresh->CopyFeaturesFrom(entity);
        from->AddMember(fresh);
        for (int j = 0; j < 6; ++j) {
          auto* model = dynamic_cast<CFVColumn*>(at(b + 10 + static_cast<uint32_t>(j)));
          CFVAttribute* a = factory.CreateAttribute((name + " A" + std::to_string(j)).c_str(), fresh, 0);
          CFVColumn* c = a == nullptr ? nullptr
                                      : factory.CreateColumn(a->GetName(), freshTable,
                                                             model != nullptr ? model->GetDomain() : nullptr, 0,
                                                             columnClass);
          if (c == nullptr) {
            why = "the new attribute could not be made";
            return false;
          }
          c->SetTwin(a);
          c->SetSequence(j + 1);
        }
      }
    }
    return true;
  }

  bool Prepare() {
    if (!zovev_bench::InstallAndConnectRaw(kDatabase, kRepository, raw, why)) return false;
    // Where the server's time goes, by function, in the report (it slows the plain side's calls).
    if (std::getenv("ZOVEV_EXECUTE_PROFILE") != nullptr) Exec(raw, "SET track_functions = 'pl'");
    if (!Exec(raw, std::string("SET search_path = ") + kRepository + ", " + kMaster) ||
        !zovev_bench::GenerateLibrary(raw, kLibrary) ||
        !zovev_bench::GenerateDiagram(raw, kLibrary, kDiagram, kBase, kEntities) ||
        !Exec(raw, zovev_bench::ReplaceKey("SELECT setval('\"nrv_Object_Id_Seq\"', greatest(:N, (SELECT last_value "
                                           "FROM \"nrv_Object_Id_Seq\")))",
                                           ":N", kNewIds)) ||
        !Exec(raw, "ANALYZE")) {
      why = "the diagram could not be generated";
      return false;
    }

    // The library connects through the recording driver.
    if (!zovev_bench::OpenThroughDriver(
            type, kTypeName, [] { return std::unique_ptr<dbi::Driver>(new RecordingDriver()); }, kDatabase, factory,
            kRepository, kLibrary, repository, library, why))
      return false;
    // The stored image, edit-locked, and a second open of the same diagram that becomes the
    // edited copy.
    CFVObject* made = nullptr;
    if (repository->Allocate(kDiagram, library, made, nullptr) != NRVRC_OK ||
        (written = dynamic_cast<CFVDiagram*>(made)) == nullptr || written->Open(0) != NRVRC_OK ||
        written->Lock(nullptr, "Edit") != NRVRC_OK) {
      why = "the generated diagram could not be opened for edit";
      return false;
    }
    made = nullptr;
    if (repository->Allocate(kDiagram, library, made, nullptr) != NRVRC_OK ||
        (image = dynamic_cast<CFVDiagram*>(made)) == nullptr || image == written || image->Open(0) != NRVRC_OK) {
      why = "the edited copy could not be opened";
      return false;
    }
    image->SetAccessId(written->GetAccessId());
    if (!Edit()) return false;
    script = std::make_unique<CFVUpdateScript>(written);
    if (script->Build(written, image, 0, 0, 1) != NRVRC_OK || script->IsEmpty()) {
      why = "the script did not build";
      return false;
    }
    if (CFVIterator* it = image->GetIterator(0x40)) {
      for (CFVObject* o = it->GetFirst(0); o != nullptr; o = it->GetNext())
        saved.push_back({o, {o->GetId(), o->GetVersion()}});
      delete it;
    }
    writtenVersion = written->GetVersion();
    librarySession = static_cast<long>(repository->GetSessionId());
    libraryLibraryAccess = library->GetAccessId();
    libraryWrittenAccess = written->GetAccessId();

    // The recorded run.
    g_recorder = {};
    g_recorder.on = true;
    const double first = LibraryRun();
    g_recorder.on = false;
    if (first < 0) return false;
    calls = std::move(g_recorder.calls);
    direct = g_recorder.direct;
    batches = g_recorder.batches;
    texts = g_recorder.texts;
    libraryIds = std::move(g_recorder.reservedIds);
    std::map<std::string, std::pair<long, long>> byName;  // calls at once and queued, by procedure
    for (const RecordedCall& c : calls) ++(c.direct ? byName[c.name].first : byName[c.name].second);
    for (const auto& [name, n] : byName)
      std::fprintf(stderr, "execute bench: %s: %ld at once, %ld queued\n", name.c_str(), n.first, n.second);
    return PreparePlain();
  }

  // The plain side's session, its accesses and its prepared statements.
  bool PreparePlain() {
    rawSession = std::atol(First(raw, "SELECT p_session_id FROM nrv_repository_open(0)").c_str());
    rawLibraryAccess = std::atol(First(raw, "SELECT p_access_id FROM nrv_object_open($1, $2, 0, 0, 1, 0)",
                                       {std::to_string(rawSession), std::to_string(kLibrary)})
                                     .c_str());
    if (rawSession == 0 || rawLibraryAccess == 0) {
      why = "the plain side has no session";
      return false;
    }
    for (const RecordedCall& c : calls) {
      if (procedures.count(c.name)) continue;
      const char* const nameValue[] = {c.name.c_str()};
      PGresult* r = PQexecParams(raw,
                                 "SELECT p.pronargs, coalesce(array_to_string(p.proargmodes, ''), ''), "
                                 "coalesce(array_to_string(p.proargnames, ',', ''), '') FROM pg_catalog.pg_proc p "
                                 "WHERE p.oid = pg_catalog.to_regproc($1)",
                                 1, nullptr, nameValue, nullptr, nullptr, 0);
      if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
        PQclear(r);
        why = "no procedure " + c.name;
        return false;
      }
      std::string modes = PQgetvalue(r, 0, 1);
      if (modes.empty()) modes.assign(static_cast<size_t>(std::atoi(PQgetvalue(r, 0, 0))), 'i');
      std::vector<std::string> names;
      for (std::string rest = PQgetvalue(r, 0, 2);;) {
        const size_t comma = rest.find(',');
        names.push_back(rest.substr(0, comma));
        if (comma == std::string::npos) break;
        rest = rest.substr(comma + 1);
      }
      PQclear(r);
      Procedure p;
      p.statement = "raw_" + std::to_string(procedures.size());
      std::string sql = "SELECT * FROM " + c.name + "(";
      for (size_t i = 0; i < modes.size(); ++i) {
        if (modes[i] != 'i' && modes[i] != 'b' && modes[i] != 'v') continue;
        p.inputs.push_back(i);
        p.names.push_back(i < names.size() ? names[i] : "");
        sql += (p.inputs.size() > 1 ? ", $" : "$") + std::to_string(p.inputs.size());
      }
      sql += ")";
      r = PQprepare(raw, p.statement.c_str(), sql.c_str(), static_cast<int>(p.inputs.size()), nullptr);
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      if (!ok) {
        why = "could not prepare " + sql;
        return false;
      }
      procedures[c.name] = p;
    }
    return true;
  }

  // The written diagram's edit lock goes to the side about to run.
  bool LockFor(bool library) {
    if (library == libraryHoldsLock) return true;
    const std::string editLock = std::to_string(repository->GetLockTypeId("Edit"));
    if (library) {
      if (!Exec(raw, "SELECT nrv_object_close(" + std::to_string(rawWrittenAccess) + ", " +
                         std::to_string(written->GetId()) + ")"))
        return false;
      rawWrittenAccess = 0;
      if (written->Lock(nullptr, "Edit") != 0) return false;
    } else {
      if (written->Unlock(nullptr, "Edit") != 0) return false;
      rawWrittenAccess = std::atol(First(raw, "SELECT p_access_id FROM nrv_object_open($1, $2, $3, 0, 1, 0)",
                                         {std::to_string(rawSession), std::to_string(written->GetId()),
                                          std::to_string(rawLibraryAccess)})
                                       .c_str());
      if (rawWrittenAccess == 0 ||
          !Exec(raw, "SELECT nrv_object_lock(" + std::to_string(rawWrittenAccess) + ", 0, " +
                         std::to_string(written->GetVersion()) + ", " + editLock + ")"))
        return false;
    }
    libraryHoldsLock = library;
    return true;
  }

  // Where a run's time goes on the server: the tables the transaction so far read by sequential
  // scan or updated, most rows first (to stderr, once, untimed).
  bool reported = false;
  void ReportScans() {
    PGresult* r = PQexec(raw,
                         "SELECT relname, seq_scan, seq_tup_read, idx_scan, n_tup_ins, n_tup_upd, n_tup_hot_upd "
                         "FROM pg_stat_xact_user_tables WHERE seq_tup_read > 0 OR n_tup_upd > 0 OR relname = 'nrv_Session' "
                         "ORDER BY relname = 'nrv_Session' DESC, seq_tup_read + n_tup_upd DESC LIMIT 8");
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
      for (int i = 0; i < PQntuples(r); ++i)
        std::fprintf(stderr,
                     "execute bench: the plain run's %s: seq_scan %s rows %s idx_scan %s inserted %s updated %s "
                     "(hot %s)\n",
                     PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2), PQgetvalue(r, i, 3),
                     PQgetvalue(r, i, 4), PQgetvalue(r, i, 5), PQgetvalue(r, i, 6));
    PQclear(r);
    r = PQexec(raw,
               "SELECT funcname, calls, round(total_time::numeric, 1), round(self_time::numeric, 1) "
               "FROM pg_stat_xact_user_functions ORDER BY self_time DESC LIMIT 12");
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
      for (int i = 0; i < PQntuples(r); ++i)
        std::fprintf(stderr, "execute bench: the plain run's %s: calls %s total %s ms self %s ms\n", PQgetvalue(r, i, 0),
                     PQgetvalue(r, i, 1), PQgetvalue(r, i, 2), PQgetvalue(r, i, 3));
    PQclear(r);
    // Every call touches the session's row, so the one transaction holds a version of it per call.
    r = PQexec(raw, ("EXPLAIN (ANALYZE, BUFFERS) SELECT * FROM \"nrv_Session\" WHERE \"Session_Id\" = " +
                     std::to_string(rawSession) + " FOR UPDATE")
                        .c_str());
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
      for (int i = 0; i < PQntuples(r); ++i) std::fprintf(stderr, "execute bench: %s\n", PQgetvalue(r, i, 0));
    PQclear(r);
  }

  // One plain run inside a transaction, rolled back; its seconds, or -1 on failure.
  double PlainRun() {
    if (!Settle() || !Exec(raw, "BEGIN")) return -1;
    const Clock::time_point start = Clock::now();
    std::map<long, long> ids;  // the library's reserved ids to the plain side's
    long scriptId = 0;
    size_t reserved = 0;
    bool ok = true;
    bool piping = false;
    size_t inPipe = 0;
    const auto drain = [&] {
      if (!piping) return;
      PQpipelineSync(raw);
      for (;;) {
        PGresult* r = PQgetResult(raw);
        if (r == nullptr) continue;
        const ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_FATAL_ERROR && ok) std::fprintf(stderr, "execute bench: %s", PQresultErrorMessage(r));
        PQclear(r);
        if (s == PGRES_PIPELINE_SYNC) break;
        if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) ok = false;
      }
      PQexitPipelineMode(raw);
      piping = false;
      inPipe = 0;
    };
    std::vector<std::string> values;
    std::vector<const char*> cells;
    for (const RecordedCall& c : calls) {
      const Procedure& p = procedures[c.name];
      values.clear();
      cells.clear();
      for (size_t k = 0; k < p.inputs.size(); ++k) {
        const dbi::Param& param = c.params[p.inputs[k]];
        const std::string& name = p.names[k];
        std::string v = param.value ? *param.value : std::string();
        const long n = std::atol(v.c_str());
        if (name == "p_session_id") v = std::to_string(rawSession);
        else if (name.size() >= 9 && name.compare(name.size() - 9, 9, "access_id") == 0 && n == libraryWrittenAccess)
          v = std::to_string(rawWrittenAccess);
        else if (name.size() >= 9 && name.compare(name.size() - 9, 9, "access_id") == 0 && n == libraryLibraryAccess)
          v = std::to_string(rawLibraryAccess);
        else if (name == "p_script_id") v = std::to_string(scriptId);
        else if (param.type == NRV_PARAM_NUMBER && n != 0)
          if (auto it = ids.find(n); it != ids.end()) v = std::to_string(it->second);
        values.push_back(std::move(v));
      }
      for (size_t k = 0; k < values.size(); ++k)
        cells.push_back(c.params[p.inputs[k]].value ? values[k].c_str() : nullptr);
      if (c.direct) {
        drain();
        PGresult* r = PQexecPrepared(raw, p.statement.c_str(), static_cast<int>(cells.size()), cells.data(), nullptr,
                                     nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
          std::fprintf(stderr, "execute bench: %s: %s\n", c.name.c_str(), PQerrorMessage(raw));
          ok = false;
        } else if (c.name == "nrv_start_script") {
          scriptId = std::atol(PQgetvalue(r, 0, 0));
        } else if (c.name == "nrv_object_get_id") {
          // "{1,2,3}": the plain side's ids, paired in order with the library's.
          const std::string list = PQgetvalue(r, 0, 0);
          for (size_t at = 1; at < list.size();) {
            const size_t end = list.find_first_of(",}", at);
            if (reserved < libraryIds.size()) ids[libraryIds[reserved++]] = std::atol(list.substr(at, end - at).c_str());
            at = end + 1;
          }
        } else if (PQntuples(r) > 0 && static_cast<size_t>(PQnfields(r)) == c.outputs.size()) {
          // An id the server gave the library's object (a create sent without one) and the
          // plain side's object: the same id from now on.
          for (size_t k = 0; k < c.outputs.size(); ++k) {
            const long mine = std::atol(c.outputs[k].c_str());
            const long theirs = std::atol(PQgetvalue(r, 0, static_cast<int>(k)));
            if (mine >= kNewIds && theirs >= kNewIds && mine != theirs) ids[mine] = theirs;
          }
        }
        PQclear(r);
        continue;
      }
      if (!piping) {
        PQenterPipelineMode(raw);
        piping = true;
      }
      PQsendQueryPrepared(raw, p.statement.c_str(), static_cast<int>(cells.size()), cells.data(), nullptr, nullptr, 0);
      if (++inPipe >= kSyncEvery) drain();
    }
    drain();
    const double seconds = Since(start);
    if (!reported) {
      reported = true;
      ReportScans();
    }
    Exec(raw, "ROLLBACK");
    return ok ? seconds : -1;
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void BM_ExecutePlain(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ready || !s.LockFor(false)) {
    state.SkipWithError(s.why.empty() ? "no setup" : s.why.c_str());
    return;
  }
  double total = 0;
  long runs = 0;
  for (auto _ : state) {
    const double seconds = s.PlainRun();
    if (seconds < 0) {
      state.SkipWithError("the plain run failed");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    ++runs;
  }
  s.rawRate = static_cast<double>(s.calls.size()) * static_cast<double>(runs) / total;
  state.counters["calls"] = static_cast<double>(s.calls.size());
  state.counters["updates"] = static_cast<double>(s.script->GetCount());
  state.counters["calls_per_s"] = s.rawRate;
}
BENCHMARK(BM_ExecutePlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExecuteLibrary(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ready || !s.LockFor(true)) {
    state.SkipWithError(s.why.empty() ? "no setup" : s.why.c_str());
    return;
  }
  double total = 0;
  long runs = 0;
  for (auto _ : state) {
    const double seconds = s.LibraryRun();
    if (seconds < 0) {
      state.SkipWithError(s.why.c_str());
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    ++runs;
  }
  const double rate = static_cast<double>(s.calls.size()) * static_cast<double>(runs) / total;
  state.counters["calls"] = static_cast<double>(s.calls.size());
  state.counters["updates"] = static_cast<double>(s.script->GetCount());
  state.counters["calls_per_s"] = rate;
  state.counters["direct_calls"] = static_cast<double>(s.direct);
  state.counters["pipelines"] = static_cast<double>(s.batches);
  state.counters["queries"] = static_cast<double>(s.texts);
  if (s.rawRate > 0) {
    state.counters["raw_calls_per_s"] = s.rawRate;
    state.counters["of_raw"] = rate / s.rawRate;
  }
}
BENCHMARK(BM_ExecuteLibrary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);


double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Both sides in rounds from the same vacuumed state, the order alternating round by round (the
// library first in even rounds): the median rate of each side in each order, and the ratios.
void BM_ExecuteBothOrders(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.ready) {
    state.SkipWithError(s.why.empty() ? "no setup" : s.why.c_str());
    return;
  }
  const double calls = static_cast<double>(s.calls.size());
  std::vector<double> libFirst[2], rawFirst[2];  // [0] the library's seconds, [1] the plain side's
  long round = 0;
  for (auto _ : state) {
    const bool libraryFirst = round++ % 2 == 0;
    double seconds[2] = {0, 0};
    double timed = 0;
    for (int k = 0; k < 2; ++k) {
      const bool library = (k == 0) == libraryFirst;
      if (!s.LockFor(library)) {
        state.SkipWithError("the edit lock could not move");
        return;
      }
      const double t = library ? s.LibraryRun() : s.PlainRun();
      if (t < 0) {
        state.SkipWithError(library ? s.why.c_str() : "the plain run failed");
        return;
      }
      seconds[library ? 0 : 1] = t;
      timed += t;
    }
    state.SetIterationTime(timed);
    for (int side = 0; side < 2; ++side) (libraryFirst ? libFirst : rawFirst)[side].push_back(seconds[side]);
  }
  const auto rate = [&](const std::vector<double>& v) { return v.empty() ? 0 : calls / Median(v); };
  state.counters["calls"] = calls;
  state.counters["lib_first_lib_calls_per_s"] = rate(libFirst[0]);
  state.counters["lib_first_raw_calls_per_s"] = rate(libFirst[1]);
  state.counters["raw_first_lib_calls_per_s"] = rate(rawFirst[0]);
  state.counters["raw_first_raw_calls_per_s"] = rate(rawFirst[1]);
  if (rate(libFirst[1]) > 0) state.counters["lib_first_of_raw"] = rate(libFirst[0]) / rate(libFirst[1]);
  if (rate(rawFirst[1]) > 0) state.counters["raw_first_of_raw"] = rate(rawFirst[0]) / rate(rawFirst[1]);
}
BENCHMARK(BM_ExecuteBothOrders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
