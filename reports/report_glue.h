// The glue between the library's reports and the report engine: the generic callbacks of a
// parameter block, the common run of a report, and the saved report definitions, kept in the
// host application's profile, up to ten per report (slot 0 the current one).
#pragma once
#include <cstdint>

#include "dbi/report_engine.h"
#include "zovev/types.h"

class CFVUpdateDisplay;

// The engine function of one report.
using QEX_ENGINE_FUNCTION = void (*)(platform::WindowHandle window, QEXREPCBPARAM* block);

// Clears both items, sets the row-available flag and zeroes the engine's fields that a reset
// clears; the data source is left, so the next row is the first again.
void QexRepReset(QEXREPCBPARAM* block);
// Next-row callbacks over a row set (the data source is its handle) and over an iterator (the
// data source is the CFVIterator's address); the current item is the row handle or the object's
// handle.
void RtmReportCallback(QEXREPCBPARAM* block);
void IteratorReportCallback(QEXREPCBPARAM* block);
// The option row of the id, or the table's terminating row.
const QEXREPOPTION* QexRepFindOption(QEXREPCBPARAM* block, int32_t optionId);
// The heading string of the row.
NRV_STRING* QexRepOptHeading(const QEXREPOPTION* option);
// The text without its formatting marks, as an engine string.
NRV_STRING* QexRepNewString(const char* text);
// A cell of the display row (its address), 0 without a row.
uint64_t UpdateDisplayGetProp(const CFVUpdateDisplay* row, NRV_UPDATE_COLUMN column);

// The saved definitions of the report of that title, in the profile of the block's application.
void QexRepLoadReportDefs(QEXREPCBPARAM* block, const char* title);
// Saving writes the current definition to slot 0 (clearing slot 0 when there is none), the
// others after it in list order, and removes the slots after the last one written. Values are
// kept whole; line breaks and backslashes are escaped in the profile. A null application reads
// and writes nothing.
void QexRepSaveReportDefs(QEXREPCBPARAM* block, const char* title);
void QexRepLoadReportDef(QEXREPCBPARAM* block, const char* title, int slot);
// Writes the definition to the slot, or removes the slot's entries when it is null.
void QexRepSaveReportDef(QEXREPCBPARAM* block, const char* title, int slot, NRV_REPORT_DEF* definition);

// The common run of a report whose block the caller built (callbacks, option table, report id,
// parent window, application, data source): reset, load the definitions, run the engine
// function, save the definitions and free the report list. The caller releases its data source.
void QexRepRun(QEXREPCBPARAM* block, const char* title, QEX_ENGINE_FUNCTION engine);
