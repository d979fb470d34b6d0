// `norva install REPO`, `norva upgrade REPO`, `norva remove REPO` and `norva open REPO`:
// installing, upgrading and removing a repository through the batch and query files of the
// query folder, and opening it to report its session and system tables.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "host/connect.h"
#include "zovev/types.h"

namespace host {

// What the command line gave for a repository command; the connection options are those of
// `norva connect` (its install flag is not used).
struct RepositoryOptions {
  ConnectOptions connect = {};
  std::string repository = {};
  std::optional<std::string> indexTablespace = std::nullopt;  // install only
};

// The repository name becomes the repository's schema: 1 to 63 letters, digits or underscores,
// not starting with a digit. False with a reason otherwise.
bool CheckRepositoryName(const std::string& name, std::string& error);

// The index tablespace of an install: empty (the default tablespace) or up to 63 letters,
// digits or underscores. False with a reason otherwise.
bool CheckIndexTablespace(const std::string& name, std::string& error);

// The lists that `norva open` reports, in the order printed.
extern const char* const kReportedLists[];
extern const size_t kReportedListCount;

// Connects installing the administration objects when missing, creates the repository's schema,
// tables, procedures and named queries, and disconnects. Answers the exit code (0 or 1).
int RunInstall(const RepositoryOptions& options, std::ostream& out, std::ostream& err,
               bool interactive);

// Connects and upgrades the repository (ServerUpdate), saying what it added. Answers the exit
// code (0 or 1).
int RunUpgrade(const RepositoryOptions& options, std::ostream& out, std::ostream& err, bool interactive);

// What the command line gave for `norva remove`: without yes it only says what it would remove.
struct RemoveOptions {
  RepositoryOptions repository = {};
  bool yes = false;
};

// Connects and removes the repository (ServerDelete): its schema and its row in the master
// schema, refused by the server unless it is a repository of that master that the login
// administers and no other connection holds a session in it. Answers the exit code (0 or 1).
int RunRemove(const RemoveOptions& options, std::ostream& out, std::ostream& err, bool interactive);

// The frame of a command that works on an open repository: checks the options, connects, opens
// the repository through the class factory (its system tables loaded), runs body on it while it
// is open, closes and drops it and disconnects, and reports each failure under `norva COMMAND`.
// With closedLine, "closed" is printed after a good close. Answers the exit code: 1 for a failed
// step, body's answer when it is not 0.
int RunOnOpenRepository(const char* command, const RepositoryOptions& options, std::ostream& out,
                        std::ostream& err, bool interactive, const std::function<int(CFVRepository&)>& body,
                        bool closedLine = false);

// Connects, opens the repository through the class factory, prints its session id, where its
// system tables came from and the rows of each list, closes and drops it and disconnects.
// Answers the exit code (0 or 1).
int RunOpen(const RepositoryOptions& options, std::ostream& out, std::ostream& err,
            bool interactive);

}  // namespace host
