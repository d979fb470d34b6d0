// The build that `norva model` does (host::BuildAndPrintModel on a repository opened from a
// private cluster for its system tables): a realistic mix of 10^3, 10^4 and 10^5 entities (keys,
// identifying relationships up to 5 deep, non-identifying ones, subtypes, tables with their
// indexes, domains, physical objects), a chain of 1,000 identifying relationships, one entity of
// 10^4 key attributes, and 1,000 physical objects each referring to the next two. Each beside a
// plain baseline that does the same steps over plain structs with hash maps (migration parents
// first, key groups, columns with their origin's domain, index members by name, create orders,
// the walks down, the printed lines). Counters: ns per entity (per attribute and per object too)
// of both, and their ratio.
//
//   zovev_bench --benchmark_filter=ModelBuild --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench_pg.h"
#include "timing.h"
#include "host/class_factory.h"
#include "host/model_command.h"
#include "platform/format.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

constexpr const char* kDatabase = "zovev_mbuild";
constexpr const char* kRepository = "mbuildrepo";

using zovev_bench::Clock;
using zovev_bench::Median;
using zovev_bench::Since;

// ---- The models ----

// n entities: each with its own key and three other attributes; each from the second on the
// child of one identifying or subtype relationship (while the parent's line of identifying
// relationships is under 5 deep) and of a non-identifying one, parents among the thousand before
// it; a table per entity with its key's index and an inversion entry; domains two deep; a
// tablespace per 50 entities on one of ten stogroups; a subject area.
host::ModelDescription Mix(size_t n) {
  std::mt19937 random(17);
  host::ModelDescription d;
  d.diagram = "MIX";
  for (int k = 0; k < 8; ++k) d.domains.push_back({"D" + std::to_string(k), "", k % 2 == 0 ? "INTEGER" : "VARCHAR(40)"});
  for (int k = 8; k < 16; ++k) d.domains.push_back({"D" + std::to_string(k), "D" + std::to_string(k - 8), ""});
  std::vector<std::vector<std::string>> keys(n);
  std::vector<std::unordered_set<std::string>> names(n);
  std::vector<int> depth(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const std::string e = "E" + std::to_string(i);
    host::ModelEntity entity;
    entity.name = e;
    entity.attributes = {{e + "_ID", true, "D" + std::to_string(i % 16)},
                         {e + "_NAME", false, "D" + std::to_string((i + 1) % 16)},
                         {e + "_NOTE", false, ""},
                         {e + "_KIND", false, ""}};
    for (const auto& a : entity.attributes) names[i].insert(a.name);
    keys[i] = {e + "_ID"};
    if (i > 0) {
      const size_t p = i - 1 - random() % std::min<size_t>(i, 1000);
      const unsigned roll = random() % 100;
      if (roll < 45 && depth[p] < 5) {
        const bool subtype = roll >= 40;
        host::ModelRelationship r;
        r.parent = "E" + std::to_string(p);
        r.child = e;
        r.phrase = subtype ? "is a" : "has";
        r.identifying = !subtype;
        r.subtype = subtype;
        if (subtype) r.discriminator = "E" + std::to_string(p) + "_KIND";
        d.relationships.push_back(r);
        keys[i].insert(keys[i].end(), keys[p].begin(), keys[p].end());
        for (const auto& k : keys[p]) names[i].insert(k);
        depth[i] = depth[p] + 1;
      }
      const size_t q = i - 1 - random() % std::min<size_t>(i, 1000);
      bool apart = random() % 100 < 60;
      for (const auto& k : keys[q]) apart = apart && names[i].count(k) == 0;
      if (apart) {
        d.relationships.push_back({"E" + std::to_string(q), e, "refers to", false, false, ""});
        for (const auto& k : keys[q]) names[i].insert(k);
      }
    }
    entity.table.present = true;
    entity.table.name = "T" + std::to_string(i);
    entity.table.indexes.push_back({"PK", "", true, keys[i]});
    entity.table.indexes.push_back({"X" + std::to_string(i), "IE1", false, {e + "_NAME"}});
    d.entities.push_back(std::move(entity));
  }
  for (int k = 0; k < 10; ++k) d.physicalObjects.push_back({"SG" + std::to_string(k), "STOGROUP", {}});
  for (size_t k = 0; k < n / 50; ++k)
    d.physicalObjects.push_back({"TS" + std::to_string(k), "TABLESPACE", {"SG" + std::to_string(k % 10)}});
  host::ModelSubjectArea area{"SA", {}, {"Display1"}};
  for (size_t i = 0; i < std::min<size_t>(n, 100); ++i) area.members.push_back("E" + std::to_string(i));
  d.subjectAreas.push_back(area);
  return d;
}

// n entities in one line of identifying relationships, each with its own key and table.
host::ModelDescription Chain(size_t n) {
  host::ModelDescription d;
  d.diagram = "CHAIN";
  for (size_t i = 0; i < n; ++i) {
    host::ModelEntity entity;
    entity.name = "E" + std::to_string(i);
    entity.attributes = {{"K" + std::to_string(i), true, ""}};
    entity.table.present = true;
    d.entities.push_back(std::move(entity));
    if (i > 0) d.relationships.push_back({"E" + std::to_string(i - 1), "E" + std::to_string(i), "has", true, false, ""});
  }
  return d;
}

// One entity of n key attributes, its table holding the key's index.
host::ModelDescription WideKey(size_t n) {
  host::ModelDescription d;
  d.diagram = "WIDE";
  host::ModelEntity entity;
  entity.name = "WIDE";
  host::ModelIndex pk{"PK", "", true, {}};
  for (size_t i = 0; i < n; ++i) {
    entity.attributes.push_back({"A" + std::to_string(i), true, ""});
    pk.members.push_back("A" + std::to_string(i));
  }
  entity.table.present = true;
  entity.table.indexes.push_back(pk);
  d.entities.push_back(std::move(entity));
  return d;
}

// n tablespaces, each referring to the next two.
host::ModelDescription Lattice(size_t n) {
  host::ModelDescription d;
  d.diagram = "LATTICE";
  for (size_t i = 0; i < n; ++i) {
    host::ModelPhysicalObject o{"P" + std::to_string(i), "TABLESPACE", {}};
    for (size_t k = i + 1; k <= i + 2 && k < n; ++k) o.references.push_back("P" + std::to_string(k));
    d.physicalObjects.push_back(o);
  }
  return d;
}

// ---- The plain baseline: the same steps over plain structs ----

struct PlainAttribute {
  std::string name;
  bool key = false;
  int domain = -1;  // owned attributes
  int parent = -1;  // the attribute migrated from
  int entity = 0;
  uint32_t order = 0;
};
struct PlainRelationship {
  int parent, child;
  bool asKey, identifying;
};

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

size_t PlainBuild(const host::ModelDescription& d, std::ostream& out) {
  // Domains with their depth, for the create orders and the inherited data types.
  std::unordered_map<std::string, int> domainIndex;
  for (size_t i = 0; i < d.domains.size(); ++i) domainIndex.emplace(Lower(d.domains[i].name), static_cast<int>(i));
  std::vector<int> domainParent(d.domains.size(), -1);
  for (size_t i = 0; i < d.domains.size(); ++i)
    if (!d.domains[i].parent.empty()) domainParent[i] = domainIndex.at(Lower(d.domains[i].parent));
  auto dataType = [&](int domain) {
    for (int k = domain; k >= 0; k = domainParent[static_cast<size_t>(k)])
      if (!d.domains[static_cast<size_t>(k)].datatype.empty()) return d.domains[static_cast<size_t>(k)].datatype;
    return std::string("no data type");
  };
  // Entities and their owned attributes, each entity's attributes in logical order.
  std::vector<PlainAttribute> attributes;
  std::vector<std::vector<int>> logical(d.entities.size());
  std::unordered_map<std::string, int> entityIndex;
  for (size_t i = 0; i < d.entities.size(); ++i) {
    entityIndex.emplace(Lower(d.entities[i].name), static_cast<int>(i));
    for (const auto& a : d.entities[i].attributes) {
      logical[i].push_back(static_cast<int>(attributes.size()));
      attributes.push_back({a.name, a.key, a.domain.empty() ? -1 : domainIndex.at(Lower(a.domain)), -1,
                            static_cast<int>(i), 0});
    }
  }
  // Relationships; keys migrate parents first.
  std::vector<PlainRelationship> relationships;
  std::vector<std::vector<int>> outgoing(d.entities.size());
  std::vector<int> incoming(d.entities.size(), 0);
  for (const auto& r : d.relationships) {
    const int p = entityIndex.at(Lower(r.parent)), c = entityIndex.at(Lower(r.child));
    outgoing[static_cast<size_t>(p)].push_back(static_cast<int>(relationships.size()));
    relationships.push_back({p, c, r.identifying || r.subtype, r.identifying || r.subtype});
    if (p != c) ++incoming[static_cast<size_t>(c)];
  }
  std::deque<int> ready;
  for (size_t e = 0; e < d.entities.size(); ++e)
    if (incoming[e] == 0) ready.push_back(static_cast<int>(e));
  while (!ready.empty()) {
    const int e = ready.front();
    ready.pop_front();
    for (int k : outgoing[static_cast<size_t>(e)]) {
      const PlainRelationship& r = relationships[static_cast<size_t>(k)];
      std::vector<int> keys;
      for (int a : logical[static_cast<size_t>(r.parent)])
        if (attributes[static_cast<size_t>(a)].key) keys.push_back(a);
      for (int a : keys) {
        logical[static_cast<size_t>(r.child)].push_back(static_cast<int>(attributes.size()));
        attributes.push_back({attributes[static_cast<size_t>(a)].name, r.asKey, -1, a, r.child, 0});
      }
      if (r.child != e && --incoming[static_cast<size_t>(r.child)] == 0) ready.push_back(r.child);
    }
  }
  // Create orders: one more than the parent (5 without), at least one more than the predecessor;
  // parents were made before their copies, so one pass in the order made is enough.
  std::vector<int> previous(attributes.size(), -1);
  for (const auto& order : logical)
    for (size_t k = 1; k < order.size(); ++k) previous[static_cast<size_t>(order[k])] = order[k - 1];
  std::vector<int> byEntityOrder;
  for (const auto& order : logical) byEntityOrder.insert(byEntityOrder.end(), order.begin(), order.end());
  std::vector<bool> done(attributes.size(), false);
  std::vector<int> stack;
  for (int start : byEntityOrder) {
    stack.push_back(start);
    while (!stack.empty()) {
      const int a = stack.back();
      PlainAttribute& x = attributes[static_cast<size_t>(a)];
      const int p = x.parent, q = previous[static_cast<size_t>(a)];
      if (p >= 0 && !done[static_cast<size_t>(p)]) {
        stack.push_back(p);
        continue;
      }
      if (q >= 0 && !done[static_cast<size_t>(q)]) {
        stack.push_back(q);
        continue;
      }
      stack.pop_back();
      if (done[static_cast<size_t>(a)]) continue;
      x.order = p >= 0 ? attributes[static_cast<size_t>(p)].order + 1 : 5;
      if (q >= 0) x.order = std::max(x.order, attributes[static_cast<size_t>(q)].order + 1);
      done[static_cast<size_t>(a)] = true;
    }
  }
  // Each entity's primary-key group.
  std::vector<std::vector<int>> groups(d.entities.size());
  for (size_t e = 0; e < d.entities.size(); ++e)
    for (int a : logical[e])
      if (attributes[static_cast<size_t>(a)].key) groups[e].push_back(a);
  // Tables: a column per attribute with its origin's domain; index members by name.
  std::vector<int> origin(attributes.size());
  for (size_t a = 0; a < attributes.size(); ++a) {
    const int p = attributes[a].parent;
    origin[a] = p >= 0 ? origin[static_cast<size_t>(p)] : static_cast<int>(a);
  }
  size_t members = 0;
  std::ostringstream tables;
  for (size_t e = 0; e < d.entities.size(); ++e) {
    const auto& t = d.entities[e].table;
    if (!t.present) continue;
    std::unordered_map<std::string, int> columnByName;
    tables << "table " << t.name << " of " << d.entities[e].name << '\n';
    for (int a : logical[e]) {
      columnByName.emplace(Lower(attributes[static_cast<size_t>(a)].name), a);
      const int domain = attributes[static_cast<size_t>(origin[static_cast<size_t>(a)])].domain;
      tables << "  column " << attributes[static_cast<size_t>(a)].name << ": "
             << (domain < 0 ? std::string("no domain") : d.domains[static_cast<size_t>(domain)].name + ", " + dataType(domain))
             << '\n';
    }
    for (const auto& x : t.indexes) {
      tables << "  index " << x.name << ':';
      for (const auto& m : x.members) {
        tables << ' ' << attributes[static_cast<size_t>(columnByName.at(Lower(m)))].name;
        ++members;
      }
      tables << '\n';
    }
  }
  // Physical objects: one more than the highest referred to, each taken once.
  std::unordered_map<std::string, int> physicalIndex;
  for (size_t i = 0; i < d.physicalObjects.size(); ++i) physicalIndex.emplace(Lower(d.physicalObjects[i].name), static_cast<int>(i));
  std::vector<uint32_t> physicalOrder(d.physicalObjects.size(), 0);
  for (size_t i = d.physicalObjects.size(); i-- > 0;) {
    stack.assign(1, static_cast<int>(i));
    while (!stack.empty()) {
      const int o = stack.back();
      if (physicalOrder[static_cast<size_t>(o)] != 0) {
        stack.pop_back();
        continue;
      }
      uint32_t highest = 0;
      bool pending = false;
      for (const auto& name : d.physicalObjects[static_cast<size_t>(o)].references) {
        const int r = physicalIndex.at(Lower(name));
        if (physicalOrder[static_cast<size_t>(r)] == 0) {
          stack.push_back(r);
          pending = true;
        }
        highest = std::max(highest, physicalOrder[static_cast<size_t>(r)]);
      }
      if (pending) continue;
      physicalOrder[static_cast<size_t>(o)] = highest + 1;
      stack.pop_back();
    }
  }
  // The printed lines: attributes with their orders, groups, the walks down.
  for (size_t e = 0; e < d.entities.size(); ++e) {
    out << "entity " << d.entities[e].name << '\n';
    for (int a : logical[e])
      out << "  " << attributes[static_cast<size_t>(a)].name << ": create order " << attributes[static_cast<size_t>(a)].order
          << '\n';
  }
  for (size_t e = 0; e < d.entities.size(); ++e) {
    if (groups[e].empty()) continue;
    uint32_t order = 6;
    out << "key group PK_" << d.entities[e].name << ':';
    for (int a : groups[e]) {
      out << ' ' << attributes[static_cast<size_t>(a)].name;
      order = std::max(order, attributes[static_cast<size_t>(a)].order + 1);
    }
    out << ", order " << order << '\n';
  }
  std::vector<bool> onPath(d.entities.size(), false);
  for (size_t e = 0; e < d.entities.size(); ++e) {
    out << "walk down from " << d.entities[e].name << ':';
    // Depth first along the relationships of each parent, not below a non-identifying one.
    struct Level {
      int entity;
      size_t next;
    };
    std::vector<Level> levels{{static_cast<int>(e), 0}};
    onPath[e] = true;
    size_t shown = 0;
    while (!levels.empty() && shown <= 10000) {
      Level& top = levels.back();
      const auto& out_ = outgoing[static_cast<size_t>(top.entity)];
      if (top.next >= out_.size()) {
        onPath[static_cast<size_t>(top.entity)] = false;
        levels.pop_back();
        continue;
      }
      const PlainRelationship& r = relationships[static_cast<size_t>(out_[top.next++])];
      if (onPath[static_cast<size_t>(r.child)]) continue;
      out << (shown++ == 0 ? " " : ", ") << d.entities[static_cast<size_t>(r.child)].name;
      if (r.identifying) {
        onPath[static_cast<size_t>(r.child)] = true;
        levels.push_back({r.child, 0});
      }
    }
    for (const Level& level : levels) onPath[static_cast<size_t>(level.entity)] = false;
    out << '\n';
  }
  out << tables.str();
  for (size_t i = 0; i < d.physicalObjects.size(); ++i)
    out << "physical object " << d.physicalObjects[i].name << ": create order " << physicalOrder[i] << '\n';
  return attributes.size() + members;
}

// ---- The repository, opened once for the program ----

struct Setup {
  bool ready = false;
  std::string why;
  CFVRepository* repository = nullptr;
  CFVClassFactory* factory = nullptr;
};

Setup& TheSetup() {
  static Setup* setup = [] {
    auto* s = new Setup;
    if (!zovev_bench::StartCluster(&s->why)) return s;
    // The repository is closed when another benchmark takes the library.
    zovev_bench::TakeLibrary(kDatabase, [s] {
      if (s->repository != nullptr) {
        s->repository->Close(0);
        s->repository->Drop();
        s->repository = nullptr;
      }
      if (CFVObject::m_pClassFactory == s->factory) CFVObject::m_pClassFactory = nullptr;
      s->ready = false;
      s->why = "another benchmark took the library";
    });
    if (!zovev_bench::InstallRepository(kDatabase, kRepository)) {
      s->why = "the repository could not be installed";
      return s;
    }
    // The install's connection goes; the host connects again as `norva model` does.
    CFVObject::ServerExit();
    CFVObject::m_pClassFactory = s->factory = host::UseHostClassFactory();
    if (zovev_bench::ConnectLibrary(kDatabase) != NRVRC_OK) {
      s->why = "the library could not connect";
      return s;
    }
    s->repository = CFVObject::m_pClassFactory->CreateRepository(kRepository, nullptr);
    if (s->repository == nullptr || s->repository->Open(0, nullptr, nullptr, nullptr) != NRVRC_OK) {
      s->why = "the repository could not be opened";
      return s;
    }
    s->ready = true;
    return s;
  }();
  return *setup;
}

// Runs the build and the baseline on d, samples times each, and reports them per entity (and per
// unit, the attributes and members or the objects that the shape is about).
void Measure(benchmark::State& state, const host::ModelDescription& d, int samples, double units, const char* unitName) {
  Setup& s = TheSetup();
  if (!s.ready) {
    state.SkipWithError(s.why.c_str());
    return;
  }
  std::vector<double> built, plain;
  size_t plainUnits = 0;
  for (auto _ : state) {
    for (int i = 0; i < samples; ++i) {
      std::ostringstream out, err, baseline;
      auto start = Clock::now();
      const int rc = host::BuildAndPrintModel(d, out, err);
      built.push_back(Since(start));
      if (rc != 0) {
        state.SkipWithError(("the build failed: " + err.str().substr(0, 200)).c_str());
        return;
      }
      start = Clock::now();
      plainUnits = PlainBuild(d, baseline);
      plain.push_back(Since(start));
      benchmark::DoNotOptimize(plainUnits);
    }
    state.SetIterationTime(Median(built));
  }
  const double entities = static_cast<double>(std::max<size_t>(d.entities.size(), 1));
  const double b = Median(built), p = Median(plain);
  state.counters["entities"] = static_cast<double>(d.entities.size());
  state.counters[unitName] = units > 0 ? units : static_cast<double>(plainUnits);
  state.counters["build_ms"] = b * 1e3;
  state.counters["plain_ms"] = p * 1e3;
  state.counters["ns_per_entity"] = b * 1e9 / entities;
  state.counters["plain_ns_per_entity"] = p * 1e9 / entities;
  state.counters["ns_per_unit"] = b * 1e9 / (units > 0 ? units : std::max<double>(static_cast<double>(plainUnits), 1));
  state.counters["build_per_plain"] = p > 0 ? b / p : 0;
}

void BM_ModelBuild(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  static std::unordered_map<size_t, host::ModelDescription> made;
  if (made.count(n) == 0) made.emplace(n, Mix(n));
  Measure(state, made.at(n), n >= 100000 ? 1 : 3, 0, "attributes_and_members");
}
BENCHMARK(BM_ModelBuild)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ModelBuildChain(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Measure(state, Chain(n), 1, static_cast<double>(n * (n + 1) / 2), "attributes");
}
BENCHMARK(BM_ModelBuildChain)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ModelBuildWideKey(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Measure(state, WideKey(n), 3, static_cast<double>(n), "attributes");
}
BENCHMARK(BM_ModelBuildWideKey)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ModelBuildReferences(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Measure(state, Lattice(n), 3, static_cast<double>(n), "objects");
}
BENCHMARK(BM_ModelBuildReferences)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
