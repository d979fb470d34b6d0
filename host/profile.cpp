// The host's application profile over the platform's .ini files.
#include "host/profile.h"

#include <vector>

#include "platform/config.h"
#include "platform/profile.h"

namespace host {

// Reads and writes text values in one .ini file, whose full path is worked out anew from the
// configuration directory at each access.
std::string ProfilePath() { return platform::ConfigPath(kProfileFile); }

std::string GetProfileText(const char* section, const char* key, const char* defaultValue,
                           size_t limit) {
  // The extra byte holds the terminating zero: a limit of 255 gives a buffer of 256.
  std::vector<char> buffer(limit + 1, '\0');
  platform::GetProfileString(section, key, defaultValue, buffer.data(),
                             static_cast<uint32_t>(buffer.size()), ProfilePath().c_str());
  return buffer.data();
}

bool WriteProfileText(const char* section, const char* key, const char* value) {
  return platform::WriteProfileString(section, key, value, ProfilePath().c_str());
}

}  // namespace host
