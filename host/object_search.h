// What the host's commands share to find stored objects by name and to handle what they made:
// the searches of a library and of a library's diagram, the check of a new name, and the release
// of an object a command made or allocated.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

#include "zovev/object.h"
#include "zovev/repository.h"

namespace host {

// The library of the name %Library_Name (class %Library_Class).
extern const char* const kFindLibrary;
// The diagrams of the library %Library_Id of the name %Diagram_Name.
extern const char* const kFindDiagram;

// The outcome of a search by name: the first id found (0 when none), the query's answer, and
// whether the name was refused as too long for the keyword (the query was then not sent).
struct Found {
  uint32_t id = 0;
  NRVRC rc = NRVRC_OK;
  bool tooLong = false;
};

// Runs the query sql (named queryName) with the name as the SQL literal of keyword: a name never
// becomes SQL text, and a name that looks like a number or a quoted literal is still compared as
// the text it is. keywordObject answers the other keywords (null: the repository).
Found FindByName(CFVRepository& repository, const char* queryName, const char* sql, const char* keyword,
                 const std::string& name, CFVObject* keywordObject);

// The stored object of the name found by the query (as FindByName, with context answering the
// keywords unless it is the repository), allocated in context and opened with its contents when
// accepts takes it; null after "norva COMMAND: REASON" went to err, nothing left allocated or open.
CFVObject* OpenFoundObject(const char* command, CFVRepository& repository, const char* queryName, const char* sql,
                           const char* keyword, const std::string& name, CFVObject* context, const std::string& what,
                           bool (*accepts)(CFVObject*), std::ostream& err);

// The stored object of the id allocated in context (info: the snapshot mark to allocate it with,
// null for none) and opened with its contents when accepts takes it; null after "norva COMMAND:
// allocating (opening) the WHAT SHOWN failed with code N" went to err, nothing left allocated or open.
CFVObject* OpenObjectById(const char* command, CFVRepository& repository, uint32_t id, CFVObject* context,
                          const std::string& what, const std::string& shown, bool (*accepts)(CFVObject*),
                          SNAPSHOT_INFO* info, std::ostream& err);

// "norva COMMAND: WHAT failed with code RC" to err; answers the exit code 1.
int Fail(const char* command, const std::string& what, NRVRC rc, std::ostream& err);

// OpenFoundObject for an object of the class T.
template <class T>
T* OpenFound(const char* command, CFVRepository& repository, const char* queryName, const char* sql,
             const char* keyword, const std::string& name, CFVObject* context, const std::string& what,
             std::ostream& err) {
  return static_cast<T*>(OpenFoundObject(command, repository, queryName, sql, keyword, name, context, what,
                                         [](CFVObject* o) { return dynamic_cast<T*>(o) != nullptr; }, err));
}

// Objects keep names of 1 to CFVObject::kNameLimit bytes: a longer one would be cut and name
// another object. False after "norva COMMAND: the WHAT name NAME must be 1 to N bytes long;
// OUTCOME" went to err.
bool CheckNewName(const char* command, const char* what, const std::string& name, const char* outcome,
                  std::ostream& err);

// Takes an object a command made or allocated off its context's chain (or drops it when it has
// none), closing it first when it is still open. Null: nothing.
void Release(CFVObject* object);

}  // namespace host
