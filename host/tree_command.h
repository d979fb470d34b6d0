// `norva tree REPO`: the "Library Trees" report of the repository printed as a tree.
#pragma once
#include <ostream>

#include "host/repository_commands.h"
#include "rowset/rtm.h"

namespace host {

// Prints the rows of a "Library Trees" row set, two blanks per level, one line each:
// "CLASS NAME: type TYPE, locked by SESSION, entities N, objects N, created DATE, updated DATE",
// with "-" for what a row does not have.
void PrintLibraryTrees(RTM_HANDLE table, std::ostream& out);

// Opens the repository, runs its "Library Trees" report and prints it. Exit code 0 or 1.
int RunTree(const RepositoryOptions& options, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
