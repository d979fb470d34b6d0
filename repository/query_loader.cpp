// Query files: loading the sections of a query file into the repository's query table, and the
// writer of one query row by bulk copy.
//
// A section starts at a line whose first non-blank character is '['. Its header, up to the first
// ']' of that line, holds five fields separated by '|': class, output class, name, description
// and author (the author runs up to the ']'). The query text follows the ']' up to the next '['
// or the end of the section.
//
// On a server type that can, the whole file goes to the server in one step: the sections are
// read first, then one transaction opens this connection's staging table of the query table,
// sends every row in one bulk copy and has the server check the rows and replace the stored
// queries of exactly those names. Otherwise each query is deleted and written on its own.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "rowset/rtm.h"
#include "zovev/message.h"
#include "zovev/query_file.h"
#include "zovev/repository.h"

namespace {

constexpr int kClassListCommand = 8;
constexpr NRVRC kFileMissing = 75;
constexpr NRVRC kQueryLoadError = 43;
// The query table and this connection's staging table of it.
constexpr const char* kQueryTable = "nrv_Query";
constexpr const char* kQueryStage = "pg_temp.nrv_Query_Stage";

bool IsFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The class id of a class name of the class list; false when the list has no such name.
bool LookupClass(RTM_HANDLE classes, const std::string& name, uint16_t& id) {
  id = 0;
  if (name.empty()) return true;
  const int nameColumn = RtmGetColumnIndex(classes, "Class_Name");
  const int idColumn = RtmGetColumnIndex(classes, "Class_Id");
  if (classes == 0 || nameColumn < 0 || idColumn < 0) return false;
  const RTM_ROW row = RtmFindRow(classes, nameColumn, RTM_VAL(name.c_str()));
  if (row == 0) return false;
  if (RtmGetColumnType(classes, idColumn) == RTM_STRING) {
    const char* text = RtmGetValue(idColumn, row).pszValue;
    id = static_cast<uint16_t>(text != nullptr ? std::strtol(text, nullptr, 10) : 0);
  } else {
    id = static_cast<uint16_t>(RtmGetValue(idColumn, row).lValue);
  }
  return true;
}

// One section of a query file.
struct QuerySection {
  std::string className, outputClassName, name, description, author, text;
};

// One query row as it is stored.
struct QueryRow {
  std::string name, text, description, author;
  uint16_t classId = 0;
  uint16_t outputClassId = 0;
};

const char* const kSyntaxErrorMessage =
    "Error loading queries into repository %s: syntax error in query file '%s' at line %ld";
const char* const kInitMessage = "Error initializing bulk-copy for loading queries into repository %s";
const char* const kBindMessage = "Error binding column variable for bulk-load of queries in repository %s";
const char* const kSendMessage = "Error sending row during bulk-load of queries in repository %s";
const char* const kNulMessage = "Error loading query '%.128s' into repository %s: its text holds a NUL character";

// The texts go to the copy as C strings: one holding a NUL would be stored cut short.
bool HoldsNul(const QueryRow& row) {
  for (const std::string* field : {&row.name, &row.text, &row.description, &row.author})
    if (field->find('\0') != std::string::npos) return true;
  return false;
}

// Calls a staging procedure for the query table on the connection. A call clears the
// redirection to a query connection; the staging table is that connection's, so each call goes
// to it.
NRVRC CallStage(CFVServerProc* server, const char* procedure) {
  if (server != CFVObject::m_CurrentServer) CFVObject::m_QueryServer = server;
  return CFVObject::ServerCall(procedure, nullptr, 1, NRV_PARAM_TEXT, const_cast<char*>(kQueryTable),
                               static_cast<int32_t>(std::strlen(kQueryTable)));
}

enum class RowSent { Ok, BindFailed, SendFailed };

// Binds the seven columns of a query row to the open bulk copy and sends it.
RowSent SendQueryRow(CFVServerProc* server, const QueryRow& row) {
  int32_t notNull = 0;
  int16_t classValue = static_cast<int16_t>(row.classId);
  int16_t outputClassValue = static_cast<int16_t>(row.outputClassId);
  int8_t isSystem = row.author == "System Queries" ? 1 : 0;
  auto text = [](const std::string& s) { return const_cast<char*>(s.c_str()); };
  auto textLength = [](const std::string& s) { return static_cast<int32_t>(s.size() + 1); };
  const bool bound =
      server->BulkCopyBind(text(row.name), &notNull, "Name", 1, NRV_BCP_TEXT, textLength(row.name)) == 0 &&
      server->BulkCopyBind(text(row.text), &notNull, "Text", 2, NRV_BCP_LONGTEXT, textLength(row.text)) == 0 &&
      server->BulkCopyBind(text(row.description), &notNull, "Description", 3, NRV_BCP_TEXT,
                           textLength(row.description)) == 0 &&
      server->BulkCopyBind(&classValue, nullptr, "Class_Id", 4, NRV_BCP_NUMBER, 2) == 0 &&
      server->BulkCopyBind(&outputClassValue, nullptr, "Output_Class_Id", 5, NRV_BCP_NUMBER, 2) == 0 &&
      server->BulkCopyBind(&isSystem, nullptr, "Is_System", 6, NRV_BCP_NUMBER, 1) == 0 &&
      server->BulkCopyBind(text(row.author), &notNull, "Author", 7, NRV_BCP_TEXT, textLength(row.author)) == 0;
  if (!bound) return RowSent::BindFailed;
  return server->BulkCopySend() == 0 ? RowSent::Ok : RowSent::SendFailed;
}

// Stores the rows in one transaction on the connection: nested in the caller's when one is open,
// committed only when it is the outermost, rolled back on a failure. The stage's opening checks
// the caller's right to change the queries, as the delete of each query does, and answers as a
// failed delete (19); the bulk copy and the move answer 43 with the writer's messages. The rows
// hold one row per name.
NRVRC StoreInOneStep(CFVServerProc* server, const char* repository, const std::vector<QueryRow>& rows) {
  for (const QueryRow& row : rows) {
    if (HoldsNul(row)) {
      CFVObject::ReportError(kQueryLoadError, 16, kNulMessage, row.name.c_str(), repository);
      return kQueryLoadError;
    }
  }
  const bool outermost = !server->isTransaction();
  if (server->StartTransaction() != 0) return NRV_DBI_FAILED;
  // A failure leaves this level: the whole load goes when the transaction is this load's own,
  // and the caller's transaction is the caller's to end.
  auto fail = [&](NRVRC rc, const char* message) {
    if (outermost) server->Rollback();
    else server->Commit();
    if (message != nullptr) CFVObject::ReportError(kQueryLoadError, 16, message, repository);
    return rc;
  };
  if (CallStage(server, "nrv_stage_open") != 0) return fail(NRV_DBI_FAILED, nullptr);
  if (server->BulkCopyInit(kQueryStage) != 0) return fail(kQueryLoadError, kInitMessage);
  for (const QueryRow& row : rows) {
    const RowSent sent = SendQueryRow(server, row);
    if (sent == RowSent::Ok) continue;
    server->BulkCopyDone();
    return fail(kQueryLoadError, sent == RowSent::BindFailed ? kBindMessage : kSendMessage);
  }
  // Every row must have reached the stage before the server moves them.
  if (static_cast<size_t>(server->BulkCopyDone()) != rows.size() || CallStage(server, "nrv_stage_move") != 0)
    return fail(kQueryLoadError, kSendMessage);
  // Only the outermost level commits, and a failed commit has stored nothing of the load.
  if (server->Commit() != 0) {
    CFVObject::ReportError(kQueryLoadError, 16, kSendMessage, repository);
    return kQueryLoadError;
  }
  return 0;
}

// Splits a piece that starts with its header line. Answers -1 when the piece holds no '[', 0
// for a syntax error of the header, 1 for a section.
int ParseSection(const std::string& piece, QuerySection& section) {
  const size_t open = piece.find('[');
  if (open == std::string::npos) return -1;
  const size_t lineEnd = piece.find('\n', open);
  const size_t close = piece.find(']', open);
  if (close == std::string::npos || (lineEnd != std::string::npos && close > lineEnd)) return 0;
  const std::string header = piece.substr(open + 1, close - open - 1);
  std::string fields[5];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t bar = header.find('|', start);
    if (bar == std::string::npos) return 0;
    fields[i] = header.substr(start, bar - start);
    start = bar + 1;
  }
  fields[4] = header.substr(start);
  if (fields[2].empty()) return 0;
  section.className = fields[0];
  section.outputClassName = fields[1];
  section.name = fields[2];
  section.description = fields[3];
  section.author = fields[4];
  // A '[' inside the text ends the query there.
  const size_t textEnd = piece.find('[', close + 1);
  section.text = piece.substr(close + 1, textEnd == std::string::npos ? std::string::npos
                                                                     : textEnd - close - 1);
  return 1;
}

}  // namespace

NRVRC CFVRepository::ServerLoadQueries(const char* fileName) {
  CFVServerProc* server = GetServerProc();
  if (server == nullptr) return NRV_DBI_NOT_CONNECTED;
  std::string base = fileName != nullptr ? fileName : "";
  CQueryFile::BuildFullPath(base);
  std::string chosen = base + server->GetBatExt();
  if (!IsFile(chosen)) {
    chosen = base + ".SQL";
    if (!IsFile(chosen)) return kFileMissing;
  }
  CQueryFile file(chosen.c_str());
  const unsigned long length = file.GetLength();
  // The file is there but cannot be read: that is reported by the file and is no success.
  if (file.OpenFailed()) return kFileMissing;

  int16_t classes = 0;
  const char* classListSql = ExtGetAppServerCommand(server->GetDbmsSql(), kClassListCommand);
  NRVRC rc = ServerExecuteQueryText(classListSql, nullptr, &classes, 25, nullptr, nullptr,
                                    nullptr);
  if (rc != 0) {
    if (classes != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(classes));
    return rc;
  }
  const RTM_HANDLE classList = static_cast<RTM_HANDLE>(classes);
  const bool blankCarriageReturns = server->GetDbmsType() == NRV_DBMS_174;
  // While a bulk-copy run is open, its copy takes the rows, one query at a time.
  const bool oneStep = server->GetDbmsSql()->oneStepQueryLoad && !IsBulkCopyOpen();
  std::vector<QueryRow> rows;
  std::unordered_map<std::string, size_t> rowOfName;
  long syntaxErrorLine = -1;

  std::string piece;
  // The lines before the first section are not used.
  if (file.Read(&piece, "[", 0, 1) != 0) {
    while (file.Read(&piece, "[", 0, 1) != 0) {
      QuerySection section;
      const int parsed = ParseSection(piece, section);
      if (parsed < 0) break;
      QueryRow row;
      if (parsed == 0 || !LookupClass(classList, section.className, row.classId) ||
          !LookupClass(classList, section.outputClassName, row.outputClassId)) {
        syntaxErrorLine = static_cast<long>(file.GetNumLines());
        break;
      }
      if (blankCarriageReturns)
        for (char& c : section.text)
          if (c == '\r') c = ' ';
      row.name = std::move(section.name);
      row.text = std::move(section.text);
      row.description = std::move(section.description);
      row.author = std::move(section.author);
      if (oneStep) {
        // A later section of the same name replaces the earlier one, as storing them in turn does.
        const auto [found, added] = rowOfName.emplace(row.name, rows.size());
        if (added) rows.push_back(std::move(row));
        else rows[found->second] = std::move(row);
      } else {
        rc = QueryUpdate(row.name, row.text, row.description, row.author, row.classId, row.outputClassId);
        if (rc != 0) break;
      }
      if (length > 0) {
        // Progress for the status hook only.
        CMessage progress("%%%d", 0, 0,
                          static_cast<int>(static_cast<unsigned long long>(file.GetBytesRead()) *
                                           100 / length));
      }
    }
  }
  // The sections before a syntax error are stored, then the error is reported.
  if (oneStep && !rows.empty()) rc = StoreInOneStep(server, GetName(), rows);
  if (rc == 0 && syntaxErrorLine >= 0) {
    ReportError(kQueryLoadError, 16, kSyntaxErrorMessage, GetName(), file.GetFullPath(), syntaxErrorLine);
    rc = kQueryLoadError;
  }
  if (classList != 0) RtmDeleteTable(classList);
  return rc;
}

NRVRC CFVRepository::ServerWriteQuery(const std::string& name, const std::string& text,
                                      const std::string& description, const std::string& author,
                                      uint16_t classId, uint16_t outputClassId) {
  const QueryRow row{name, text, description, author, classId, outputClassId};
  if (HoldsNul(row)) {
    ReportError(kQueryLoadError, 16, kNulMessage, name.c_str(), GetName());
    return kQueryLoadError;
  }
  CFVServerProc* server = GetServerProc();
  // While a bulk-copy run is open it has opened the table; the row goes into that copy.
  const bool ownCopy = !IsBulkCopyOpen();
  // Otherwise the row goes into this connection's staging table of the query table, which the
  // server checks and moves: no login writes the query table directly.
  if (server == nullptr ||
      (ownCopy && (CallStage(server, "nrv_stage_open") != 0 || server->BulkCopyInit(kQueryStage) != 0))) {
    ReportError(kQueryLoadError, 16, kInitMessage, GetName());
    return kQueryLoadError;
  }
  const RowSent sent = SendQueryRow(server, row);
  bool stored = sent == RowSent::Ok;
  // A failed row never leaves the connection inside a copy of its own.
  if (!stored && ownCopy) server->BulkCopyDone();
  else if (stored && ownCopy) stored = server->BulkCopyDone() != 0 && CallStage(server, "nrv_stage_move") == 0;
  if (!stored) {
    ReportError(kQueryLoadError, 16, sent == RowSent::BindFailed ? kBindMessage : kSendMessage, GetName());
    return kQueryLoadError;
  }
  // The row is committed at once unless a caller's transaction or bulk-copy run holds it.
  if (server->GetDbmsType() == NRV_DBMS_174 && ownCopy && !server->isTransaction())
    server->Commit();
  return 0;
}
