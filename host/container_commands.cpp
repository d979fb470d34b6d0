// `norva library`, `norva diagram` and `norva rename`.
#include "host/container_commands.h"

#include "host/class_factory.h"
#include "host/object_search.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"

namespace host {

namespace {

// The first id the search finds for the name (0 when none); false after the reason went to err.
bool FindId(const char* command, CFVRepository& repository, const char* query, const char* sql, const char* keyword,
            const std::string& name, CFVObject* holder, const char* what, uint32_t& id, std::ostream& err) {
  // OpenLibrary passes a null holder, DeleteDiagram the open library it deletes from.
  const Found found = FindByName(repository, query, sql, keyword, name, holder);
  // The id is set before the failure checks, so a caller may use it only after a true answer. True
  // with id 0 means the search ran and found nothing; each caller prints its own line for that.
  id = found.id;
  if (found.tooLong) {
    err << "norva " << command << ": the " << what << " name " << Shown(name) << " is too long\n";
    return false;
  }
  if (found.rc != NRVRC_OK) {
    err << "norva " << command << ": finding the " << what << " " << Shown(name) << " failed with code " << found.rc
        << '\n';
    return false;
  }
  return true;
}

constexpr const char* kNothingWritten = "nothing was written";

// The exit code of a failed write, after its line: a refusal of the permission question answers
// 47 (its message was shown), anything else 1.
int Failed(const char* command, const std::string& what, NRVRC rc, std::ostream& err) {
  // This is the one code with an exit code of its own, so a script can tell a missing permission
  // from other failures.
  if (rc == NRVRC_NOT_PERMITTED) {
    err << "norva " << command << ": " << what << " was refused: the user lacks the permission\n";
    return kRefusedExit;
  }
  err << "norva " << command << ": " << what << " failed with code " << rc << '\n';
  return 1;
}

// The stored library of the name, allocated and opened on the server only; null after the
// reason went to err (answer is then the exit code).
CFVLibrary* OpenLibrary(const char* command, CFVRepository& repository, const std::string& name, std::ostream& err,
                        int& answer) {
  // The answer starts at 1 so that the early returns for a failed or empty search already carry
  // their exit code. Only Failed and the successful end overwrite it.
  answer = 1;
  uint32_t id = 0;
  if (!FindId(command, repository, "Find Library", kFindLibrary, "%Library_Name", name, nullptr, "library", id, err))
    return nullptr;
  if (id == 0) {
    err << "norva " << command << ": the repository has no library " << Shown(name) << '\n';
    return nullptr;
  }
  CFVObject* made = nullptr;
  // Allocate hands the object back by its base type, so the cast below checks that the id really
  // belongs to a library.
  NRVRC rc = repository.Allocate(id, &repository, made, nullptr);
  auto* library = dynamic_cast<CFVLibrary*>(made);
  if (rc != NRVRC_OK || library == nullptr) {
    // The base pointer is released, not the cast one: after a failed cast library is null while
    // made can still hold an object.
    Release(made);
    // A failed cast comes with rc still NRVRC_OK, which would read as a success in the message, so
    // NRVRC_NOT_FOUND is reported in its place.
    answer = Failed(command, "allocating the library " + Shown(name), rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND, err);
    return nullptr;
  }
  rc = library->Open(NRV_OPEN_SERVER_ONLY);
  if (rc != NRVRC_OK) {
    Release(library);
    answer = Failed(command, "opening the library " + Shown(name), rc, err);
    return nullptr;
  }
  // From here the caller owns the library and must Release it on each of its paths.
  answer = 0;
  return library;
}

// Creates the diagram of the options in the open library; the exit code.
int CreateDiagram(CFVLibrary* library, const DiagramOptions& options, std::ostream& out, std::ostream& err) {
  CFVDiagram* diagram = UseHostClassFactory()->CreateDiagram(options.name.c_str(), library, 0);
  if (diagram == nullptr) return Failed("diagram", "creating the diagram", NRVRC_INTERNAL, err);
  const NRVRC rc = diagram->SecureServerCreate();
  // The line is printed before the Release because name, id and version are read from the object.
  // The code is kept in rc, so the object is released once, whether the write succeeded or not.
  if (rc == NRVRC_OK)
    out << "diagram " << diagram->GetName() << " of library " << options.library << " id " << diagram->GetId()
        << " version " << diagram->GetVersion() << '\n';
  Release(diagram);
  return rc == NRVRC_OK ? 0 : Failed("diagram", "creating the diagram " + Shown(options.name), rc, err);
}

// Deletes the diagram of the options' name from the open library; the exit code.
int DeleteDiagram(CFVRepository& repository, CFVLibrary* library, const DiagramOptions& options, std::ostream& out,
                  std::ostream& err) {
  uint32_t id = 0;
  if (!FindId("diagram", repository, "Find Diagram", kFindDiagram, "%Diagram_Name", options.name, library, "diagram",
              id, err))
    return 1;
  if (id == 0) {
    err << "norva diagram: the library " << options.library << " has no diagram " << Shown(options.name) << '\n';
    return 1;
  }
  CFVObject* made = nullptr;
  // The diagram is allocated with its library as the context, where OpenLibrary uses the
  // repository.
  NRVRC rc = repository.Allocate(id, library, made, nullptr);
  auto* diagram = dynamic_cast<CFVDiagram*>(made);
  if (rc != NRVRC_OK || diagram == nullptr) {
    Release(made);
    return Failed("diagram", "allocating the diagram " + Shown(options.name), rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND,
                  err);
  }
  rc = diagram->ServerOpen(0);
  if (rc != NRVRC_OK) {
    Release(diagram);
    return Failed("diagram", "opening the diagram " + Shown(options.name), rc, err);
  }
  // The version is taken before the delete, so the line printed afterwards does not depend on what
  // the delete leaves in the object.
  const uint32_t version = diagram->GetVersion();
  rc = diagram->SecureServerDelete();
  if (rc == NRVRC_OK)
    out << "deleted diagram " << options.name << " of library " << options.library << " id " << id << " version "
        << version << '\n';
  Release(diagram);
  return rc == NRVRC_OK ? 0 : Failed("diagram", "deleting the diagram " + Shown(options.name), rc, err);
}

}  // namespace

int RunLibrary(const LibraryOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  // The name is checked before RunOnOpenRepository is entered, so a bad one ends the command
  // early. A delete skips the check: its name only has to match a stored library.
  if (options.create && !CheckNewName("library", "library", options.name, kNothingWritten, err)) return 1;
  return RunOnOpenRepository("library", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    if (options.create) {
      CFVLibrary* library = UseHostClassFactory()->CreateLibrary(options.name.c_str(), &repository, 0);
      if (library == nullptr) return Failed("library", "creating the library", NRVRC_INTERNAL, err);
      const NRVRC rc = library->SecureServerCreate();
      if (rc == NRVRC_OK)
        out << "library " << library->GetName() << " id " << library->GetId() << " version " << library->GetVersion()
            << '\n';
      // Released on success and failure alike; the exit code below needs only rc and the option's
      // name.
      Release(library);
      return rc == NRVRC_OK ? 0 : Failed("library", "creating the library " + Shown(options.name), rc, err);
    }
    int answer = 0;
    CFVLibrary* library = OpenLibrary("library", repository, options.name, err, answer);
    // OpenLibrary has already written the reason and released what it allocated, so only its exit
    // code is passed on.
    if (library == nullptr) return answer;
    // Both are read ahead of the delete for the same reason as the version in DeleteDiagram.
    const uint32_t id = library->GetId(), version = library->GetVersion();
    const NRVRC rc = library->SecureServerDelete();
    if (rc == NRVRC_OK) out << "deleted library " << options.name << " id " << id << " version " << version << '\n';
    Release(library);
    return rc == NRVRC_OK ? 0 : Failed("library", "deleting the library " + Shown(options.name), rc, err);
  });
}

int RunDiagram(const DiagramOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  if (options.create && !CheckNewName("diagram", "diagram", options.name, kNothingWritten, err)) return 1;
  return RunOnOpenRepository("diagram", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    int answer = 0;
    // Both actions need the library to exist: creating a diagram in an unknown library ends here
    // with exit code 1 and makes nothing.
    CFVLibrary* library = OpenLibrary("diagram", repository, options.library, err, answer);
    if (library == nullptr) return answer;
    answer = options.create ? CreateDiagram(library, options, out, err)
                            : DeleteDiagram(repository, library, options, out, err);
    // The library must outlive the diagram made in it. Both helpers release their diagram before
    // they return, so this Release comes last.
    Release(library);
    return answer;
  });
}

int RunRename(const RenameOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  if (!CheckNewName("rename", "new", options.name, kNothingWritten, err)) return 1;
  return RunOnOpenRepository("rename", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    CFVObject* object = nullptr;
    // No class is asked for and no cast follows, so the command works on whatever class of object
    // the id belongs to.
    NRVRC rc = repository.Allocate(options.id, nullptr, object, nullptr);
    if (rc != NRVRC_OK || object == nullptr) {
      Release(object);
      return Failed("rename", "finding the object " + std::to_string(options.id), rc != NRVRC_OK ? rc : NRVRC_NOT_FOUND,
                    err);
    }
    // Both texts are copied before the rename, since the object's own name changes with it and the
    // old one is still needed for the messages. A null name becomes an empty string.
    const std::string className = object->GetClassName(), old = object->GetName() != nullptr ? object->GetName() : "";
    // Opened first, so that the version printed is the server's.
    rc = object->ServerOpen(0);
    if (rc != NRVRC_OK) {
      Release(object);
      return Failed("rename", "opening " + className + " " + Shown(old), rc, err);
    }
    rc = object->SecureServerRename(options.name.c_str());
    // The new name is read back from the object rather than from the option, so the line shows
    // what the object holds after the rename.
    if (rc == NRVRC_OK)
      out << "renamed " << className << ' ' << old << " to " << object->GetName() << " id " << object->GetId()
          << " version " << object->GetVersion() << '\n';
    Release(object);
    return rc == NRVRC_OK ? 0 : Failed("rename", "renaming " + className + " " + Shown(old), rc, err);
  });
}

}  // namespace host
