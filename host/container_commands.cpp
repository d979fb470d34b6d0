// `norva library`, `norva diagram` and `norva rename`.
#include "host/container_commands.h"

#include <map>

#include "dbi/server_proc.h"
#include "host/class_factory.h"
#include "repository/sql_text.h"
#include "rowset/rtm.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"

namespace host {

namespace {

// Names reach the searches as SQL literals of their own quoting, through the keyword callback:
// a name never becomes SQL text. The callback has no context of its own.
std::map<std::string, std::string>* g_names = nullptr;
bool g_tooLong = false;

int AnswerName(uint32_t, const char* keyword, char* buffer, int size) {
  if (g_names == nullptr || keyword == nullptr || size <= 0) return 0;
  const auto found = g_names->find(keyword);
  if (found == g_names->end()) return 0;
  // A literal cut short would name another object: the query is cancelled instead.
  if (found->second.size() >= static_cast<size_t>(size)) {
    g_tooLong = true;
    return 0;
  }
  found->second.copy(buffer, found->second.size());
  buffer[found->second.size()] = '\0';
  return 1;
}

constexpr const char* kFindLibrary =
    "SELECT o.\"Object_Id\" FROM \"nrv_Object\" o "
    "WHERE o.\"Class_Id\" = %Library_Class AND o.\"Object_Name\" = %Library_Name AND o.\"Is_Snapshot\" = 0 "
    "ORDER BY o.\"Object_Id\"";
constexpr const char* kFindDiagram =
    "SELECT o.\"Object_Id\" FROM \"nrv_Object\" o "
    "WHERE o.\"Class_Id\" = %Diagram_Class AND o.\"Container_Id\" = %Library_Id "
    "AND o.\"Object_Name\" = %Diagram_Name AND o.\"Is_Snapshot\" = 0 "
    "ORDER BY o.\"Object_Id\"";

// The first id the search finds for the name (0 when none); false after the reason went to err.
bool FindId(const char* command, CFVRepository& repository, const char* query, const char* sql, const char* keyword,
            const std::string& name, CFVObject* holder, const char* what, uint32_t& id, std::ostream& err) {
  std::map<std::string, std::string> names = {{keyword, SqlQuoteLiteral(name.c_str())}};
  g_names = &names;
  g_tooLong = false;
  int16_t result = 0;
  NRVRC rc = CFVObject::ServerExecuteQuery(query, sql, &result, 1, holder != nullptr ? holder->GetHandle() : 0,
                                           &repository, AnswerName, nullptr, nullptr);
  g_names = nullptr;
  const auto table = static_cast<RTM_HANDLE>(result);
  id = 0;
  if (rc == NRVRC_OK && table != 0) {
    const RTM_ROW row = RtmGetRow(table, 0);
    const int at = RtmGetColumnIndex(table, "Object_Id");
    if (row != 0 && at >= 0) id = static_cast<uint32_t>(RtmGetValue(at, row).lValue);
  }
  if (table != 0) RtmDeleteTable(table);
  if (rc == NRV_DBI_NO_ROWS) rc = NRVRC_OK;
  if (g_tooLong) {
    err << "norva " << command << ": the " << what << " name " << Shown(name) << " is too long\n";
    return false;
  }
  if (rc != NRVRC_OK) {
    err << "norva " << command << ": finding the " << what << " " << Shown(name) << " failed with code " << rc << '\n';
    return false;
  }
  return true;
}

// Takes an object the command made or allocated off its context's chain (or drops it).
void Release(CFVObject* object) {
  if (object == nullptr) return;
  if (object->IsOpen()) object->Close(0);
  if (object->GetContext() != nullptr)
    object->DropFromContextChain();
  else
    object->Drop();
}

// The exit code of a failed write, after its line: a refusal of the permission question answers
// 47 (its message was shown), anything else 1.
int Failed(const char* command, const std::string& what, NRVRC rc, std::ostream& err) {
  if (rc == kRefusedExit) {
    err << "norva " << command << ": " << what << " was refused: the user lacks the permission\n";
    return kRefusedExit;
  }
  err << "norva " << command << ": " << what << " failed with code " << rc << '\n';
  return 1;
}

bool CheckName(const char* command, const char* what, const std::string& name, std::ostream& err) {
  if (!name.empty() && name.size() <= static_cast<size_t>(CFVObject::kNameLimit)) return true;
  err << "norva " << command << ": the " << what << " name " << Shown(name) << " must be 1 to " << CFVObject::kNameLimit
      << " bytes long; nothing was written\n";
  return false;
}

// The stored library of the name, allocated and opened on the server only; null after the
// reason went to err (answer is then the exit code).
CFVLibrary* OpenLibrary(const char* command, CFVRepository& repository, const std::string& name, std::ostream& err,
                        int& answer) {
  answer = 1;
  uint32_t id = 0;
  if (!FindId(command, repository, "Find Library", kFindLibrary, "%Library_Name", name, nullptr, "library", id, err))
    return nullptr;
  if (id == 0) {
    err << "norva " << command << ": the repository has no library " << Shown(name) << '\n';
    return nullptr;
  }
  CFVObject* made = nullptr;
  NRVRC rc = repository.Allocate(id, &repository, made, nullptr);
  auto* library = dynamic_cast<CFVLibrary*>(made);
  if (rc != NRVRC_OK || library == nullptr) {
    Release(made);
    answer = Failed(command, "allocating the library " + Shown(name), rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND, err);
    return nullptr;
  }
  rc = library->Open(NRV_OPEN_SERVER_ONLY);
  if (rc != NRVRC_OK) {
    Release(library);
    answer = Failed(command, "opening the library " + Shown(name), rc, err);
    return nullptr;
  }
  answer = 0;
  return library;
}

}  // namespace

int RunLibrary(const LibraryOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  if (options.create && !CheckName("library", "library", options.name, err)) return 1;
  return RunOnOpenRepository("library", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    if (options.create) {
      CFVLibrary* library = UseHostClassFactory()->CreateLibrary(options.name.c_str(), &repository, 0);
      if (library == nullptr) return Failed("library", "creating the library", NRVRC_INTERNAL, err);
      const NRVRC rc = library->SecureServerCreate();
      if (rc == NRVRC_OK)
        out << "library " << library->GetName() << " id " << library->GetId() << " version " << library->GetVersion()
            << '\n';
      Release(library);
      return rc == NRVRC_OK ? 0 : Failed("library", "creating the library " + Shown(options.name), rc, err);
    }
    int answer = 0;
    CFVLibrary* library = OpenLibrary("library", repository, options.name, err, answer);
    if (library == nullptr) return answer;
    const uint32_t id = library->GetId(), version = library->GetVersion();
    const NRVRC rc = library->SecureServerDelete();
    if (rc == NRVRC_OK) out << "deleted library " << options.name << " id " << id << " version " << version << '\n';
    Release(library);
    return rc == NRVRC_OK ? 0 : Failed("library", "deleting the library " + Shown(options.name), rc, err);
  });
}

int RunDiagram(const DiagramOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  if (options.create && !CheckName("diagram", "diagram", options.name, err)) return 1;
  return RunOnOpenRepository("diagram", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    int answer = 0;
    CFVLibrary* library = OpenLibrary("diagram", repository, options.library, err, answer);
    if (library == nullptr) return answer;
    const std::string where = " of library " + options.library;
    CFVDiagram* diagram = nullptr;
    NRVRC rc = NRVRC_OK;
    if (options.create) {
      diagram = UseHostClassFactory()->CreateDiagram(options.name.c_str(), library, 0);
      if (diagram == nullptr) {
        answer = Failed("diagram", "creating the diagram", NRVRC_INTERNAL, err);
      } else {
        rc = diagram->SecureServerCreate();
        if (rc == NRVRC_OK)
          out << "diagram " << diagram->GetName() << where << " id " << diagram->GetId() << " version "
              << diagram->GetVersion() << '\n';
        else
          answer = Failed("diagram", "creating the diagram " + Shown(options.name), rc, err);
      }
    } else {
      uint32_t id = 0;
      if (!FindId("diagram", repository, "Find Diagram", kFindDiagram, "%Diagram_Name", options.name, library,
                  "diagram", id, err)) {
        answer = 1;
      } else if (id == 0) {
        err << "norva diagram: the library " << options.library << " has no diagram " << Shown(options.name) << '\n';
        answer = 1;
      } else {
        CFVObject* made = nullptr;
        rc = repository.Allocate(id, library, made, nullptr);
        diagram = dynamic_cast<CFVDiagram*>(made);
        if (rc != NRVRC_OK || diagram == nullptr) {
          Release(made);
          diagram = nullptr;
          answer = Failed("diagram", "allocating the diagram " + Shown(options.name),
                          rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND, err);
        } else if ((rc = diagram->ServerOpen(0)) != NRVRC_OK) {
          answer = Failed("diagram", "opening the diagram " + Shown(options.name), rc, err);
        } else {
          const uint32_t version = diagram->GetVersion();
          rc = diagram->SecureServerDelete();
          if (rc == NRVRC_OK)
            out << "deleted diagram " << options.name << where << " id " << id << " version " << version << '\n';
          else
            answer = Failed("diagram", "deleting the diagram " + Shown(options.name), rc, err);
        }
      }
    }
    Release(diagram);
    Release(library);
    return answer;
  });
}

int RunRename(const RenameOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  if (!CheckName("rename", "new", options.name, err)) return 1;
  return RunOnOpenRepository("rename", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    CFVObject* object = nullptr;
    NRVRC rc = repository.Allocate(options.id, nullptr, object, nullptr);
    if (rc != NRVRC_OK || object == nullptr) {
      Release(object);
      return Failed("rename", "finding the object " + std::to_string(options.id), rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND,
                    err);
    }
    const std::string className = object->GetClassName(), old = object->GetName() != nullptr ? object->GetName() : "";
    // Opened first, so that the version printed is the server's.
    rc = object->ServerOpen(0);
    if (rc != NRVRC_OK) {
      Release(object);
      return Failed("rename", "opening " + className + " " + Shown(old), rc, err);
    }
    rc = object->SecureServerRename(options.name.c_str());
    if (rc == NRVRC_OK)
      out << "renamed " << className << ' ' << old << " to " << object->GetName() << " id " << object->GetId()
          << " version " << object->GetVersion() << '\n';
    Release(object);
    return rc == NRVRC_OK ? 0 : Failed("rename", "renaming " + className + " " + Shown(old), rc, err);
  });
}

}  // namespace host
