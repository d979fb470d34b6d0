// The server writes of the two containers: a library's create, delete and property writes, and
// a diagram's create (in an open library), delete and property writes. Creates and deletes have
// no review form; the property writes follow review mode like every other writer.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "persistence/write_steps.h"
#include "platform/clock.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/repository.h"

namespace {

constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;
constexpr int32_t kInOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;

constexpr NRVRC kNoLibrary = 11;
constexpr NRVRC kNoWriteAccess = 12;
// Host string of a refused library property write: the class name and the library's name.
constexpr int kStrLibraryChangeRefused = 24107;

// Close mode that keeps the server access.
constexpr uint16_t kCloseKeepAccess = 0x0001;

using persistence::MakeSetProperty;

const char* NameOr(const char* text) { return text != nullptr ? text : ""; }

// The review line of a property that holds the id of a named system entry (a DBMS, a tool).
void ReviewIdProperty(CFVObject* object, const char* name, uint16_t value, const char* valueName) {
  std::string shown;
  object->GetScriptName(shown, 1, 1);
  object->AddToScript(MakeSetProperty(object, name), NRVUPDATE_CHANGE, "Set %s '%s' property to %d (%s)",
                      shown.c_str(), name, static_cast<int>(value), NameOr(valueName));
}

}  // namespace

// ---- Library ----

NRVRC CFVLibrary::ServerCreate() {
  const std::string name = NameOr(GetName());
  auto id = persistence::CreateId(this);
  const NRVRC rc = ServerCall("nrv_library_create", nullptr, 2, kText, const_cast<char*>(name.c_str()),
                              static_cast<int32_t>(name.size()), kInOutNumber, &id, 4);
  if (rc != NRVRC_OK) return rc;
  if (const NRVRC taken = persistence::TakeAnsweredId(this, id); taken != NRVRC_OK) return taken;
  if (GetVersion() == 0) SetVersion(1);
  return NRVRC_OK;
}

NRVRC CFVLibrary::ServerDelete() {
  // The close may give up the last use; the library is held until the delete is done.
  Use();
  NRVRC rc = Close(kCloseKeepAccess);
  if (rc == NRVRC_OK) {
    int32_t accessId = m_nAccessId;
    rc = ServerCall("nrv_library_delete", nullptr, 1, kNumber, &accessId, 4);
    // The access went with the library.
    if (rc == NRVRC_OK) m_nAccessId = 0;
  }
  Drop();
  return rc;
}

NRVRC CFVLibrary::ServerSetProperty(const char* name) {
  // Asked in review mode too; without a repository the write is not permitted.
  const NRVRC asked = m_pCurrentRepository != nullptr
                          ? ServerHasPermission(static_cast<uint16_t>(GetClass()), CFVRepository::m_nDoCreate)
                          : 1;
  if (asked == 1) return persistence::RefuseWrite(kStrLibraryChangeRefused, this);
  if (asked != NRVRC_OK) return asked;

  if (name != nullptr && std::strcmp(name, "DBMS") == 0) {
    if (IsReviewMode()) {
      ReviewIdProperty(this, name, m_nDBMSId, m_pCurrentRepository->GetDBMSName(m_nDBMSId));
      return NRVRC_OK;
    }
    return persistence::WriteNumberProperty(this, name, m_nDBMSId, 2);
  }

  if (name != nullptr && std::strcmp(name, "Auto-Archive") == 0) {
    const char* flag = m_bAutoArchive != 0 ? "Y" : "N";
    if (IsReviewMode()) {
      std::string shown;
      GetScriptName(shown, 1, 1);
      AddToScript(MakeSetProperty(this, name), NRVUPDATE_CHANGE, "Set %s 'Auto-Archive' property to '%s'",
                  shown.c_str(), flag);
      return NRVRC_OK;
    }
    int32_t accessId = GetUpdateAccessId();
    auto libraryId = static_cast<int32_t>(GetId());
    // Turning archiving off needs the server's consent; turning it on does not.
    int32_t verified = 1;
    if (m_bAutoArchive == 0) {
      const NRVRC rc = ServerCall("nrv_verify_auto_archive", nullptr, 3, kNumber, &libraryId, 4, kNumber, &accessId, 4,
                                  kInOutNumber, &verified, 4);
      if (rc != NRVRC_OK) return rc;
    }
    if (verified == 0) return NRVRC_OK;
    auto sessionId = static_cast<int32_t>(m_pCurrentRepository->GetSessionId());
    auto property = static_cast<int16_t>(GetPropertyId(name));
    int16_t append = 0;
    return ServerCall("nrv_object_text_prop_update", nullptr, 6, kNumber, &sessionId, 4, kNumber, &accessId, 4,
                      kNumber, &libraryId, 4, kNumber, &property, 2, kText, const_cast<char*>(flag), 1, kNumber,
                      &append, 2);
  }

  return CFVObject::ServerSetProperty(name);
}

// ---- Diagram ----

NRVRC CFVDiagram::ServerCreate() {
  CFVObject* library = m_hLibrary != 0 ? Deref(m_hLibrary, 0xFFFF) : nullptr;
  if (library == nullptr) {
    ReportError(kNoLibrary, 16, "Attempt to create a diagram without specifying a library");
    return kNoLibrary;
  }
  // The library's access (a new diagram has none of its own), never one further up: the
  // repository's would create the diagram in a library not opened for it.
  int32_t accessId = GetUpdateAccessId(library);
  if (accessId == 0) {
    ReportError(kNoWriteAccess, 16, "Attempt to create diagram in library %s without write access",
                NameOr(library->GetName()));
    return kNoWriteAccess;
  }

  const std::string name = NameOr(GetName());
  int16_t isTemplate = m_bTemplate != 0 ? 1 : 0;
  auto id = persistence::CreateId(this);
  NRVRC rc = ServerCall("nrv_diagram_create", nullptr, 4, kText, const_cast<char*>(name.c_str()),
                        static_cast<int32_t>(name.size()), kNumber, &accessId, 4, kNumber, &isTemplate, 2,
                        kInOutNumber, &id, 4);
  if (rc != NRVRC_OK) return rc;
  if (const NRVRC taken = persistence::TakeAnsweredId(this, id); taken != NRVRC_OK) return taken;
  if (GetVersion() == 0) SetVersion(1);

  // The create leaves the new diagram locked for editing under the library's access.
  int32_t diagramId = id;
  uint16_t lockType = m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetLockTypeId("Edit") : 0;
  auto version = static_cast<int32_t>(GetVersion());
  rc = ServerCall("nrv_object_unlock", nullptr, 4, kNumber, &accessId, 4, kNumber, &diagramId, 4, kNumber, &lockType,
                  2, kInOutNumber, &version, 4);
  SetVersion(static_cast<uint32_t>(version));
  const NRV_TM now = platform::LocalTime(platform::CurrentTime());
  m_Created = now;
  m_Updated = now;
  return rc;
}

NRVRC CFVDiagram::ServerDelete() {
  int32_t accessId = m_nAccessId;
  const NRVRC rc = ServerCall("nrv_diagram_delete", nullptr, 1, kNumber, &accessId, 4);
  // Closed either way; once deleted there is no server object to close, and its access went.
  Use();
  Close(rc == NRVRC_OK ? kCloseKeepAccess : 0);
  if (rc == NRVRC_OK) m_nAccessId = 0;
  Drop();
  return rc;
}

NRVRC CFVDiagram::ServerSetProperty(const char* name) {
  const bool dbms = name != nullptr && std::strcmp(name, "DBMS") == 0;
  const bool client = name != nullptr && std::strcmp(name, "Client") == 0;
  if (!dbms && !client) return CFVObject::ServerSetProperty(name);
  const uint16_t value = dbms ? m_nDBMSId : m_nClientId;
  if (IsReviewMode()) {
    const char* valueName = m_pCurrentRepository == nullptr ? ""
                            : dbms                          ? m_pCurrentRepository->GetDBMSName(value)
                                                            : m_pCurrentRepository->GetToolName(value);
    ReviewIdProperty(this, name, value, valueName);
    return NRVRC_OK;
  }
  return persistence::WriteNumberProperty(this, name, value, 2);
}
