// `norva install`, `norva upgrade`, `norva remove` and `norva open`.
#include "host/repository_commands.h"

#include <cstdint>
#include <iomanip>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "host/class_factory.h"
#include "host/status.h"
#include "rowset/rtm.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace host {

namespace {

// The longest schema and tablespace name the server keeps.
constexpr size_t kMaxServerName = 63;

// The role that may use a repository the host installs.
constexpr const char* kInstallRole = "PUBLIC";

// Resolves the connection and the names of a repository command; false after the reason went
// to err.
bool Resolve(const char* command, const RepositoryOptions& options, ConnectSettings& settings,
             std::ostream& err) {
  // The checks run left to right and stop at the first failure, so error holds one reason only.
  // The names come before the connection settings: a bad repository name is reported even when the
  // settings would fail too, and settings may be unfilled when this answers false.
  std::string error;
  bool ok = CheckRepositoryName(options.repository, error) &&
            (!options.indexTablespace || CheckIndexTablespace(*options.indexTablespace, error)) &&
            ResolveConnect(options.connect, settings, error);
  if (!ok) err << "norva " << command << ": " << error << '\n';
  return ok;
}

// The built-in profiles an install or upgrade wrote, one line each.
void PrintProfilesMade(const std::vector<std::string>& made, std::ostream& out) {
  // An empty list is a normal outcome here and gets its own line, so callers print this only after
  // the operation answered NRVRC_OK.
  for (const std::string& name : made) out << "built-in profile made: " << name << '\n';
  if (made.empty()) out << "built-in profiles: every one was there already\n";
}

// Connects, runs the operation on a repository object of the name that is never opened, drops
// it and disconnects; the connection's failure and the operation's code are answered apart.
struct OperationResult {
  // When connected is not NRVRC_OK the operation never ran and rc keeps its initial NRVRC_OK, so
  // callers must test connected first.
  NRVRC connected = NRVRC_OK;
  NRVRC rc = NRVRC_OK;
};
// The operation gets an object that was made but not opened, so there is no Close here, only Drop.
// The settings are const, which leaves wiping the password to the caller.
OperationResult RunOnRepositoryObject(const ConnectSettings& settings, const std::string& name, std::ostream& out,
                                      bool interactive, const std::function<NRVRC(CFVRepository&)>& operation) {
  OperationResult result;
  StatusDisplay display(out, interactive);
  result.connected = ConnectServer(settings, false);
  if (result.connected == NRVRC_OK) {
    CFVRepository* repository = UseHostClassFactory()->CreateRepository(name.c_str(), nullptr);
    // A null object is answered as NRVRC_INTERNAL in rc, not in connected, because the connection
    // itself succeeded.
    if (repository == nullptr) {
      result.rc = NRVRC_INTERNAL;
    } else {
      result.rc = operation(*repository);
      repository->Drop();
    }
  }
  // The status display ends before the disconnect, and both run on every path, also after a failed
  // connection. The caller prints its results afterwards, when no status line is active.
  display.Finish();
  DisconnectServer();
  return result;
}

}  // namespace

// Each string is the key passed to GetSystemTable and also the label printed, so changing one
// changes the lookup. The header's extern declaration gives this const array external linkage.
const char* const kReportedLists[] = {
    "Query List",           "Class List",
    "Permission Type List", "Property List",
    "Physical Property List", "Feature List",
    "Property Feature List", "Datatype List",
    "Physical Datatype List", "Physical Object Type List",
    "Macro Relationship List", "Trace Event List",
    "DBMS List",            "Client List",
    "Lock Type List",       "Relationship Type List",
    "Attribute Group Type List", "Index Type List",
    "RI Rule List",         "Font List",
    "Color List",           "Action List",
    "Action Grouping",      "Merge Option List",
};
// The count is computed here because other files see only an array of unknown size, on which
// sizeof cannot be used. It follows the initializer by itself when a list is added.
const size_t kReportedListCount = sizeof kReportedLists / sizeof kReportedLists[0];

// error is written only on failure; a good name leaves its former content alone.
bool CheckRepositoryName(const std::string& name, std::string& error) {
  if (ExtIsPlainIdentifier(name.c_str())) return true;
  error = "the repository name '" + name +
          "' must be 1 to 63 letters, digits or underscores, not starting with a digit";
  return false;
}

bool CheckIndexTablespace(const std::string& name, std::string& error) {
  // An empty name passes: its size is 0 and the loop has nothing to test. The characters are
  // compared by explicit ASCII ranges, so the locale has no say and an accented letter is refused.
  bool ok = name.size() <= kMaxServerName;
  for (char c : name)
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  if (!ok) error = "the index tablespace '" + name + "' must be at most 63 letters, digits or underscores";
  return ok;
}

int RunInstall(const RepositoryOptions& options, std::ostream& out, std::ostream& err,
               bool interactive) {
  ConnectSettings settings;
  if (!Resolve("install", options, settings, err)) return 1;
  // An option not given and an option given as empty both become "", which stands for the default
  // tablespace from here on.
  const std::string tablespace = options.indexTablespace.value_or("");

  // rc stays NRVRC_OK when the connection fails, so the connection must be judged before rc below.
  NRVRC connected, rc = NRVRC_OK;
  std::vector<std::string> made;
  {
    StatusDisplay display(out, interactive);
    // Install passes true where the other commands in this file pass false: only an install may
    // create the administration objects when they are missing.
    connected = ConnectServer(settings, true);
    // The connection keeps the password; the host's copy goes at once.
    Wipe(settings.password);
    if (connected == NRVRC_OK)
      rc = CFVRepository::InstallRepositoryFromFiles(options.repository.c_str(), tablespace.c_str(),
                                                     kInstallRole, &made);
    // Finish comes before the result lines, so that they do not mix with the status text.
    display.Finish();
    if (connected == NRVRC_OK && rc == NRVRC_OK) {
      out << "repository " << options.repository << " installed in master schema " << settings.master
          << '\n';
      // The server takes the default tablespace for one that does not exist.
      if (tablespace.empty())
        out << "index tablespace: the default one\n";
      else
        out << "index tablespace: " << tablespace << " when it exists, else the default one\n";
      out << "used by: " << kInstallRole << '\n';
      PrintProfilesMade(made, out);
    }
    DisconnectServer();
  }
  Wipe(settings.password);
  // The results are flushed before anything goes to err, which keeps the order readable when both
  // streams end at the same terminal.
  out.flush();

  if (connected != NRVRC_OK) {
    ReportConnectFailure("install", connected, err);
    return 1;
  }
  if (rc != NRVRC_OK) {
    err << "norva install: installing the repository " << options.repository << " failed with code "
        << rc << '\n';
    ReportQueryFolder("install", rc, err);
    return 1;
  }
  return 0;
}

int RunUpgrade(const RepositoryOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  ConnectSettings settings;
  if (!Resolve("upgrade", options, settings, err)) return 1;
  std::vector<std::string> made;
  // The object is dropped before RunOnRepositoryObject returns, so the lambda copies the list of
  // profiles out while the repository still exists. After a failed update made stays empty and is
  // not printed.
  const OperationResult result =
      RunOnRepositoryObject(settings, options.repository, out, interactive, [&made](CFVRepository& repository) {
        const NRVRC rc = repository.ServerUpdate();
        if (rc == NRVRC_OK) made = repository.GetBuiltInProfilesMade();
        return rc;
      });
  // This wipe stands ahead of the result tests so that the early returns below do not skip it.
  Wipe(settings.password);
  if (result.connected != NRVRC_OK) {
    ReportConnectFailure("upgrade", result.connected, err);
    return 1;
  }
  if (result.rc != NRVRC_OK) {
    err << "norva upgrade: upgrading the repository " << options.repository << " failed with code " << result.rc
        << '\n';
    ReportQueryFolder("upgrade", result.rc, err);
    return 1;
  }
  out << "repository " << options.repository << " upgraded to client version " << zovev::kClientVersion
      << ": missing tables, columns and seed rows added, procedures and queries replaced\n";
  PrintProfilesMade(made, out);
  return 0;
}

int RunRemove(const RemoveOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  ConnectSettings settings;
  if (!Resolve("remove", options.repository, settings, err)) return 1;
  const std::string& name = options.repository.repository;
  // The dry run comes after Resolve, so bad names or settings still answer 1, and the master
  // schema can be named in the text. It never connects, therefore it cannot tell whether the
  // repository exists, and it answers 0.
  if (!options.yes) {
    Wipe(settings.password);
    out << "norva remove would remove the repository " << name << ": its schema with every table, procedure and "
        << "query in it, and its row in master schema " << settings.master
        << " (refused unless it is a repository of that master that you administer and no other connection "
        << "holds a session in it); nothing was removed; run it again with --yes to remove it\n";
    return 0;
  }
  // The result lines wait until the object is dropped and the server disconnected; name refers
  // into options, which outlives the call.
  const OperationResult result = RunOnRepositoryObject(settings, name, out, interactive,
                                                       [](CFVRepository& repository) { return repository.ServerDelete(); });
  Wipe(settings.password);
  if (result.connected != NRVRC_OK) {
    ReportConnectFailure("remove", result.connected, err);
    return 1;
  }
  if (result.rc != NRVRC_OK) {
    err << "norva remove: removing the repository " << name << " failed with code " << result.rc
        << "; nothing was removed\n";
    ReportQueryFolder("remove", result.rc, err);
    return 1;
  }
  out << "repository " << name << " removed from master schema " << settings.master << '\n';
  return 0;
}

int RunOnOpenRepository(const char* command, const RepositoryOptions& options, std::ostream& out,
                        std::ostream& err, bool interactive, const std::function<int(CFVRepository&)>& body,
                        bool closedLine) {
  ConnectSettings settings;
  if (!Resolve(command, options, settings, err)) return 1;

  // The outcome of each step is kept in its own variable and reported only after the disconnect,
  // so that cleanup is done whichever step failed.
  NRVRC connected, opened = NRVRC_OK, closed = NRVRC_OK;
  bool made = false, notAUser = false;
  std::string login;
  int answered = 0;
  {
    StatusDisplay display(out, interactive);
    connected = ConnectServer(settings, false);
    // The connection keeps the password; the host's copy goes at once.
    Wipe(settings.password);
    if (connected == NRVRC_OK) {
      CFVRepository* repository =
          UseHostClassFactory()->CreateRepository(options.repository.c_str(), nullptr);
      // made is false also when the connection failed, which is why the connection is reported
      // before it.
      made = repository != nullptr;
      if (made) {
        // No user is passed: Open would take a user name as a re-login, end the connection made
        // above and connect again from norva.ini alone.
        opened = repository->Open(0, nullptr, nullptr, nullptr);
        // The object and the connection are both needed to answer this, so the question and the
        // login name are taken now, before Close, Drop and the disconnect.
        notAUser = opened != NRVRC_OK && repository->LoginIsNotAUser() != 0;
        if (notAUser && CFVObject::m_CurrentServer != nullptr) login = CFVObject::m_CurrentServer->GetUserName();
        // The display ends before body runs, since body writes its own lines to out.
        display.Finish();
        if (opened == NRVRC_OK) answered = body(*repository);
        // Also after a failed open, which may have left a session and the repository current.
        closed = repository->Close(0);
        if (closedLine && opened == NRVRC_OK && closed == NRVRC_OK) out << "closed\n";
        repository->Drop();
      }
    }
    // This covers the paths that skipped the Finish above: a failed connection or no repository
    // object. On the other paths Finish is called a second time.
    display.Finish();
    DisconnectServer();
  }
  Wipe(settings.password);
  out.flush();

  if (connected != NRVRC_OK) {
    ReportConnectFailure(command, connected, err);
    return 1;
  }
  if (!made) {
    err << "norva " << command << ": no repository object could be made\n";
    return 1;
  }
  if (opened != NRVRC_OK && notAUser) {
    // When no name could be read, LOGIN stands in the suggested command as a placeholder for the
    // user to replace.
    const std::string who = login.empty() ? std::string("LOGIN") : login;
    err << "norva " << command << ": the login " << who << " is not a user of the repository " << options.repository
        << "; an administrator adds it with `norva users " << options.repository << " --add " << who << "`\n";
    return 1;
  }
  if (opened != NRVRC_OK) {
    err << "norva " << command << ": opening the repository " << options.repository << " failed with code "
        << opened << '\n';
    return 1;
  }
  // An answer from body outranks a failed close: if body answers 2 and the close fails as well,
  // the exit code is 2 and the close is not reported.
  if (answered != 0) return answered;
  if (closed != NRVRC_OK) {
    err << "norva " << command << ": closing the repository " << options.repository << " failed with code "
        << closed << '\n';
    return 1;
  }
  return 0;
}

int RunOpen(const RepositoryOptions& options, std::ostream& out, std::ostream& err,
            bool interactive) {
  // The lambda runs while the repository is open, which the session id and the system tables need.
  // The final true asks for the "closed" line.
  return RunOnOpenRepository(
      "open", options, out, err, interactive,
      [&out](CFVRepository& repository) {
        out << "session id: " << repository.GetSessionId() << '\n';
        out << "system tables: " << (repository.LoadedFromCache() ? "from the cache file" : "from the server")
            << '\n';
        for (size_t i = 0; i < kReportedListCount; ++i) {
          RTM_HANDLE table = repository.GetSystemTable(kReportedLists[i]);
          // A list without a table is printed with 0 rows instead of ending the command, so the
          // output has a line for each name in kReportedLists.
          uint32_t rows = table != 0 ? RtmGetRowCount(table) : 0;
          // The longest names have 25 characters and fit the field of 28. std::left and std::right
          // stay set on a stream while setw holds for one item, hence both are given on each line:
          // "Font List" is padded to 28, then 7 is printed as "     7 rows".
          out << "  " << std::left << std::setw(28) << kReportedLists[i] << std::right << std::setw(6) << rows
              << (rows == 1 ? " row\n" : " rows\n");
        }
        return 0;
      },
      true);
}

}  // namespace host
