// The report engine: runs a report through the callbacks of its parameter block and writes the
// rows to the output the host registered for the report's window, as text or CSV. Report
// definitions are kept as four texts each (name, body, options, type) that the engine never
// interprets; a host option names the definition to make current, made when the list lacks it.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

#include "platform/ui.h"

namespace platform {
class Application;
}

// Opaque objects of the engine. An engine string returned by a callback belongs to the engine,
// which frees it.
struct NRV_STRING;
struct NRV_REPORT_DEF;
struct NRV_REPORT_LIST;

struct QEXREPCBPARAM;
struct QEXREPOPTION;

// Callbacks of the block and of the option tables (the engine calls them during a run).
using QEX_BLOCK_CALLBACK = void (*)(QEXREPCBPARAM* block);
using QEX_FIND_OPTION_CALLBACK = const QEXREPOPTION* (*)(QEXREPCBPARAM* block, int32_t optionId);
using QEX_VALUE_CALLBACK = NRV_STRING* (*)(QEXREPCBPARAM* block, void* unused);
using QEX_HEADING_CALLBACK = NRV_STRING* (*)(const QEXREPOPTION* option);

// One row of a report's option table; a row with option id -1 ends the table.
struct QEXREPOPTION {
  int32_t optionId;
  int32_t headingId;                // the string number of the column heading
  QEX_VALUE_CALLBACK value;         // the column's text of the current row
  QEX_HEADING_CALLBACK heading;     // the column's heading
};

// The callback parameter block of one report run. The items and the data source carry, by
// report, a row handle, an object's handle, a display row's address, a row-set handle, an
// iterator's address or a user-information map's address, as the report's entry point says.
struct QEXREPCBPARAM {
  QEX_BLOCK_CALLBACK reset = nullptr;            // QexRepReset
  QEX_BLOCK_CALLBACK nextRow = nullptr;          // moves the current item on
  QEX_FIND_OPTION_CALLBACK findOption = nullptr; // QexRepFindOption
  uint64_t currentItem = 0;
  uint64_t secondItem = 0;                       // the row beside the current one, or 0
  platform::WindowHandle parentWindow = 0;
  const QEXREPOPTION* options = nullptr;
  int32_t rowAvailable = 0;                      // 1 while a current item exists
  int32_t engine1 = 0;                           // the engine's; 0 after a reset
  int16_t reportId = 0;
  uint8_t engine2[14] = {};                      // the engine's
  uint64_t dataSource = 0;
  NRV_REPORT_LIST* reportList = nullptr;         // null until the first definition is added
  NRV_REPORT_DEF* currentDefinition = nullptr;   // null when none
  platform::Application* application = nullptr; // whose profile holds the saved definitions
  int32_t definitionsLoaded = 0;
  int32_t engine3 = 0;                           // the engine's; 0 after a reset
  int32_t engine4 = 0;                           // the engine's; 0 after a reset
};

// ---- Output of the runs ----
enum NRV_REPORT_FORMAT : int {
  NRV_REPORT_TEXT = 0,  // columns separated by " | "
  NRV_REPORT_CSV = 1,   // RFC 4180
};
// Where a window's reports go: the stream, the format, and the name of the definition to make
// current at the next run ("" for none; made when the list lacks it). The stream must outlive
// the registration.
struct NRV_REPORT_OUTPUT {
  std::ostream* stream = nullptr;
  NRV_REPORT_FORMAT format = NRV_REPORT_TEXT;
  std::string definition;
};
// Registers (or replaces) the output of a window; a null stream removes it. A run for a window
// without an output writes nothing but still calls the callbacks.
void ExtnrvSetReportOutput(platform::WindowHandle window, const NRV_REPORT_OUTPUT& output);

// Writes one line of cells in the format: " | " between text cells, RFC 4180 quoting for CSV
// (a cell with a comma, a quote, a line break or a leading or trailing blank is quoted, its
// quotes doubled). A cell is never cut. A text line ends in "\n", a CSV line in "\r\n" (a line
// break inside a quoted CSV cell stays as it is).
void ExtnrvWriteReportLine(std::ostream& out, NRV_REPORT_FORMAT format, const std::string* cells, size_t count);

// ---- The four report runs ----
// Each runs the report of the block for the window's output: the heading line from the heading
// callbacks, then, while the row-available flag stays set after a call of the next-row callback,
// one line of the value callbacks' texts in option-table order. Every string a callback returns
// is freed. When it returns, the block, its data source and its report list may be released.
// A run does not reset the block; its caller does. With a definition named in the window's
// output, the run first makes that definition current (one made for it has the body
// "columns=" and the option ids of the table, separated by commas).
void ExtnrvQexUpdateReport(platform::WindowHandle window, QEXREPCBPARAM* block);
void ExtnrvQexSecurityReport(platform::WindowHandle window, QEXREPCBPARAM* block);
void ExtnrvQexLibMgrReport(platform::WindowHandle window, QEXREPCBPARAM* block);
void ExtnrvQex2WayMergeReport(platform::WindowHandle window, QEXREPCBPARAM* block);

// ---- Definitions ----
// Adds a definition made of the four texts (null texts as empty) to the list at *list, making
// the list when *list is null. Answers the new definition.
NRV_REPORT_DEF* ExtnrvBuildReportFromText(NRV_REPORT_LIST** list, const char* name, const char* body,
                                          const char* options, const char* type);
int32_t ExtnrvGetNReports(NRV_REPORT_LIST* list);
// The definition at the 0-based position; null outside the list.
NRV_REPORT_DEF* ExtnrvGetReportByIndex(NRV_REPORT_LIST* list, int32_t index);
// Frees the list and its definitions (null is allowed).
void ExtnrvReportListDelete(NRV_REPORT_LIST* list);
const char* ExtReportGetName(NRV_REPORT_DEF* definition);
// The whole texts of a definition.
const std::string& ExtGetReportBody(NRV_REPORT_DEF* definition);
const std::string& ExtGetReportOptions(NRV_REPORT_DEF* definition);
const std::string& ExtGetReportType(NRV_REPORT_DEF* definition);
// Copies the text into buffer, cut to size - 1 characters and terminated. Answers the length of
// the whole text.
int ExtGetReportBodyString(NRV_REPORT_DEF* definition, char* buffer, size_t size);
int ExtGetReportOptionString(NRV_REPORT_DEF* definition, char* buffer, size_t size);
int ExtGetReportTypeString(NRV_REPORT_DEF* definition, char* buffer, size_t size);

// ---- Strings ----
// A string of the engine holding the text (null as empty); the length 0 takes the whole text.
NRV_STRING* ExtNewNrvString(void* context, const char* text, int32_t length);
const char* ExtNrvStringText(const NRV_STRING* string);
void ExtNrvStringFree(NRV_STRING* string);
// The number of engine strings made and not yet freed (for checks).
size_t ExtNrvStringsAlive();
