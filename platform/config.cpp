// The configuration directory and path helpers.
#include "platform/config.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// The value of an environment variable; unset and empty both count as absent.
bool EnvValue(const char* name, std::string& value) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return false;
  value = v;
  return true;
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The home folder: $HOME, else the password database's entry of this user; "" when neither.
std::string HomeDirectory() {
  std::string home;
  if (EnvValue("HOME", home)) return home;
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && *result->pw_dir != '\0')
    return result->pw_dir;
  return std::string();
}

}  // namespace

std::string ConfigDirectory() {
  std::string dir;
  if (EnvValue("NORVA_DIR", dir)) return StripTrailingSlashes(dir);
  if (EnvValue("XDG_CONFIG_HOME", dir)) return StripTrailingSlashes(dir) + "/norva";
  std::string home = HomeDirectory();
  if (home.empty()) return std::string();  // cannot be determined
  home = StripTrailingSlashes(home);
  if (home == "/") return "/.config/norva";
  return home + "/.config/norva";
}

std::string ConfigPath(const std::string& fileName) {
  if (fileName.find('/') != std::string::npos) return fileName;
  std::string dir = ConfigDirectory();
  // Without a configuration directory the name stands alone, relative to the current folder.
  if (dir.empty()) return fileName;
  if (dir == "/") return "/" + fileName;
  return dir + "/" + fileName;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // Drop the separator and any repeats of it before the file part.
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return "/";
  return path.substr(0, end);
}

}  // namespace platform
