// The diagram open from the server (CFVDiagram::Open of a diagram of an open library) at about
// 10,000 and 100,000 objects, each alone in a repository of its own and the same diagram inside a
// repository of about 10^6 objects in 100 diagrams, beside a plain libpq program that runs every
// statement the open runs: the diagram's server open and access status (prepared procedure
// calls, as the library makes them), the permission counts, the named queries with their keywords
// filled in (read row by row in single-row mode, touching every cell), the font and colour lists
// and the subject areas' permissions.
//
// The diagrams are written by SQL into the repository's tables (diagram_gen.cpp). The large
// repository holds the measured diagrams and 97 others of the same make, sized so that the
// repository holds about 10^6 objects.
//
//   zovev_bench --benchmark_filter=DiagramOpen --benchmark_counters_tabular=true
//
// Alone: open_ms, the library's open (median); raw_ms, the plain statements (median);
// raw_per_open, raw_ms divided by open_ms (1 means as fast as the plain statements);
// open_cpu_ms, raw_cpu_ms, the client's CPU in each (the rest is the server's and the wire's).
// In the large repository: large_open_ms, large_raw_ms, large_raw_per_open, and
// large_per_alone, large_open_ms divided by open_ms (1 means the repository's size costs
// nothing), raw_large_per_alone the same for the plain statements; repository_objects, the large
// repository's rows in nrv_Object. objects: the diagram's rows in nrv_Object; loaded: the objects
// the open put in the diagram; statements: the plain program's statements per open;
// bytes_per_object: heap the open diagram holds (malloc's in-use bytes after the open less
// before), per object; raw_cell_bytes_per_object: the text the plain reads received, per object.
// With ZOVEV_DIAGRAM_BENCH_LAPS set, one extra open per size and repository prints the open's laps
// and the plain statements' times to stderr;
// with ZOVEV_DIAGRAM_BENCH_PLANS set, the plan of every statement (EXPLAIN ANALYZE) in the large
// repository goes to stderr.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench_pg.h"
#include "diagram_gen.h"
#include "platform/format.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"

namespace {

// The repository of the smaller diagram alone (each measured diagram has one of its own, and
// the large repository holds both with the others).
constexpr const char* kDatabase = "zovev_dopen";
constexpr const char* kRepository = "dopenrepo";
constexpr const char* kMaster = "nrv_master";
constexpr uint32_t kLibrary = 900000;
// Ids of an entity's block, from the block's first id.
constexpr int kBlock = zovev_bench::kDiagramBlock;

struct Size {
  int objects;        // the size asked for
  uint32_t diagram;   // the diagram's id
  uint32_t base;      // the first id of its contents
  long entities() const { return zovev_bench::DiagramEntities(objects); }
};
// Smallest first: the large repository's fillers are sized after the last (the largest). The
// refresh benchmark alone uses the diagram of 10^3 objects.
const Size kSizes[] = {
    {1000, kLibrary + 12, 950000}, {10000, kLibrary + 10, 1000000}, {100000, kLibrary + 11, 2000000}};
// The large repository: this many diagrams and about this many objects; the diagrams beside the
// measured ones are diagram kLibrary + 20 + i with ids from kFillerBase + i * kFillerSpan.
constexpr int kDiagrams = 100;
constexpr long kLargeObjects = 1000000;
constexpr uint32_t kFillerBase = 3000000;
constexpr uint32_t kFillerSpan = 20000;

const Size* FindSize(int objects) {
  for (const Size& s : kSizes)
    if (s.objects == objects) return &s;
  return nullptr;
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The process's CPU seconds so far: the client's share of a read.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

bool Exec(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  const ExecStatusType status = PQresultStatus(r);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "diagram open bench: %s\n", PQerrorMessage(conn));
  PQclear(r);
  return ok;
}

using zovev_bench::ReplaceKey;

// ---- The plain reads ----

// The named queries of the open, in its order, with the class each per-class query runs for (0:
// none). Physical values: physical objects, domains, indexes, relationships, synonyms and tables;
// texts: every class above the diagram's; features: attributes, entities, relationships, text
// blocks, subject areas and stored displays.
std::vector<std::pair<std::string, int>> OpenQueries() {
  std::vector<std::pair<std::string, int>> out;
  for (const char* name : {"Diagram Get Properties", "Diagram Get Entities", "Diagram Get Text Blocks",
                           "Diagram Get Dependency Relationships", "Diagram Get Subtype Relationships",
                           "Diagram Get Attributes", "Get Domains", "Diagram Get Attribute Groups",
                           "Diagram Get Tables", "Diagram Get Synonyms", "Diagram Get Columns", "Diagram Get Indexes",
                           "Diagram Get Subject Areas", "Diagram Get Stored Displays", "Get Physical Objects",
                           "Diagram Get Reports", "Object Get Text Properties"})
    out.emplace_back(name, 0);
  for (int c = 4; c <= 21; ++c) out.emplace_back("Object Get Member Text Properties", c);
  out.emplace_back("Object Get Physical Properties", 0);
  for (int c : {16, 6, 12, 7, 11, 8}) out.emplace_back("Object Get Member Physical Properties", c);
  return out;
}

// Every statement of the open after its server open, in the order the library sends them (as
// the server's statement log of an open shows): the diagram's permission count, its named
// queries, the font and colour lists, the features, then (marked "status": the prepared access
// status call goes there) the subject areas' permissions.
std::vector<std::pair<std::string, int>> OpenStatements() {
  std::vector<std::pair<std::string, int>> out = {{"Object Has Permissions", 0}};
  for (const auto& query : OpenQueries()) out.push_back(query);
  out.emplace_back("Font List", 0);
  out.emplace_back("Color List", 0);
  out.emplace_back("Diagram Get Features", 0);
  for (int c : {5, 4, 7, 15, 17, 18}) out.emplace_back("Diagram Get Member Features", c);
  out.emplace_back("status", 0);
  out.emplace_back("Diagram Get Subject Area Permissions", 0);
  return out;
}

struct RawFigures {
  double seconds = 0, cpu = 0;
  long rows = 0;
  long statements = 0;
  long long cellBytes = 0;
  bool ok = true;
};

// Reads every cell of a result's row.
void TouchCells(PGresult* r, int row, RawFigures& f) {
  const int columns = PQnfields(r);
  for (int c = 0; c < columns; ++c) {
    if (PQgetisnull(r, row, c)) continue;
    f.cellBytes += static_cast<long long>(std::strlen(PQgetvalue(r, row, c)));
  }
}

// Runs one text on the connection, each row as it arrives, every cell read.
void RawRead(PGconn* conn, const std::string& text, RawFigures& f) {
  ++f.statements;
  if (PQsendQuery(conn, text.c_str()) != 1 || PQsetSingleRowMode(conn) != 1) {
    f.ok = false;
    return;
  }
  while (PGresult* r = PQgetResult(conn)) {
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_SINGLE_TUPLE) {
      ++f.rows;
      TouchCells(r, 0, f);
    } else if (status != PGRES_TUPLES_OK) {
      std::fprintf(stderr, "diagram open bench: %s\n", PQerrorMessage(conn));
      f.ok = false;
    }
    PQclear(r);
  }
}

// Runs a prepared procedure call; answers its cell of the column named (0 without one or on
// failure).
long RawCall(PGconn* conn, const char* statement, const std::vector<std::string>& values, RawFigures& f,
             const char* answer = "p_access_id") {
  ++f.statements;
  std::vector<const char*> cells;
  for (const std::string& v : values) cells.push_back(v.c_str());
  PGresult* r = PQexecPrepared(conn, statement, static_cast<int>(cells.size()), cells.data(), nullptr, nullptr, 0);
  long first = 0;
  if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) {
    ++f.rows;
    TouchCells(r, 0, f);
    const int column = PQfnumber(r, answer);
    if (column >= 0 && !PQgetisnull(r, 0, column)) first = std::atol(PQgetvalue(r, 0, column));
  } else {
    std::fprintf(stderr, "diagram open bench: %s: %s\n", statement, PQerrorMessage(conn));
    f.ok = false;
  }
  PQclear(r);
  return first;
}

// ---- The repositories ----

// A repository of the benchmark: its database, name, and the one measured diagram it holds alone
// (0: the large repository, which holds both and the others). The plain program has a
// connection, a session and an access to the library of its own in each.
struct Side {
  const char* database;
  const char* repository;
  int only;
  PGconn* raw = nullptr;
  long rawSession = 0, rawLibraryAccess = 0;
  long objects = 0;  // rows in nrv_Object
  bool Holds(const Size& size) const { return only == 0 || only == size.objects; }
};

// The server open, the access status and the close of a diagram, prepared as the library
// prepares its calls.
bool PrepareCalls(PGconn* conn) {
  for (const auto& [name, sql, count] :
       {std::tuple{"raw_object_open", "SELECT * FROM \"nrv_object_open\"($1, $2, $3, $4, $5, $6)", 6},
        std::tuple{"raw_access_status", "SELECT * FROM \"nrv_access_status\"($1)", 1},
        std::tuple{"raw_object_close", "SELECT * FROM \"nrv_object_close\"($1, $2)", 2}}) {
    PGresult* r = PQprepare(conn, name, sql, count, nullptr);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) std::fprintf(stderr, "diagram open bench: %s\n", PQerrorMessage(conn));
    PQclear(r);
    if (!ok) return false;
  }
  return true;
}

// ---- The library's side ----

struct Setup {
  bool ready = false;
  std::string why;
  CFVClassFactory factory;
  // The repository the library has open and the plain connection to it.
  PGconn* raw = nullptr;
  CFVRepository* repository = nullptr;
  CFVLibrary* library = nullptr;
  Side sides[4] = {{kDatabase, kRepository, 10000}, {"zovev_dopen_solo", "dopensolo", 100000},
                   {"zovev_dopen_small", "dopensmall", 1000},
                   {"zovev_dopen_large", "dopenlarge", 0}};
  Side* current = nullptr;
  std::map<int, long> objects;                     // rows in nrv_Object per size (the diagram's)
  std::map<int, std::vector<std::string>> texts;   // the plain statements' texts per size

  Side& Alone(const Size& size) {
    for (Side& side : sides)
      if (side.only == size.objects) return side;
    return Large();
  }
  Side& Large() { return sides[3]; }

  // Closes what the library opened.
  void CloseLibrary() {
    if (library != nullptr) {
      if (library->IsOpen()) library->Close(0);
      library->Drop();
      library = nullptr;
    }
    if (repository != nullptr) {
      repository->Close(0);
      repository->Drop();
      repository = nullptr;
    }
    if (connected) CFVObject::ServerExit();
    connected = false;
    current = nullptr;
    raw = nullptr;
  }
  // Closes what the library opened and the plain connections; runs at exit before the cluster
  // stops (registered after it started).
  void Release() {
    CloseLibrary();
    if (CFVObject::m_pClassFactory == &factory) CFVObject::m_pClassFactory = nullptr;
    for (Side& side : sides) {
      if (side.raw != nullptr) PQfinish(side.raw);
      side.raw = nullptr;
    }
  }
  bool connected = false;
};


long CountObjects(PGconn* conn, long container) {
  const std::string text = container != 0
                               ? "SELECT count(*) FROM \"nrv_Object\" WHERE \"Container_Id\" = " + std::to_string(container)
                               : std::string("SELECT count(*) FROM \"nrv_Object\"");
  PGresult* r = PQexec(conn, text.c_str());
  const long count = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? std::atol(PQgetvalue(r, 0, 0)) : -1;
  PQclear(r);
  return count;
}

// The library and the side's diagrams: the measured ones it holds, and in the large repository
// the others, each of the entities that brings the repository to about kLargeObjects objects.
bool GenerateSide(Setup& s, Side& side) {
  PGconn* conn = side.raw;
  if (!zovev_bench::GenerateLibrary(conn, kLibrary)) return false;
  for (const Size& size : kSizes)
    if (side.Holds(size) && !zovev_bench::GenerateDiagram(conn, kLibrary, size.diagram, size.base, size.entities()))
      return false;
  if (side.only == 0) {
    const Size& largest = kSizes[std::size(kSizes) - 1];
    const double perEntity = static_cast<double>(CountObjects(conn, largest.diagram)) / largest.entities();
    const int others = kDiagrams - static_cast<int>(std::size(kSizes));
    const long left = kLargeObjects - CountObjects(conn, 0);
    const long entities = std::max(1L, static_cast<long>(static_cast<double>(left) / others / perEntity));
    for (int i = 0; i < others; ++i)
      if (!zovev_bench::GenerateDiagram(conn, kLibrary, kLibrary + 20 + i, kFillerBase + i * kFillerSpan, entities))
        return false;
  }
  if (!Exec(conn, "SELECT setval('\"nrv_Object_Id_Seq\"', greatest(5000000, (SELECT last_value FROM "
                  "\"nrv_Object_Id_Seq\")))") ||
      !Exec(conn, "ANALYZE"))
    return false;
  side.objects = CountObjects(conn, 0);
  for (const Size& size : kSizes)
    if (side.Holds(size)) s.objects[size.objects] = CountObjects(conn, size.diagram);
  // The plain program's session and its access to the library.
  RawFigures ignored;
  if (!PrepareCalls(conn)) return false;
  PGresult* r = PQexec(conn, "SELECT p_session_id FROM nrv_repository_open(0)");
  side.rawSession = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? std::atol(PQgetvalue(r, 0, 0)) : 0;
  PQclear(r);
  side.rawLibraryAccess = RawCall(
      conn, "raw_object_open", {std::to_string(side.rawSession), std::to_string(kLibrary), "0", "0", "1", "0"}, ignored);
  return side.rawSession != 0 && side.rawLibraryAccess != 0;
}

bool Generate(Setup& s) {
  for (Side& side : s.sides)
    if (!GenerateSide(s, side)) return false;
  // The plain statements' texts, from the query table as the install stored it (the same in
  // every repository).
  PGconn* conn = s.sides[0].raw;
  for (const Size& size : kSizes) {
    for (const auto& [name, classId] : OpenStatements()) {
      if (name == "status") {
        s.texts[size.objects].emplace_back();
        continue;
      }
      const char* nameValue[] = {name.c_str()};
      PGresult* r = PQexecParams(conn, "SELECT \"Text\" FROM \"nrv_Query\" WHERE \"Name\" = $1", 1, nullptr, nameValue,
                                 nullptr, nullptr, 0);
      const bool found = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
      std::string text = found ? PQgetvalue(r, 0, 0) : "";
      PQclear(r);
      if (!found) {
        s.why = "no query " + name;
        return false;
      }
      text = ReplaceKey(text, "%Repository_Class_Id", classId);
      text = ReplaceKey(text, "%Subject_Area_Class", 17);
      text = ReplaceKey(text, "%Object_Id", size.diagram);
      s.texts[size.objects].push_back(text);
    }
  }
  return true;
}

// Makes the side's repository the one the library has open: the connection to its database,
// the repository and the library opened as a client opens them.
Setup& TheSetup();

bool Use(Setup& s, Side& side) {
  if (s.current == &side) return true;
  // Moving between this benchmark's own repositories lets nothing go; another benchmark taking
  // the library lets go of all of it.
  if (s.current != nullptr) zovev_bench::TakeLibrary(s.current->database, nullptr);
  s.CloseLibrary();
  zovev_bench::TakeLibrary(side.database, [] {
    Setup& held = TheSetup();
    held.Release();
    held.ready = false;
    held.why = "another benchmark took the library";
  });
  if (zovev_bench::ConnectLibrary(side.database) != NRVRC_OK) {
    s.why = "the library could not connect";
    return false;
  }
  s.connected = true;
  s.repository = new CFVRepository(side.repository);
  if (s.repository->Open(0, nullptr, nullptr, nullptr) != NRVRC_OK) {
    s.why = "the repository could not be opened";
    return false;
  }
  CFVObject* made = nullptr;
  if (s.repository->Allocate(kLibrary, nullptr, made, nullptr) != NRVRC_OK ||
      (s.library = dynamic_cast<CFVLibrary*>(made)) == nullptr) {
    s.why = "the library could not be allocated";
    return false;
  }
  if (s.library->Open(0) != NRVRC_OK) {
    s.why = "the library could not be opened";
    return false;
  }
  s.current = &side;
  s.raw = side.raw;
  return true;
}

bool Prepare(Setup& s) {
  if (!zovev_bench::StartCluster(&s.why)) return false;
  for (Side& side : s.sides) {
    if (!zovev_bench::InstallRepository(side.database, side.repository)) {
      s.why = std::string("the repository ") + side.repository + " could not be installed";
      return false;
    }
    // The install's connection goes; the library connects again as a client does.
    CFVObject::ServerExit();
    side.raw = PQconnectdb(zovev_bench::ConnInfo(side.database).c_str());
    if (PQstatus(side.raw) != CONNECTION_OK) {
      s.why = PQerrorMessage(side.raw);
      return false;
    }
    PQsetNoticeProcessor(side.raw, [](void*, const char*) {}, nullptr);
    if (!Exec(side.raw, std::string("SET search_path = ") + side.repository + ", " + kMaster)) {
      s.why = "no search path";
      return false;
    }
  }
  if (!Generate(s)) {
    if (s.why.empty()) s.why = "the diagrams could not be generated";
    return false;
  }
  CFVObject::m_pClassFactory = &s.factory;
  return Use(s, s.sides[0]);
}

// Made once for both sizes and kept to the end of the program.
Setup& TheSetup() {
  static Setup* setup = [] {
    auto* made = new Setup;
    made->ready = Prepare(*made);
    std::atexit([] { TheSetup().Release(); });
    return made;
  }();
  return *setup;
}

// The plain program's open of a diagram: the server open, every statement, the access status at
// its place; then (not timed) the close of the access. With names, each statement's time goes to
// stderr; with plans, each statement's plan instead.
RawFigures RawOpen(Setup& s, Side& side, const Size& size, bool names = false, bool plans = false) {
  RawFigures f;
  PGconn* conn = side.raw;
  const std::vector<std::string>& texts = s.texts[size.objects];
  const std::vector<std::pair<std::string, int>> statements = OpenStatements();
  const Clock::time_point start = Clock::now();
  const double cpu = CpuSeconds();
  const long access =
      RawCall(conn, "raw_object_open",
              {std::to_string(side.rawSession), std::to_string(size.diagram), std::to_string(side.rawLibraryAccess), "0",
               "1", "0"},
              f);
  for (size_t i = 0; i < texts.size() && f.ok; ++i) {
    const Clock::time_point at = Clock::now();
    const long rowsBefore = f.rows;
    if (texts[i].empty()) {
      RawCall(conn, "raw_access_status", {std::to_string(access)}, f);
    } else if (plans) {
      std::fprintf(stderr, "-- %s (class %d)\n", statements[i].first.c_str(), statements[i].second);
      PGresult* r = PQexec(conn, ("EXPLAIN (ANALYZE, BUFFERS) " + texts[i]).c_str());
      for (int row = 0; row < PQntuples(r); ++row) std::fprintf(stderr, "  %s\n", PQgetvalue(r, row, 0));
      PQclear(r);
      continue;
    } else {
      RawRead(conn, texts[i], f);
    }
    if (names)
      std::fprintf(stderr, "  %s (class %d): %ld rows, %.3f ms\n", statements[i].first.c_str(), statements[i].second,
                   f.rows - rowsBefore, Since(at) * 1e3);
  }
  f.seconds = Since(start);
  f.cpu = CpuSeconds() - cpu;
  RawFigures ignored;
  RawCall(conn, "raw_object_close", {std::to_string(access), std::to_string(size.diagram)}, ignored);
  return f;
}

long Count(CFVObject* container) {
  long count = 0;
  if (CFVIterator* iterator = container->GetIterator(0)) {
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) ++count;
    delete iterator;
  }
  return count;
}

struct OpenFigures {
  double seconds = 0, cpu = 0;
  long loaded = 0;
  long long heapBytes = 0;
  NRVRC rc = NRVRC_OK;
};

// One open of a fresh diagram object, then its close and release.
OpenFigures LibraryOpen(Setup& s, const Size& size, bool laps) {
  OpenFigures f;
  const size_t before = HeapInUse();
  CFVDiagram* diagram = s.factory.CreateDiagram("Bench Diagram", s.library, size.diagram);
  if (diagram == nullptr) {
    f.rc = -1;
    return f;
  }
  diagram->Use();
  const uint32_t serial = CMessage::GetNextSerial();
  s.repository->SetTiming(laps ? 1 : 0);
  const Clock::time_point start = Clock::now();
  const double cpu = CpuSeconds();
  f.rc = diagram->Open(0);
  f.seconds = Since(start);
  f.cpu = CpuSeconds() - cpu;
  s.repository->SetTiming(0);
  if (laps)
    CMessage::ServerLogFrom(serial, [](const CMessage& m) {
      std::fprintf(stderr, "  %s\n", m.GetMessageText());
      return NRVRC_OK;
    });
  f.loaded = Count(diagram);
  f.heapBytes = static_cast<long long>(HeapInUse()) - static_cast<long long>(before);
  if (diagram->IsOpen()) diagram->Close(0);
  diagram->DropContents(nullptr);
  diagram->DropFromContextChain();
  diagram->Drop();
  CMessage::ClearEventLog();
  return f;
}

// The medians of one side's samples, the plain statements and the library's open alternating.
struct Samples {
  std::vector<double> open, raw, openCpu, rawCpu;
  OpenFigures last;
  RawFigures lastRaw;
  std::string why;
};

bool Measure(Setup& s, Side& side, const Size& size, int samples, Samples& out) {
  if (!Use(s, side)) {
    out.why = s.why;
    return false;
  }
  if (side.only == 0 && std::getenv("ZOVEV_DIAGRAM_BENCH_PLANS") != nullptr) {
    std::fprintf(stderr, "plans of the statements of %d objects in %s:\n", size.objects, side.repository);
    RawOpen(s, side, size, false, true);
  }
  for (int i = 0; i < samples; ++i) {
    out.lastRaw = RawOpen(s, side, size);
    if (!out.lastRaw.ok) {
      out.why = "the plain statements failed";
      return false;
    }
    out.last = LibraryOpen(s, size, false);
    if (out.last.rc != NRVRC_OK) {
      out.why = "the open failed with " + std::to_string(static_cast<long>(out.last.rc)) + " (plain statements: " +
                std::to_string(out.lastRaw.rows) + " rows in " + std::to_string(out.lastRaw.seconds * 1e3) + " ms)";
      return false;
    }
    out.open.push_back(out.last.seconds);
    out.raw.push_back(out.lastRaw.seconds);
    out.openCpu.push_back(out.last.cpu);
    out.rawCpu.push_back(out.lastRaw.cpu);
  }
  // After the samples, so that they show what the samples met.
  if (std::getenv("ZOVEV_DIAGRAM_BENCH_LAPS") != nullptr) {
    std::fprintf(stderr, "laps of the open of %d objects in %s:\n", size.objects, side.repository);
    LibraryOpen(s, size, true);
    std::fprintf(stderr, "plain statements of %d objects in %s:\n", size.objects, side.repository);
    RawOpen(s, side, size, true);
  }
  return true;
}

// The size the benchmark runs at, or null (the reason given to the state) when the setup failed
// or there is no such size.
const Size* Ready(benchmark::State& state, Setup& s) {
  if (!s.ready) {
    state.SkipWithError(s.why.c_str());
    return nullptr;
  }
  const Size* size = FindSize(static_cast<int>(state.range(0)));
  if (size == nullptr) state.SkipWithError("no such size");
  return size;
}

void BM_DiagramOpen(benchmark::State& state) {
  Setup& s = TheSetup();
  const Size* size = Ready(state, s);
  if (size == nullptr) return;
  const int samples = size->objects >= 100000 ? 5 : 7;
  Samples alone, large;
  for (auto _ : state) {
    if (!Measure(s, s.Alone(*size), *size, samples, alone) || !Measure(s, s.Large(), *size, samples, large)) {
      state.SkipWithError((alone.why + large.why).c_str());
      return;
    }
    state.SetIterationTime(Median(alone.open));
  }
  const double objects = static_cast<double>(s.objects[size->objects]);
  const double openSeconds = Median(alone.open), rawSeconds = Median(alone.raw);
  const double largeOpen = Median(large.open), largeRaw = Median(large.raw);
  state.counters["open_ms"] = openSeconds * 1e3;
  state.counters["raw_ms"] = rawSeconds * 1e3;
  state.counters["raw_per_open"] = openSeconds > 0 ? rawSeconds / openSeconds : 0;
  state.counters["open_cpu_ms"] = Median(alone.openCpu) * 1e3;
  state.counters["raw_cpu_ms"] = Median(alone.rawCpu) * 1e3;
  state.counters["large_open_ms"] = largeOpen * 1e3;
  state.counters["large_raw_ms"] = largeRaw * 1e3;
  state.counters["large_raw_per_open"] = largeOpen > 0 ? largeRaw / largeOpen : 0;
  state.counters["large_per_alone"] = openSeconds > 0 ? largeOpen / openSeconds : 0;
  state.counters["raw_large_per_alone"] = rawSeconds > 0 ? largeRaw / rawSeconds : 0;
  state.counters["repository_objects"] = static_cast<double>(s.Large().objects);
  state.counters["objects"] = objects;
  state.counters["loaded"] = static_cast<double>(alone.last.loaded);
  state.counters["rows"] = static_cast<double>(alone.lastRaw.rows);
  state.counters["statements"] = static_cast<double>(alone.lastRaw.statements);
  state.counters["bytes_per_object"] = objects > 0 ? static_cast<double>(alone.last.heapBytes) / objects : 0;
  state.counters["raw_cell_bytes_per_object"] =
      objects > 0 ? static_cast<double>(alone.lastRaw.cellBytes) / objects : 0;
}
BENCHMARK(BM_DiagramOpen)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// ---- The refresh after one change ----
//
// A diagram of 10^3, 10^4 or 10^5 objects is opened in full; then, one at a time, an entity is
// renamed by another connection and the open diagram refreshed in place (CFVDiagram::Open with
// NRV_OPEN_REFRESH), beside a plain libpq program that runs the same statements as the refresh on
// an access of its own (the access status before and after, the permission counts, the
// "Modified" named queries with their keywords filled in, the font and colour lists, the deleted
// objects), row by row and touching every cell.
//
//   zovev_bench --benchmark_filter=DiagramRefresh --benchmark_counters_tabular=true
//
// refresh_ms: the library's refresh (median); open_ms: the full open of the same diagram
// (median); refresh_per_open: their ratio (the goal is at most 0.1 at 10^5 objects); raw_ms:
// the plain statements (median); refresh_per_raw: refresh_ms over raw_ms (the goal is at most 2
// at 10^3 objects); round_trips: the statements of one refresh; raw_rows: the rows they read.
// With ZOVEV_DIAGRAM_BENCH_LAPS set, each plain statement's time and the laps of the first and the
// last refresh after one open go to stderr once per size.

// The statements of a refresh after a change to an entity, in the refresh's order, with the
// class each per-class query runs for (0: none) and the object it runs for (0: the diagram).
// The per-class queries of a refresh run for every class above the diagram's (4 to 21).
struct RefreshStatement {
  std::string name;  // a named query, or "status" for the access status
  int classId = 0;
  uint32_t object = 0;
};

std::vector<RefreshStatement> RefreshStatements() {
  std::vector<RefreshStatement> out;
  out.push_back({"status"});
  out.push_back({"Object Has Permissions"});
  for (const char* name : {"Diagram Get Properties", "Diagram Get Modified Entities", "Diagram Get Modified Text Blocks",
                           "Diagram Get Modified Dependency Relationships",
                           "Diagram Get Modified Subtype Relationships", "Diagram Get Modified Attributes",
                           "Get Modified Domains", "Diagram Get Modified Attributes Groups",
                           "Diagram Get Modified Tables", "Diagram Get Modified Synonyms", "Diagram Get Modified Columns",
                           "Diagram Get Modified Indexes", "Diagram Get Modified Subject Areas",
                           "Diagram Get Modified Stored Displays", "Get Modified Physical Objects",
                           "Diagram Get Modified Reports", "Object Get Modified Text Properties"})
    out.push_back({name});
  for (int c = 4; c <= 21; ++c) out.push_back({"Object Get Modified Member Text Properties", c});
  out.push_back({"Object Get Modified Physical Properties"});
  for (int c = 4; c <= 21; ++c) out.push_back({"Object Get Modified Member Physical Properties", c});
  out.push_back({"Font List"});
  out.push_back({"Color List"});
  out.push_back({"Diagram Get Modified Features"});
  for (int c = 4; c <= 21; ++c) out.push_back({"Diagram Get Modified Member Features", c});
  out.push_back({"Diagram Get Deleted"});
  out.push_back({"status"});
  // The subject areas' permissions, all in one.
  out.push_back({"Diagram Get Subject Area Permissions"});
  return out;
}

// The plain side's own session and access to the diagram, and the refresh's texts for it.
struct RawRefresh {
  bool ok = false;
  int32_t access = 0;
  std::vector<std::string> texts;
};

std::string FirstCell(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  std::string out;
  if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && PQnfields(r) >= 1) out = PQgetvalue(r, 0, 0);
  else std::fprintf(stderr, "diagram refresh bench: %s\n", PQerrorMessage(conn));
  PQclear(r);
  return out;
}

std::string QueryText(PGconn* conn, const std::string& name) {
  const char* nameValue[] = {name.c_str()};
  PGresult* r = PQexecParams(conn, "SELECT \"Text\" FROM \"nrv_Query\" WHERE \"Name\" = $1", 1, nullptr, nameValue,
                             nullptr, nullptr, 0);
  std::string text = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "";
  PQclear(r);
  return text;
}

// An access of the side's plain session to the diagram, under its access to the library, as
// the library's open takes one; the texts get that access.
RawRefresh RawRefreshSetup(Side& side, const Size& size) {
  RawRefresh out;
  const std::string access =
      FirstCell(side.raw, "SELECT p_access_id FROM nrv_object_open(" + std::to_string(side.rawSession) + ", " +
                              std::to_string(size.diagram) + ", " + std::to_string(side.rawLibraryAccess) + ", 1, 1, 0)");
  if (access.empty()) return out;
  out.access = std::atoi(access.c_str());
  for (const RefreshStatement& statement : RefreshStatements()) {
    if (statement.name == "status") {
      out.texts.push_back("SELECT * FROM nrv_access_status(" + access + ")");
      continue;
    }
    std::string text = QueryText(side.raw, statement.name);
    if (text.empty()) return out;
    text = ReplaceKey(text, "%Repository_Class_Id", statement.classId);
    text = ReplaceKey(text, "%Subject_Area_Class", 17);
    text = ReplaceKey(text, "%Access_Id", out.access);
    text = ReplaceKey(text, "%Object_Id", statement.object != 0 ? statement.object : size.diagram);
    out.texts.push_back(text);
  }
  out.ok = true;
  return out;
}

// The refresh's plain statements one after the other; with names, each one's time and rows go
// to stderr.
RawFigures RawRefreshReads(PGconn* conn, const RawRefresh& raw, bool names = false) {
  RawFigures f;
  const std::vector<RefreshStatement> statements = RefreshStatements();
  const Clock::time_point start = Clock::now();
  for (size_t i = 0; i < raw.texts.size() && f.ok; ++i) {
    const Clock::time_point at = Clock::now();
    const long rowsBefore = f.rows;
    RawRead(conn, raw.texts[i], f);
    if (names)
      std::fprintf(stderr, "  %s (class %d): %ld rows, %.3f ms\n", statements[i].name.c_str(), statements[i].classId,
                   f.rows - rowsBefore, Since(at) * 1e3);
  }
  f.seconds = Since(start);
  return f;
}

void BM_DiagramRefresh(benchmark::State& state) {
  Setup& s = TheSetup();
  const Size* size = Ready(state, s);
  if (size == nullptr) return;
  Side& side = s.Alone(*size);
  if (!Use(s, side)) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  RawRefresh raw = RawRefreshSetup(side, *size);
  if (!raw.ok) {
    state.SkipWithError("the plain side could not open the diagram");
    return;
  }
  const int opens = size->objects >= 100000 ? 3 : 5;
  const int refreshes = 5;
  // With ZOVEV_DIAGRAM_BENCH_LAPS set, one pass of the plain statements after a rename prints
  // each statement's time and rows to stderr.
  if (std::getenv("ZOVEV_DIAGRAM_BENCH_LAPS") != nullptr) {
    Exec(s.raw, "UPDATE \"nrv_Object\" SET \"Object_Name\" = 'Renamed' WHERE \"Object_Id\" = " + std::to_string(size->base));
    std::fprintf(stderr, "plain refresh statements of %d objects:\n", size->objects);
    RawRefreshReads(s.raw, raw, true);
  }
  std::vector<double> open, refresh, rawTimes;
  RawFigures lastRaw;
  long renamed = 0;
  for (auto _ : state) {
    for (int i = 0; i < opens; ++i) {
      CFVDiagram* diagram = s.factory.CreateDiagram("Bench Diagram", s.library, size->diagram);
      if (diagram == nullptr) {
        state.SkipWithError("no diagram");
        return;
      }
      diagram->Use();
      Clock::time_point start = Clock::now();
      NRVRC rc = diagram->Open(0);
      open.push_back(Since(start));
      for (int r = 0; r < refreshes && rc == NRVRC_OK; ++r) {
        // One entity renamed by another connection: its row changes, nothing else.
        const uint32_t entity = size->base + static_cast<uint32_t>(renamed % size->entities()) * kBlock;
        const std::string name = "Renamed " + std::to_string(++renamed);
        if (!Exec(s.raw, "UPDATE \"nrv_Object\" SET \"Object_Name\" = '" + name + "' WHERE \"Object_Id\" = " +
                             std::to_string(entity))) {
          rc = -1;
          break;
        }
        // The first refresh after the open and the last one, once per size.
        const bool laps = (r == 0 || r == refreshes - 1) && i == 0 && std::getenv("ZOVEV_DIAGRAM_BENCH_LAPS") != nullptr;
        const uint32_t serial = CMessage::GetNextSerial();
        s.repository->SetTiming(laps ? 1 : 0);
        start = Clock::now();
        rc = diagram->Open(NRV_OPEN_REFRESH);
        refresh.push_back(Since(start));
        s.repository->SetTiming(0);
        if (laps) {
          std::fprintf(stderr, "laps of refresh %d of %d objects:\n", r + 1, size->objects);
          CMessage::ServerLogFrom(serial, [](const CMessage& m) {
            std::fprintf(stderr, "  %s\n", m.GetMessageText());
            return NRVRC_OK;
          });
        }
        if (rc != NRVRC_OK) break;
        CFVObject* changed = CFVObject::LiveObject(CFVObject::ObjectFromId(nullptr, entity, diagram));
        if (changed == nullptr || name != changed->GetName()) {
          state.SkipWithError("the refresh did not take the new name");
          rc = -1;
          break;
        }
        lastRaw = RawRefreshReads(s.raw, raw);
        if (!lastRaw.ok) {
          state.SkipWithError("the plain statements failed");
          rc = -1;
          break;
        }
        rawTimes.push_back(lastRaw.seconds);
      }
      if (diagram->IsOpen()) diagram->Close(0);
      diagram->DropContents(nullptr);
      diagram->DropFromContextChain();
      diagram->Drop();
      CMessage::ClearEventLog();
      if (rc != NRVRC_OK) {
        if (rc != -1) state.SkipWithError(("the open or refresh failed with " + std::to_string(static_cast<long>(rc))).c_str());
        return;
      }
    }
    state.SetIterationTime(Median(refresh));
  }
  RawFigures ignored;
  RawCall(s.raw, "raw_object_close", {std::to_string(raw.access), std::to_string(size->diagram)}, ignored);
  const double refreshSeconds = Median(refresh), openSeconds = Median(open), rawSeconds = Median(rawTimes);
  state.counters["refresh_ms"] = refreshSeconds * 1e3;
  state.counters["open_ms"] = openSeconds * 1e3;
  state.counters["refresh_per_open"] = openSeconds > 0 ? refreshSeconds / openSeconds : 0;
  state.counters["raw_ms"] = rawSeconds * 1e3;
  state.counters["refresh_per_raw"] = rawSeconds > 0 ? refreshSeconds / rawSeconds : 0;
  state.counters["round_trips"] = static_cast<double>(raw.texts.size());
  state.counters["raw_rows"] = static_cast<double>(lastRaw.rows);
  state.counters["objects"] = static_cast<double>(s.objects[size->objects]);
}
BENCHMARK(BM_DiagramRefresh)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
