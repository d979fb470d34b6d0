/*
 * Reads the project queries from the source tree's server files and adds those missing from a
 * repository's "Query List". The added rows hold not the real text but a short one made of the
 * query's name and its % keywords. The files are parsed once, on first use, and the later calls
 * share that list.
 */
#include "project_queries.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "rowset/rtm.h"
#include "test_env.h"
#include "zovev/repository.h"

namespace zovev_test {
namespace {

struct ProjectQuery {
  std::string name;
  std::string text;
};

// Sections begin with a line "[class|output class|name|description|author]" and the text runs
// to the next section.
std::vector<ProjectQuery> ReadFile() {
  std::vector<ProjectQuery> out;
  for (const char* file : {"/server/norvaqr1.pgs", "/server/norvaqry.pgs"}) {
    std::ifstream in(SourceDir() + file);
    std::string line;
    // A file's head, before its first section, belongs to no query.
    bool inSection = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] == '[') {
        // For "[a|b|Q|d|e]select 1" the name is the third field, Q, and the text starts as "select
        // 1". Without a closing bracket the header runs to the line's end and the text starts
        // empty.
        const size_t close = line.find(']');
        std::vector<std::string> fields;
        std::stringstream header(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        std::string field;
        while (std::getline(header, field, '|')) fields.push_back(field);
        out.push_back({fields.size() > 2 ? fields[2] : std::string(),
                       close != std::string::npos ? line.substr(close + 1) : std::string()});
        inSection = true;
      } else if (inSection) {
        // The break goes before each added line, so the text doesn't end with one.
        out.back().text += '\n';
        out.back().text += line;
      }
    }
  }
  return out;
}

const std::vector<ProjectQuery>& Queries() {
  static const std::vector<ProjectQuery> queries = ReadFile();
  return queries;
}

}  // namespace

const std::vector<std::string>& ProjectQueryNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const ProjectQuery& query : Queries()) out.push_back(query.name);
    return out;
  }();
  return names;
}

// The first query of that name wins, in file order; an unknown name gives an empty text.
std::string ProjectQueryText(const std::string& name) {
  for (const ProjectQuery& query : Queries())
    if (query.name == name) return query.text;
  return {};
}

std::string ProjectQueryKey(const std::string& name) { return "select project query '" + name + "'"; }

// The set drops repeats and sorts the keywords. For query Q with the text "a = %Id and b = %Db or
// c = %Id" the result is "select project query 'Q' %Db %Id". A % not followed by a letter, as in
// "%5", adds nothing.
std::string ProjectQueryStandIn(const std::string& name) {
  const std::string text = ProjectQueryText(name);
  std::set<std::string> keywords;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    size_t end = i + 1;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    if (end > i + 1 && std::isalpha(static_cast<unsigned char>(text[i + 1]))) keywords.insert(text.substr(i, end - i));
    // The loop's own step then lands on end, so in "%%Id" the second % is still examined.
    i = end - 1;
  }
  std::string out = ProjectQueryKey(name);
  for (const std::string& keyword : keywords) out += " " + keyword;
  return out;
}

void AddProjectQueries(CFVRepository& repository) {
  const RTM_HANDLE list = repository.GetSystemTable("Query List");
  if (list == 0) return;
  const int nameAt = RtmGetColumnIndex(list, "Name");
  const int textAt = RtmGetColumnIndex(list, "Text");
  std::set<std::string> present;
  for (RTM_ROW row = RtmGetRow(list, 0); row != 0; row = RtmGetNextRow(list, row))
    if (!RtmIsNull(nameAt, row)) present.insert(RtmGetValue(nameAt, row).pszValue);
  for (const std::string& name : ProjectQueryNames()) {
    if (name.empty() || present.count(name) != 0) continue;
    const std::string standIn = ProjectQueryStandIn(name);
    const RTM_ROW row = RtmAddRow(list);
    RtmSetValue(list, row, nameAt, RTM_VAL(name.c_str()));
    RtmSetValue(list, row, textAt, RTM_VAL(standIn.c_str()));
    // A name that occurs twice in the files thus gets one row.
    present.insert(name);
  }
}

}  // namespace zovev_test
