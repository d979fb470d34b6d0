// The host's application object: it names the application's profile file, where the host and
// the library keep per-user settings such as saved report definitions.
#pragma once
#include <string>

namespace platform {

class Application {
 public:
  // A file name without a '/' lies in the configuration directory.
  explicit Application(std::string profileName) : m_strProfileName(std::move(profileName)) {}
  const std::string& GetProfileName() const { return m_strProfileName; }
  // The whole value of a key of the profile (never cut); defaultValue when it is missing.
  std::string GetProfileString(const char* section, const char* key, const char* defaultValue) const;
  // Writes a key; a null value removes it. False when the file cannot be written.
  bool WriteProfileString(const char* section, const char* key, const char* value) const;

 private:
  std::string m_strProfileName;
};

}  // namespace platform
