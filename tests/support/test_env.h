// Test environment helpers: a private configuration folder, environment overrides, file access.
#pragma once
#include <optional>
#include <string>

namespace zovev_test {

// A fresh temporary folder that NORVA_DIR points at while the object lives. The previous
// NORVA_DIR comes back (or is unset again) and the folder is removed with all it holds when the
// object is destroyed.
class ScopedNorvaDir {
 public:
  ScopedNorvaDir();
  ~ScopedNorvaDir();
  ScopedNorvaDir(const ScopedNorvaDir&) = delete;
  ScopedNorvaDir& operator=(const ScopedNorvaDir&) = delete;

  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  std::optional<std::string> m_previous;
};

// Sets (or, with std::nullopt, unsets) one environment variable while the object lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_previous;
};

// The whole content of a file; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces a file's content; false when it cannot be written.
bool WriteFile(const std::string& path, const std::string& content);

// The source tree, for the server/ files and other fixtures.
inline std::string SourceDir() { return ZOVEV_SOURCE_DIR; }

}  // namespace zovev_test
