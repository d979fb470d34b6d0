// Named queries: lookup by name in the repository's query list, keyword expansion, execution on
// the repository's connection, column aliases, consolidation of continued rows, and the small
// wrappers that read one number, one text or an object's description.
#include <cctype>
#include <cstring>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "repository/call_queue.h"
#include "repository/sql_text.h"
#include "rowset/rtm.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

// The size of the buffer the host's keyword callback writes into.
constexpr int kKeywordValueSize = 128;

bool IsKeywordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Whether value is exactly a literal as SqlQuoteLiteral writes it (so it may stand as it is).
bool IsCanonicalLiteral(const std::string& value) {
  size_t start = 0;
  const bool escapeForm = !value.empty() && value[0] == 'E';
  if (escapeForm) start = 1;
  if (value.size() < start + 2 || value[start] != '\'' || value.back() != '\'') return false;
  std::string decoded;
  for (size_t i = start + 1; i + 1 < value.size(); ++i) {
    const char c = value[i];
    if (c == '\'' || (escapeForm && c == '\\')) {
      if (i + 2 >= value.size() || value[i + 1] != c) return false;
      ++i;
    }
    decoded += c;
  }
  return SqlQuoteLiteral(decoded.c_str()) == value;
}

// A keyword value as it goes into SQL text: a plain number or a literal as it stands, anything
// else as an SQL string literal, so that no value can change the statement.
std::string SqlValue(const std::string& value) {
  if (SqlIsPlainNumber(value.c_str()) || IsCanonicalLiteral(value)) return value;
  return SqlQuoteLiteral(value.c_str());
}

// A column alias: the column's number and its new name.
using Alias = std::pair<int, std::string>;

// Expands the keywords and aliases of a query text into sql. Answers 0, or 1 when the keyword
// callback cancelled the query.
NRVRC ExpandQuery(const char* text, unsigned long objectArgument, CFVRepository* repository,
                  NRV_KEYWORD_CALLBACK keywordCallback, std::string& sql,
                  std::vector<Alias>& aliases) {
  sql.clear();
  const char* p = text;
  while (*p != '\0') {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      sql.append(p);
      break;
    }
    sql.append(p, static_cast<size_t>(percent - p));
    if (percent[1] == '$') {
      const char* body = percent + 2;
      const char* close = std::strchr(body, '$');
      if (close == nullptr) {
        // No closing '$': the "%$" is dropped.
        p = body;
        continue;
      }
      std::string alias(body, static_cast<size_t>(close - body));
      size_t digits = 0;
      while (digits < alias.size() && std::isdigit(static_cast<unsigned char>(alias[digits])))
        ++digits;
      uint16_t column = 0;
      for (size_t i = 0; i < digits; ++i)
        column = static_cast<uint16_t>(column * 10 + (alias[i] - '0'));
      aliases.emplace_back(column, alias.substr(digits));
      sql += 'c';
      sql += std::to_string(column);
      p = close + 1;
      continue;
    }
    const char* end = percent + 1;
    while (IsKeywordChar(*end)) ++end;
    const std::string keyword(percent, static_cast<size_t>(end - percent));
    std::optional<std::string> value;
    for (int i = 0; i < CFVObject::m_nKeywordCount; ++i) {
      const QUERY_KEYWORD& row = CFVObject::m_KeywordTable[i];
      if (keyword != row.keyword) continue;
      std::string answer;
      if (row.objectFlag == 1 && objectArgument != 0) {
        CFVObject* object = CFVObject::Deref(static_cast<uint32_t>(objectArgument), NRV_ANY_CLASS);
        if (object != nullptr && object->Eval(row.id, answer, 0)) value = answer;
      } else if (repository->Eval(row.id, answer, static_cast<uint32_t>(objectArgument))) {
        value = answer;
      }
      break;
    }
    if (!value && keyword.size() > 1 && keywordCallback != nullptr) {
      char buffer[kKeywordValueSize + 1] = {};
      const uint32_t current = CFVObject::m_pCurrentRepository != nullptr
                                   ? CFVObject::m_pCurrentRepository->GetHandle()
                                   : 0;
      if (keywordCallback(current, keyword.c_str(), buffer, kKeywordValueSize) == 0) return 1;
      // The host's answer need not be terminated within the buffer.
      value = std::string(buffer, strnlen(buffer, kKeywordValueSize));
    }
    if (value) {
      // A negative number never joins an operator or a '-' before it.
      SqlAppendValue(sql, SqlValue(*value));
    } else {
      sql += keyword;
    }
    p = end;
  }
  return 0;
}

// Hands each row of table to the row callback, dropping the rows it answers 0 for, then calls it
// once with row 0. A row leaves the middle of its table at the cost of the rows behind it, so the
// dropped rows go after the walk: all at once when none stays (a loader keeps none), else from the
// last one back.
void StreamRows(RTM_HANDLE table, NRV_ROW_CALLBACK rowCallback, void* context) {
  std::vector<RTM_ROW> dropped;
  long rows = 0;
  for (RTM_ROW row = table != 0 ? RtmGetRow(table, 0) : 0; row != 0; ++rows) {
    const RTM_ROW next = RtmGetNextRow(table, row);
    if (rowCallback(row, context) == 0) dropped.push_back(row);
    row = next;
  }
  if (!dropped.empty() && static_cast<long>(dropped.size()) == rows) {
    RtmClearTable(table);
  } else {
    for (auto row = dropped.rbegin(); row != dropped.rend(); ++row) RtmDeleteRow(*row);
  }
  rowCallback(0, context);
}

// The row callback of a streamed query and its context.
struct StreamedQuery {
  NRV_ROW_CALLBACK callback;
  void* context;
};

// Hands a streamed row (or the closing row 0) on; the stream always goes on, since there is no
// result that the answer would keep the row in.
int PassStreamedRow(unsigned long row, void* context) {
  auto* streamed = static_cast<StreamedQuery*>(context);
  streamed->callback(row, streamed->context);
  return 0;
}

// Whether the cells of column in rows a and b are equal for consolidation.
bool SameCell(RTM_HANDLE table, int column, RTM_ROW a, RTM_ROW b) {
  const bool nullA = RtmIsNull(column, a) != 0;
  const bool nullB = RtmIsNull(column, b) != 0;
  if (nullA || nullB) return nullA && nullB;
  switch (RtmGetColumnType(table, column)) {
    case RTM_SHORT:
    case RTM_LONG:
      return RtmGetValue(column, a).lValue == RtmGetValue(column, b).lValue;
    case RTM_STRING:
      return std::strcmp(RtmGetValue(column, a).pszValue, RtmGetValue(column, b).pszValue) == 0;
    default:
      return false;
  }
}

// The text form of a cell: texts as they are, numbers in decimal, dates as
// "YYYY-MM-DD HH:MM:SS"; nullopt for NULL.
std::optional<std::string> CellText(RTM_HANDLE table, int column, RTM_ROW row) {
  if (RtmIsNull(column, row)) return std::nullopt;
  const RTM_VAL value = RtmGetValue(column, row);
  switch (RtmGetColumnType(table, column)) {
    case RTM_STRING:
      return std::string(value.pszValue != nullptr ? value.pszValue : "");
    case RTM_DATE: {
      if (value.pTime == nullptr) return std::nullopt;
      const NRV_TM& t = *value.pTime;
      char text[64];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                    t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
      return std::string(text);
    }
    default:
      return std::to_string(value.lValue);
  }
}

}  // namespace

namespace {

enum class QueryKind { kText, kUnknown, kBuiltIn };

// The query list's row of a name: its text, or a built-in report (index into the report table,
// -1 when none answers it), or unknown.
QueryKind FindQuery(RTM_HANDLE list, const char* name, std::string& text, int& builtIn) {
  const RTM_ROW row = RtmFindRow(list, RtmGetColumnIndex(list, "Name"), RTM_VAL(name));
  if (row == 0) return QueryKind::kUnknown;
  const int textColumn = RtmGetColumnIndex(list, "Text");
  if (!RtmIsNull(textColumn, row)) {
    text = RtmGetValue(textColumn, row).pszValue;
    return QueryKind::kText;
  }
  builtIn = -1;
  for (int i = 0; i < CFVObject::m_nRetrieveFunctionCount && CFVObject::m_RetrieveFunctionTable != nullptr;
       ++i) {
    const CFVObject::RetrieveFunction& entry = CFVObject::m_RetrieveFunctionTable[i];
    if (entry.name != nullptr && std::strcmp(entry.name, name) == 0) {
      builtIn = entry.handler != nullptr ? i : -1;
      break;
    }
  }
  return QueryKind::kBuiltIn;
}

// The end of a named query: the aliases and the consolidation of a table that came back, and
// no table for a failure or a caller that wants none.
NRVRC FinishQuery(NRVRC rc, int16_t table, const std::vector<Alias>& aliases, int16_t* result) {
  if (rc == 0 && table != 0) {
    for (const Alias& alias : aliases)
      if (!alias.second.empty()) RtmRenameColumn(table, alias.first, alias.second.c_str());
    table = CFVObject::ConsolidateQuery(table);
  }
  if (table != 0 && (rc != 0 || result == nullptr)) {
    RtmDeleteTable(table);
    table = 0;
  }
  if (result != nullptr) *result = table;
  return rc;
}

}  // namespace

NRVRC CFVObject::ServerExecuteQuery(const char* name, const char* text, int16_t* result,
                                    unsigned long rowHint, unsigned long objectArgument,
                                    CFVRepository* repository,
                                    NRV_KEYWORD_CALLBACK keywordCallback,
                                    NRV_ROW_CALLBACK rowCallback, void* context) {
  if (result != nullptr) *result = 0;
  const char* queryName = name != nullptr ? name : "";
  CFVRepository* repo = repository != nullptr ? repository : m_pCurrentRepository;
  if (repo == nullptr) {
    ReportError(NRVRC_INTERNAL, 16,
                "Internal error. Attempt to execute query '%s' without specifying a Ferrovast",
                queryName);
    return NRVRC_INTERNAL;
  }
  // A repository that is not the current one runs its queries on its own connection.
  if (repository != nullptr && m_pCurrentRepository != nullptr &&
      repository != m_pCurrentRepository) {
    NRVRC rc = repository->ConnectForQuery();
    if (rc != 0) return rc;
  }

  int16_t table = 0;
  NRVRC rc = 0;
  std::vector<Alias> aliases;
  std::string queryText;
  if (text == nullptr) {
    if (repo->GetQueryList() == 0) {
      rc = repo->LoadSystemTables(0);
      if (rc != 0) {
        m_QueryServer = nullptr;
        return rc;
      }
    }
    int builtIn = -1;
    const QueryKind kind = FindQuery(repo->GetQueryList(), queryName, queryText, builtIn);
    if (kind == QueryKind::kUnknown || (kind == QueryKind::kBuiltIn && builtIn < 0)) {
      m_QueryServer = nullptr;
      ReportError(NRVRC_NO_QUERY, 16, "Query '%s' unknown", queryName);
      return NRVRC_NO_QUERY;
    }
    if (kind == QueryKind::kBuiltIn) {
      rc = m_RetrieveFunctionTable[builtIn].handler(builtIn, objectArgument, repo, &table,
                                                     keywordCallback, rowCallback, context);
      m_QueryServer = nullptr;
      return FinishQuery(rc, table, aliases, result);
    }
  } else {
    queryText = text;
  }

  std::string sql;
  rc = ExpandQuery(queryText.c_str(), objectArgument, repo, keywordCallback, sql, aliases);
  if (rc != 0) {
    m_QueryServer = nullptr;
    return rc;
  }
  // The next server call goes to the repository's query connection when it has one.
  m_QueryServer = repo->GetQueryServer();
  // Without a result row set the rows need not be kept: they stream to the callback.
  rc = ServerExecuteQueryText(sql.c_str(), queryName, result != nullptr ? &table : nullptr, rowHint,
                              keywordCallback, rowCallback, context);
  return FinishQuery(rc, table, aliases, result);
}

NRVRC CFVObject::ServerPrepareQuery(const char* name, const char* text, unsigned long rowHint,
                                    unsigned long objectArgument, CFVRepository* repository,
                                    NRV_KEYWORD_CALLBACK keywordCallback, PreparedQuery& query) {
  const char* queryName = name != nullptr ? name : "";
  CFVRepository* repo = repository != nullptr ? repository : m_pCurrentRepository;
  if (repo == nullptr) return kQueryNeedsRunner;
  if (repository != nullptr && m_pCurrentRepository != nullptr && repository != m_pCurrentRepository) {
    // The runner would open the query connection first.
    CFVServerProc* own = repository->GetQueryServer();
    if (own == nullptr || !own->IsConnected()) return kQueryNeedsRunner;
  }
  std::string queryText;
  if (text == nullptr) {
    if (repo->GetQueryList() == 0) return kQueryNeedsRunner;
    int builtIn = -1;
    if (FindQuery(repo->GetQueryList(), queryName, queryText, builtIn) != QueryKind::kText)
      return kQueryNeedsRunner;
  } else {
    queryText = text;
  }
  query.name = queryName;
  query.rowHint = rowHint;
  query.aliases.clear();
  const NRVRC rc = ExpandQuery(queryText.c_str(), objectArgument, repo, keywordCallback, query.sql,
                               query.aliases);
  if (rc != 0) return rc;
  query.server = repo->GetQueryServer() != nullptr ? repo->GetQueryServer() : m_CurrentServer;
  return query.server != nullptr ? 0 : kQueryNeedsRunner;
}

size_t CFVObject::ServerExecuteQueued(const std::vector<PreparedQuery>& queries, QueryTaker take,
                                      void* context) {
  if (queries.empty()) return 0;
  CFVServerProc* server = queries.front().server;
  if (server == nullptr) return 0;
  // A connection that queues already (or cannot) answers nothing here: the caller runs the
  // queries one by one.
  if (server->IsQueueing() || server->QueueStart() != 0) return 0;
  // Queued in order up to the first statement refused at once (or of another connection): that
  // one answers as a refused text after the others.
  size_t queued = 0;
  bool refused = false;
  for (const PreparedQuery& query : queries) {
    if (query.server != server) break;
    if (ServerSendQueryText(server, query.sql.c_str()) != 0) {
      refused = true;
      break;
    }
    ++queued;
  }
  const NRVRC sent = server->QueueSend();
  size_t answered = 0;
  bool more = true;
  for (size_t i = 0; i < queued && more; ++i) {
    const PreparedQuery& query = queries[i];
    int16_t table = 0;
    NRVRC rc = NRVRC_NO_QUERY;
    server->ResetColmCount();
    CFVServerProc::ResetError();
    if (sent == 0 && server->QueueNext() == 0)
      rc = ServerTakeQueryText(server, query.sql.c_str(), query.name.c_str(), &table, query.rowHint,
                               nullptr, nullptr, nullptr);
    else
      server->ResetColmCount();
    rc = FinishQuery(rc, table, query.aliases, &table);
    ++answered;
    more = take(context, i, rc, table) && sent == 0;
  }
  server->QueueEnd();
  m_QueryServer = nullptr;
  if (more && refused && answered == queued) {
    take(context, queued, NRVRC_NO_QUERY, 0);
    ++answered;
  }
  return answered;
}

NRVRC CFVObject::ServerExecuteQueryText(const char* text, const char* name, int16_t* result,
                                        unsigned long rowHint,
                                        NRV_KEYWORD_CALLBACK keywordCallback,
                                        NRV_ROW_CALLBACK rowCallback, void* context) {
  if (result != nullptr) *result = 0;
  CFVServerProc* server = GetServerProc();
  if (server == nullptr || text == nullptr) {
    m_QueryServer = nullptr;
    return NRVRC_NO_QUERY;
  }
  // A query reads its answer at once: the calls a script run queued go first.
  if (call_queue::IsActive()) {
    if (const NRVRC failed = call_queue::Drain(); failed != 0) {
      m_QueryServer = nullptr;
      return failed;
    }
  }
  if (rowCallback != nullptr && result == nullptr && server->GetDbmsType() == NRV_DBMS_174 &&
      !server->IsQueueing()) {
    // Rows that nobody keeps go to the callback as the server sends them, one at a time; the
    // callback's answer would only decide which rows a result keeps, so it stops nothing.
    server->ResetColmCount();
    CFVServerProc::ResetError();
    StreamedQuery streamed{rowCallback, context};
    if (server->ExecuteStreamed(text, name, PassStreamedRow, &streamed) != 0) {
      server->ResetColmCount();
      m_QueryServer = nullptr;
      return NRVRC_NO_QUERY;
    }
    NRVRC code = server->GetResults();
    if (code == NRV_DBI_END) code = 0;
    server->FlushResults();
    server->ResetColmCount();
    m_QueryServer = nullptr;
    return code;
  }
  if (ServerSendQueryText(server, text) != 0) {
    m_QueryServer = nullptr;
    return NRVRC_NO_QUERY;
  }
  return ServerTakeQueryText(server, text, name, result, rowHint, keywordCallback, rowCallback,
                             context);
}

NRVRC CFVObject::ServerSendQueryText(CFVServerProc* server, const char* text) {
  server->ResetColmCount();
  CFVServerProc::ResetError();
  if (server->ExecuteCommand(text, 0) != 0) {
    server->ResetColmCount();
    return NRVRC_NO_QUERY;
  }
  return 0;
}

NRVRC CFVObject::ServerTakeQueryText(CFVServerProc* server, const char* text, const char* name,
                                     int16_t* result, unsigned long rowHint,
                                     NRV_KEYWORD_CALLBACK keywordCallback,
                                     NRV_ROW_CALLBACK rowCallback, void* context) {
  if (result != nullptr) *result = 0;
  const bool oneResult = server->GetDbmsType() == NRV_DBMS_174;
  RTM_HANDLE kept = 0;
  NRVRC code = 0;
  for (;;) {
    code = server->GetResults();
    if (code == 0) {
      // The rows are handed to the row callback here, once the result is a row set, so that
      // the callback's answer decides which rows stay.
      int16_t table = 0;
      server->CallRetrieveRTM(&table, text, name, static_cast<uint32_t>(rowHint),
                              keywordCallback, nullptr, nullptr);
      const RTM_HANDLE handle = static_cast<RTM_HANDLE>(table);
      if (rowCallback != nullptr) StreamRows(handle, rowCallback, context);
      if (handle != 0) {
        if (kept == 0) {
          kept = handle;
        } else {
          // A later result's rows join the first result's table.
          const RTM_HANDLE joined = RtmCopyTable(kept, handle);
          if (joined != handle) RtmDeleteTable(handle);
          if (joined != kept) RtmDeleteTable(kept);
          kept = joined;
        }
      }
    }
    if (oneResult) break;
    if (code != 0 && code != NRV_DBI_NO_ROWS) break;
  }
  if (code == NRV_DBI_END) code = 0;
  if (oneResult) server->FlushResults();
  server->ResetColmCount();
  m_QueryServer = nullptr;
  // A query that yields no rows hands back no table.
  if (kept != 0 && (code != 0 || RtmGetRowCount(kept) == 0 || result == nullptr)) {
    RtmDeleteTable(kept);
    kept = 0;
  }
  if (result != nullptr) *result = static_cast<int16_t>(kept);
  return code;
}

int16_t CFVObject::ConsolidateQuery(int16_t table) {
  const RTM_HANDLE old = static_cast<RTM_HANDLE>(table);
  const int columns = RtmGetColumnCount(old);
  int plus = -1;
  for (int c = 0; c < columns; ++c) {
    const char* columnName = RtmGetColumnName(old, c);
    if (columnName != nullptr && columnName[0] == '+') {
      plus = c;
      break;
    }
  }
  if (plus < 0) return table;

  const std::string newName = std::string("Consolidated ") + RtmGetTableName(old);
  const RTM_HANDLE merged =
      RtmCreateTable(newName.c_str(), RtmGetRowCount(old) / 2, static_cast<uint32_t>(columns));
  if (merged == 0) return table;
  // The "+" column gathers texts: a column of another type is merged by its cells' text form
  // and becomes a text column.
  for (int c = 0; c < columns; ++c)
    RtmAddColumn(merged, c == plus ? RTM_STRING : RtmGetColumnType(old, c), RtmGetColumnName(old, c));

  RTM_ROW current = 0;      // the row of the new table being built
  RTM_ROW currentOld = 0;   // the old row it was started from
  std::optional<std::string> running;
  auto store = [&]() {
    if (current == 0) return;
    if (running) RtmSetValue(merged, current, plus, RTM_VAL(running->c_str()));
  };
  for (RTM_ROW row = RtmGetRow(old, 0); row != 0; row = RtmGetNextRow(old, row)) {
    bool same = current != 0;
    for (int c = 0; same && c < columns; ++c)
      if (c != plus && !SameCell(old, c, row, currentOld)) same = false;
    const std::optional<std::string> piece = CellText(old, plus, row);
    if (same) {
      if (piece) {
        if (running) running->append(*piece);
        else running = piece;
      }
      continue;
    }
    store();
    current = RtmAddRow(merged);
    currentOld = row;
    for (int c = 0; c < columns; ++c)
      if (c != plus && !RtmIsNull(c, row)) RtmSetValue(merged, current, c, RtmGetValue(c, row));
    running = piece;
  }
  store();
  RtmDeleteTable(old);
  return static_cast<int16_t>(merged);
}

NRVRC CFVObject::ServerExecuteIntegerQuery(const char* name, const char* text, long* value,
                                           unsigned long objectArgument,
                                           CFVRepository* repository,
                                           NRV_KEYWORD_CALLBACK keywordCallback) {
  int16_t table = 0;
  NRVRC rc = ServerExecuteQuery(name, text, &table, 1, objectArgument, repository,
                                keywordCallback, nullptr, nullptr);
  if (value != nullptr) *value = 0;
  const RTM_HANDLE handle = static_cast<RTM_HANDLE>(table);
  if (rc == 0 && handle != 0 && RtmGetRowCount(handle) > 0) {
    const int type = RtmGetColumnType(handle, 0);
    if (type == RTM_SHORT || type == RTM_LONG) {
      if (value != nullptr) *value = static_cast<long>(RtmGetValue(0, RtmGetRow(handle, 0)).lValue);
    } else {
      ReportError(NRVRC_INTERNAL, 16, "Internal error. Integer query returned non-numeric value");
      rc = NRVRC_INTERNAL;
    }
  }
  if (handle != 0) RtmDeleteTable(handle);
  return rc;
}

NRVRC CFVObject::ServerExecuteStringQuery(const char* name, const char* text, std::string* value,
                                          unsigned long objectArgument,
                                          CFVRepository* repository,
                                          NRV_KEYWORD_CALLBACK keywordCallback) {
  int16_t table = 0;
  NRVRC rc = ServerExecuteQuery(name, text, &table, 1, objectArgument, repository,
                                keywordCallback, nullptr, nullptr);
  if (value != nullptr) value->clear();
  const RTM_HANDLE handle = static_cast<RTM_HANDLE>(table);
  if (rc == 0 && handle != 0 && value != nullptr) {
    const RTM_ROW row = RtmGetRow(handle, 0);
    if (row != 0 && RtmGetColumnType(handle, 0) == RTM_STRING && !RtmIsNull(0, row))
      *value = RtmGetValue(0, row).pszValue;
  }
  if (handle != 0) RtmDeleteTable(handle);
  return rc;
}

char* CFVObject::ServerGetDescription(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return nullptr;
  int16_t table = 0;
  NRVRC rc = ServerExecuteQuery("Object Get Description", nullptr, &table, 1, GetHandle(),
                                m_pCurrentRepository, nullptr, nullptr, nullptr);
  const RTM_HANDLE handle = static_cast<RTM_HANDLE>(table);
  char* answer = nullptr;
  if (rc == 0 && handle != 0)
    answer = RtmGetString(handle, RtmGetColumnIndex(handle, "Value"), buffer,
                          static_cast<uint32_t>(size));
  if (handle != 0) RtmDeleteTable(handle);
  return answer;
}

NRVRC CFVObject::RetrieveProfileAssignments() {
  int16_t table = 0;
  const NRVRC rc = ServerExecuteQuery("Server Get Profile Assignments", nullptr, &table, 5, GetHandle(),
                                      m_pCurrentRepository, nullptr, nullptr, nullptr);
  const RTM_HANDLE handle = static_cast<RTM_HANDLE>(table);
  if (rc == 0) SetProfileAssignments(handle);
  else if (handle != 0) RtmDeleteTable(handle);
  return rc;
}
