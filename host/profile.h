// The host's application profile: an .ini file of its own beside norva.ini.
#pragma once
#include <cstddef>
#include <string>

namespace host {

// The profile's file name; it lies in the configuration directory.
inline constexpr const char* kProfileFile = "norva-host.ini";

// Section and keys that the host reads.
inline constexpr const char* kConnectSection = "connect";
inline constexpr const char* kMasterKey = "master";  // the master schema when --master is not given

// The full path of the profile.
std::string ProfilePath();

// A value of the profile, cut to limit characters; defaultValue when the key is missing.
std::string GetProfileText(const char* section, const char* key, const char* defaultValue,
                           size_t limit = 255);

// Writes a value; false when the file cannot be written.
bool WriteProfileText(const char* section, const char* key, const char* value);

}  // namespace host
