/*
 * Checks how the configuration folder is chosen from environment variables and how file names are
 * joined to it. Each variable is set through a scoped object, so an inner block can override one
 * and the next block starts again from the outer values.
 */
#include "platform/config.h"

#include <gtest/gtest.h>

#include "test_env.h"

namespace {

using zovev_test::ScopedEnv;

TEST(ConfigDirectory, TakesNorvaDirThenXdgThenHome) {
  ScopedEnv norva("NORVA_DIR", "/opt/norva/");
  ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
  ScopedEnv home("HOME", "/home/u");
  // The trailing slash of the variable is dropped.
  EXPECT_EQ(platform::ConfigDirectory(), "/opt/norva");
  {
    ScopedEnv unset("NORVA_DIR", std::nullopt);
    EXPECT_EQ(platform::ConfigDirectory(), "/xdg/norva");
    ScopedEnv empty("XDG_CONFIG_HOME", "");
    EXPECT_EQ(platform::ConfigDirectory(), "/home/u/.config/norva");
  }
  {
    // An empty NORVA_DIR counts as unset rather than naming the current folder.
    ScopedEnv empty("NORVA_DIR", "");
    EXPECT_EQ(platform::ConfigDirectory(), "/xdg/norva");
  }
}

TEST(ConfigPath, JoinsPlainNamesOnly) {
  ScopedEnv norva("NORVA_DIR", "/cfg");
  EXPECT_EQ(platform::ConfigPath("norva.ini"), "/cfg/norva.ini");
  // A name holding a slash comes back unchanged, even a relative one.
  EXPECT_EQ(platform::ConfigPath("sub/x.ini"), "sub/x.ini");
  EXPECT_EQ(platform::ConfigPath("/abs/x.ini"), "/abs/x.ini");
}

TEST(DirectoryOf, Cases) {
  struct Case {
    const char* path;
    const char* dir;
  } cases[] = {
      {"norva.ini", "."}, {"/a/b/norva.ini", "/a/b"}, {"a//b", "a"}, {"/x", "/"}, {"", "."},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::DirectoryOf(c.path), c.dir) << c.path;
}

}  // namespace
