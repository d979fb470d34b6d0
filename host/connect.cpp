// `norva connect`: option resolution, the server initialisation and the report of the login.
#include "host/connect.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbi/conn_string.h"
#include "dbi/server_type.h"
#include "host/profile.h"
#include "host/status.h"
#include "platform/config.h"
#include "platform/format.h"
#include "platform/profile.h"
#include "platform/ui.h"
#include "zovev/object.h"
#include "zovev/query_file.h"

namespace host {

namespace {

// The master name that the prompt answers while the administration objects are installed.
std::string g_promptMaster;

// Answers 1 after filling the buffer and 0 when there is no name to give or it is too long. The
// buffer must hold kMaxMasterName + 1 bytes, for the name and its terminator. The name is there
// only between ConnectServer, which sets it, and DisconnectServer, which clears it.
int PromptMaster(char* buffer) {
  if (g_promptMaster.empty() || g_promptMaster.size() > kMaxMasterName) return 0;
  platform::CopyBounded(buffer, kMaxMasterName + 1, g_promptMaster.c_str());
  return 1;
}

// Text of nothing but white space comes back empty, which is how ResolveConnect recognises a blank
// option. The casts are needed because isspace is undefined for negative char values, such as
// bytes of UTF-8 where char is signed.
std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The warning for a password file that group or others may use, as libpq gives for its own.
void WarnOfPasswordFileMode(const std::string& path) {
  struct stat info {};
  // A file that cannot be examined gives no warning. Mode 0640 leaves 0040 after the mask and
  // warns; 0600 leaves 0 and does not.
  if (::stat(path.c_str(), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  const std::string text = "warning: the password file " + path + " has mode " + mode +
                           ", which lets group or others read or change it; it should be 0600 or less "
                           "(chmod 600 " + path + ")";
  platform::MessageBox(0, text.c_str(), "norva", platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

}  // namespace

// Shortens by characters, not bytes, so the cut falls on the first byte of a character and does
// not split one in valid UTF-8. The scan goes on past the cut because the suffix gives the full
// count. Text long in bytes but with no more than kShownCharacters characters is returned whole.
std::string Shown(const std::string& text) {
  if (text.size() <= kMaxShownWhole) return text;
  // Characters of UTF-8: a byte that continues one does not count.
  size_t characters = 0, cut = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters == kShownCharacters) cut = i;
    ++characters;
  }
  if (characters <= kShownCharacters) return text;
  return text.substr(0, cut) + "... (" + std::to_string(characters) + " characters)";
}

// Silent for any code but kQueryFileMissing, so a caller can pass whatever failure it has.
void ReportQueryFolder(const char* command, NRVRC rc, std::ostream& err) {
  if (rc != kQueryFileMissing) return;
  std::string folder;
  CQueryFile::GetQueryPath(folder);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    err << "norva " << command << ": the query folder " << folder
        << " does not exist (it is the key \"QueryPath\" of section [qex] in " << platform::ConfigPath("norva.ini")
        << ")\n";
  else
    err << "norva " << command << ": the query folder " << folder << " lacks a batch or query file that is needed\n";
}

void Wipe(std::string& secret) { dbi::WipeSecret(secret); }

// The password is the first line alone, without its line end; an empty first line succeeds with an
// empty password. On failure the caller's password is left unchanged, and once content has been
// read, each way out wipes it.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    error = "cannot read the password file " + path + ": " + std::strerror(errno);
    return false;
  }
  // Tested before the open, since opening a FIFO for reading would block until a writer came. A
  // symbolic link to a regular file passes, because stat follows it.
  if (!S_ISREG(info.st_mode)) {
    error = "the password file " + path + " is not a regular file";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = "cannot read the password file " + path + ": " + std::strerror(errno);
    return false;
  }
  // One byte more than the limit, so that a full read shows the file is too long without reading
  // the rest.
  std::string content(kMaxPasswordFile + 1, '\0');
  size_t got = std::fread(content.data(), 1, content.size(), file);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    Wipe(content);
    error = "cannot read the password file " + path;
    return false;
  }
  // Drops the unused zero bytes; otherwise the NUL test below would refuse a short file that has
  // no line end.
  content.resize(got);
  if (got > kMaxPasswordFile) {
    Wipe(content);
    error = "the password file " + path + " is too long";
    return false;
  }
  size_t end = content.find('\n');
  if (end == std::string::npos) end = content.size();
  // For "abc\r\n" the line feed is at 4 and end becomes 3. Only one carriage return is dropped.
  if (end > 0 && content[end - 1] == '\r') --end;
  // Without a NUL, find answers npos, which is never below end. A NUL after the first line does
  // not matter, but one inside it would cut the password short when ConnectServer passes it as a C
  // string.
  if (content.find('\0') < end) {
    Wipe(content);
    error = "the password file " + path + " holds a NUL character";
    return false;
  }
  password.assign(content, 0, end);
  Wipe(content);
  return true;
}

// Options go before the profile. On failure the settings may be partly filled, even with the
// password, so they are to be used only after true.
bool ResolveConnect(const ConnectOptions& options, ConnectSettings& settings, std::string& error) {
  settings = ConnectSettings{};

  if (options.server) {
    if (Trim(*options.server).empty()) {
      error = "--server is empty";
      return false;
    }
    // libpq's own parser decides, so no form of the key or the URI slips past.
    switch (dbi::FindSecrets(*options.server)) {
      case dbi::Secrets::kNone: break;
      case dbi::Secrets::kSome:
        error = "--server must not carry a password; use --password-file or --password-env";
        return false;
      case dbi::Secrets::kUnreadable:
        // libpq's reason may quote a part of the text, which is not shown.
        error = "--server is no connection string that libpq can read (and it must not carry a "
                "password; use --password-file or --password-env)";
        return false;
    }
    settings.server = *options.server;
  }

  if (options.passwordFile && options.passwordEnv) {
    error = "give --password-file or --password-env, not both";
    return false;
  }
  bool hasPassword = false;
  if (options.passwordFile) {
    if (!ReadPasswordFile(*options.passwordFile, settings.password, error)) return false;
    WarnOfPasswordFileMode(*options.passwordFile);
    hasPassword = true;
  } else if (options.passwordEnv) {
    // An empty variable name counts as not set, while a variable that is set but empty gives an
    // empty password.
    const char* value = options.passwordEnv->empty() ? nullptr : std::getenv(options.passwordEnv->c_str());
    if (!value) {
      error = "the environment variable '" + *options.passwordEnv + "' is not set";
      return false;
    }
    settings.password = value;
    hasPassword = true;
  }

  if (options.user) {
    if (Trim(*options.user).empty()) {
      error = "--user is empty";
      return false;
    }
    settings.user = *options.user;
  } else if (hasPassword) {
    // Read as the library reads it: at most 31 characters.
    char user[32] = "";
    platform::GetProfileString("qex", "user", "", user, sizeof user, "norva.ini");
    settings.user = user;
  }

  // A blank --master is an error, but a blank or absent profile entry falls back to the default.
  // The name check below applies to all three sources.
  std::string master = options.master
                           ? Trim(*options.master)
                           : Trim(GetProfileText(kConnectSection, kMasterKey, "", 255));
  if (master.empty()) {
    if (options.master) {
      error = "--master is empty";
      return false;
    }
    master = kDefaultMaster;
  }
  if (master.size() > kMaxMasterName || !ExtIsPlainIdentifier(master.c_str())) {
    error = "the master name '" + master +
            "' must be 1 to 31 letters, digits or underscores, not starting with a digit";
    return false;
  }
  settings.master = master;
  return true;
}

// The prompt name and the installing flag are set before ServerInit, which receives the prompt
// callback. DisconnectServer resets both.
NRVRC ConnectServer(const ConnectSettings& settings, bool install) {
  g_promptMaster = settings.master;
  CFVObject::SetIsInstalling(install ? 1 : 0);
  const char* user = settings.user ? settings.user->c_str() : nullptr;
  return CFVObject::ServerInit(&StatusHook, settings.server ? settings.server->c_str() : nullptr,
                               user, user ? settings.password.c_str() : nullptr,
                               settings.master.c_str(), nullptr, &PromptMaster);
}

void DisconnectServer() {
  CFVObject::ServerExit();
  CFVObject::SetIsInstalling(0);
  g_promptMaster.clear();
}

void ReportConnectFailure(const char* command, NRVRC rc, std::ostream& err) {
  err << "norva " << command << ": the connection failed with code " << rc << '\n';
  // The library reports no message of its own for a missing server name.
  if (rc == 6)
    err << "norva " << command
        << ": no server was given: use --server or the key \"server\" of section [qex] in "
        << platform::ConfigPath("norva.ini") << '\n';
  ReportQueryFolder(command, rc, err);
}

// Answers 1 for refused options as well as for a failed connection. DisconnectServer runs even
// when the connection failed, so the installing flag and prompt name do not outlast the call.
int RunConnect(const ConnectOptions& options, std::ostream& out, std::ostream& err,
               bool interactive) {
  ConnectSettings settings;
  std::string error;
  if (!ResolveConnect(options, settings, error)) {
    err << "norva connect: " << error << '\n';
    return 1;
  }

  NRVRC rc;
  {
    StatusDisplay display(out, interactive);
    rc = ConnectServer(settings, options.install);
    // The connection keeps the password; the host's copy goes at once.
    Wipe(settings.password);
    display.Finish();
    // The login details are read before DisconnectServer, while the session is still open.
    if (rc == NRVRC_OK) {
      out << "login id: " << CFVObject::m_nLoginId << '\n';
      out << "database owner: " << (CFVObject::m_bIsDBO ? "yes" : "no") << '\n';
      out << "server version: " << CFVObject::ServerCheckVersion() << '\n';
    }
    DisconnectServer();
  }
  Wipe(settings.password);
  out.flush();

  if (rc != NRVRC_OK) {
    ReportConnectFailure("connect", rc, err);
    return 1;
  }
  return 0;
}

}  // namespace host
