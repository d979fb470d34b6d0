// CFVServerProc: one connection to the repository's database server.
//
// The connection delegates to the driver of its server-type descriptor (PostgreSQL by default)
// and keeps the program-facing side itself: the message and error handlers, the suppression
// lists, the result of the last command with its bound columns, the parameters of the call
// under way and the bound columns of a bulk copy. Every output into program memory is bounded by
// the size the caller gives.
//
// Numbers that reach the handlers on PostgreSQL:
//  - Errors that the repository's own procedures raise use SQLSTATE class "N9" (e.g. 'N9000');
//    the number is the DETAIL when that is all digits, else the digits that start the message
//    text before a ':' ("20001: Object is locked"); 20000 when neither gives one. The handler
//    receives "NRV20001: Object is locked": a ten-character prefix, then the message.
//    Numbers 20000 to 29999 are the repository's own (ExtisQexSqlError).
//  - The server's own errors: a missing table or view 942, sequence 2289, index 1418, any other
//    missing object (function, trigger, type) 4043, an existing column 1430, an existing
//    relation or other object 955; every other SQLSTATE as the number of its five characters read
//    in base 36 (never below 93312, so never one of the above).
//  - Client-side failures go to the error handler with the NRV_DBI_ERR_* numbers below.
//  - The warnings of transaction commands: "there is no transaction in progress" (25P01) 3902,
//    "there is already a transaction in progress" (25001) 266.
// Other notices and warnings of the server are not reported, except those of class "N9".
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbi/driver.h"
#include "dbi/server_type.h"

using NRVRC = int32_t;

// Result codes of the connection.
enum : NRVRC {
  NRV_DBI_OK = 0,
  NRV_DBI_CONNECT_FAILED = 7,  // Connect failed, or Init without a driver
  NRV_DBI_FAILED = 19,         // refused, failed on the server, or out of order
  NRV_DBI_NOT_CONNECTED = 69,  // no connection to the server
  NRV_DBI_END = 71,            // no more rows / no more results
  NRV_DBI_NO_ROWS = 72,        // a result without rows
};

// Numbers of client-side failures reported to the error handler (severity 16).
enum : uint32_t {
  NRV_DBI_ERR_CONNECT = 30001,        // the server could not be reached or refused the login
  NRV_DBI_ERR_NOT_CONNECTED = 30002,  // an operation on a connection that is not connected
  NRV_DBI_ERR_BAD_NAME = 30003,       // a schema, table or column name that is not allowed
  NRV_DBI_ERR_BAD_COMMAND = 30004,    // an unknown numbered command or a missing text
  NRV_DBI_ERR_SEQUENCE = 30005,       // a call or bulk-copy step out of order, or a bad parameter
  NRV_DBI_ERR_NO_SCHEMA = 30006,      // command 12 for a schema that does not exist
  NRV_DBI_ERR_LOST = 30007,           // the connection broke during an operation
};

// Message and error handler: (connection, text, number, severity). The text is a buffer of the
// connection's that the handler may shorten in place.
using NRV_MSG_HANDLER = void (*)(CFVServerProc* connection, char* text, uint32_t number,
                                 uint32_t severity);
// Row callback of a streamed result: called with each row handle, then once with 0.
using NRV_ROW_CALLBACK = int (*)(unsigned long row, void* context);
// Keyword callback of the named queries: (repository handle, keyword, buffer, size).
using NRV_KEYWORD_CALLBACK = int (*)(uint32_t repository, const char* keyword, char* buffer,
                                     int size);

// Bulk-copy column types.
enum : int32_t {
  NRV_BCP_NUMBER = 1,
  NRV_BCP_TEXT = 2,
  NRV_BCP_LONGTEXT = 0x20,
  NRV_BCP_NO_NUMBER = 0x101,  // a number column the program gives no value
  NRV_BCP_NO_TEXT = 0x201,    // a text column the program gives no value
};

// Parameter flag bits of the call interface.
enum : int32_t {
  NRV_PARAM_NUMBER = 0x01,
  NRV_PARAM_TEXT = 0x02,
  NRV_PARAM_DATE = 0x04,
  NRV_PARAM_COUNT = 0x1000,
  NRV_PARAM_FANOUT = 0x2000,
  NRV_PARAM_OUTPUT = 0x8000,  // this bit or any above it
};

class CFVServerProc : private dbi::MessageSink {
 public:
  // A connection of the given type; null takes the default type (PostgreSQL).
  explicit CFVServerProc(const NRV_SERVER_TYPE* type = nullptr);
  ~CFVServerProc() override;
  CFVServerProc(const CFVServerProc&) = delete;
  CFVServerProc& operator=(const CFVServerProc&) = delete;

  // ---- Set-up ----
  // Installs the handlers (either may be null). 7 when the type has no driver.
  NRVRC Init(NRV_MSG_HANDLER messageHandler, NRV_MSG_HANDLER errorHandler);
  // Connects (closing a connection that is open first). The server is a libpq connection string
  // (keywords or a URI) or host[:port][/database]; user and password are the role's and may be
  // null or empty. 0 on success, 7 on failure (reported to the error handler).
  NRVRC Connect(const char* user, const char* password, const char* server);
  // Makes a repository schema current: command 12 with the name, its results drained.
  NRVRC OpenDatabase(const char* name);
  int IsConnected() const;
  NRVRC Close();
  const char* GetServerName() const { return m_server.c_str(); }
  const char* GetUserName() const { return m_user.c_str(); }
  // The password of the open connection, kept by the connection alone and cleared when it
  // closes; empty without a connection.
  const char* GetPassword() const { return m_driver ? m_driver->Password() : ""; }
  const NRV_SERVER_TYPE* GetDbmsSql() const { return m_type; }
  int32_t GetDbmsType() const { return m_type->dbmsType; }
  int32_t GetDbmsVers() const;
  const char* GetBatExt() const { return m_type->batchExt.c_str(); }
  // The prefix that goes before a procedure's name ("" on PostgreSQL).
  const char* PackageName(const char* procedure) const;

  // ---- Commands and results ----
  // Numbered commands (texts as the table of commands gives them):
  //   0 login id, database-owner flag; 1 master schema -> 1 when the schema exists;
  //   2 master schema -> 1 when its administration objects are installed; 4 server version text;
  //   12 repository schema [, master schema] -> search path set to both (the master given last
  //   to 1, 2 or 14 when not given); 13 "", schema -> the schema name when it exists (the current
  //   schema for ""); 14 master schema -> compatible client version text; 15 index tablespace;
  //   17 logged-in user name. Schema names must be plain identifiers.
  // Answers 0 when the command reached the server; its failure then shows in GetResults.
  NRVRC ExecuteCommand(int32_t number);
  NRVRC ExecuteCommand(int32_t number, const char* text1);
  NRVRC ExecuteCommand(int32_t number, const char* text1, const char* text2);
  // Any SQL text (may hold several statements). options is not used.
  NRVRC ExecuteCommand(const char* sql, int32_t options);
  // SQL text as ExecuteCommand runs it, with the rows of its first result handed to the row
  // callback as the server sends them instead of being kept. Each row is passed while it is the
  // only row of a row set named name (else "Query") whose columns are the result's; it is removed
  // when the callback returns, so a text cell stays valid while the callback handles its row. A
  // nonzero answer stops the rows (the rest are read and discarded). After the last row the
  // callback is called once with row 0, unless it stopped the rows or the result failed (also
  // after some rows). GetResults then answers for the result as after ExecuteCommand, its rows
  // gone. Refused (19) while statements wait in a queue, since it would run ahead of them.
  NRVRC ExecuteStreamed(const char* sql, const char* name, NRV_ROW_CALLBACK rowCallback, void* context);
  // The next result: 0 a result with rows follows, 72 a result without rows, 71 no more, 19 the
  // statement failed (72 when its error number is suppressed with kind 0).
  NRVRC GetResults();
  // The next row of the current result into the bound columns: 0, or 71 at the end.
  NRVRC FetchRow();
  // Binds result column (from 1) to a signed integer of size 1, 2, 4 or 8 bytes.
  NRVRC BindDigit(int column, void* address, int32_t size);
  // Binds result column (from 1) to a text buffer of length bytes: at most length - 1
  // characters and a terminator are written.
  NRVRC BindString(int column, char* buffer, int32_t length);
  // Discards the rest of the results.
  NRVRC FlushResults();
  // Forgets the bound columns (also done by every new command).
  void ResetColmCount();
  static int32_t m_nLastServerError;
  static void ResetError() { m_nLastServerError = 0; }

  // ---- Stored-procedure calls ----
  NRVRC CallInit(const char* name);
  // Parameter index (from 0): flag word, address (null sends NULL) and size. Text inputs read at
  // most size characters; outputs send their current value too.
  NRVRC CallSetParam(int index, int32_t flags, void* address, int32_t size);
  NRVRC CallExecute();
  NRVRC RowBind(int count);
  // Writes output number outputIndex (from 0, over the call) into address, within size bytes:
  // numbers by size (1, 2, 4, 8), texts cut to size - 1 characters and terminated, dates as an
  // NRV_TM (size at least its size), other types as bytes. A fan-out output on a DBMS type 174
  // connection fills count elements (the value of the count parameter). NULL writes 0 or "".
  NRVRC CallRetrieveValue(int outputIndex, int32_t flags, void* address, int32_t size);
  NRVRC CallEnd();
  // The current result into a new row set (*table, when table is given) and, with a row
  // callback, row by row to it and then once with row 0 (a nonzero answer stops the rows). The
  // row set is named name (else "Query"); without table it is freed afterwards. Answers 0, 72 for
  // a result without rows, 71 when there is none. text and the keyword callback are not used.
  NRVRC CallRetrieveRTM(int16_t* table, const char* text, const char* name, uint32_t rowHint,
                        NRV_KEYWORD_CALLBACK keywordCallback, NRV_ROW_CALLBACK rowCallback,
                        void* context);

  // ---- Bulk copy ----
  NRVRC BulkCopyInit(const char* table);
  // data: the variable read at each send; indicator: not read; column name and number (from 1);
  // type NRV_BCP_*; length: the width of a number (1, 2, 4, 8) or the capacity of a text buffer
  // (characters read up to the terminator or length; 0 reads to the terminator).
  NRVRC BulkCopyBind(void* data, void* indicator, const char* column, int32_t number, int32_t type,
                     int32_t length);
  // Marks column number (from 1) NULL (nonzero) or not for the following sends.
  NRVRC BulkCopySetNull(int32_t number, int isNull);
  NRVRC BulkCopySend();
  // Rows the server took since the last batch; 0 on failure.
  int32_t BulkCopyBatch();
  // Ends the table's bulk copy; the rows the server took since the last batch, 0 on failure.
  int32_t BulkCopyDone();

  // ---- Transactions ----
  // Nested starts count; only the outermost commit commits. Rollback ends every level.
  int isTransaction() const { return m_txDepth > 0; }
  NRVRC StartTransaction();
  NRVRC Commit();
  NRVRC Rollback();

  // ---- Queued statements ----
  // Between QueueStart and QueueSend, ExecuteCommand (numbered or SQL text) and CallExecute
  // queue their statement instead of running it and answer 0; a statement refused before it
  // would reach the server (no text, not connected, a call not set up, and what the driver
  // refuses at once such as a bad name or a wrong parameter count) answers its code at once.
  // Transactions and bulk copy are refused (19) while statements wait to be sent, since they
  // would run ahead of them. QueueSend sends every queued statement (on PostgreSQL in one
  // pipeline): 0 or the code of a failure to send. Each QueueNext makes the next statement's
  // answer current as if that statement had just run: its messages reach the handlers then, and
  // GetResults / FetchRow / CallRetrieveRTM / CallRetrieveValue / FlushResults read it. It
  // answers what ExecuteCommand / CallExecute would have answered, or 71 when every answer has
  // been taken. Between QueueSend and QueueEnd every other operation runs at once, as without a
  // queue. QueueEnd sends what is not sent yet, takes and discards the answers left (their
  // messages still delivered) and leaves queue mode; every queued statement runs.
  // With asOne the queued statements stand or fall together (a script run, whose first failure
  // fails it and whose transaction is then rolled back): inside a transaction one failure may
  // undo the statements sent with it, and those after it answer that they were not run.
  NRVRC QueueStart(int asOne = 0);
  NRVRC QueueSend();
  NRVRC QueueNext();
  NRVRC QueueEnd();
  int IsQueueing() const { return m_queueing ? 1 : 0; }

  // ---- Message suppression ----
  // Kind 0: the number is not reported at all; kind 1: reported to the handler, which records
  // it without a message.
  void Suppress(uint32_t number, int kind);
  void Unsuppress(uint32_t number);
  // Whether the number is suppressed with the kind on this connection.
  int HasSuppression(uint32_t number, int kind) const;
  // The same for the connection that ran the latest operation (0 when there is none).
  static int IsSuppressed(uint32_t number, int kind);

 private:
  struct Binding {
    int column = 0;
    bool text = false;
    void* address = nullptr;
    int32_t size = 0;
  };
  struct BulkBinding {
    void* data = nullptr;
    std::string name;
    int32_t number = 0;
    int32_t type = 0;
    int32_t length = 0;
    bool isNull = false;
  };

  void ServerMessage(const std::string& text, uint32_t number, uint32_t severity) override;
  void ClientError(const std::string& text, uint32_t number, uint32_t severity) override;
  bool IsForgiven(uint32_t number) const override {
    return HasSuppression(number, 0) || HasSuppression(number, 1);
  }
  void Deliver(NRV_MSG_HANDLER handler, const std::string& text, uint32_t number,
               uint32_t severity);
  void BeginOperation();
  bool RequireConnection();
  NRVRC RunNumbered(int32_t number, std::vector<std::string> texts);
  void TakeResults(std::vector<dbi::Result> results);
  // Queues the statement (0) or answers why it is refused.
  NRVRC Enqueue(dbi::Statement statement);
  // Refuses (reported) an operation that would run ahead of statements waiting to be sent.
  bool RefusedWhileQueued(const char* what);
  void LeaveQueue();
  const dbi::Result* CurrentResult() const;

  const NRV_SERVER_TYPE* m_type;
  std::unique_ptr<dbi::Driver> m_driver;
  NRV_MSG_HANDLER m_messageHandler = nullptr;
  NRV_MSG_HANDLER m_errorHandler = nullptr;
  std::string m_server, m_user;

  // Results of the last command or call.
  std::vector<dbi::Result> m_results;
  size_t m_nextResult = 0;
  long m_current = -1;     // index of the current result, -1 before the first
  size_t m_nextRow = 0;    // next row of the current result
  std::vector<Binding> m_bindings;

  // The call under way.
  bool m_inCall = false;
  std::string m_callName;
  std::vector<dbi::Param> m_params;
  std::vector<std::vector<dbi::Cell>> m_outputs;
  int32_t m_fanoutCount = 0;

  // The bulk copy under way.
  bool m_inBulk = false;
  std::vector<BulkBinding> m_bulk;
  // The columns with values and the row sent, kept between sends so a row costs no allocation.
  std::vector<dbi::BulkColumn> m_bulkColumns;
  std::vector<dbi::Cell> m_bulkRow;
  bool m_bulkColumnsStale = true;

  // The queue of statements.
  struct QueuedInfo {
    bool call = false;
    std::string name;        // a call's procedure
    int32_t fanoutCount = 0;  // a call's fan-out count
  };
  bool m_queueing = false;
  bool m_queueSent = false;
  bool m_queueAsOne = false;
  std::vector<dbi::Statement> m_queue;  // queued, not sent yet
  std::deque<QueuedInfo> m_queueInfo;   // one per statement whose answer has not been taken

  int m_txDepth = 0;
  std::set<uint32_t> m_suppressed[2];

  static CFVServerProc* s_active;
};
