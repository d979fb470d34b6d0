// The second save of a stored diagram (CFVDiagram::Update) on a private cluster: a generated
// diagram of about 10^5 objects, opened and shown in a window of the host, is saved again after 1 %
// and then 10 % of its objects were changed in the window (renames of attributes, changed entity
// definitions, new attributes, deleted columns with their attributes; see Changes). The library was saved before with
// its deferred flag, so that it holds an empty deferred-deletes script and the diagram takes its
// direct path; the window path at 1 % (the library without that script) is reported too. Each run
// starts from a fresh open and runs inside a transaction of the benchmark's own, rolled back
// afterwards (the save's own commit is then a nested one), after a VACUUM (untimed).
//
// Beside it the same changes as plain libpq, one statement per change (a rename, a text replaced,
// an attribute inserted with its object row and its predecessor's link; a column deleted takes
// four, its column and object rows and its attribute's, the attribute's predecessor linked to its
// successor), and the diagram's version, sent as prepared statements in one pipeline inside one
// transaction, rolled back too.
//
//   zovev_bench --benchmark_filter=SecondSave --benchmark_counters_tabular=true
//
// ZOVEV_SECOND_SAVE_PROFILE=1 has every run report the server's functions (and the plain runs the
// tables) by where the time went, to stderr; it slows the server's calls. ZOVEV_SECOND_SAVE_PLANS
// (see PreparePlain) prints the plans of the library's slow statements.
//
// Counters: changes; exec_s, the execution's seconds (from the script's start on the server to its
// commit, timed in the driver); fixed_ns_per_object, the rest of the save (window read, matching,
// building, choosing the way) per object of the diagram; read_ns_per_object, the window reads
// alone (with the loads of the stored diagram under them, which the host's save makes there);
// exec_calls, the calls the execution sent, exec_direct_calls those run at once and
// exec_pipelines the queues it sent; lib_changes_per_s and raw_changes_per_s, the changes per
// second of the execution and of the plain side; of_raw, their ratio (target at least
// 0.5); exec_10_over_1 (on the 10 % line), the execution's seconds at 10 % over those at 1 %
// (expected between 7 and 13).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_pg.h"
#include "dbi/driver.h"
#include "dbi/forwarding_driver.h"
#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "diagram_gen.h"
#include "host/class_factory.h"
#include "host/window_model.h"
#include "host/window_play.h"
#include "timing.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/update_script.h"

namespace {

using zovev_bench::Clock;
using zovev_bench::Since;

constexpr const char* kDatabase = "zovev_second_save";
constexpr const char* kRepository = "saverepo";
constexpr const char* kMaster = "nrv_master";
constexpr uint32_t kLibrary = 600000;
constexpr uint32_t kDiagram = kLibrary + 10;
constexpr uint32_t kBase = 610000;
constexpr long kObjects = 100000;
constexpr long kNewIds = 5000000;
constexpr size_t kSyncEvery = 1000;
constexpr const char* kTypeName = "Phase-timing PostgreSQL";

// What the driver saw of the execution: from the script's first call (the active-script check)
// to its record's commit or rollback.
struct Phases {
  bool inExecution = false;
  Clock::time_point started;
  double execution = 0;
  long calls = 0;
  long direct = 0;     // calls run at once
  long pipelines = 0;  // queues sent
};
Phases g_phases;

class PhaseDriver : public dbi::ForwardingDriver {
 public:
  PhaseDriver() : ForwardingDriver(dbi::MakePgDriver()) {}
  NRVRC CallProcedure(const std::string& name, const std::vector<dbi::Param>& params, std::vector<dbi::Result>& results,
                      std::vector<std::vector<dbi::Cell>>& outputs) override {
    if (name == "nrv_repository_active_script" && !g_phases.inExecution) {
      g_phases.inExecution = true;
      g_phases.started = Clock::now();
    }
    const NRVRC rc = Inner().CallProcedure(name, params, results, outputs);
    if (g_phases.inExecution) {
      ++g_phases.calls;
      ++g_phases.direct;
      if (name == "nrv_commit_script" || name == "nrv_rollback_script") {
        g_phases.execution += Since(g_phases.started);
        g_phases.inExecution = false;
      }
    }
    return rc;
  }
  NRVRC QueueSend(std::vector<dbi::Statement> statements) override {
    if (g_phases.inExecution) ++g_phases.pipelines;
    if (g_phases.inExecution)
      for (const dbi::Statement& s : statements)
        if (s.kind == dbi::Statement::Kind::Call) ++g_phases.calls;
    return Inner().QueueSend(std::move(statements));
  }
};

// Seconds spent in the window reads of the diagrams, and the diagrams shown in a window.
double g_readSeconds = 0;
long g_shows = 0;

bool HoldsNothing(CFVObject* container) {
  CFVIterator* iterator = container->GetIterator(NRV_ORDER_NO_DIAGRAMS);
  if (iterator == nullptr) return true;
  const bool empty = iterator->GetFirst(0) == nullptr;
  delete iterator;
  return empty;
}

// The objects the window was opened on; a drive's images start from them, as in the host.
struct Source {
  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
};
Source g_source;

// A library image: the window shows none of the library's own objects, so an empty image is
// loaded as stored (and gives its server access back).
class ImageLibraryClient : public host::HostObjectClient {
 public:
  NRVRC RetrieveFromWindow(NRV_WINDOW, int) override {
    CFVObject* self = GetFVObject();
    if (self == nullptr) return NRVRC_NOT_FOUND;
    if (self == g_source.library || !HoldsNothing(self)) return NRVRC_OK;
    const NRVRC rc = self->Open(0);
    self->ServerClose(0);
    return rc;
  }
};

// Moves the diagram's contents as stored now into the empty diagram self, as the host's save
// does: an image of it is loaded (giving back its server access) and assigned to self, which keeps
// its window.
NRVRC LoadStoredInto(CFVDiagram* self, CFVDiagram* stored) {
  CFVObject* made =
      stored->AllocateSimilar(static_cast<uint16_t>(stored->GetClass()), CFVRepository::m_nSubjectAreaClass,
                              stored->GetName(), stored->GetContext(), stored->GetId(), stored->GetSubObjectId());
  auto* image = dynamic_cast<CFVDiagram*>(made);
  if (image == nullptr) {
    if (made != nullptr) made->DropFromContextChain();
    return NRVRC_NOT_FOUND;
  }
  const NRVRC rc = image->Open(0);
  image->ServerClose(0);
  if (rc == NRVRC_OK) {
    const NRV_WINDOW window = self->GetWindow();
    image->AssignTo(self);
    if (window != 0 && self->GetWindow() != window) self->SetWindow(window);
  }
  image->Close(0);
  image->DropFromContextChain();
  return rc;
}

// A diagram's client, as the host's save has it: the diagram the save drive emptied into its
// stored image, or an image it made without an id, is loaded as stored before the window is read
// on top (the objects the window does not show come as stored); an empty image with the
// diagram's id (the window image) is opened as stored and gives its server access back.
class ImageDiagramClient : public host::HostDiagramClient {
 public:
  NRVRC RetrieveFromWindow(NRV_WINDOW window, int flag) override {
    const Clock::time_point start = Clock::now();
    auto* self = dynamic_cast<CFVDiagram*>(GetFVObject());
    if (self != nullptr && g_source.diagram != nullptr && HoldsNothing(self)) {
      if (self == g_source.diagram || self->GetId() == 0) {
        const NRVRC rc = LoadStoredInto(self, g_source.diagram);
        if (rc != NRVRC_OK) return rc;
      } else {
        const NRVRC rc = self->Open(0);
        self->ServerClose(0);
        CFVObject* home = self->GetContext();
        if (home != nullptr && home != g_source.library) home->ServerClose(0);
        if (rc != NRVRC_OK) return rc;
      }
    }
    const NRVRC rc = HostDiagramClient::RetrieveFromWindow(window, flag);
    if (rc != NRVRC_OK) std::fprintf(stderr, "second save bench: the window read failed: %s\n", Error().c_str());
    g_readSeconds += Since(start);
    return rc;
  }
  NRVRC Show(NRV_WINDOW window, int a, int b, int c) override {
    ++g_shows;
    return HostDiagramClient::Show(window, a, b, c);
  }
};

// Every library and diagram the factory makes gets a client object of the benchmark's, kept until
// the program ends (a few per run).
std::vector<std::unique_ptr<CFVClientObject>> g_clients;
void GiveClient(CFVObject* made) {
  if (made->GetClientObject() != nullptr) return;
  std::unique_ptr<CFVClientObject> client;
  if (dynamic_cast<CFVDiagram*>(made) != nullptr)
    client = std::make_unique<ImageDiagramClient>();
  else
    client = std::make_unique<ImageLibraryClient>();
  client->SetFVObject(made);
  made->SetClientObject(client.get());
  g_clients.push_back(std::move(client));
}

bool Exec(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "second save bench: %s: %s\n", sql.c_str(), PQerrorMessage(conn));
  PQclear(r);
  return ok;
}

// One change of the window's model, by entity k of the generated blocks.
enum class Kind { kRename, kDefinition, kNewAttribute, kDeleteColumn };
struct Change {
  Kind kind;
  long entity;
};

// The changes for that share (in per cent) of the diagram's objects: change c goes to entity
// c % E in round c / E, of kind (k + round) % 4, so that an entity takes each kind at most once.
std::vector<Change> Changes(long entities, int percent) {
  const long n = kObjects * percent / 100;
  std::vector<Change> changes;
  changes.reserve(static_cast<size_t>(n));
  for (long c = 0; c < n; ++c) {
    const long k = c % entities;
    changes.push_back({static_cast<Kind>((k + c / entities) % 4), k});
  }
  return changes;
}

uint32_t Block(long k) { return kBase + static_cast<uint32_t>(k) * zovev_bench::kDiagramBlock; }
std::string NewName(const Change& c) { return "Changed " + std::to_string(c.entity); }

// Applies the changes to the window's model: attribute 4 (in no key) renamed, the entity's
// definition replaced, an attribute added at the end, column 7 (in no index) taken out with
// attribute 7 (in no key). False with the reason when the model lacks what a change needs.
bool ApplyChanges(host::HostWindow& window, const std::vector<Change>& changes, std::string& why) {
  host::ModelDescription& model = window.EditModel();
  std::unordered_map<uint32_t, size_t> entityAt;
  for (size_t i = 0; i < model.entities.size(); ++i) entityAt[model.entities[i].id] = i;
  for (const Change& c : changes) {
    const uint32_t b = Block(c.entity);
    auto at = entityAt.find(b);
    if (at == entityAt.end()) {
      why = "the window shows no entity " + std::to_string(b);
      return false;
    }
    host::ModelEntity& e = model.entities[at->second];
    bool done = false;
    switch (c.kind) {
      case Kind::kRename:
        for (host::ModelAttribute& a : e.attributes)
          if (a.id == b + 4) {
            a.name = NewName(c);
            done = true;
          }
        break;
      case Kind::kDefinition: {
        for (auto& [name, value] : e.textProps)
          if (name == "Definition") {
            value = NewName(c);
            done = true;
          }
        if (!done) e.textProps.emplace_back("Definition", NewName(c));
        done = true;
        break;
      }
      case Kind::kNewAttribute:
        e.attributes.push_back({NewName(c), false, "", 0, {}});
        done = true;
        break;
      case Kind::kDeleteColumn: {
        // The window deletes no column whose attribute stays: the attribute goes with it.
        auto& columns = e.table.columns;
        auto& attributes = e.attributes;
        for (auto it = columns.begin(); it != columns.end(); ++it)
          if (it->id == b + 16) {
            columns.erase(it);
            done = true;
            break;
          }
        bool attribute = false;
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
          if (it->id == b + 7) {
            attributes.erase(it);
            attribute = true;
            break;
          }
        done = done && attribute;
        break;
      }
    }
    if (!done) {
      why = "the window lacks what a change of entity " + std::to_string(c.entity) + " needs";
      return false;
    }
  }
  return true;
}

// The login may make every change in the library and its diagram: a permission profile granting
// every action of every permission type, assigned to it on both.
const char* const kEditorsSql = R"SQL(
INSERT INTO "nrv_Object" ("Object_Id", "Class_Id", "Object_Name", "Container_Id")
VALUES (590000, 19, 'Bench Editors', 1);
INSERT INTO "nrv_Permission_Profile" ("Profile_Id") VALUES (590000);
INSERT INTO "nrv_Permission" ("Profile_Id", "Target_Class_Id", "Context_Class_Id", "Action_Id", "Granted")
SELECT DISTINCT 590000, "TargetClassId", "ContextClassId", "Action_Id", 1 FROM "nrv_Permission_Type";
INSERT INTO "nrv_Profile_Assignment" ("Profile_Id", "User_Id", "Object_Id")
SELECT 590000, u."User_Id", x.id FROM "nrv_User" u, (VALUES (:L), (:D)) AS x(id)
 WHERE u."Login_Name" = session_user;
)SQL";

// The plain side's statement of each kind, $1 the object changed.
const char* const kRawStatements[] = {
    // rename: the attribute's row
    "UPDATE \"nrv_Object\" SET \"Object_Name\" = $2, \"Version\" = \"Version\" + 1 WHERE \"Object_Id\" = $1",
    // definition: the entity's text replaced, its version raised
    "WITH d AS (DELETE FROM \"nrv_Object_Text_Value\" WHERE \"Object_Id\" = $1 AND \"Property_Id\" = 2), "
    "v AS (UPDATE \"nrv_Object\" SET \"Version\" = \"Version\" + 1 WHERE \"Object_Id\" = $1) "
    "INSERT INTO \"nrv_Object_Text_Value\" (\"Object_Id\", \"Property_Id\", \"Sequence_Number\", \"Value\") "
    "VALUES ($1, 2, 0, $2)",
    // new attribute of entity $1: its object and attribute rows, the last attribute's successor
    "WITH n AS (SELECT nextval('\"nrv_Object_Id_Seq\"')::integer AS id), "
    "o AS (INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", "
    "\"Parent_Container_Occurrence\", \"Parent_Container_Relationship\", \"Version\", \"Twin_Id\") "
    "SELECT id, 5, $2, $3::integer, $1::integer, 1, 1, 0 FROM n), "
    "s AS (UPDATE \"nrv_Attribute\" SET \"Successor_Attribute_Id\" = (SELECT id FROM n) "
    "WHERE \"Attribute_Id\" = $4::integer) "
    "INSERT INTO \"nrv_Attribute\" (\"Attribute_Id\", \"Entity_Id\", \"Is_Primary_Key\", \"Is_Foreign_Key\", "
    "\"Successor_Attribute_Id\") SELECT id, $1::integer, 0, 0, 0 FROM n",
    // deleted column ($1) with its attribute ($2): the column's row, then (kDeleteObject) its
    // object row, then (kDeleteAttribute) the attribute's row with its predecessor ($3) linked to
    // its successor ($4), then its object row. Class rows go before their object rows: the
    // delete log's trigger finds a row's container through its object row, and without that
    // row searches the log itself.
    "DELETE FROM \"nrv_Column\" WHERE \"Column_Id\" = $1",
    "DELETE FROM \"nrv_Object\" WHERE \"Object_Id\" = $1",
    "WITH s AS (UPDATE \"nrv_Attribute\" SET \"Successor_Attribute_Id\" = $3::integer "
    "WHERE \"Attribute_Id\" = $2::integer) DELETE FROM \"nrv_Attribute\" WHERE \"Attribute_Id\" = $1",
};
constexpr int kDeleteObject = 4;
constexpr int kDeleteAttribute = 5;

struct Setup {
  bool rawReady = false;  // the plain side can run
  bool ready = false;     // the library's side can run
  std::string rawWhy, why;
  NRV_SERVER_TYPE type;
  host::HostClassFactory factory;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  PGconn* raw = nullptr;
  long entities = 0;
  std::map<int, double> execution;  // the direct path's median execution seconds, by percent
  std::map<int, double> rawRate;    // the plain side's changes per second, by percent

  Setup() {
    zovev_bench::PrepareBothSides(*this, kDatabase);
  }

  void Release() {
    if (repository != nullptr) {
      g_source = {};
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
    std::string& why = rawWhy;
    if (!zovev_bench::InstallAndConnectRaw(kDatabase, kRepository, raw, why)) return false;
    // With ZOVEV_SECOND_SAVE_PROFILE set, the plain runs report where their time went (which
    // slows their calls of the triggers' functions).
    if (std::getenv("ZOVEV_SECOND_SAVE_PROFILE") != nullptr &&
        !(Exec(raw, "SET track_functions = 'pl'") &&
          Exec(raw, std::string("ALTER DATABASE ") + kDatabase + " SET track_functions = 'pl'"))) {
      why = "the functions could not be tracked";
      return false;
    }
    entities = zovev_bench::DiagramEntities(kObjects);
    if (!Exec(raw, std::string("SET search_path = ") + kRepository + ", " + kMaster) ||
        !zovev_bench::GenerateLibrary(raw, kLibrary) ||
        !zovev_bench::GenerateDiagram(raw, kLibrary, kDiagram, kBase, entities) ||
        !Exec(raw, zovev_bench::ReplaceKey("SELECT setval('\"nrv_Object_Id_Seq\"', greatest(:N, (SELECT last_value "
                                           "FROM \"nrv_Object_Id_Seq\")))",
                                           ":N", kNewIds)) ||
        !Exec(raw, zovev_bench::ReplaceKey(zovev_bench::ReplaceKey(kEditorsSql, ":L", kLibrary), ":D", kDiagram)) ||
        !Exec(raw, "ANALYZE")) {
      why = "the diagram could not be generated";
      return false;
    }
    for (size_t i = 0; i < std::size(kRawStatements); ++i) {
      PGresult* r = PQprepare(raw, ("raw_" + std::to_string(i)).c_str(), kRawStatements[i], 0, nullptr);
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      if (!ok) std::fprintf(stderr, "second save bench: %s", PQerrorMessage(raw));
      PQclear(r);
      if (!ok) {
        why = "a plain statement could not be prepared";
        return false;
      }
    }
    // With ZOVEV_SECOND_SAVE_PLANS=DURATION (such as 2ms) the server logs the plans of the
    // library's statements that take that long or longer, nested ones included, with their row
    // counts; each library run prints them to stderr.
    if (const char* plans = std::getenv("ZOVEV_SECOND_SAVE_PLANS")) {
      const std::string duration = plans;
      if (duration.empty() || duration.find_first_not_of("0123456789mus") != std::string::npos ||
          !zovev_bench::LogPlans(raw, duration)) {
        why = "the plans could not be logged";
        return false;
      }
    }
    return true;
  }

  // The server's log (written beside its data folder) from the offset on, to stderr; answers
  // the offset after it.
  long long PrintLog(long long from) {
    PGresult* r =
        PQexec(raw, "SELECT (pg_catalog.pg_stat_file(current_setting('data_directory') || '/../server.log')).size");
    const long long end =
        PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? std::atoll(PQgetvalue(r, 0, 0)) : 0;
    PQclear(r);
    if (end > from) {
      r = PQexec(raw, ("SELECT pg_catalog.pg_read_file(current_setting('data_directory') || '/../server.log', " +
                       std::to_string(from) + ", " + std::to_string(end - from) + ")")
                          .c_str());
      if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) std::fprintf(stderr, "%s", PQgetvalue(r, 0, 0));
      PQclear(r);
    }
    return end;
  }

  bool PrepareLibrary() {
    factory.SetContainerWatcher(GiveClient);
    if (!zovev_bench::OpenThroughDriver(
            type, kTypeName, [] { return std::unique_ptr<dbi::Driver>(new PhaseDriver()); }, kDatabase, factory,
            kRepository, kLibrary, repository, library, why))
      return false;
    g_source.library = library;
    return SaveLibraryDeferred();
  }

  // The library saved unchanged with its deferred flag: it then holds an empty deferred-deletes
  // script, which lets the diagram's save take its direct path.
  bool SaveLibraryDeferred() {
    host::HostWindow window(host::ModelDescription{});
    const NRVRC rc = library->Update(window.Handle(), 0, nullptr, 1, 1, 0, 0);
    if (rc != NRVRC_OK) {
      why = "the library's save failed with " + std::to_string(rc);
      return false;
    }
    if (library->GetDeferredDeletes() == nullptr || !library->GetDeferredDeletes()->IsEmpty()) {
      why = "the library's save left no empty deferred-deletes script";
      return false;
    }
    return true;
  }

  // The stored diagram opened and shown in a new window; null after the reason went to why.
  CFVDiagram* OpenDiagram(std::unique_ptr<host::HostWindow>& window) {
    CFVObject* made = nullptr;
    auto* diagram =
        repository->Allocate(kDiagram, library, made, nullptr) == NRVRC_OK ? dynamic_cast<CFVDiagram*>(made) : nullptr;
    if (diagram == nullptr || diagram->Open(0) != NRVRC_OK) {
      why = "the diagram could not be opened";
      if (diagram != nullptr) Release(diagram, window);
      return nullptr;
    }
    g_source.diagram = diagram;
    window = std::make_unique<host::HostWindow>(host::ModelDescription{});
    auto* client = dynamic_cast<host::HostDiagramClient*>(diagram->GetClientObject());
    if (client == nullptr || client->Show(window->Handle(), 1, 0, 0) != NRVRC_OK) {
      why = "the diagram could not be shown";
      Release(diagram, window);
      return nullptr;
    }
    return diagram;
  }

  void Release(CFVDiagram* diagram, std::unique_ptr<host::HostWindow>& window) {
    diagram->SetWindow(0);
    window.reset();
    diagram->Close(0);
    diagram->DropFromContextChain();
    g_source.diagram = nullptr;
  }

  struct Run {
    double total = -1;  // seconds of the save; negative on failure
    double execution = 0;
    double reads = 0;
    long calls = 0;
    long direct = 0;
    long pipelines = 0;
  };

  // One save of the changes, direct or through the window, rolled back afterwards.
  Run LibraryRun(const std::vector<Change>& changes, bool windowPath) {
    Run run;
    if (!Exec(raw, "VACUUM")) return run;
    std::unique_ptr<host::HostWindow> window;
    CFVDiagram* diagram = OpenDiagram(window);
    if (diagram == nullptr) return run;
    if (!ApplyChanges(*window, changes, why)) {
      Release(diagram, window);
      return run;
    }
    CFVServerProc* server = CFVObject::GetServerProc();
    if (server->StartTransaction() != 0) {
      why = "no transaction";
      Release(diagram, window);
      return run;
    }
    // Without a deferred-deletes script the library sends the save through the window.
    if (windowPath) library->SetDeferredDeletes(nullptr);
    // The server's function statistics from here on are the run's.
    if (std::getenv("ZOVEV_SECOND_SAVE_PROFILE") != nullptr) Exec(raw, "SELECT pg_catalog.pg_stat_reset()");
    g_phases = {};
    g_readSeconds = 0;
    g_shows = 0;
    const bool plans = std::getenv("ZOVEV_SECOND_SAVE_PLANS") != nullptr;
    const long long logged = plans ? PrintLog(LLONG_MAX) : 0;
    const Clock::time_point start = Clock::now();
    const NRVRC rc = diagram->Update(window->Handle(), 0, nullptr, 1, 0, 0, 0);
    const double total = Since(start);
    server->Rollback();
    if (plans) PrintLog(logged);
    Release(diagram, window);
    // The library gets its empty deferred-deletes script back for the runs after this one.
    if (windowPath && !SaveLibraryDeferred()) return run;
    if (rc != NRVRC_OK) {
      why = std::string(windowPath ? "the window path" : "the direct path") + " failed with " + std::to_string(rc);
      return run;
    }
    if (g_phases.execution <= 0) {
      why = "the save executed nothing";
      return run;
    }
    // Only the window path shows the stored image in the window.
    if ((g_shows > 0) != windowPath) {
      why = windowPath ? "the save did not go through the window" : "the save went through the window";
      return run;
    }
    run.total = total;
    run.execution = g_phases.execution;
    run.reads = g_readSeconds;
    run.calls = g_phases.calls;
    run.direct = g_phases.direct;
    run.pipelines = g_phases.pipelines;
    if (std::getenv("ZOVEV_SECOND_SAVE_PROFILE") != nullptr) ReportFunctions(changes.size());
    return run;
  }

  // Where the library run's time went on the server: its functions by their own time (to
  // stderr; the statistics reach the view once the run's connection reports them).
  void ReportFunctions(size_t changes) {
    Exec(raw, "SELECT pg_catalog.pg_sleep(1)");
    PGresult* r = PQexec(raw,
                         "SELECT funcname, calls, round(total_time::numeric, 1), round(self_time::numeric, 1) "
                         "FROM pg_stat_user_functions ORDER BY self_time DESC LIMIT 12");
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
      for (int i = 0; i < PQntuples(r); ++i)
        std::fprintf(stderr, "second save bench: library, %zu changes, %s: calls %s total %s ms self %s ms\n", changes,
                     PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2), PQgetvalue(r, i, 3));
    PQclear(r);
  }

  // Where the plain run's time went on the server: the tables its transaction read by
  // sequential scan or wrote, most rows first, and the functions by their own time (to stderr).
  void ReportScans(size_t changes) {
    PGresult* r =
        PQexec(raw,
               "SELECT relname, seq_scan, seq_tup_read, idx_scan, n_tup_ins, n_tup_upd, n_tup_del "
               "FROM pg_stat_xact_user_tables WHERE seq_tup_read > 0 OR n_tup_ins + n_tup_upd + n_tup_del > 0 "
               "ORDER BY seq_tup_read + n_tup_ins + n_tup_upd + n_tup_del DESC LIMIT 10");
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
      for (int i = 0; i < PQntuples(r); ++i)
        std::fprintf(stderr,
                     "second save bench: %zu changes, %s: seq_scan %s rows %s idx_scan %s inserted %s updated %s "
                     "deleted %s\n",
                     changes, PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2), PQgetvalue(r, i, 3),
                     PQgetvalue(r, i, 4), PQgetvalue(r, i, 5), PQgetvalue(r, i, 6));
    PQclear(r);
    r = PQexec(raw,
               "SELECT funcname, calls, round(total_time::numeric, 1), round(self_time::numeric, 1) "
               "FROM pg_stat_xact_user_functions ORDER BY self_time DESC LIMIT 6");
    if (PQresultStatus(r) == PGRES_TUPLES_OK)
      for (int i = 0; i < PQntuples(r); ++i)
        std::fprintf(stderr, "second save bench: %zu changes, %s: calls %s total %s ms self %s ms\n", changes,
                     PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2), PQgetvalue(r, i, 3));
    PQclear(r);
  }

  // The same changes as plain statements in one pipeline and one transaction, rolled back;
  // seconds, or negative on failure.
  double RawRun(const std::vector<Change>& changes) {
    if (!Exec(raw, "VACUUM") || !Exec(raw, "BEGIN")) return -1;
    const Clock::time_point start = Clock::now();
    bool ok = true;
    size_t inPipe = 0;
    PQenterPipelineMode(raw);
    const auto drain = [&] {
      PQpipelineSync(raw);
      for (;;) {
        PGresult* r = PQgetResult(raw);
        if (r == nullptr) continue;
        const ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_FATAL_ERROR && ok) std::fprintf(stderr, "second save bench: %s", PQresultErrorMessage(r));
        PQclear(r);
        if (s == PGRES_PIPELINE_SYNC) break;
        if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) ok = false;
      }
      inPipe = 0;
    };
    const std::string diagramId = std::to_string(kDiagram);
    for (const Change& c : changes) {
      const uint32_t b = Block(c.entity);
      const std::string name = NewName(c);
      std::string object, last;
      const char* values[4] = {};
      int n = 2;
      switch (c.kind) {
        case Kind::kRename:
          object = std::to_string(b + 4);
          break;
        case Kind::kDefinition:
          object = std::to_string(b);
          break;
        case Kind::kNewAttribute:
          object = std::to_string(b);
          last = std::to_string(b + 8);
          n = 4;
          break;
        case Kind::kDeleteColumn:
          object = std::to_string(b + 16);
          n = 1;
          break;
      }
      values[0] = object.c_str();
      values[1] = name.c_str();
      values[2] = diagramId.c_str();
      values[3] = last.c_str();
      const std::string statement = "raw_" + std::to_string(static_cast<int>(c.kind));
      if (PQsendQueryPrepared(raw, statement.c_str(), n, values, nullptr, nullptr, 0) != 1) ok = false;
      if (c.kind == Kind::kDeleteColumn) {
        const std::string attribute = std::to_string(b + 7), before = std::to_string(b + 6),
                          after = std::to_string(b + 8);
        const char* const attributeValues[] = {attribute.c_str(), before.c_str(), after.c_str()};
        const std::string deleteObject = "raw_" + std::to_string(kDeleteObject);
        const std::string deleteAttribute = "raw_" + std::to_string(kDeleteAttribute);
        if (PQsendQueryPrepared(raw, deleteObject.c_str(), 1, values, nullptr, nullptr, 0) != 1 ||
            PQsendQueryPrepared(raw, deleteAttribute.c_str(), 3, attributeValues, nullptr, nullptr, 0) != 1 ||
            PQsendQueryPrepared(raw, deleteObject.c_str(), 1, attributeValues, nullptr, nullptr, 0) != 1)
          ok = false;
      }
      if (++inPipe >= kSyncEvery) drain();
    }
    PQsendQueryParams(
        raw, ("UPDATE \"nrv_Object\" SET \"Version\" = \"Version\" + 1 WHERE \"Object_Id\" = " + diagramId).c_str(), 0,
        nullptr, nullptr, nullptr, nullptr, 0);
    drain();
    PQexitPipelineMode(raw);
    const double seconds = Since(start);
    if (std::getenv("ZOVEV_SECOND_SAVE_PROFILE") != nullptr) ReportScans(changes.size());
    Exec(raw, "ROLLBACK");
    return ok ? seconds : -1;
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

void BM_SecondSaveRaw(benchmark::State& state) {
  Setup& s = TheSetup();
  if (!s.rawReady) {
    state.SkipWithError(s.rawWhy.empty() ? "no setup" : s.rawWhy.c_str());
    return;
  }
  const int percent = static_cast<int>(state.range(0));
  const std::vector<Change> changes = Changes(s.entities, percent);
  std::vector<double> seconds;
  for (auto _ : state) {
    const double t = s.RawRun(changes);
    if (t < 0) {
      state.SkipWithError("the plain run failed");
      return;
    }
    state.SetIterationTime(t);
    seconds.push_back(t);
  }
  const double rate = static_cast<double>(changes.size()) / zovev_bench::Median(seconds);
  s.rawRate[percent] = rate;
  state.counters["changes"] = static_cast<double>(changes.size());
  state.counters["raw_changes_per_s"] = rate;
}
BENCHMARK(BM_SecondSaveRaw)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void SecondSave(benchmark::State& state, bool windowPath) {
  Setup& s = TheSetup();
  if (!s.ready) {
    state.SkipWithError(s.why.empty() ? "no setup" : s.why.c_str());
    return;
  }
  const int percent = static_cast<int>(state.range(0));
  const std::vector<Change> changes = Changes(s.entities, percent);
  std::vector<double> totals, executions, reads;
  long calls = 0, direct = 0, pipelines = 0;
  for (auto _ : state) {
    const Setup::Run run = s.LibraryRun(changes, windowPath);
    if (run.total < 0) {
      state.SkipWithError(s.why.c_str());
      return;
    }
    state.SetIterationTime(run.total);
    totals.push_back(run.total);
    executions.push_back(run.execution);
    reads.push_back(run.reads);
    calls = run.calls;
    direct = run.direct;
    pipelines = run.pipelines;
  }
  const double execution = zovev_bench::Median(executions);
  const double fixed = zovev_bench::Median(totals) - execution;
  const double n = static_cast<double>(changes.size());
  state.counters["changes"] = n;
  state.counters["exec_s"] = execution;
  state.counters["exec_calls"] = static_cast<double>(calls);
  state.counters["exec_direct_calls"] = static_cast<double>(direct);
  state.counters["exec_pipelines"] = static_cast<double>(pipelines);
  state.counters["fixed_ns_per_object"] = fixed * 1e9 / static_cast<double>(kObjects);
  state.counters["read_ns_per_object"] = zovev_bench::Median(reads) * 1e9 / static_cast<double>(kObjects);
  state.counters["lib_changes_per_s"] = n / execution;
  if (auto r = s.rawRate.find(percent); r != s.rawRate.end()) {
    state.counters["raw_changes_per_s"] = r->second;
    state.counters["of_raw"] = n / execution / r->second;
  }
  if (windowPath) return;
  s.execution[percent] = execution;
  if (percent == 10 && s.execution.count(1) && s.execution[1] > 0)
    state.counters["exec_10_over_1"] = execution / s.execution[1];
}

void BM_SecondSaveDirect(benchmark::State& state) { SecondSave(state, false); }
BENCHMARK(BM_SecondSaveDirect)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SecondSaveWindow(benchmark::State& state) { SecondSave(state, true); }
BENCHMARK(BM_SecondSaveWindow)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
