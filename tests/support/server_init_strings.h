// The host's texts of the messages that server initialisation shows, for tests that check them.
#pragma once
#include "platform/strings.h"

namespace zovev_test {

inline platform::StringTable ServerInitStrings() {
  return {
      {24009, "Installing the administration objects on %s"},
      {24011, "The administration objects are missing"},
      {24013, "Master database %s on server %s holds no repository"},
      {24307, "No master database given"},
      {24309, "This client version is not accepted"},
  };
}

}  // namespace zovev_test
