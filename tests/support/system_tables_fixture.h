// The seeded system lists of a repository (server/README.seed.md), for tests without a server:
// as row sets handed to a repository, or as the answers of a scripted server to a system-table
// load.
#pragma once
#include <string>
#include <vector>

#include "dbi/driver.h"
#include "rowset/rtm.h"
#include "scripted_server.h"

class CFVClassFactory;
class CFVRepository;

namespace zovev_test {

struct SeededList {
  std::string name;                              // the named query, e.g. "Class List"
  std::vector<dbi::Column> columns;
  std::vector<std::vector<dbi::Cell>> rows;
};

// Every seeded list: the 23 of the cache file in its order, then "Generic Builtin Template
// List".
const std::vector<SeededList>& SeededLists();
// The list of that name, null when there is none.
const SeededList* FindSeededList(const std::string& name);
// A new row set of a list (named by the list, columns typed as given); 0 for an unknown name.
RTM_HANDLE MakeSeededTable(const std::string& name);
RTM_HANDLE MakeTable(const SeededList& list);

// Gives the repository every seeded list: the twelve of LoadSystemTablesFromResource through
// it, the others through AdoptSystemTable, and a query list naming each list. The repository
// becomes current when none is.
void LoadSeededSystemTables(CFVRepository& repository);

// A new repository with the seeded system tables made current, with factory as the class
// factory and the event log cleared; ReleaseSeededRepository undoes all of it and drops the
// repository.
CFVRepository* MakeSeededRepository(CFVClassFactory& factory);
void ReleaseSeededRepository(CFVRepository* repository);

// The named queries of a repository open and of the user and permission lists that the query
// list of the fixtures holds, and their SQL text there ("select session query NAME").
const std::vector<const char*>& SessionQueryNames();
std::string SessionQuerySql(const std::string& name);

// The SQL text the scripted query list gives for a list ("select seeded list NN").
std::string SeededListSql(const std::string& name);

// Scripts one system-table load: nrv_repository_status with stamp as its seventh output
// ("YYYY-MM-DD HH:MM:SS"; empty: the test scripts that call itself), the query list (every seeded list, the
// extra queries and the session queries), and the answer of each list's SQL text; the session
// queries answer the user "tester" (id 7) and no permissions; nrv_object_open answers access 70
// (the logged-in user's open). Answers repeat, so the script serves any number of loads; answers
// of nrv_object_open that a test adds take over from the first open on.
void ScriptSystemTableLoad(ScriptedServer& server, const std::string& stamp = "2024-01-02 03:04:05",
                           const std::vector<std::pair<std::string, std::string>>& extraQueries = {});

}  // namespace zovev_test
