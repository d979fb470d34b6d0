// The list commands of the host.
#include "host/list_commands.h"

#include <cstring>
#include <memory>

#include "host/class_factory.h"
#include "host/object_search.h"
#include "host/status.h"
#include "rowset/rtm.h"
#include "zovev/class_factory.h"
#include "zovev/repository.h"
#include "zovev/user.h"

namespace host {

namespace {

// A list made through the class factory, closed and released when it goes.
struct ListHolder {
  // Null when there is no factory or it makes no list. Fill turns that into NRVRC_INTERNAL; code
  // that opens the list by another call must test it first.
  CFVList* list = nullptr;
  explicit ListHolder(const char* typeName) {
    CFVClassFactory* factory = UseHostClassFactory();
    list = factory != nullptr ? factory->CreateList(typeName, nullptr) : nullptr;
  }
  // The list is closed before it is dropped, and also when its Open failed or never ran. Members
  // taken from the list are used only while the holder lives.
  ~ListHolder() {
    if (list == nullptr) return;
    list->Close(0);
    list->Drop();
  }
  // A copy would close and drop the same list a second time.
  ListHolder(const ListHolder&) = delete;
  ListHolder& operator=(const ListHolder&) = delete;
};

// The members in the order they joined the list (its chain holds the newest first).
std::vector<CFVObject*> Members(CFVList& list) {
  std::vector<CFVObject*> members;
  for (CFVObject* m = list.GetFirstMember(); m != nullptr; m = m->GetNextInContext()) members.push_back(m);
  // Reversing the chain restores the order of joining: members that joined as A, B, C are
  // collected as C, B, A and returned as A, B, C.
  return {members.rbegin(), members.rend()};
}

// The comparison is exact, including case. If several members share the name, the one that joined
// first is found.
CFVObject* FindMember(CFVList& list, const std::string& name) {
  for (CFVObject* m : Members(list))
    if (name == m->GetName()) return m;
  return nullptr;
}

// The answer is the constant 1, which the commands return as their exit code.
int Failed(std::ostream& err, const char* command, const std::string& what, NRVRC rc) {
  err << "norva " << command << ": " << what << " failed with code " << rc << '\n';
  return 1;
}

const char* YesNo(int flag) { return flag != 0 ? "yes" : "no"; }

// Opens a list of the type on the open repository; the code of the fill.
NRVRC Fill(ListHolder& holder) {
  if (holder.list == nullptr) return NRVRC_INTERNAL;
  return holder.list->Open(0);
}

// Deletes the member of that name of a list of the type; false after the reason went to err.
bool DeleteMember(const char* command, const char* typeName, const char* what, const std::string& name,
                  std::ostream& err) {
  // This list is separate from the one the command prints. It is gone when the function returns,
  // so the printed list is filled after the delete.
  ListHolder holder(typeName);
  NRVRC rc = Fill(holder);
  // Failed answers 1, so comparing it with 0 writes the line and yields false in one statement.
  if (rc != NRVRC_OK) return Failed(err, command, std::string("listing the ") + what + "s", rc) == 0;
  CFVObject* member = FindMember(*holder.list, name);
  if (member == nullptr) {
    err << "norva " << command << ": no " << what << " " << Shown(name) << '\n';
    return false;
  }
  rc = member->ServerDelete();
  if (rc != NRVRC_OK) return Failed(err, command, std::string("deleting the ") + what + " " + name, rc) == 0;
  return true;
}

}  // namespace

RepositoryList::RepositoryList(const char* typeName, const char* name, CFVObject* context)
    : CFVList(typeName, name, context) {}

// Only the name is kept and no repository object is made. A null name is stored as an empty
// string, so it still counts as an entry.
void RepositoryList::CreateRepository(const char* name) { m_Names.emplace_back(name != nullptr ? name : ""); }

int RunUsers(const UsersOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  if (options.add && !CheckNewName("users", "user", *options.add, "nothing was made", err)) return 1;
  return RunOnOpenRepository("users", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    if (options.add) {
      CFVUser* user = UseHostClassFactory()->CreateUser(options.add->c_str(), &repository, 0);
      if (user == nullptr) return Failed(err, "users", "adding the user " + *options.add, NRVRC_INTERNAL);
      const NRVRC rc = user->ServerCreate();
      // The user is released before the code is looked at, so both outcomes free it. The listing
      // below reads the users afresh and does not need this object.
      Release(user);
      if (rc != NRVRC_OK) return Failed(err, "users", "adding the user " + *options.add, rc);
    }
    // With both options given, the add runs first and the delete second, so the same name in both
    // is added and then deleted. A failure in either ends the command before the listing.
    if (options.remove && !DeleteMember("users", "User", "user", *options.remove, err)) return 1;

    ListHolder holder("User");
    const NRVRC rc = Fill(holder);
    if (rc != NRVRC_OK) return Failed(err, "users", "listing the users", rc);
    for (CFVObject* member : Members(*holder.list)) {
      auto* user = dynamic_cast<CFVUser*>(member);
      if (user == nullptr) continue;
      out << "user " << user->GetName() << ": login " << user->GetLoginName() << ", login id " << user->GetLoginId()
          << ", dbo " << YesNo(user->IsDBO()) << ", administrator " << YesNo(user->IsAdmin()) << '\n';
    }
    return 0;
  });
}

int RunProfiles(const ProfilesOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  if (options.add && !CheckNewName("profiles", "profile", *options.add, "nothing was made", err)) return 1;
  return RunOnOpenRepository("profiles", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    if (options.add) {
      const std::string what = "adding the profile " + *options.add;
      CFVPermProfile* profile = UseHostClassFactory()->CreatePermProfile(options.add->c_str(), &repository, 0);
      if (profile == nullptr) return Failed(err, "profiles", what, NRVRC_INTERNAL);
      NRVRC rc = NRVRC_OK;
      // The grants are set on the new profile before ServerCreate. A type that SetPermission
      // rejects therefore ends the command with the create never called.
      for (const std::string& type : options.grants) {
        rc = profile->SetPermission(type.c_str(), 1);
        if (rc != NRVRC_OK) {
          Release(profile);
          return Failed(err, "profiles", "granting " + type + " to the profile " + *options.add, rc);
        }
      }
      rc = profile->ServerCreate();
      // The profile can be open after the create, so it is closed before it is released, whatever
      // the create answered.
      if (profile->IsOpen()) profile->Close(0);
      Release(profile);
      if (rc != NRVRC_OK) return Failed(err, "profiles", what, rc);
    }
    if (options.remove && !DeleteMember("profiles", "Permission Profile", "profile", *options.remove, err)) return 1;

    ListHolder holder("Permission Profile");
    const NRVRC rc = Fill(holder);
    if (rc != NRVRC_OK) return Failed(err, "profiles", "listing the profiles", rc);
    for (CFVObject* member : Members(*holder.list)) {
      auto* profile = dynamic_cast<CFVPermProfile*>(member);
      if (profile == nullptr) continue;
      out << "profile " << profile->GetName() << (profile->IsDefault() ? " (default)" : "") << ':';
      const RTM_HANDLE rows = profile->GetPermissions();
      // The columns are looked up by name, with -1 when the profile has no permission table.
      // Without the type column the line ends after the colon.
      const int typeAt = rows != 0 ? RtmGetColumnIndex(rows, "PermissionTypeName") : -1;
      const int grantedAt = rows != 0 ? RtmGetColumnIndex(rows, "Granted") : -1;
      // The first type follows a blank and later ones a comma, so types A and B of profile P print
      // as "profile P: A, B".
      const char* separator = " ";
      if (typeAt >= 0) {
        for (RTM_ROW row = RtmGetRow(rows, 0); row != 0; row = RtmGetNextRow(rows, row)) {
          if (RtmIsNull(typeAt, row)) continue;
          // A row whose Granted value is NULL or 0 is left out. If the table has no such column,
          // each row that names a type counts as granted.
          if (grantedAt >= 0 && (RtmIsNull(grantedAt, row) || RtmGetValue(grantedAt, row).lValue == 0)) continue;
          out << separator << RtmGetValue(typeAt, row).pszValue;
          separator = ", ";
        }
      }
      out << '\n';
    }
    return 0;
  });
}

int RunRepositories(const ConnectOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  ConnectSettings settings;
  std::string error;
  if (!ResolveConnect(options, settings, error)) {
    err << "norva repositories: " << error << '\n';
    return 1;
  }
  // The two codes stay apart because a failed login gets the lines of ReportConnectFailure, while
  // a failed listing gets the plain failure line.
  NRVRC connected, rc = NRVRC_OK;
  std::vector<std::string> names;
  {
    // The display lives only in this block, so errors and names are printed after the status
    // output has ended.
    StatusDisplay display(out, interactive);
    connected = ConnectServer(settings, false);
    // The connection keeps the password; the host's copy goes at once.
    Wipe(settings.password);
    if (connected == NRVRC_OK) {
      ListHolder holder("Ferrovast");
      rc = Fill(holder);
      // The names are copied out because the list goes with the holder, at the end of this inner
      // block and so before the server is disconnected. If the list is of another class, names
      // stays empty and no repository is printed.
      if (auto* list = dynamic_cast<RepositoryList*>(holder.list)) names = list->Names();
    }
    display.Finish();
    // This also runs after a failed login, since ConnectServer has set the status hook and the
    // master prompt by then and they have to be cleared.
    DisconnectServer();
  }
  Wipe(settings.password);
  if (connected != NRVRC_OK) {
    ReportConnectFailure("repositories", connected, err);
    return 1;
  }
  if (rc != NRVRC_OK) return Failed(err, "repositories", "listing the repositories", rc);
  for (const std::string& name : names) out << "repository " << name << '\n';
  out.flush();
  return 0;
}

int RunObjects(const RepositoryOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  return RunOnOpenRepository("objects", options, out, err, interactive, [&](CFVRepository&) {
    ListHolder holder("Object Tree");
    // This list is filled by OpenObjectTree instead of Fill, so the null test that Fill makes is
    // needed here.
    if (holder.list == nullptr) return Failed(err, "objects", "listing the objects", NRVRC_INTERNAL);
    const NRVRC rc = holder.list->OpenObjectTree(0);
    if (rc != NRVRC_OK) return Failed(err, "objects", "listing the objects", rc);
    // The repository itself has depth 0 too; the flag lets that first member through the test that
    // drops later ones of depth 0.
    bool first = true;
    for (CFVObject* member : Members(*holder.list)) {
      // Depth 0 past the first is the container of a snapshot, listed for its diagram only.
      if (!first && member->GetWord() == 0) continue;
      first = false;
      // GetWord gives the member's depth here: depth 2 is indented by four blanks.
      out << std::string(2 * static_cast<size_t>(member->GetWord()), ' ') << member->GetClassName() << ' '
          << member->GetName() << '\n';
    }
    return 0;
  });
}

}  // namespace host
