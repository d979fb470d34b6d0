// The built-in system reports: rows of the query list that the client answers itself, each by
// its handler (CFVObject::ServerExecuteQuery). A plain table, set as the system starts.
#include <iterator>

#include "reports/library_trees.h"
#include "reports/log_archive.h"
#include "reports/log_reports.h"
#include "zovev/object.h"

namespace {

// Lists the built-in reports, each row pairing its texts with the handler that answers it, and
// publishes the table through two static members of CFVObject. The three log rows share one
// handler and the three archive rows another. LibraryTreesRetrieve reads its query name back from
// the row at the index it is given, so that index must be the row's position here.
const CFVObject::RetrieveFunction kBuiltinReports[] = {
    {"Library Trees", "Repository Map To Diagrams", "List QEX diagrams depth-first within libraries", "##internal",
     LibraryTreesRetrieve},
    {"Log Entries Chronological", "Repository Get Trace", "The server's log entries in the order they were made",
     "##internal", LogEntriesRetrieve},
    {"Log Entries By User", "Repository Get Trace By User", "The server's log entries by user and time", "##internal",
     LogEntriesRetrieve},
    {"Log Entries By Object", "Repository Get Trace By Object", "The server's log entries by object and time",
     "##internal", LogEntriesRetrieve},
    {"Archive Entries Chronological", "", "The log entries of an archive file in the order they were made",
     "##internal", ArchiveEntriesRetrieve},
    {"Archive Entries By User", "", "The log entries of an archive file by user and time", "##internal",
     ArchiveEntriesRetrieve},
    {"Archive Entries By Object", "", "The log entries of an archive file by object and time", "##internal",
     ArchiveEntriesRetrieve},
};

}  // namespace

const CFVObject::RetrieveFunction* CFVObject::m_RetrieveFunctionTable = kBuiltinReports;
// Taken from the array, so an added row is counted without a second edit; LibraryTreesRetrieve
// checks its index against it.
int CFVObject::m_nRetrieveFunctionCount = static_cast<int>(std::size(kBuiltinReports));
