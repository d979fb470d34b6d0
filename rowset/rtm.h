// The row-set library: typed in-memory tables named by handles.
//
// A table has a name, typed columns addressed by their 0-based position and ordered rows. Tables
// are named by 16-bit handles and rows by 32-bit handles, both from handle tables (0 is none);
// a row knows its table, so cell reads take (column, row). A cell holds one 64-bit value: an
// integer, a text (copied when written) or a broken-down date and time (copied when written), or
// is NULL; a new row's cells are NULL. Whoever stores a table handle frees the table.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/clock.h"

using RTM_HANDLE = uint16_t;  // a table, 0 = none
using RTM_ROW = uint32_t;     // a row, 0 = none
using RTM_CURSOR = uint32_t;  // a cursor, 0 = none

// Column types.
enum : int {
  RTM_SHORT = 0,  // 16-bit integer
  RTM_LONG = 1,   // 32-bit integer
  RTM_STRING = 2, // zero-terminated text
  RTM_DATE = 3,   // date and time (NRV_TM)
};

// One cell value. Texts and dates read from a table point into the table and stay valid until the
// cell is written again (RtmSetValue, RtmSetNull, or a merge into the row) or its row goes
// (RtmDeleteRow, RtmClearTable, a row filter dropping it) or its table does. Nothing else moves
// them: writing other cells, adding or deleting other rows, adding or renaming columns, copying,
// merging from, sorting cursors over, and writing the table. A cell written again may keep its
// place, so an old pointer to it is not to be read, not even for the old value.
union RTM_VAL {
  int64_t lValue;
  const char* pszValue;
  const NRV_TM* pTime;
  void* pValue;

  RTM_VAL() : lValue(0) {}
  RTM_VAL(int64_t v) : lValue(v) {}
  RTM_VAL(int v) : lValue(v) {}
  RTM_VAL(uint32_t v) : lValue(v) {}
  RTM_VAL(const char* s) : lValue(0) { pszValue = s; }
  RTM_VAL(const NRV_TM* t) : lValue(0) { pTime = t; }
};

// Tables
RTM_HANDLE RtmCreateTable(const char* name, uint32_t rowHint, uint32_t columnHint);
void RtmDeleteTable(RTM_HANDLE table);
// A table with the destination's rows, then the source's (columns matched by name). With
// destination 0, a new copy of the source (name, columns, marks and rows). Answers the result;
// the caller frees every input whose handle differs from it. Without a known source the answer is
// the destination (0 when that is unknown too), so no rows are lost.
RTM_HANDLE RtmCopyTable(RTM_HANDLE destination, RTM_HANDLE source);
// Merges the source's rows into the destination by the key column (matched by name): a source
// row whose key the destination holds replaces that row's cells; any other is appended. Nonzero on
// success; 0 when either table or the key column is missing.
int RtmMergeTable(RTM_HANDLE destination, RTM_HANDLE source, const char* keyColumn);
// Removes every row; the columns stay.
void RtmClearTable(RTM_HANDLE table);
const char* RtmGetTableName(RTM_HANDLE table);
uint32_t RtmGetRowCount(RTM_HANDLE table);
int RtmGetColumnCount(RTM_HANDLE table);
// Nonzero while the handle names a live table.
int RtmIsTable(RTM_HANDLE table);

// Columns
// Answers the new column's position, negative when the table is unknown or the type is not 0-3.
int RtmAddColumn(RTM_HANDLE table, int type, const char* name);
// The position of the named column (exact name), negative when the table has none.
int RtmGetColumnIndex(RTM_HANDLE table, const char* name);
int RtmHasColumn(RTM_HANDLE table, const char* name);
// The type, negative for an unknown column.
int RtmGetColumnType(RTM_HANDLE table, int column);
// The name, null for an unknown column.
const char* RtmGetColumnName(RTM_HANDLE table, int column);
int RtmRenameColumn(RTM_HANDLE table, int column, const char* name);
void RtmMarkColumn(RTM_HANDLE table, int column);
int RtmIsColumnMarked(RTM_HANDLE table, int column);

// Rows
RTM_ROW RtmAddRow(RTM_HANDLE table);
// The row at a 0-based position, 0 past the end.
RTM_ROW RtmGetRow(RTM_HANDLE table, uint32_t index);
// The row after the given one, 0 after the last (and for 0 or an unknown row).
RTM_ROW RtmGetNextRow(RTM_HANDLE table, RTM_ROW row);
// The row's 0-based position, negative for an unknown row.
int32_t RtmGetRowNumber(RTM_ROW row);
// The row's table, 0 for an unknown row.
RTM_HANDLE RtmGetRowTable(RTM_ROW row);
// Removes one row. Nonzero when it was removed.
int RtmDeleteRow(RTM_ROW row);

// Cells. Values are taken by the column's type: integers (a short column keeps 16 bits, a long
// column all 64, so object handles and ids are never cut),
// texts copied (a null text sets NULL), dates copied (a null date sets NULL). Nonzero on success.
int RtmSetValue(RTM_HANDLE table, RTM_ROW row, int column, RTM_VAL value);
// The cell: the integer, or the text or date it holds; 0 (a null pointer) for NULL or unknown.
RTM_VAL RtmGetValue(int column, RTM_ROW row);
int RtmSetNull(RTM_HANDLE table, RTM_ROW row, int column);
// Nonzero for a NULL cell (and for an unknown cell).
int RtmIsNull(int column, RTM_ROW row);
// The length in bytes of the value: a text's length without its terminator, 2 or 4 for integers,
// the size of a date; 0 for NULL.
uint32_t RtmGetValueLength(int column, RTM_ROW row);
// Copies the text of the column in the table's first row into buffer, cut to size - 1 characters
// ("" when there is no row, the cell is NULL or not a text). Answers the buffer.
char* RtmGetString(RTM_HANDLE table, int column, char* buffer, uint32_t size);

// View rows: a row whose cells are not stored but read, at each read, from whoever holds them
// (a server's result row, say), through a reader that outlives the row. A table holds at most
// one view row. Its cells read like stored ones; texts and dates read from it stay valid while
// the reader's current row does. The first write to one of its cells, and any operation that
// takes the table's rows as a whole (copy, merge, find, sort, add a column, write to a file),
// stores its cells in the table first: it is an ordinary row from then on.
class RtmRowReader {
 public:
  // The cell as a column of that type holds it: an integer, a text (its length without the
  // terminator in *length) or a date. 0 for NULL.
  virtual int Cell(int column, int type, RTM_VAL* value, uint32_t* length) const = 0;

 protected:
  ~RtmRowReader() = default;
};
// Appends a view row read through reader; 0 when the table is unknown, holds a view row
// already, or no row handle is left.
RTM_ROW RtmAddViewRow(RTM_HANDLE table, const RtmRowReader* reader);
// Nonzero while the row is a view row.
int RtmIsViewRow(RTM_ROW row);

// Finding. The value is read by the column's type: texts compare as texts (exactly), dates field
// by field. The first matching row, 0 when none.
RTM_ROW RtmFindRow(RTM_HANDLE table, int column, RTM_VAL value);
// The same, but texts compare without regard to case.
RTM_ROW RtmFindRowByName(RTM_HANDLE table, int column, RTM_VAL value);
int RtmHasValue(RTM_HANDLE table, int column, RTM_VAL value);

// Cursors: the table's rows in an order of their own; the cursor holds the rows it had when it
// was opened or sorted.
RTM_CURSOR RtmOpenCursor(RTM_HANDLE table);
// Orders the cursor's rows by the column, ascending, NULL first, equal cells kept in their
// previous order. Nonzero on success; restarts the cursor.
int RtmSortCursor(RTM_CURSOR cursor, int column);
RTM_ROW RtmCursorNext(RTM_CURSOR cursor);
void RtmCloseCursor(RTM_CURSOR cursor);

// Files. A table is written at the file's position in the library's own versioned form; the
// further arguments are kept for the callers' sake (0, -1, -1, 0, 0). Nonzero on success; the
// file is left just after the table.
int RtmWriteTable(std::FILE* file, RTM_HANDLE table, int reserved1 = 0, int firstRow = -1,
                  int lastRow = -1, int reserved2 = 0, int reserved3 = 0);

// A row filter of RtmReadTable: called with each row once it is read into the new table; 1 keeps
// it, 0 drops it.
using RTM_ROW_FILTER = int (*)(RTM_ROW row, void* context);

// Reads the next table of the file into a new table whose handle goes to *table; a null table
// skips it. Every length is checked: a truncated, corrupt or foreign table answers 0 and leaves
// no table behind. Nonzero on success; the file is left just after the table.
int RtmReadTable(std::FILE* file, RTM_HANDLE* table, int reserved = 0,
                 RTM_ROW_FILTER filter = nullptr, void* context = nullptr);

// The row stream: a table written row by row, read back by RtmReadTable as one table. Begin
// writes the table's head at the file's position; each streamed row (of that table) follows;
// End closes the stream. One stream at a time per table. Nonzero on success.
int RtmBeginRowStream(std::FILE* file, RTM_HANDLE table, int reserved = 0);
int RtmStreamRow(RTM_ROW row);
int RtmEndRowStream(RTM_HANDLE table);
