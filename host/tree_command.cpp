// `norva tree`: the "Library Trees" report printed.
#include "host/tree_command.h"

#include <string>

#include "host/cell_text.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace host {

namespace {

// The cell as printed: "-" for NULL or a missing column.
std::string Text(RTM_HANDLE table, const char* column, RTM_ROW row) {
  return CellText(table, RtmGetColumnIndex(table, column), row).value_or("-");
}

}  // namespace

void PrintLibraryTrees(RTM_HANDLE table, std::ostream& out) {
  // The index is looked up once, ahead of the walk. A negative one means the report has no such
  // column, and then every row prints without indent.
  const int levelAt = RtmGetColumnIndex(table, "Level");
  for (RTM_ROW row = RtmGetRow(table, 0); row != 0; row = RtmGetNextRow(table, row)) {
    // Level 3 gives six blanks. NULL gives none, and a negative level is raised to 0 first,
    // because the cast to size_t would turn it into a huge blank count.
    long level = levelAt >= 0 && !RtmIsNull(levelAt, row) ? static_cast<long>(RtmGetValue(levelAt, row).lValue) : 0;
    if (level < 0) level = 0;
    out << std::string(2 * static_cast<size_t>(level), ' ') << Text(table, "Class", row) << ' '
        << Text(table, "Name", row) << ": type " << Text(table, "Type", row) << ", locked by "
        << Text(table, "Locked By", row) << ", entities " << Text(table, "Entity Count", row) << ", objects "
        << Text(table, "Object Count", row) << ", created " << Text(table, "Created", row) << ", updated "
        << Text(table, "Updated", row) << '\n';
  }
}

int RunTree(const RepositoryOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  return RunOnOpenRepository("tree", options, out, err, interactive, [&](CFVRepository& repository) {
    int16_t table = 0;
    const NRVRC rc = CFVObject::ServerExecuteQuery("Library Trees", nullptr, &table, 20, 0, &repository, nullptr,
                                                   nullptr, nullptr);
    // A success code without a table counts as a failure too and is reported as NRVRC_INTERNAL. A
    // table that came along with a failing code is deleted before the return.
    if (rc != NRVRC_OK || table == 0) {
      if (table != 0) RtmDeleteTable(static_cast<RTM_HANDLE>(table));
      err << "norva tree: the library trees report failed with code " << (rc != NRVRC_OK ? rc : NRVRC_INTERNAL)
          << '\n';
      return 1;
    }
    PrintLibraryTrees(static_cast<RTM_HANDLE>(table), out);
    // The table is this lambda's to delete on both paths, since PrintLibraryTrees only reads it.
    RtmDeleteTable(static_cast<RTM_HANDLE>(table));
    return 0;
  });
}

}  // namespace host
