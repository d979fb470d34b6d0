// `norva show REPO --archive ID`: opens a stored archive (a snapshot of a diagram or of a
// library) with the archive classes and prints it as `norva show` prints.
#pragma once
#include <cstdint>
#include <ostream>

#include "host/repository_commands.h"

namespace host {

// The archive of that id: a diagram archive is opened in its library (the snapshot library, an
// archive itself, or the library the snapshot was stored in), both allocated by id with a
// SNAPSHOT_INFO so that the allocation picks the archive classes; a library archive alone. An
// id that names no archive is an error. Closes what it opened. Exit code 0, or 1 after the
// failing step and its code went to err.
int RunShowArchive(const RepositoryOptions& repositoryOptions, uint32_t archiveId, std::ostream& out,
                   std::ostream& err, bool interactive);

}  // namespace host
