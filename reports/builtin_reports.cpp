// The built-in system reports: rows of the query list that the client answers itself, each by
// its handler (CFVObject::ServerExecuteQuery). A plain table, set as the system starts.
#include <iterator>

#include "reports/library_trees.h"
#include "zovev/object.h"

namespace {

const CFVObject::RetrieveFunction kBuiltinReports[] = {
    {"Library Trees", "Repository Map To Diagrams", "List QEX diagrams depth-first within libraries", "##internal",
     LibraryTreesRetrieve},
};

}  // namespace

const CFVObject::RetrieveFunction* CFVObject::m_RetrieveFunctionTable = kBuiltinReports;
int CFVObject::m_nRetrieveFunctionCount = static_cast<int>(std::size(kBuiltinReports));
