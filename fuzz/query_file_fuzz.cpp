// Query files: the piece reader of the query folder (repository/query_file.cpp) and the query
// loader that cuts a query file into sections (repository/query_loader.cpp), over the scripted
// connection. The input is a query file. Checks: the pieces read line by line, or up to "["
// lines keeping them, put back together give the file; the pieces up to "GO" lines dropping
// them give the file less exactly those lines; a load either stores every section or stops
// with the syntax error, and stores nothing that is not in the file; a file holding a NUL is
// refused whole.
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "fuzz_support.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "zovev/query_file.h"
#include "zovev/repository.h"

using namespace zovev_fuzz;
using zovev_test::ScriptedServer;

namespace {

bool IsBlank(char c) { return c != '\n' && std::isspace(static_cast<unsigned char>(c)) != 0; }

std::vector<std::string> Pieces(const std::string& name, const char* marker, int wholeWord, int keepMarker) {
  CQueryFile file(name.c_str());
  std::vector<std::string> pieces;
  std::string piece;
  while (file.Read(&piece, marker, wholeWord, keepMarker) && pieces.size() <= 100000) pieces.push_back(piece);
  return pieces;
}

std::string Joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& p : pieces) out += p;
  return out;
}

// The lines that start a section: '[' the first character after blanks, within the first read
// of the line.
size_t SectionLines(const std::string& content) {
  size_t count = 0, pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    size_t i = pos;
    while (i < end && IsBlank(content[i])) ++i;
    if (i < end && content[i] == '[' && i - pos < static_cast<size_t>(CQueryFile::kMaxRead)) ++count;
    pos = end + 1;
  }
  return count;
}

void CheckPieces(const std::string& content) {
  const std::vector<std::string> lines = Pieces("fz.scr", nullptr, 0, 0);
  FUZZ_CHECK(Joined(lines) == content, "the lines put together give the file");
  for (size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(!lines[i].empty() && lines[i].size() <= static_cast<size_t>(CQueryFile::kMaxRead), "a read is one line or a part");
    FUZZ_CHECK(lines[i].find('\n') == std::string::npos || lines[i].find('\n') == lines[i].size() - 1,
               "a read holds at most one line end, at its end");
  }
  FUZZ_CHECK(Joined(Pieces("fz.scr", "[", 0, 1)) == content, "the sections with their heads give the file");

  // Up to "GO" lines, which are dropped: after each piece but the last comes one such line.
  const std::vector<std::string> batches = Pieces("fz.scr", "GO", 1, 0);
  size_t pos = 0;
  for (size_t i = 0; i < batches.size(); ++i) {
    FUZZ_CHECK(content.compare(pos, batches[i].size(), batches[i]) == 0, "piece " + std::to_string(i) + " is the file's text");
    pos += batches[i].size();
    if (i + 1 == batches.size()) break;
    size_t end = content.find('\n', pos);
    end = end == std::string::npos ? content.size() : end + 1;
    const std::string line = content.substr(pos, end - pos);
    FUZZ_CHECK(IsSeparatorLine(line, "GO"), "only a GO line is dropped, whole: " + Shown(line));
    pos = end;
  }
  FUZZ_CHECK(pos == content.size(), "the pieces and dropped lines are the whole file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Quiet quiet;
  const std::string content(reinterpret_cast<const char*>(data), size);
  const std::string folder = ScratchDir() + "/queries";
  mkdir(folder.c_str(), 0700);
  CQueryFile::SetAppInstance(folder.c_str());
  FUZZ_CHECK(WriteFile(folder + "/fz.scr", content), folder);
  const bool hasNul = content.find('\0') != std::string::npos;

  if (hasNul) FUZZ_CHECK(Pieces("fz.scr", nullptr, 0, 0).empty(), "a file with a NUL yields nothing");
  else CheckPieces(content);

  ScriptedServer server;
  CFVServerProc connection(server.Type());
  FUZZ_CHECK(zovev_test::ConnectCurrent(connection) == 0, "the scripted connection opens");
  server.OnSql(ExtGetAppServerCommand(server.Type(), 8))
      .Result({{"Class_Name", dbi::ColumnKind::Text}, {"Class_Id", dbi::ColumnKind::Integer}},
              {{"Entity", "4"}, {"Attribute", "5"}, {"", "6"}});
  {
    CFVRepository repository("REPO");
    const NRVRC rc = repository.ServerLoadQueries("fz");
    FUZZ_CHECK(rc == 0 || rc == 43 || (hasNul && rc == 75),
               "a load succeeds or reports the syntax error or the unreadable file, not " + std::to_string(rc));
    const auto rows = server.BulkRows("pg_temp.nrv_Query_Stage");
    if (rc == 0 && !hasNul)
      FUZZ_CHECK(rows.size() == SectionLines(content), "every section is stored: " + std::to_string(rows.size()) +
                                                            " of " + std::to_string(SectionLines(content)));
    if (hasNul) FUZZ_CHECK(rc != 0 && rows.empty(), "a file with a NUL stores nothing");
    std::string blanked = content;
    for (char& c : blanked)
      if (c == '\r') c = ' ';
    for (const auto& row : rows) {
      FUZZ_CHECK(row.size() == 7, "a query row has seven cells");
      for (int cell : {0, 1, 2, 6}) {
        const std::string text = row[cell].value_or("");
        FUZZ_CHECK(content.find(text) != std::string::npos || blanked.find(text) != std::string::npos,
                   "a stored text is the file's: " + Shown(text));
      }
      if (!hasNul) FUZZ_CHECK(!row[0].value_or("").empty(), "a stored query has a name");
    }
  }
  CFVObject::m_CurrentServer = nullptr;
  CFVObject::m_QueryServer = nullptr;
  CQueryFile::SetAppInstance(nullptr);
  return 0;
}
