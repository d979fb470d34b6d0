// Searches by name and the handling of what the commands made.
#include "host/object_search.h"

#include <map>

#include "dbi/server_proc.h"
#include "host/connect.h"
#include "repository/sql_text.h"
#include "rowset/rtm.h"

namespace host {

// Turns a typed name into an opened repository object and lets go of such objects again. The name
// travels as an SQL literal through a keyword callback, the query yields the first id, and that id
// is allocated in a context, tested by the caller's class check and opened. The callback finds the
// literal through a file-wide pointer that holds for one query, so searches must not nest or
// overlap. A failure releases whatever was allocated and writes a reason to err.
const char* const kFindLibrary =
    "SELECT o.\"Object_Id\" FROM \"nrv_Object\" o "
    "WHERE o.\"Class_Id\" = %Library_Class AND o.\"Object_Name\" = %Library_Name AND o.\"Is_Snapshot\" = 0 "
    "ORDER BY o.\"Object_Id\"";

// FindByName supplies only %Diagram_Name and leaves the other keywords to its keyword object. Only
// the first row is read, so the ordering settles which id wins when several diagrams match.
const char* const kFindDiagram =
    "SELECT o.\"Object_Id\" FROM \"nrv_Object\" o "
    "WHERE o.\"Class_Id\" = %Diagram_Class AND o.\"Container_Id\" = %Library_Id "
    "AND o.\"Object_Name\" = %Diagram_Name AND o.\"Is_Snapshot\" = 0 "
    "ORDER BY o.\"Object_Id\"";

namespace {

// The callback that answers the keywords has no context of its own, so the literals of the
// search under way are kept here.
struct SearchLiterals {
  std::map<std::string, std::string> byKeyword;  // "%Library_Name" -> "'Fixture Library'"
  // Tells a literal that did not fit from a keyword that is not held, as AnswerName answers 0 for
  // both.
  bool tooLong = false;
};
// Points at a local variable of FindByName, so it is set just before the query and cleared right
// after it.
SearchLiterals* g_literals = nullptr;

int AnswerName(uint32_t, const char* keyword, char* buffer, int size) {
  if (g_literals == nullptr || keyword == nullptr || size <= 0) return 0;
  const auto found = g_literals->byKeyword.find(keyword);
  if (found == g_literals->byKeyword.end()) return 0;
  const std::string& literal = found->second;
  // A literal cut short would name another object: the query is cancelled instead.
  if (literal.size() >= static_cast<size_t>(size)) {
    g_literals->tooLong = true;
    return 0;
  }
  // The size includes the terminating zero, which copy does not write. With its quotes 'Fixture
  // Library' takes 17 bytes: a buffer of 17 was refused above, one of 18 is filled.
  literal.copy(buffer, literal.size());
  buffer[literal.size()] = '\0';
  return 1;
}

}  // namespace

Found FindByName(CFVRepository& repository, const char* queryName, const char* sql, const char* keyword,
                 const std::string& name, CFVObject* keywordObject) {
  SearchLiterals literals;
  literals.byKeyword[keyword] = SqlQuoteLiteral(name.c_str());
  g_literals = &literals;
  int16_t result = 0;
  Found found;
  found.rc = CFVObject::ServerExecuteQuery(queryName, sql, &result, 1,
                                           keywordObject != nullptr ? keywordObject->GetHandle() : 0, &repository,
                                           AnswerName, nullptr, nullptr);
  g_literals = nullptr;
  found.tooLong = literals.tooLong;
  const auto table = static_cast<RTM_HANDLE>(result);
  // The id stays 0 unless the query succeeded and both the row and the column exist; callers read
  // 0 with NRVRC_OK as "no such name".
  if (found.rc == NRVRC_OK && table != 0) {
    const RTM_ROW row = RtmGetRow(table, 0);
    const int at = RtmGetColumnIndex(table, "Object_Id");
    if (row != 0 && at >= 0) found.id = static_cast<uint32_t>(RtmGetValue(at, row).lValue);
  }
  // Deleted whatever the query answered, so a table that comes with an error code is not leaked.
  if (table != 0) RtmDeleteTable(table);
  // A result without rows: nothing has the name.
  if (found.rc == NRV_DBI_NO_ROWS) found.rc = NRVRC_OK;
  return found;
}

bool CheckNewName(const char* command, const char* what, const std::string& name, const char* outcome,
                  std::ostream& err) {
  if (!name.empty() && name.size() <= static_cast<size_t>(CFVObject::kNameLimit)) return true;
  err << "norva " << command << ": the " << what << " name " << Shown(name) << " must be 1 to "
      << CFVObject::kNameLimit << " bytes long; " << outcome << '\n';
  return false;
}

CFVObject* OpenFoundObject(const char* command, CFVRepository& repository, const char* queryName, const char* sql,
                           const char* keyword, const std::string& name, CFVObject* context, const std::string& what,
                           bool (*accepts)(CFVObject*), std::ostream& err) {
  const std::string prefix = std::string("norva ") + command + ": ";
  const Found found = FindByName(repository, queryName, sql, keyword, name, context == &repository ? nullptr : context);
  // Tested before the code, since a cancelled query may also report a failure that would hide the
  // real reason.
  if (found.tooLong) {
    err << prefix << "the " << what << " name " << Shown(name) << " is too long\n";
    return nullptr;
  }
  if (found.rc != NRVRC_OK) {
    err << prefix << "finding the " << what << " " << Shown(name) << " failed with code " << found.rc << '\n';
    return nullptr;
  }
  if (found.id == 0) {
    err << prefix << "there is no " << what << " " << Shown(name) << '\n';
    return nullptr;
  }
  return OpenObjectById(command, repository, found.id, context, what, Shown(name), accepts, nullptr, err);
}

CFVObject* OpenObjectById(const char* command, CFVRepository& repository, uint32_t id, CFVObject* context,
                          const std::string& what, const std::string& shown, bool (*accepts)(CFVObject*),
                          SNAPSHOT_INFO* info, std::ostream& err) {
  CFVObject* made = nullptr;
  NRVRC rc = repository.Allocate(id, context, made, info);
  if (rc != NRVRC_OK || made == nullptr || (accepts != nullptr && !accepts(made))) {
    Release(made);
    // A null object or one that accepts turned down can come with NRVRC_OK; NRVRC_NOT_FOUND then
    // keeps the message from reporting a failure with the success code.
    Fail(command, "allocating the " + what + " " + shown, rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND, err);
    return nullptr;
  }
  rc = made->Open(0);
  if (rc != NRVRC_OK) {
    // A failed open may still hold what it took on the server.
    made->Close(0);
    Release(made);
    Fail(command, "opening the " + what + " " + shown, rc, err);
    return nullptr;
  }
  return made;
}

int Fail(const char* command, const std::string& what, NRVRC rc, std::ostream& err) {
  err << "norva " << command << ": " << what << " failed with code " << rc << '\n';
  return 1;
}

// Closing comes first, while the object still exists. Callers must not use the pointer afterwards.
void Release(CFVObject* object) {
  if (object == nullptr) return;
  if (object->IsOpen()) object->Close(0);
  if (object->GetContext() != nullptr)
    object->DropFromContextChain();
  else
    object->Drop();
}

}  // namespace host
