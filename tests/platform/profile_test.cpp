/*
 * Checks reading and writing of ini files through real files in a scratch folder. Most tests write
 * a file directly, call the profile functions with the plain name "norva.ini", which resolves to
 * that same folder, and then compare the returned value or the whole file text. Comparing whole
 * text also catches damage to lines the call had no business changing. Later tests cover explicit
 * paths, links, line ends and file modes.
 */
#include "platform/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "test_env.h"

namespace {

using zovev_test::ReadFile;
using zovev_test::WriteFile;

class ProfileTest : public ::testing::Test {
 protected:
  std::string Path(const char* name = "norva.ini") const { return dir.Path() + "/" + name; }
  std::string Get(const char* section, const char* key, const char* def = "<none>",
                  const char* file = "norva.ini") {
    char buf[256];
    platform::GetProfileString(section, key, def, buf, sizeof buf, file);
    return buf;
  }
  zovev_test::ScopedNorvaDir dir;
};

TEST_F(ProfileTest, ReadsValuesIgnoringCaseAndBlanks) {
  ASSERT_TRUE(WriteFile(Path(),
                        "; comment=1\n"
                        "[qex]\n"
                        "  Server =  db.example:5432  \n"
                        "user=alice\r\n"
                        "empty=\n"
                        "user=second\n"
                        "[ Other ]\n"
                        "server=other\n"));
  // Blanks around the key and the value are trimmed, and section and key match in any case.
  EXPECT_EQ(Get("QEX", "server"), "db.example:5432");
  EXPECT_EQ(Get("qex", "USER"), "alice");  // the first of two equal keys, line end "\r\n" dropped
  EXPECT_EQ(Get("qex", "empty"), "");
  EXPECT_EQ(Get("other", "server"), "other");
  EXPECT_EQ(Get("qex", "missing", "dflt"), "dflt");
  // A null default acts as an empty string.
  EXPECT_EQ(Get("nosuch", "server", nullptr), "");
  EXPECT_EQ(Get("qex", "server", "dflt", "absent.ini"), "dflt");
  EXPECT_EQ(Get("qex", "; comment", "dflt"), "dflt");
}

TEST_F(ProfileTest, CutsToSizeLessOneAndNeverWritesSizeZero) {
  ASSERT_TRUE(WriteFile(Path(), "[s]\nk=abcdef\n"));
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // Size 4 leaves room for "abc" and the terminator at index 3, so index 4 must still hold 'x'.
  EXPECT_EQ(platform::GetProfileString("s", "k", "", buf, 4, "norva.ini"), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'x');
  // The default is cut by the same rule as a stored value: size 5 gives four characters.
  EXPECT_EQ(platform::GetProfileString("s", "missing", "0123456789", buf, 5, "norva.ini"), 4u);
  EXPECT_STREQ(buf, "0123");
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(platform::GetProfileString("s", "k", "", buf, 0, "norva.ini"), 0u);
  EXPECT_EQ(buf[0], 'x');
  // Size 1 still writes the terminator, whereas size 0 above writes nothing.
  EXPECT_EQ(platform::GetProfileString("s", "k", "", buf, 1, "norva.ini"), 0u);
  EXPECT_EQ(buf[0], '\0');
}

TEST_F(ProfileTest, IntParsing) {
  ASSERT_TRUE(WriteFile(Path(), "[n]\na=42\nb= -7 \nc=12abc\nd=abc\ne=\nf=99999999999\ng=+3\n"));
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"a", 42}, {"b", -7}, {"c", 12}, {"d", 5}, {"e", 5}, {"f", 5}, {"g", 3}, {"zz", 5}};
  for (const Case& c : cases) EXPECT_EQ(platform::GetProfileInt("n", c.key, 5, "norva.ini"), c.expected) << c.key;
}

TEST_F(ProfileTest, WriteCreatesFolderFileSectionAndKey) {
  std::string sub = dir.Path() + "/deeper/norva";
  // Overrides the fixture's folder with one whose last two levels do not exist yet, so the write
  // has to create both.
  zovev_test::ScopedEnv norva("NORVA_DIR", sub);
  ASSERT_TRUE(platform::WriteProfileString("qex", "server", "db1", "norva.ini"));
  EXPECT_EQ(ReadFile(sub + "/norva.ini"), "[qex]\nserver=db1\n");
  ASSERT_TRUE(platform::WriteProfileString("qex", "user", "bob", "norva.ini"));
  ASSERT_TRUE(platform::WriteProfileString("other", "k", "v", "norva.ini"));
  // A new key goes to the end of its section, and a new section is set off by a blank line, which
  // the first section of a new file does not get.
  EXPECT_EQ(ReadFile(sub + "/norva.ini"), "[qex]\nserver=db1\nuser=bob\n\n[other]\nk=v\n");
  char buf[16];
  platform::GetProfileString("QEX", "User", "", buf, sizeof buf, "norva.ini");
  EXPECT_STREQ(buf, "bob");
}

TEST_F(ProfileTest, WriteKeepsEveryOtherLine) {
  const std::string original =
      "; settings\n"
      "[qex]\n"
      "Server=old\n"
      "# note\n"
      "QueryPath=/q\n"
      "\n"
      "[later]\n"
      "x=1\n";
  ASSERT_TRUE(WriteFile(Path(), original));
  ASSERT_TRUE(platform::WriteProfileString("QEX", "server", "new", "norva.ini"));
  ASSERT_TRUE(platform::WriteProfileString("qex", "user", "u", "norva.ini"));
  // The replaced key stays in its place but takes the caller's spelling, "Server" becoming
  // "server", while the header keeps its own. The added key lands after the last filled line of
  // [qex], ahead of the blank line that separates [later].
  EXPECT_EQ(ReadFile(Path()),
            "; settings\n[qex]\nserver=new\n# note\nQueryPath=/q\nuser=u\n\n[later]\nx=1\n");
}

TEST_F(ProfileTest, NullValueDeletesKeyNullKeyDeletesSection) {
  ASSERT_TRUE(WriteFile(Path(), "[a]\nk=1\nj=2\n[b]\nk=3\n[c]\nz=4\n"));
  // "K" matches "k", and only inside [a]; the key of the same name in [b] has to survive.
  ASSERT_TRUE(platform::WriteProfileString("a", "K", nullptr, "norva.ini"));
  EXPECT_EQ(Get("a", "k"), "<none>");
  EXPECT_EQ(Get("b", "k"), "3");
  ASSERT_TRUE(platform::WriteProfileString("B", nullptr, nullptr, "norva.ini"));
  // Deleting [b] removes its header and its keys up to the next header, leaving the neighbours as
  // they were.
  EXPECT_EQ(ReadFile(Path()), "[a]\nj=2\n[c]\nz=4\n");
  // Removing what is not there succeeds and creates nothing.
  EXPECT_TRUE(platform::WriteProfileString("none", nullptr, nullptr, "fresh.ini"));
  EXPECT_TRUE(platform::WriteProfileString("none", "k", nullptr, "fresh.ini"));
  struct stat st {};
  EXPECT_NE(stat(Path("fresh.ini").c_str(), &st), 0);
}

TEST_F(ProfileTest, RefusesTextThatWouldAddLines) {
  ASSERT_TRUE(WriteFile(Path(), "[qex]\nuser=a\n"));
  // A line break in a value or key would start a new line in the file, "=" in a key would move the
  // point where key and value split, and "]" in a section would end the header early. Empty and
  // null names are refused as well.
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"qex", "user", "evil\nserver=attacker"},
      {"qex", "user", "evil\r[x]"},
      {"qex", "us=er", "v"},
      {"qex", "a\nb", "v"},
      {"qex", "", "v"},
      {"qex", "[x]", "v"},
      {"q]ex", "k", "v"},
      {"", "k", "v"},
      {nullptr, "k", "v"},
  };
  for (const Case& c : cases) EXPECT_FALSE(platform::WriteProfileString(c.section, c.key, c.value, "norva.ini"));
  EXPECT_FALSE(platform::WriteProfileString("qex", "k", "v", nullptr));
  // One comparison after the loop is enough, since a write that got through would have changed
  // this text.
  EXPECT_EQ(ReadFile(Path()), "[qex]\nuser=a\n");
}

TEST_F(ProfileTest, WritesPathsAsGivenAndReportsFailure) {
  std::string path = dir.Path() + "/app.ini";
  // A path with slashes is used as given and is not joined to the configuration folder.
  ASSERT_TRUE(platform::WriteProfileString("Opts", "k", "v", path.c_str()));
  EXPECT_EQ(ReadFile(path), "[Opts]\nk=v\n");
  // A missing folder of an explicit path is not created.
  std::string missing = dir.Path() + "/nofolder/app.ini";
  EXPECT_FALSE(platform::WriteProfileString("Opts", "k", "v", missing.c_str()));
  // A folder where the file should be: no write, the folder stays.
  std::string folder = dir.Path() + "/isdir";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  EXPECT_FALSE(platform::WriteProfileString("Opts", "k", "v", folder.c_str()));
  // Through a link the linked file is written and the link stays.
  std::string link = dir.Path() + "/link.ini";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  // Replacing the file under the link's own name would turn the link into a plain file and leave
  // the target with the old value, hence the checks on both.
  ASSERT_TRUE(platform::WriteProfileString("Opts", "k", "w", link.c_str()));
  EXPECT_EQ(ReadFile(path), "[Opts]\nk=w\n");
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report the target.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // No temporary files are left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(ProfileTest, KeepsCrLfLineEnds) {
  ASSERT_TRUE(WriteFile(Path(), "[s]\r\na=1\r\n"));
  ASSERT_TRUE(platform::WriteProfileString("s", "b", "2", "norva.ini"));
  // The added line takes the "\r\n" ending already used in the file.
  EXPECT_EQ(ReadFile(Path()), "[s]\r\na=1\r\nb=2\r\n");
}

// A read-only file keeps its content and mode (the write answers false); a writable one keeps
// its mode when it is replaced.
TEST_F(ProfileTest, ReadOnlyFilesStayAndModesAreKept) {
  for (mode_t mode : {0600, 0640, 0664}) {
    ASSERT_TRUE(WriteFile(Path(), "[s]\na=1\n"));
    // chmod sets the exact mode, which creating a file would not, since the umask can remove bits.
    ASSERT_EQ(chmod(Path().c_str(), mode), 0);
    EXPECT_TRUE(platform::WriteProfileString("s", "a", "2", "norva.ini")) << std::oct << mode;
    struct stat st {};
    ASSERT_EQ(stat(Path().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits.
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  // 0040 lets the group read but gives the owner nothing, so a check for any read bit would not be
  // enough.
  for (mode_t mode : {0400, 0444, 0040}) {
    // The file still has the last mode of the loop above on the first pass; owner read and write
    // are needed to refill it.
    ASSERT_EQ(chmod(Path().c_str(), 0600), 0);
    ASSERT_TRUE(WriteFile(Path(), "[s]\na=1\n"));
    ASSERT_EQ(chmod(Path().c_str(), mode), 0);
    EXPECT_FALSE(platform::WriteProfileString("s", "a", "2", "norva.ini")) << std::oct << mode;
    // Deleting a key rewrites the file too, so it is refused in the same way.
    EXPECT_FALSE(platform::WriteProfileString("s", "a", nullptr, "norva.ini")) << std::oct << mode;
    struct stat st {};
    ASSERT_EQ(stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    // Under mode 0040 the owner could not open the file, so access is restored before reading it
    // back. The mode has been compared by then.
    ASSERT_EQ(chmod(Path().c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(Path()), "[s]\na=1\n");
  }
  // directory_iterator leaves out "." and "..", so a leading dot here can only be a leftover file,
  // whether from a finished write or a refused one.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

}  // namespace
