// The host's application object: its profile file, read and written whole through the profile
// functions.
#include "platform/application.h"

#include "platform/profile.h"

namespace platform {

std::string Application::GetProfileString(const char* section, const char* key, const char* defaultValue) const {
  std::string value;
  if (GetProfileValue(section, key, m_strProfileName.c_str(), value)) return value;
  return defaultValue != nullptr ? std::string(defaultValue) : std::string();
}

bool Application::WriteProfileString(const char* section, const char* key, const char* value) const {
  return platform::WriteProfileString(section, key, value, m_strProfileName.c_str());
}

}  // namespace platform
