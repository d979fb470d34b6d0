// The driver behind a connection: what one kind of server does with commands, calls,
// transactions and bulk copy, in terms of plain values.
//
// CFVServerProc owns the program-facing side (bound variables, parameter addresses, output
// buffers, handlers, suppression); a driver sees only texts and cells. The PostgreSQL driver talks
// libpq; tests plug in a scripted driver through their own server-type descriptor.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using NRVRC = int32_t;

namespace dbi {

// One value in the server's text form; std::nullopt is NULL.
using Cell = std::optional<std::string>;

// How a result column is typed when it goes into a row set.
enum class ColumnKind { Short, Integer, Text, Date };

struct Column {
  std::string name;
  ColumnKind kind = ColumnKind::Text;
};

// Rows held by the client library of a server (a PostgreSQL result), read in place.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual size_t Rows() const = 0;
  virtual bool IsNull(size_t row, size_t column) const = 0;
  // The text of a cell, terminated; "" for NULL.
  virtual const char* Value(size_t row, size_t column) const = 0;
  virtual size_t Length(size_t row, size_t column) const = 0;
};

// One result of a command or call. Its rows are either cells of its own (rows) or those of a
// source; the accessors read either.
struct Result {
  bool hasRows = true;        // a row-returning statement (possibly with no rows)
  bool failed = false;        // the statement failed on the server
  uint32_t errorNumber = 0;   // the number the failure was reported with
  std::vector<Column> columns;
  std::vector<std::vector<Cell>> rows;
  std::shared_ptr<const RowSource> source;  // when set, rows is empty

  size_t RowCount() const { return source ? source->Rows() : rows.size(); }
  // The cells the row has: the result's columns for a source.
  size_t Width(size_t row) const { return source ? columns.size() : rows[row].size(); }
  bool IsNull(size_t row, size_t column) const {
    return source ? source->IsNull(row, column) : !rows[row][column].has_value();
  }
  const char* Value(size_t row, size_t column) const {
    if (source) return source->Value(row, column);
    const Cell& cell = rows[row][column];
    return cell ? cell->c_str() : "";
  }
  size_t Length(size_t row, size_t column) const {
    if (source) return source->Length(row, column);
    const Cell& cell = rows[row][column];
    return cell ? cell->size() : 0;
  }
  // A copy of one cell, for the few values that outlive the result.
  Cell CellAt(size_t row, size_t column) const {
    if (IsNull(row, column)) return std::nullopt;
    return std::string(Value(row, column), Length(row, column));
  }
};

// Where the rows of a streamed result go, one at a time, as the server sends them.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // The columns of a result that returns rows, once, before its first row. false stops the rows.
  virtual bool Columns(const std::vector<Column>& columns) = 0;
  // One row, read in place: row of source is valid during the call only. false stops the rows;
  // the driver then reads and discards the rest of the result.
  virtual bool Row(const RowSource& source, size_t row) = 0;
};

// One stored-procedure parameter as the driver sees it.
struct Param {
  int32_t flags = 0;   // the caller's flag word, widened with its sign
  int type = 0;        // the low byte of the flag word
  bool output = false; // any bit from 0x8000 up
  int32_t size = 0;
  Cell value;          // the value sent (outputs send their current value too)
};

// One bulk-copy column that the program gives values to, in binding order.
struct BulkColumn {
  std::string name;
  int32_t number = 0;  // position in the table, from 1
};

// One statement of a queue: a numbered command, an SQL text or a stored-procedure call.
struct Statement {
  enum class Kind { Numbered, Text, Call };
  Kind kind = Kind::Text;
  int32_t number = 0;              // Numbered: the command number
  std::vector<std::string> texts;  // Numbered: the command's texts
  std::string text;                // Text: the SQL text; Call: the procedure's name
  std::vector<Param> params;       // Call: the parameters
};

// Where a driver reports what the server and the client library say.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void ServerMessage(const std::string& text, uint32_t number, uint32_t severity) = 0;
  virtual void ClientError(const std::string& text, uint32_t number, uint32_t severity) = 0;
  // Whether an error of that number is forgiven on this connection (its message suppressed), so
  // that the statements after it still run.
  virtual bool IsForgiven(uint32_t) const { return false; }
};

class Driver {
 public:
  virtual ~Driver() = default;

  virtual void SetSink(MessageSink* sink) = 0;
  // Nonzero on failure; the reason has gone to the sink.
  virtual NRVRC Connect(const std::string& user, const std::string& password,
                        const std::string& server) = 0;
  virtual void Close() = 0;
  virtual bool IsConnected() const = 0;
  // The password the open connection was made with (kept by the connection alone, gone with
  // Close); empty when there is none.
  virtual const char* Password() const { return ""; }
  virtual int32_t ServerVersion() const = 0;

  // The numbered commands and plain SQL text. 0 when the command reached the server (its
  // results, failed ones included, are in results); nonzero when it was refused before that.
  virtual NRVRC ExecuteNumbered(int32_t number, const std::vector<std::string>& texts,
                                std::vector<Result>& results) = 0;
  virtual NRVRC ExecuteText(const std::string& sql, std::vector<Result>& results) = 0;
  // SQL text whose first result's rows go to sink instead of into results: results receives that
  // result without rows (failed when the server failed it, also after some rows went) and any
  // later ones as ExecuteText gives them. This default runs ExecuteText and hands the first
  // result's rows on from there; a driver that can streams them as they arrive.
  virtual NRVRC StreamText(const std::string& sql, RowSink& sink, std::vector<Result>& results);

  // A stored-procedure call. outputs receives one entry per output parameter, in order: the
  // returned value first, then, for a fan-out output, further elements when the server gave them.
  virtual NRVRC CallProcedure(const std::string& name, const std::vector<Param>& params,
                              std::vector<Result>& results,
                              std::vector<std::vector<Cell>>& outputs) = 0;

  virtual NRVRC StartTransaction() = 0;
  virtual NRVRC Commit() = 0;
  virtual NRVRC Rollback() = 0;

  // Bulk copy into one table. Send gets the columns with values and one row of cells in the
  // same order. Batch and Done answer the rows the server took since the last batch, or -1.
  virtual NRVRC BulkInit(const std::string& table) = 0;
  virtual NRVRC BulkSend(const std::vector<BulkColumn>& columns, const std::vector<Cell>& row) = 0;
  virtual int32_t BulkBatch() = 0;
  virtual int32_t BulkDone() = 0;

  // ---- Queued statements ----
  // Checks a statement when it is queued: nonzero (reported) when it would be refused before it
  // reached the server, so that it answers at once instead of at its turn.
  virtual NRVRC QueueCheck(const Statement&) { return 0; }
  // Takes the statements to run, in order: 0, or the code of a failure to send them (then none
  // of them is answered).
  virtual NRVRC QueueSend(std::vector<Statement> statements);
  // Whether the statements sent from now on stand or fall together: inside a client transaction
  // a failing one may undo those sent with it, and those after it answer that they were not run.
  // Off by default: each statement's failure is undone alone. This default ignores it.
  virtual void QueueAsOne(bool) {}
  // The answer of the next statement, its messages delivered now: what ExecuteNumbered,
  // ExecuteText or CallProcedure answers for it. NRV_DBI_END (71) when every answer was taken.
  // This default runs each statement only when its answer is asked for.
  virtual NRVRC QueueNext(std::vector<Result>& results, std::vector<std::vector<Cell>>& outputs);
  // Forgets the statements not answered (the caller has taken every answer it wants run).
  virtual void QueueEnd();

 protected:
  std::deque<Statement> m_queued;  // the default queue: statements not run yet
};

// The PostgreSQL driver.
std::unique_ptr<Driver> MakePgDriver();

// Nonzero when name is a plain identifier: a letter or underscore, then letters, digits and
// underscores, at most 63 characters.
bool IsPlainIdentifier(const std::string& name);

}  // namespace dbi
