// Server initialisation and exit: the main DBMS connection, the login, the checks that the
// repository's administration objects are installed and that the server accepts this client.
// Also the opening and closing of one object on the server and the question whether an open
// object was changed there.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbi/conn_string.h"
#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "platform/config.h"
#include "platform/format.h"
#include "platform/profile.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

// Result codes of this part.
constexpr NRVRC kNoServer = 6;
constexpr NRVRC kConnectFailed = 7;
constexpr NRVRC kOpenFailed = 42;
constexpr NRVRC kAdminMissing = 52;
constexpr NRVRC kMasterMissing = 63;
constexpr NRVRC kNotInstalled = 73;
constexpr NRVRC kWrongVersion = 76;
constexpr NRVRC kEndOfRows = NRV_DBI_END;

// The client version this library is, and the one the server must accept.
constexpr uint16_t kClientVersion = zovev::kClientVersion;

// Host strings.
constexpr int kStrInstallingAdmin = 24009;   // server name
constexpr int kStrAdminMissing = 24011;
constexpr int kStrMasterMissing = 24013;     // master name, server name
constexpr int kStrNoMasterName = 24307;
constexpr int kStrWrongVersion = 24309;

// norva.ini.
constexpr const char* kIniFile = "norva.ini";
constexpr const char* kIniSection = "qex";
constexpr uint32_t kNameBuffer = 32;
constexpr uint32_t kTypeBuffer = 128;
constexpr size_t kMasterPromptBuffer = 32;
constexpr size_t kMasterNameLimit = 255;
constexpr int32_t kVersionText = 128;

// Open-mode bits.
constexpr uint16_t kModeAccess2 = 0x0002;
constexpr uint16_t kModeKeepVersion = 0x0008;
constexpr uint16_t kModeNewAccess = 0x0010;
constexpr uint16_t kModeDesignLock = 0x0080;
constexpr uint16_t kModeEditLock = 0x0100;
constexpr uint16_t kModeKeepAccess = 0x0001;

// Call flag words.
constexpr int32_t kIn = NRV_PARAM_NUMBER;
constexpr int32_t kInOut = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The server name as it may be shown or logged: a libpq connection string or URI can carry a
// password, which never goes into a message.
std::string Displayable(const char* server) { return dbi::Displayable(server != nullptr ? server : ""); }

// A status text: reaches the status hook only.
template <typename... Args>
void Status(int stringId, Args... args) {
  CMessage message(stringId, 0, 0, args...);
}

// A numbered error: logged and shown.
template <typename... Args>
void Failure(int stringId, NRVRC number, Args... args) {
  auto* message = new CMessage(stringId, static_cast<long>(number), 16, args...);
  message->Log();
  message->Display(0);
}

// Numbered command 1 or 2 with the master name: 0 when its count is above 0, 73 when it is 0.
NRVRC CountCheck(int32_t command) {
  CFVServerProc* connection = CFVObject::GetServerProc();
  if (connection == nullptr) return NRV_DBI_NOT_CONNECTED;
  const char* master = CFVObject::GetQEXMasterDB();
  // Nothing can be installed under no name; the server is not asked about one.
  if (master == nullptr) return kNotInstalled;
  NRVRC rc = connection->ExecuteCommand(command, master);
  if (rc != 0) return rc;
  int32_t count = 0;
  rc = connection->GetResults();
  if (rc == 0) {
    connection->BindDigit(1, &count, sizeof count);
    while (connection->FetchRow() == 0) {
    }
  }
  connection->FlushResults();
  if (rc != 0 && rc != NRV_DBI_NO_ROWS && rc != kEndOfRows) return rc;
  return count > 0 ? 0 : kNotInstalled;
}

// Runs a numbered command that answers one text column and leaves the last row's text in text.
// false when the command was refused or gave no row.
bool LastText(int32_t command, const char* argument, char* text, int32_t size) {
  CFVServerProc* connection = CFVObject::GetServerProc();
  text[0] = '\0';
  if (connection == nullptr) return false;
  NRVRC rc = argument != nullptr ? connection->ExecuteCommand(command, argument)
                                 : connection->ExecuteCommand(command);
  if (rc != 0) return false;
  bool any = false;
  if (connection->GetResults() == 0) {
    connection->BindString(1, text, size);
    while (connection->FetchRow() == 0) any = true;
  }
  connection->FlushResults();
  return any;
}

void CloseMainConnection() {
  if (CFVObject::m_CurrentServer == nullptr) return;
  CFVObject::m_CurrentServer->Close();
  delete CFVObject::m_CurrentServer;
  CFVObject::m_CurrentServer = nullptr;
}

}  // namespace

NRVRC CFVObject::ServerInit(StatusHook statusHook, const char* server, const char* user,
                            const char* password, const char* masterDb,
                            const NRV_SERVER_TYPE* serverType, MasterPrompt prompt) {
  bool madeHere = false;
  NRVRC rc = 0;
  char serverBuf[kNameBuffer] = "";
  char userBuf[kNameBuffer] = "";
  const char* serverName = server;
  const char* userName = user;
  const char* pass = password;

  if (GetServerProc() == nullptr) {
    madeHere = true;
    m_DisplayStatus = statusHook;
    m_strIniPath = platform::ConfigPath(kIniFile);
    const char* ini = m_strIniPath.c_str();
    if (serverName == nullptr || *serverName == '\0') {
      platform::GetProfileString(kIniSection, "server", "", serverBuf, sizeof serverBuf, ini);
      if (serverBuf[0] == '\0') return kNoServer;
      serverName = serverBuf;
    }
    if (userName == nullptr) {
      platform::GetProfileString(kIniSection, "user", "", userBuf, sizeof userBuf, ini);
      userName = userBuf;
      pass = "";
    }
    if (serverType == nullptr) {
      char typeBuf[kTypeBuffer] = "";
      platform::GetProfileString(kIniSection, "servertype", "", typeBuf, sizeof typeBuf, ini);
      serverType = ExtFindServerTypeByName(typeBuf);
      if (serverType == nullptr) serverType = ExtFindServerTypeByNdx(0);
    }
    m_CurrentServer = new CFVServerProc(serverType);
    rc = m_CurrentServer->Init(&ServerMessageHandler, &ServerErrorHandler);
  }

  CFVServerProc* connection = GetServerProc();
  if (rc == 0) {
    { CMessage status("Connecting to server %s", 0, 0, Displayable(serverName).c_str()); }
    if (connection->Connect(userName, pass, serverName) != 0) rc = kConnectFailed;
  }

  if (rc == 0) {
    SetQEXMasterDB(masterDb);
    const bool noMasterGiven = GetQEXMasterDB() == nullptr;
    rc = ServerCheckMasterInstall();
    if (rc == kNotInstalled) {
      char prompted[kMasterPromptBuffer] = "";
      if (IsInstalling() && prompt != nullptr && prompt(prompted) != 0) {
        prompted[kMasterPromptBuffer - 1] = '\0';
        SetQEXMasterDB(prompted);
        rc = 0;
      } else {
        rc = kMasterMissing;
        if (noMasterGiven)
          Failure(kStrNoMasterName, rc);
        else
          Failure(kStrMasterMissing, rc, m_strQEXMasterDB.c_str(),
                  Displayable(connection->GetServerName()).c_str());
      }
    }
  }

  if (rc == 0) rc = ServerCheckAdminInstall();

  if (rc == 0 && !IsInstalling() && ServerGetCompatibleClientVersion(GetQEXMasterDB()) != kClientVersion) {
    rc = kWrongVersion;
    Failure(kStrWrongVersion, rc);
  }

  if (rc == 0) {
    // Login query: the login id and the database-owner flag; the last row wins.
    rc = connection->ExecuteCommand(0);
    if (rc == 0) {
      rc = connection->GetResults();
      if (rc == 0) {
        int32_t loginId = m_nLoginId;
        int32_t isDbo = m_bIsDBO;
        connection->BindDigit(1, &loginId, sizeof loginId);
        connection->BindDigit(2, &isDbo, sizeof isDbo);
        while ((rc = connection->FetchRow()) == 0) {
          m_nLoginId = loginId;
          m_bIsDBO = isDbo;
        }
      }
      connection->FlushResults();
    }
    if (rc == kEndOfRows) rc = 0;
    // The login name (never the password) is kept for the next start. The next start reads at
    // most 31 characters: a longer name is not written, since cut short it would log in as
    // another role or fail.
    std::string ini = m_strIniPath.empty() ? platform::ConfigPath(kIniFile) : m_strIniPath;
    const char* login = userName != nullptr ? userName : "";
    if (std::strlen(login) < kNameBuffer) {
      platform::WriteProfileString(kIniSection, "user", login, ini.c_str());
    } else {
      CMessage note("The user name is longer than %d characters and is not kept in %s", 0, 0,
                    static_cast<int>(kNameBuffer - 1), ini.c_str());
    }
  }

  if (rc != 0 && madeHere) CloseMainConnection();
  return rc;
}

NRVRC CFVObject::ServerExit() {
  CloseMainConnection();
  m_QueryServer = nullptr;
  m_DisplayStatus = nullptr;
  m_nLoginId = -1;
  m_bIsDBO = 0;
  return 0;
}

void CFVObject::SetQEXMasterDB(const char* name) {
  std::string s = name != nullptr ? std::string(name, strnlen(name, kMasterNameLimit)) : std::string();
  size_t first = 0;
  while (first < s.size() && IsWhite(s[first])) ++first;
  size_t last = s.size();
  while (last > first && std::isspace(static_cast<unsigned char>(s[last - 1]))) --last;
  m_strQEXMasterDB = s.substr(first, last - first);
}

const char* CFVObject::GetQEXMasterDB() { return m_strQEXMasterDB.empty() ? nullptr : m_strQEXMasterDB.c_str(); }

NRVRC CFVObject::ServerCheckMasterInstall() { return CountCheck(1); }

NRVRC CFVObject::ServerCheckInstall() { return CountCheck(2); }

NRVRC CFVObject::ServerCheckAdminInstall() {
  NRVRC rc = ServerCheckInstall();
  if (rc != 0 && rc != kNotInstalled) return rc;
  if (rc == 0) return 0;
  if (!IsInstalling()) {
    Failure(kStrAdminMissing, kAdminMissing);
    return kAdminMissing;
  }
  CFVServerProc* connection = GetServerProc();
  Status(kStrInstallingAdmin, Displayable(connection->GetServerName()).c_str());
  char version[8];
  platform::FormatBounded(version, sizeof version, "%u", static_cast<unsigned>(kClientVersion));
  const char* master = GetQEXMasterDB();
  return ServerExecuteBatchFile("norvains", master != nullptr ? master : "", static_cast<const char*>(version));
}

uint16_t CFVObject::ServerGetCompatibleClientVersion(const char* masterDb) {
  char text[kVersionText];
  if (!LastText(14, masterDb != nullptr ? masterDb : "", text, sizeof text)) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  unsigned long value = 0;
  for (; *p >= '0' && *p <= '9' && value <= 0xFFFF; ++p) value = value * 10 + static_cast<unsigned long>(*p - '0');
  return value > 0xFFFF ? 0 : static_cast<uint16_t>(value);
}

uint32_t CFVObject::ServerCheckVersion() {
  char text[kVersionText];
  if (!LastText(4, nullptr, text, sizeof text)) return 0;
  const char* p = text;
  while (*p != '\0' && (*p < '0' || *p > '9')) ++p;
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9' && value <= 0xFFFFFFFFu; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
  return value > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(value);
}

NRVRC CFVObject::ServerOpen(uint16_t mode) {
  if (IsOpen() && m_nAccessId != 0) return 0;

  int32_t session =
      m_pCurrentRepository != nullptr ? static_cast<int32_t>(m_pCurrentRepository->GetSessionId()) : 0;
  int32_t objectId = static_cast<int32_t>(m_nId);
  CFVObject* container = GetContainer();
  int32_t containerAccess = container != nullptr ? container->GetAccessId() : 0;
  int32_t version = static_cast<int32_t>(m_nVersion);
  int32_t accessId = m_nAccessId != 0 ? m_nAccessId : ((mode & kModeNewAccess) ? -1 : 0);
  uint8_t accessMode = (mode & kModeAccess2) ? 2 : 1;

  NRVRC rc = ServerCall("nrv_object_open", nullptr, 6, kIn, &session, 4, kIn, &objectId, 4, kIn,
                        &containerAccess, 4, kInOut, &version, 4, kInOut, &accessMode, 1, kInOut,
                        &accessId, 4);
  if (rc == 0 && accessId != 0) {
    m_nAccessMode = accessMode;
    m_nAccessId = accessId;
    if (!(mode & kModeKeepVersion)) SetVersion(static_cast<uint32_t>(version));
    MarkOpen(mode);
    if (mode & kModeDesignLock)
      rc = Lock(nullptr, "Design");
    else if (mode & kModeEditLock)
      rc = Lock(nullptr, "Edit");
  } else {
    rc = kOpenFailed;
  }
  // The close may release the object: nothing of it is read afterwards.
  if (rc != 0 && m_nAccessId != 0) Close(0);
  return rc;
}

NRVRC CFVObject::ServerClose(uint16_t mode) {
  if (m_nAccessId == 0 || (mode & kModeKeepAccess)) return 0;
  NRVRC rc = Unlock(nullptr, nullptr);
  if (rc != 0) return rc;
  int32_t accessId = m_nAccessId;
  int32_t objectId = static_cast<int32_t>(m_nId);
  rc = ServerCall("nrv_object_close", nullptr, 2, kIn, &accessId, 4, kIn, &objectId, 4);
  if (rc == 0) m_nAccessId = 0;
  return rc;
}

NRVRC CFVObject::ServerIsModified(int* changed) {
  if (m_nAccessId == 0) {
    std::string name;
    GetScriptName(name, 0, 1);
    ReportError(NRVRC_INTERNAL, 16, "Internal error. Access status request issued for closed %s", name.c_str());
    return NRVRC_INTERNAL;
  }
  int32_t accessId = m_nAccessId;
  int16_t unused = 0;
  int16_t modified = 0;
  int32_t version = 0;
  NRVRC rc = ServerCall("nrv_access_status", nullptr, 4, kIn, &accessId, 4, kInOut, &unused, 2, kInOut,
                        &modified, 2, kInOut, &version, 4);
  if (changed != nullptr) *changed = modified;
  return rc;
}
