// CFVRepository: construction, open, close, sessions, the query connection and the iterator.
#include "zovev/repository.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dbi/conn_string.h"
#include "dbi/server_proc.h"
#include "platform/format.h"
#include "zovev/class_factory.h"
#include "zovev/message.h"
#include "zovev/user.h"

// ---- Process-wide ids: 0 until the first system-table load fills them ----
uint16_t CFVRepository::m_nRepositoryClass = 0;
uint16_t CFVRepository::m_nLibraryClass = 0;
uint16_t CFVRepository::m_nDiagramClass = 0;
uint16_t CFVRepository::m_nEntityClass = 0;
uint16_t CFVRepository::m_nAttributeClass = 0;
uint16_t CFVRepository::m_nDomainClass = 0;
uint16_t CFVRepository::m_nRelationshipClass = 0;
uint16_t CFVRepository::m_nTableClass = 0;
uint16_t CFVRepository::m_nColumnClass = 0;
uint16_t CFVRepository::m_nAttGroupClass = 0;
uint16_t CFVRepository::m_nSynonymClass = 0;
uint16_t CFVRepository::m_nIndexClass = 0;
uint16_t CFVRepository::m_nIndexMemberClass = 0;
uint16_t CFVRepository::m_nUserClass = 0;
uint16_t CFVRepository::m_nTextBlockClass = 0;
uint16_t CFVRepository::m_nPhysicalObjClass = 0;
uint16_t CFVRepository::m_nSubjectAreaClass = 0;
uint16_t CFVRepository::m_nStoredDisplayClass = 0;
uint16_t CFVRepository::m_nPermProfileClass = 0;
uint16_t CFVRepository::m_nReportClass = 0;
uint16_t CFVRepository::m_nReportDefClass = 0;
uint16_t CFVRepository::m_nIdRelType = 0;
uint16_t CFVRepository::m_nNonIdRelType = 0;
uint16_t CFVRepository::m_nCompleteRelType = 0;
uint16_t CFVRepository::m_nIncompleteRelType = 0;
uint16_t CFVRepository::m_nInclusiveRelType = 0;
uint16_t CFVRepository::m_nInclusiveIncompleteRelType = 0;
uint16_t CFVRepository::m_nManyManyRelType = 0;
uint16_t CFVRepository::m_nDerivedRelType = 0;
uint16_t CFVRepository::m_nTriggerTemplateType = 0;
uint16_t CFVRepository::m_nTableTriggerType = 0;
uint16_t CFVRepository::m_nPrePostTemplateType = 0;
uint16_t CFVRepository::m_nStoredProcTemplateType = 0;
uint16_t CFVRepository::m_nValidationRuleType = 0;
uint16_t CFVRepository::m_nValidValueType = 0;
uint16_t CFVRepository::m_nDefaultType = 0;
uint16_t CFVRepository::m_nEditStyleType = 0;
uint16_t CFVRepository::m_nDisplayFormatType = 0;
uint16_t CFVRepository::m_nStoGroupType = 0;
uint16_t CFVRepository::m_nTableSpaceType = 0;
uint16_t CFVRepository::m_nRBSegmentType = 0;
uint16_t CFVRepository::m_nDatabaseType = 0;
uint16_t CFVRepository::m_nSegmentType = 0;
uint16_t CFVRepository::m_nDbSpaceType = 0;
uint16_t CFVRepository::m_nDoNothing = 0;
uint16_t CFVRepository::m_nDoCreate = 0;
uint16_t CFVRepository::m_nDoDelete = 0;
uint16_t CFVRepository::m_nDoAddMember = 0;
uint16_t CFVRepository::m_nDoRemoveMember = 0;
uint16_t CFVRepository::m_nDoSetProperty = 0;
uint16_t CFVRepository::m_nDoSetPhysicalProp = 0;
uint16_t CFVRepository::m_nDoSetFeature = 0;
uint16_t CFVRepository::m_nDoSetPermission = 0;
uint16_t CFVRepository::m_nDoSetProfileAssignment = 0;
uint16_t CFVRepository::m_nLink = 1;
uint16_t CFVRepository::m_nRename = 2;
uint16_t CFVRepository::m_nIgnore = 3;

CFVObject* CFVRepository::m_pFirst = nullptr;

namespace {

const bool g_RepositoryChainRegistered =
    CFVObject::SetClassChainAnchor("Ferrovast", &CFVRepository::m_pFirst);

// Parameter flags of the stored-procedure calls made here.
constexpr int32_t kInNumber = NRV_PARAM_NUMBER;
constexpr int32_t kOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;
constexpr int32_t kOutText = NRV_PARAM_OUTPUT | NRV_PARAM_TEXT;
constexpr int32_t kOutDate = NRV_PARAM_OUTPUT | NRV_PARAM_DATE;
constexpr int32_t kDateSize = static_cast<int32_t>(sizeof(NRV_TM));

// Logs a message, then shows it.
void LogAndDisplay(CMessage* message) {
  if (message == nullptr) return;
  message->Log();
  message->Display(0);
}

void FreeTable(RTM_HANDLE& table) {
  if (table != 0) RtmDeleteTable(table);
  table = 0;
}

// The first column of every row of a numbered command's result (the last row wins), within
// 63 characters; empty when the command fails.
std::string FirstColumnOfCommand(CFVServerProc* connection, int32_t number, const char* text1,
                                 const char* text2) {
  std::string answer;
  if (connection == nullptr) return answer;
  NRVRC rc = text2 != nullptr ? connection->ExecuteCommand(number, text1, text2)
                              : connection->ExecuteCommand(number);
  if (rc != 0) return answer;
  char value[64] = {};
  while (connection->GetResults() == 0) {
    connection->BindString(1, value, static_cast<int32_t>(sizeof value));
    while (connection->FetchRow() == 0) answer = value;
  }
  connection->FlushResults();
  connection->ResetColmCount();
  return answer;
}

}  // namespace

// ---- Construction ----

CFVRepository::CFVRepository(const char* name, CFVObject* context)
    : CFVObject(static_cast<uint16_t>(NRV_CLASS_REPOSITORY), nullptr, context, 0) {
  (void)g_RepositoryChainRegistered;
  // NAME[;INDEX_TABLESPACE[;SETTING]]: the setting keeps everything after the second ';'.
  std::string whole = name != nullptr ? name : "";
  size_t first = whole.find(';');
  if (first != std::string::npos) {
    std::string rest = whole.substr(first + 1);
    whole.resize(first);
    size_t second = rest.find(';');
    if (second == std::string::npos) {
      m_strIndexTablespace = rest;
    } else {
      m_strIndexTablespace = rest.substr(0, second);
      m_strInstallSetting = rest.substr(second + 1);
    }
  }
  SetName(whole.c_str());
  // Two repositories without ids are the same whatever their names, which no key finds: their
  // matches are searched by walking.
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  AddObject(this, sizeof(CFVRepository));
}

CFVRepository::~CFVRepository() {
  Close(0);
  // Whatever a refused close left behind goes with the object.
  DeleteSystemTables();
  FreeTable(m_hUserList);
  FreeTable(m_hPermObjectList);
  FreeTable(m_hPermProfileList);
  FreeTable(m_hDiagramEntityList);
  FreeTable(m_hSAEntityList);
  FreeTable(m_hReportDefinitions);
  FreeTable(m_hPhysicalPropDisplay);
  if (m_pQueryServer != nullptr) {
    if (m_QueryServer == m_pQueryServer) m_QueryServer = nullptr;
    delete m_pQueryServer;
    m_pQueryServer = nullptr;
  }
  if (m_pCurrentRepository == this) m_pCurrentRepository = nullptr;
  DeleteObject(this, sizeof(CFVRepository));
}

// ---- Virtual interface ----

NRVRC CFVRepository::Lock(CFVObject*, const char*) { return NRVRC_NOT_SUPPORTED; }
NRVRC CFVRepository::Unlock(CFVObject*, const char*) { return NRVRC_NOT_SUPPORTED; }

NRVCOMP CFVRepository::CompareIdentity(CFVObject* other) {
  NRVCOMP base = CFVObject::CompareIdentity(other);
  if (base != NRVCOMP_UNDECIDED) return base;
  return (GetId() == 0 && other != nullptr && other->GetId() == 0) ? NRVCOMP_IDENTICAL
                                                                   : NRVCOMP_UNDECIDED;
}

CFVObject** CFVRepository::GetClassChainAnchor() { return &m_pFirst; }

CFVObject** CFVRepository::GetContextChainAnchor(int16_t classId) {
  uint16_t id = static_cast<uint16_t>(classId);
  // The class ids are 0 until the system tables are loaded; 0 names no chain.
  if (id != 0) {
    if (id == m_nUserClass) return &m_pFirstUser;
    if (id == m_nLibraryClass) return &m_pFirstLibrary;
    if (id == m_nPermProfileClass) return &m_pFirstPermProfile;
    if (id == m_nPhysicalObjClass) return &m_pFirstPhysicalObj;
  }
  return CFVObject::GetContextChainAnchor(classId);
}

CFVIterator* CFVRepository::GetIterator(uint16_t order) {
  if (m_pClassFactory == nullptr) return nullptr;
  return m_pClassFactory->CreateRepositoryIterator(this, order);
}

// ---- Open ----

NRVRC CFVRepository::Open(uint16_t mode, const char* user, const char* password,
                          const NRV_SERVER_TYPE* serverType) {
  // 1. Re-login: a user name other than the logged-in user's login name closes the repository
  // and ends the server connection.
  if (user != nullptr &&
      (m_pLoggedInUser == nullptr || std::strcmp(m_pLoggedInUser->GetLoginName(), user) != 0)) {
    Close(0);
    ServerExit();
  }

  // 2. A session that the server still knows needs nothing more.
  if (IsActive() && IsOpen()) return NRVRC_OK;
  m_bLoginNotAUser = false;

  // 3. The connection.
  NRVRC rc = NRVRC_OK;
  if (m_CurrentServer == nullptr) {
    rc = ServerInit(nullptr, nullptr, user, password, GetQEXMasterDB(), serverType, nullptr);
  } else if (!m_CurrentServer->IsConnected()) {
    // Copies: the initialisation replaces the connection they come from.
    std::string server = m_CurrentServer->GetServerName();
    std::string connUser = m_CurrentServer->GetUserName();
    std::string connPassword = m_CurrentServer->GetPassword();
    const NRV_SERVER_TYPE* connType = m_CurrentServer->GetDbmsSql();
    if (user == nullptr) {
      rc = ServerInit(nullptr, server.c_str(), connUser.c_str(), connPassword.c_str(),
                      GetQEXMasterDB(), connType, nullptr);
    } else {
      rc = ServerInit(nullptr, server.c_str(), user, password, GetQEXMasterDB(), serverType,
                      nullptr);
    }
    // The new connection holds the password now.
    dbi::WipeSecret(connPassword);
  }
  if (rc != NRVRC_OK) return rc;
  if (m_CurrentServer == nullptr) return NRVRC_INTERNAL;

  // 4. The repository database.
  if (m_CurrentServer->OpenDatabase(GetName()) != 0) return 8;

  // 5. The repository that was current is closed (this one too). Another repository's session
  // and objects live in its own database: its close runs there, then this one's is made current
  // again.
  if (m_pCurrentRepository != nullptr) {
    CFVRepository* current = m_pCurrentRepository;
    if (current != this && current->GetSessionId() != 0) {
      m_CurrentServer->OpenDatabase(current->GetName());
      current->Close(0);
      m_pCurrentRepository = nullptr;
      if (m_CurrentServer->OpenDatabase(GetName()) != 0) return 8;
    } else {
      current->Close(0);
    }
    m_pCurrentRepository = nullptr;
  }

  // 6. The session: the stored id goes in (0 for a new one), the server's comes back.
  rc = ServerCall("nrv_repository_open", nullptr, 1, kOutNumber, &m_nSessionId, 4);
  if (rc != NRVRC_OK) {
    // A login that is no user of the repository gets no session; the host says what to do.
    m_bLoginNotAUser = CFVServerProc::m_nLastServerError == kLoginNotAUser;
    return rc;
  }

  // 7. Refresh the session flags; the answer does not matter here.
  IsOpen();

  // 8. This repository becomes the current one.
  m_pCurrentRepository = this;

  // 9. The system tables, once.
  if (m_hQueryList == 0) {
    rc = LoadSystemTables(0);
    if (rc != NRVRC_OK) return rc;
  }

  // 10. The repository status: the logged-in user's object id and name.
  int32_t userId = 0, second = 0, sixth = 0;
  char third[32] = {};
  char userName[32] = {};
  NRV_TM fifth{}, stamp{};
  rc = ServerCall("nrv_repository_status", nullptr, 7, kOutNumber, &userId, 4, kOutNumber, &second,
                  4, kOutText, third, static_cast<int32_t>(sizeof third), kOutText, userName,
                  static_cast<int32_t>(sizeof userName), kOutDate, &fifth, kDateSize, kOutNumber,
                  &sixth, 4, kOutDate, &stamp, kDateSize);
  if (rc != NRVRC_OK) return rc;

  // 11. The logged-in user, by class, with the status's name and id.
  userName[sizeof userName - 1] = '\0';
  CFVObject* allocated = nullptr;
  rc = Allocate(m_nUserClass, 0, userName, this, static_cast<uint32_t>(userId), 0, allocated, nullptr);
  auto* loggedIn = dynamic_cast<CFVUser*>(allocated);
  if (rc == NRVRC_OK && loggedIn == nullptr) rc = NRVRC_INTERNAL;
  // 12. Opened, with a new access when the server reports the user logged in already.
  if (rc == NRVRC_OK) rc = loggedIn->Open((m_nRepFlags & kFlagUserLoggedIn) != 0 ? 0x11 : 1);
  // 13. Held with an "Anti-edit" lock, which is no local lock of the object.
  if (rc == NRVRC_OK) rc = loggedIn->Lock(nullptr, "Anti-edit");
  if (rc != NRVRC_OK) {
    // A user that is not logged in is not kept: its access is given back and the object goes.
    if (allocated != nullptr) {
      allocated->Close(0);
      allocated->Drop();  // the repository's chain held it
    }
    return rc;
  }
  // 14. The logged-in user.
  m_pLoggedInUser = loggedIn;
  SetRepFlag(kFlagUserLoggedIn, 1);

  // 15. The user's permissions.
  rc = LoadPermissions();
  if (rc != NRVRC_OK) return rc;

  // 16. Marked open.
  MarkOpen(mode);
  return NRVRC_OK;
}

uint32_t CFVRepository::StartSession() {
  if (Open(2, nullptr, nullptr, nullptr) != NRVRC_OK) return 0;
  return m_nSessionId;
}

NRVRC CFVRepository::ResumeSession(uint32_t sessionId) {
  m_nSessionId = sessionId;
  return Open(2, nullptr, nullptr, nullptr);
}

// ---- IsOpen and the close-down ----

int CFVRepository::IsOpen() {
  if (m_bClosing) return CFVObject::IsOpen();
  if (m_nSessionId == 0) {
    CloseDown();
    return 0;
  }
  int base = CFVObject::IsOpen();
  SetRepFlag(kFlagSessionActive | kFlagUserLoggedIn, 0);
  uint32_t session = m_nSessionId;
  int16_t exists = 0, fourth = 0, userLoggedIn = 0, sixth = 0;
  NRV_TM first{}, second{};
  NRVRC rc = ServerCall("nrv_session_status", nullptr, 7, kInNumber, &session, 4, kOutNumber,
                        &exists, 2, kOutDate, &first, kDateSize, kOutDate, &second, kDateSize,
                        kOutNumber, &fourth, 2, kOutNumber, &userLoggedIn, 2, kOutNumber, &sixth,
                        2);
  if (rc == NRVRC_OK && exists != 0) {
    if (second.tm_mday != 0) SetRepFlag(kFlagSessionActive, 1);
    if (userLoggedIn != 0) SetRepFlag(kFlagUserLoggedIn, 1);
    return base;
  }
  if (!base) return 0;
  // The server no longer knows the session of an open repository.
  m_nSessionId = 0;
  CloseDown();
  return 0;
}

void CFVRepository::CloseDown() {
  CFVObject* library = m_pFirstLibrary;
  while (library != nullptr) {
    CFVObject* next = library->GetNextInContext();
    if (library->IsOpen()) {
      if (CFVIterator* iterator = library->GetIterator(0)) {
        for (CFVObject* diagram = iterator->GetFirst(m_nDiagramClass); diagram != nullptr;
             diagram = iterator->GetNext())
          diagram->Close(1);
        delete iterator;
      }
      library->Close(1);
    }
    library = next;
  }
  Close(0);
}

// ---- Close ----

NRVRC CFVRepository::Close(uint16_t mode) {
  // 1. Refused while a library is open.
  for (CFVObject* library = m_pFirstLibrary; library != nullptr;
       library = library->GetNextInContext()) {
    if (library->IsOpen()) {
      LogAndDisplay(new CMessage("Attempt to close repository %s while libraries remain open", 35,
                                 16, GetName()));
      return 35;
    }
  }

  // 2. The logged-in user is logged out: unlocked, closed and dropped. A status refresh that
  // found the session gone has cleared flag 0x10 already; the user is logged out all the same,
  // or the base close below would fail on its lost access and keep the repository current.
  if (m_pLoggedInUser != nullptr) {
    CFVUser* user = m_pLoggedInUser;
    m_pLoggedInUser = nullptr;
    user->Unlock(nullptr, nullptr);
    user->Close(0);
    user->Drop();  // the use of the repository's chain: the user goes
  }
  SetRepFlag(kFlagUserLoggedIn, 0);
  m_pLoggedInUser = nullptr;

  // 3. The base close: contents, the object on the server, marked closed.
  m_bClosing = true;
  NRVRC rc = CFVObject::Close(mode);
  m_bClosing = false;
  if (rc != NRVRC_OK) return rc;

  // 4. The session.
  if (m_nSessionId != 0) {
    uint32_t session = m_nSessionId;
    rc = ServerCall("nrv_repository_close", nullptr, 1, kInNumber, &session, 4);
    m_nAccessId = 0;
    m_nSessionId = 0;
    SetRepFlag(kFlagSessionActive, 0);
  }

  // 5. What the session held.
  FreeTable(m_hUserList);
  FreeTable(m_hPermProfileList);
  DeleteSystemTables();
  CMessage::ClearEventLog();
  FreeTable(m_hPhysicalPropDisplay);
  DisconnectForQuery();
  if (m_pCurrentRepository == this) m_pCurrentRepository = nullptr;
  return rc;
}

// ---- Sessions ----

NRVRC CFVRepository::EndSession(uint32_t sessionId) {
  if (sessionId == 0) return NRVRC_OK;
  NRVRC rc;
  if (sessionId == m_nSessionId) {
    rc = Close(0);
  } else {
    if (m_pCurrentRepository != this) {
      ConnectForQuery();
      m_QueryServer = m_pQueryServer;
    }
    uint32_t session = sessionId;
    rc = ServerCall("nrv_session_end", nullptr, 1, kInNumber, &session, 4);
  }
  // A refused or failed close keeps the session; its tables were deleted, so load them again.
  if (m_nSessionId == sessionId) rc = LoadSystemTables(0);
  return rc;
}

NRVRC CFVRepository::EndAllSessions(uint32_t id) {
  uint32_t value = id;
  return ServerCall("nrv_end_all_sessions", nullptr, 1, kInNumber, &value, 4);
}

// ---- The query connection ----

NRVRC CFVRepository::ConnectForQuery() {
  if (m_pQueryServer != nullptr && m_pQueryServer->IsConnected()) return NRVRC_OK;
  if (m_pQueryServer == nullptr) {
    const NRV_SERVER_TYPE* type = m_CurrentServer != nullptr ? m_CurrentServer->GetDbmsSql() : nullptr;
    m_pQueryServer = new (std::nothrow) CFVServerProc(type);
    if (m_pQueryServer == nullptr) return 9;
    m_pQueryServer->Init(ServerMessageHandler, ServerErrorHandler);
  }
  if (m_CurrentServer == nullptr ||
      m_pQueryServer->Connect(m_CurrentServer->GetUserName(), m_CurrentServer->GetPassword(),
                              m_CurrentServer->GetServerName()) != 0) {
    CMessage* message = new CMessage("Unable to open query connection to repository %s", 7, 16,
                                     GetName());
    message->Display(0);
    message->Log();
    return 9;
  }
  // A query connection that cannot make this repository current would run the queries against
  // whatever its server chose: it is closed again and the open fails.
  if (m_pQueryServer->OpenDatabase(GetName()) != 0) {
    m_pQueryServer->Close();
    CMessage* message = new CMessage("Unable to open query connection to repository %s", 7, 16,
                                     GetName());
    message->Display(0);
    message->Log();
    return 8;
  }
  return NRVRC_OK;
}

int CFVRepository::DisconnectForQuery() {
  if (m_pQueryServer == nullptr || !m_pQueryServer->IsConnected()) return 0;
  m_pQueryServer->Close();
  delete m_pQueryServer;
  m_pQueryServer = nullptr;
  m_QueryServer = nullptr;
  return 1;
}

NRVRC CFVRepository::UseDB() {
  CFVServerProc* connection = GetServerProc();
  if (connection == nullptr) return NRVRC_OK;
  return connection->OpenDatabase(GetName()) == 0 ? NRVRC_OK : 8;
}

std::string CFVRepository::ServerGetSchemaName() {
  CFVServerProc* connection = GetServerProc();
  if (connection == nullptr || connection->GetDbmsType() != NRV_DBMS_174) return GetName();
  return FirstColumnOfCommand(connection, 13, "", GetName());
}

std::string CFVRepository::ServerGetLoggedUserName() {
  CFVServerProc* connection = GetServerProc();
  if (connection == nullptr || connection->GetDbmsType() != NRV_DBMS_174) return std::string();
  return FirstColumnOfCommand(connection, 17, nullptr, nullptr);
}

// ---- Locks ----

int32_t CFVRepository::LockedBy(uint32_t objectId, char* userName, size_t size) {
  if (userName != nullptr && size > 0) userName[0] = '\0';
  if (objectId == 0) return 0;
  uint32_t id = objectId;
  int32_t session = 0;
  char name[kLockedByNameLength + 1] = {};
  NRVRC rc = ServerCall("nrv_object_locked_by", nullptr, 3, kInNumber, &id, 4, kOutNumber, &session,
                        4, kOutText, name, static_cast<int32_t>(sizeof name));
  if (rc != NRVRC_OK) {
    session = 0;
    name[0] = '\0';
  }
  name[kLockedByNameLength] = '\0';
  if (userName != nullptr && size > 0) std::snprintf(userName, size, "%s", name);
  return session;
}

int32_t CFVRepository::LockedBy(uint32_t objectId, char* userName) {
  return LockedBy(objectId, userName, kLockedByNameLength + 1);
}

// The repository's iterator lives with the other iterators (core/iterator.cpp).
