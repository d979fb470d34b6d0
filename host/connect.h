// `norva connect`: connects to the repository's server, reports the login and exits again.
#pragma once
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

#include "zovev/types.h"

namespace host {

// The master schema when neither --master nor the host profile names one.
inline constexpr const char* kDefaultMaster = "norva_master";
// The longest master name: the library's master-database prompt fills a 32-character buffer.
inline constexpr size_t kMaxMasterName = 31;
// The largest password file read.
inline constexpr size_t kMaxPasswordFile = 4096;

// What the command line gave; unset options are taken from the configuration files.
struct ConnectOptions {
  std::optional<std::string> server = std::nullopt;
  std::optional<std::string> user = std::nullopt;
  std::optional<std::string> master = std::nullopt;
  std::optional<std::string> passwordFile = std::nullopt;
  std::optional<std::string> passwordEnv = std::nullopt;
  bool install = false;
};

// What ServerInit is given. An unset server or user is passed as null, so the library reads
// norva.ini.
struct ConnectSettings {
  std::optional<std::string> server;
  std::optional<std::string> user;
  std::string password;
  std::string master;
};

// A text for a message: whole when it is at most kMaxShownWhole bytes long, else its first
// kShownCharacters characters followed by "..." and its length in characters.
inline constexpr size_t kMaxShownWhole = 128;
inline constexpr size_t kShownCharacters = 64;
std::string Shown(const std::string& text);

// The result code of a batch or query file that is not found.
inline constexpr NRVRC kQueryFileMissing = 75;

// The line that explains a missing batch or query file (kQueryFileMissing) for the command on
// err: the query folder that does not exist, or the folder that lacks the file. Nothing for any
// other code.
void ReportQueryFolder(const char* command, NRVRC rc, std::ostream& err);

// The first line of a password file (without its line end). False with a reason when the file
// is not a readable regular file, holds a NUL or is longer than kMaxPasswordFile.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error);

// Resolves the options: the password from its file or variable (empty when neither is given);
// with a password but no --user, the user of norva.ini is passed with it, since the library
// drops the password of a user it reads itself; the master from --master, the host profile or
// kDefaultMaster, checked as a plain name. False with a reason when an option is unusable. A
// password file that group or others may read or change is still read, after a warning box that
// names it and the mode it should have (0600).
bool ResolveConnect(const ConnectOptions& options, ConnectSettings& settings, std::string& error);

// Overwrites and empties a secret.
void Wipe(std::string& secret);

// ServerInit with the resolved settings, the host's status hook and its master prompt (which
// answers settings.master); install sets the installing flag first, so the administration
// objects are installed when missing. DisconnectServer ends the connection and clears both.
NRVRC ConnectServer(const ConnectSettings& settings, bool install);
void DisconnectServer();

// The lines of a failed ServerInit for the command (connect, install, open) on err.
void ReportConnectFailure(const char* command, NRVRC rc, std::ostream& err);

// Runs the command: answers the exit code (0 on success, 1 otherwise). The status texts and the
// results go to out (progress drawn in place when interactive), errors to err.
int RunConnect(const ConnectOptions& options, std::ostream& out, std::ostream& err,
               bool interactive);

}  // namespace host
