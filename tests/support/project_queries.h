// The named queries of the project's own query files (server/norvaqr1.pgs, then
// server/norvaqry.pgs), for tests without a server: a scripted repository's query list gets
// every name of the files, each with a stand-in text that names the query and the keywords
// its real text uses, so that a client asking for a name the files lack gets "Query '%s'
// unknown" as it would from a real repository, and the log of the scripted server shows what
// each keyword was answered with.
#pragma once
#include <string>
#include <vector>

class CFVRepository;

namespace zovev_test {

// The names of the file's sections, in file order.
const std::vector<std::string>& ProjectQueryNames();
// The real text of a named query; empty when the file has none of that name.
std::string ProjectQueryText(const std::string& name);
// The stand-in text: "select project query 'NAME'" followed by " KEYWORD" for each distinct
// keyword of the real text, in alphabetical order. Run, the keywords are expanded, so the
// scripted log reads e.g. "select project query 'Get Domains' 500 71". A scripted answer is
// keyed by ProjectQueryKey(name), which every expansion begins with.
std::string ProjectQueryStandIn(const std::string& name);
std::string ProjectQueryKey(const std::string& name);
// Adds every query of the file that the repository's query list lacks, with its stand-in text.
void AddProjectQueries(CFVRepository& repository);

}  // namespace zovev_test
