// What the repository serves beside its session: the lists it loads on request, the upkeep of
// the stored queries and of the in-memory query list, the keywords that no single object
// answers, and the timing lines of timed phases.
#include <cstdio>
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "platform/format.h"
#include "sql_text.h"
#include "zovev/iterator.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/timer.h"

namespace {

void FreeTable(RTM_HANDLE& table) {
  if (table != 0) RtmDeleteTable(table);
  table = 0;
}

// Runs a named query of the repository into slot, after freeing what the slot held.
NRVRC LoadList(CFVRepository* repository, const char* query, RTM_HANDLE& slot, unsigned long rowHint,
               unsigned long objectArgument) {
  FreeTable(slot);
  int16_t table = 0;
  const NRVRC rc = CFVObject::ServerExecuteQuery(query, nullptr, &table, rowHint, objectArgument, repository,
                                                 nullptr, nullptr, nullptr);
  slot = static_cast<RTM_HANDLE>(table);
  return rc;
}

// Deletes the stored query of that name.
NRVRC DeleteStoredQuery(const char* name) {
  return CFVObject::ServerCall("nrv_query_delete", nullptr, 1, NRV_PARAM_TEXT, const_cast<char*>(name),
                               static_cast<int32_t>(std::strlen(name)));
}

// Copies a text cell of a row into the caller's buffer, cut to size - 1 characters.
char* CopyCell(RTM_ROW row, const char* column, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return buffer;
  buffer[0] = '\0';
  const RTM_HANDLE table = RtmGetRowTable(row);
  const int c = table != 0 ? RtmGetColumnIndex(table, column) : -1;
  if (c < 0 || RtmGetColumnType(table, c) != RTM_STRING) return buffer;
  platform::CopyBounded(buffer, size, RtmGetValue(c, row).pszValue);
  return buffer;
}

bool HasText(const char* text) { return text != nullptr && *text != '\0'; }

}  // namespace

// ---- Lists loaded on request ----

NRVRC CFVRepository::LoadUsers() { return LoadList(this, "Repository Get Users", m_hUserList, 10, 0); }
void CFVRepository::UnloadUsers() { FreeTable(m_hUserList); }

NRVRC CFVRepository::LoadPermObjects() {
  if (m_pCurrentRepository == nullptr) return 10;
  return LoadList(this, "Server Get Permission Objects", m_hPermObjectList, 50, 0);
}
void CFVRepository::UnloadPermObjects() { FreeTable(m_hPermObjectList); }

NRVRC CFVRepository::LoadPermProfiles() {
  return LoadList(this, "Server Get Permission Profiles", m_hPermProfileList, 10, 0);
}
void CFVRepository::UnloadPermProfiles() { FreeTable(m_hPermProfileList); }

NRVRC CFVRepository::LoadEntitiesInSA() {
  return LoadList(this, "Repository Entities in a Subj. Area", m_hSAEntityList, 200, GetHandle());
}
void CFVRepository::UnloadSAEntities() { FreeTable(m_hSAEntityList); }

NRVRC CFVRepository::LoadEntitiesInDiagram() {
  return LoadList(this, "Diagram Get Entities Sorted", m_hDiagramEntityList, 200, GetHandle());
}
void CFVRepository::UnloadDiagramEntities() { FreeTable(m_hDiagramEntityList); }

NRVRC CFVRepository::LoadReportDefinitions() {
  return LoadList(this, "Get Report Definitions", m_hReportDefinitions, 0, 0);
}
void CFVRepository::UnloadReportDefinitions() { FreeTable(m_hReportDefinitions); }

RTM_ROW CFVRepository::GetFirstReportDefinition() {
  return m_hReportDefinitions != 0 ? RtmGetRow(m_hReportDefinitions, 0) : 0;
}

RTM_ROW CFVRepository::GetNextReportDefinition(RTM_ROW row) {
  if (m_hReportDefinitions == 0 || RtmGetRowTable(row) != m_hReportDefinitions) return 0;
  return RtmGetNextRow(m_hReportDefinitions, row);
}

char* CFVRepository::GetReportDefinitionName(RTM_ROW row, char* buffer, size_t size) {
  return CopyCell(row, "Object_Name", buffer, size);
}

char* CFVRepository::GetReportDefinitionValue(RTM_ROW row, char* buffer, size_t size) {
  return CopyCell(row, "+Value", buffer, size);
}

void CFVRepository::GetReportDefinitionSize(RTM_ROW row, uint32_t* size) {
  if (size == nullptr) return;
  *size = 0;
  const RTM_HANDLE table = RtmGetRowTable(row);
  const int c = table != 0 ? RtmGetColumnIndex(table, "+Value") : -1;
  if (c >= 0) *size = RtmGetValueLength(c, row);
}

// ---- Query-list upkeep ----

NRVRC CFVRepository::QueryUpdate(const std::string& name, const std::string& text, const std::string& description,
                                 const std::string& author, uint16_t classId, uint16_t outputClassId) {
  // A text that cannot be stored whole is refused (by the writer, with its message) before the
  // stored query is deleted.
  for (const std::string* field : {&name, &text, &description, &author})
    if (field->find('\0') != std::string::npos)
      return ServerWriteQuery(name, text, description, author, classId, outputClassId);
  NRVRC rc = DeleteStoredQuery(name.c_str());
  if (rc != 0) return rc;
  return ServerWriteQuery(name, text, description, author, classId, outputClassId);
}

NRVRC CFVRepository::QueryListUpdate(RTM_ROW& row, const char* name, const char* text, const char* description,
                                     const char* author) {
  const bool named = HasText(name);
  if (row == 0 && !named) return 0;
  const RTM_HANDLE list = m_hQueryList;
  // A row that is not one of the query list is refused: nothing is deleted or written.
  if (row != 0 && (list == 0 || RtmGetRowTable(row) != list)) return NRVRC_INTERNAL;
  const int nameCol = list != 0 ? RtmGetColumnIndex(list, "Name") : -1;

  if (row != 0) {
    if (!named) {
      // The query is removed: the stored one goes, then the row leaves the list.
      const char* stored = nameCol >= 0 ? RtmGetValue(nameCol, row).pszValue : nullptr;
      const std::string storedName = stored != nullptr ? stored : "";
      NRVRC rc = DeleteStoredQuery(storedName.c_str());
      if (rc != 0) return rc;
      if (nameCol >= 0) RtmSetNull(list, row, nameCol);
      return 0;
    }
    NRVRC rc = DeleteStoredQuery(name);
    if (rc != 0) return rc;
  }

  const std::string newText = text != nullptr ? text : "";
  const std::string newDescription = description != nullptr ? description : "";
  const std::string newAuthor = author != nullptr ? author : "";
  NRVRC rc = ServerWriteQuery(name, newText, newDescription, newAuthor, 0, 0);
  if (rc != 0) return rc;
  if (list == 0) return 0;  // no list loaded to keep in step

  const bool added = row == 0;
  if (added) {
    row = RtmAddRow(list);
    if (row == 0) return 0;
  }
  auto setText = [list, row](const char* column, const char* value) {
    const int c = RtmGetColumnIndex(list, column);
    if (c >= 0) RtmSetValue(list, row, c, RTM_VAL(value));
  };
  setText("Name", name);
  setText("Text", newText.c_str());
  setText("Description", newDescription.c_str());
  if (added) {
    setText("Author", newAuthor.c_str());
    const int c = RtmGetColumnIndex(list, "Is_System");
    if (c >= 0) RtmSetValue(list, row, c, RTM_VAL(newAuthor == "System Queries" ? 1 : 0));
  }
  return 0;
}

// ---- Keywords ----

int CFVRepository::Eval(QUERY_PARAMETER keyword, std::string& out, uint32_t objectId) {
  char text[32];
  auto unsignedShort = [&text](uint16_t value) {
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  };
  auto unsignedLong = [&text](uint32_t value) {
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
  };
  // Value 17 has no keyword of its own; it still answers the report class.
  switch (static_cast<int32_t>(keyword)) {
    case QP_OBJECT_ID:
    case QP_PHYSICAL_OBJ_TYPE:
      unsignedLong(objectId);
      break;
    case QP_SESSION_ID:
      // The session is this repository's own, whatever value the query was run with.
      unsignedLong(m_nSessionId);
      break;
    case QP_LIBRARY_CLASS: unsignedShort(m_nLibraryClass); break;
    case QP_DIAGRAM_CLASS: unsignedShort(m_nDiagramClass); break;
    case QP_TEXT_BLOCK_CLASS: unsignedShort(m_nTextBlockClass); break;
    case QP_SUBJECT_AREA_CLASS: unsignedShort(m_nSubjectAreaClass); break;
    case QP_STORED_DISPLAY_CLASS: unsignedShort(m_nStoredDisplayClass); break;
    case QP_PERM_PROFILE_CLASS: unsignedShort(m_nPermProfileClass); break;
    case QP_USER_CLASS: unsignedShort(m_nUserClass); break;
    case QP_ENTITY_CLASS: unsignedShort(m_nEntityClass); break;
    case 17: unsignedShort(m_nReportClass); break;
    case QP_USER_ID: {
      // The logged-in user is on this repository's users chain.
      uint32_t userId = 0;
      for (CFVObject* user = m_pFirstUser; user != nullptr && m_pLoggedInUser != nullptr;
           user = user->GetNextInContext()) {
        if (static_cast<const void*>(user) == static_cast<const void*>(m_pLoggedInUser)) {
          userId = user->GetId();
          break;
        }
      }
      unsignedLong(userId);
      break;
    }
    case QP_INDEPENDENT: unsignedShort(GetMacroRelationshipId("Independent")); break;
    case QP_SNAPSHOT: unsignedShort(GetMacroRelationshipId("Snapshot")); break;
    case QP_FULL_SUBJECT_NAME: {
      char name[kNameLimit + 1];
      GetFullSubjectName(name, sizeof name);
      out = SqlQuoteLiteral(name);
      return 1;
    }
    case QP_REPOSITORY_DIAGRAM_ID: unsignedLong(m_nDiagramId); break;
    case QP_REPOSITORY_SUBJECT_AREA_ID: unsignedLong(m_nSubjectAreaId); break;
    case QP_REPOSITORY_CLASS_ID: unsignedLong(m_nQueryClassId); break;
    case QP_REPORT_DEF_CLASS: unsignedLong(m_nReportDefClass); break;
    case QP_REPORT_DEF_NAME: {
      // The value is the handle of the object whose name is wanted (0: no name).
      const CFVObject* holder = objectId != 0 ? Deref(objectId, NRV_ANY_CLASS) : nullptr;
      const char* name = holder != nullptr ? holder->GetName() : nullptr;
      out = SqlQuoteLiteral(name);
      return 1;
    }
    default:
      return CFVObject::Eval(keyword, out, objectId);
  }
  out = text;
  return 1;
}

// ---- Timing ----

void CFVRepository::ShowTiming(CFVTimer& timer, CFVObject* object, const char* label, int interval, int show,
                               int log) {
  if (!m_bTiming) return;
  const long ms = static_cast<long>(interval ? timer.GetInterval() : timer.Stop());
  const char* what = label != nullptr ? label : "";
  CMessage* message = nullptr;
  if (object == nullptr) {
    message = new CMessage("%s: %ld.%.3ld secs", 0, 0, what, ms / 1000, ms % 1000);
  } else {
    long count = 0;
    if (CFVIterator* iterator = object->GetIterator(0)) {
      for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) ++count;
      delete iterator;
    }
    const char* name = object->GetName();
    message = new CMessage("[%s %s] %s: %ld.%.3ld secs #objs: %ld", 0, 0, object->GetClassName(),
                           name != nullptr ? name : "", what, ms / 1000, ms % 1000, count);
  }
  message->Log();
  if (show) message->Display(0);
  if (IsActive() && log) {
    int32_t session = static_cast<int32_t>(m_nSessionId);
    int32_t zero = 0;
    const char* note = message->GetMessageText();
    // The answer is not examined: a lost note does not stop the timed work.
    ServerCall("nrv_note_log", nullptr, 3, NRV_PARAM_NUMBER, &session, 4, NRV_PARAM_NUMBER, &zero, 4,
               NRV_PARAM_TEXT, const_cast<char*>(note), static_cast<int32_t>(std::strlen(note)));
  }
}
