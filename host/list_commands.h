// `norva users`, `norva profiles`, `norva repositories` and `norva objects`: the lists of the
// library printed, and users and permission profiles added to and deleted from a repository.
#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/connect.h"
#include "host/repository_commands.h"
#include "zovev/list.h"

namespace host {

// The host's list of the server's repositories: it keeps the names the list is given.
class RepositoryList : public CFVList {
 public:
  RepositoryList(const char* typeName, const char* name, CFVObject* context);
  const std::vector<std::string>& Names() const { return m_Names; }

 protected:
  void CreateRepository(const char* name) override;

 private:
  std::vector<std::string> m_Names;
};

struct UsersOptions {
  RepositoryOptions repository = {};
  std::optional<std::string> add = std::nullopt;     // a login to register under its name
  std::optional<std::string> remove = std::nullopt;  // a user to delete
};

struct ProfilesOptions {
  RepositoryOptions repository = {};
  std::optional<std::string> add = std::nullopt;  // a profile to create
  std::vector<std::string> grants = {};           // permission types the new profile grants
  std::optional<std::string> remove = std::nullopt;
};

// Adds or deletes a user when asked, then prints one line per user of the repository:
// "user NAME: login LOGIN, login id N, dbo yes|no, administrator yes|no". Exit code 0 or 1.
int RunUsers(const UsersOptions& options, std::ostream& out, std::ostream& err, bool interactive);

// Adds (with its grants) or deletes a profile when asked, then prints one line per profile:
// "profile NAME[ (default)]: TYPE, TYPE" with the types it grants. Exit code 0 or 1.
int RunProfiles(const ProfilesOptions& options, std::ostream& out, std::ostream& err, bool interactive);

// Prints "repository NAME" for each repository of the server. Exit code 0 or 1.
int RunRepositories(const ConnectOptions& options, std::ostream& out, std::ostream& err, bool interactive);

// Prints the repository's object tree: two blanks per depth, then class name and name, the
// repository first. Exit code 0 or 1.
int RunObjects(const RepositoryOptions& options, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host
