// Generated libraries and diagrams for the benchmarks that open them (see diagram_gen.cpp).
#pragma once
#include <libpq-fe.h>

#include <cstdint>
#include <string>

namespace zovev_bench {

// Ids of an entity's block, from the block's first id; a diagram of e entities takes the ids
// base to base + e * kDiagramBlock + 31.
constexpr int kDiagramBlock = 32;
// The entities of a diagram of about that many objects.
inline long DiagramEntities(long objects) { return objects * 1000 / 24600; }

// Every key of the text replaced by the number.
std::string ReplaceKey(std::string sql, const std::string& key, long value);

// The library of that id with four domains (ids library + 1 to + 4), in one transaction, on a
// connection whose search path is the repository's. False on failure (reported to stderr).
bool GenerateLibrary(PGconn* conn, uint32_t library);
// A diagram of the library with that many entities, its contents' ids from base.
bool GenerateDiagram(PGconn* conn, uint32_t library, uint32_t diagram, uint32_t base, long entities);

}  // namespace zovev_bench
