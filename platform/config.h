// The configuration directory: where norva.ini and the system-table cache files live.
#pragma once
#include <string>

namespace platform {

// The folder named by NORVA_DIR; when unset, $XDG_CONFIG_HOME/norva, else $HOME/.config/norva.
// Answered without a trailing slash. The folder is not created.
std::string ConfigDirectory();

// A file name joined to the configuration directory. A name that holds a '/' is taken as it is.
std::string ConfigPath(const std::string& fileName);

// The folder part of a path ("." when it has none), without a trailing slash.
std::string DirectoryOf(const std::string& path);

}  // namespace platform
