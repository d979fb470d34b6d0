// Query-folder files: where they are found and how they are cut into pieces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/ui.h"
#include "test_env.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/query_file.h"

using ::testing::ElementsAre;

namespace {

class QueryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedIni = CFVObject::m_strIniPath;
    CFVObject::m_strIniPath = dir.Path() + "/norva.ini";
    folder = dir.Path() + "/queries";
    mkdir(folder.c_str(), 0700);
    ASSERT_TRUE(zovev_test::WriteFile(CFVObject::m_strIniPath, "[qex]\nQueryPath=" + folder + "\n"));
    CMessage::ClearEventLog();
  }
  void TearDown() override {
    CFVObject::m_strIniPath = savedIni;
    CQueryFile::SetAppInstance(nullptr);
    CMessage::ClearEventLog();
  }
  void Write(const std::string& name, const std::string& content) {
    ASSERT_TRUE(zovev_test::WriteFile(folder + "/" + name, content));
  }
  // Every piece of the file, read with the same arguments.
  static std::vector<std::string> Pieces(CQueryFile& file, const char* marker, int wholeWord,
                                         int keepMarker) {
    std::vector<std::string> pieces;
    std::string piece = "stale";
    while (file.Read(&piece, marker, wholeWord, keepMarker)) pieces.push_back(piece);
    return pieces;
  }

  zovev_test::ScopedNorvaDir dir;
  std::string folder;
  std::string savedIni;
  platform::RecordingUi ui;
};

TEST_F(QueryFileTest, QueryFolderAndFullPaths) {
  std::string path;
  CQueryFile::GetQueryPath(path);
  EXPECT_EQ(path, folder);

  // A trailing '/' of the setting is not kept; a name keeps only its last part.
  ASSERT_TRUE(zovev_test::WriteFile(CFVObject::m_strIniPath, "[qex]\nQueryPath=/opt/q/\n"));
  path = "some/where/norvains";
  CQueryFile::BuildFullPath(path);
  EXPECT_EQ(path, "/opt/q/norvains");
  CQueryFile named("../../etc/passwd");
  EXPECT_STREQ(named.GetFullPath(), "/opt/q/passwd");
  EXPECT_STREQ(named.GetFileName(), "../../etc/passwd");

  // An empty setting falls back to the registered folder, then to the installed server folder.
  ASSERT_TRUE(zovev_test::WriteFile(CFVObject::m_strIniPath, "[qex]\nQueryPath=\n"));
  CQueryFile::GetQueryPath(path);
  EXPECT_EQ(path, zovev_test::SourceDir() + "/server");
  CQueryFile::SetAppInstance("/srv/app");
  CQueryFile::GetQueryPath(path);
  EXPECT_EQ(path, "/srv/app");
  ASSERT_TRUE(zovev_test::WriteFile(CFVObject::m_strIniPath, "[other]\nx=1\n"));
  CQueryFile::GetQueryPath(path);
  EXPECT_EQ(path, "/srv/app");
}

TEST_F(QueryFileTest, WholeWordMarkerLinesAreTheMarkerFollowedByWhiteSpace) {
  Write("b.scr",
        "first\n"
        "GO\n"
        "second\n"
        "  go  \r\n"
        "GOTO label\n"
        "GOLD\n"
        "GO   -- a comment\n"
        "text\n"
        "\tGo\t\n"
        "last");
  CQueryFile file("b.scr");
  EXPECT_THAT(Pieces(file, "GO", 1, 0),
              ElementsAre("first\n", "second\n", "GOTO label\nGOLD\n", "text\n", "last"));
  EXPECT_EQ(file.GetNumLines(), 10);
  EXPECT_EQ(file.GetBytesRead(), static_cast<int32_t>(file.GetLength()));

  // Kept markers start the next piece; without whole words a prefix is enough.
  CQueryFile again("b.scr");
  EXPECT_THAT(Pieces(again, "GO", 0, 1),
              ElementsAre("first\n", "GO\nsecond\n", "  go  \r\n", "GOTO label\n", "GOLD\n",
                          "GO   -- a comment\ntext\n", "\tGo\t\nlast"));
}

TEST_F(QueryFileTest, SectionsOfAQueryFile) {
  Write("q.scr", "-- heading\n[a|b|One||]\nselect 1\n  [c|d|Two||]\nselect 2\n");
  CQueryFile file("q.scr");
  EXPECT_THAT(Pieces(file, "[", 0, 1),
              ElementsAre("-- heading\n", "[a|b|One||]\nselect 1\n", "  [c|d|Two||]\nselect 2\n"));

  // A file starting with a marker line gives an empty first piece; an empty file gives none.
  Write("m.scr", "GO\nx\n");
  CQueryFile starts("m.scr");
  EXPECT_THAT(Pieces(starts, "GO", 1, 0), ElementsAre("", "x\n"));
  Write("e.scr", "");
  CQueryFile empty("e.scr");
  EXPECT_TRUE(Pieces(empty, "GO", 1, 0).empty());
  EXPECT_EQ(empty.GetLength(), 0u);
  EXPECT_FALSE(empty.OpenFailed());
}

TEST_F(QueryFileTest, LongLinesComeInPartsThatNeverStartAPiece) {
  // A line of 2,047 characters continued by "GO" and by "[", then a real separator.
  const std::string first(2047, 'x');
  const std::string second = std::string(2047, 'y');
  Write("long.scr", first + "GO\n" + second + "[z\nGO\nend\n");
  CQueryFile file("long.scr");
  EXPECT_THAT(Pieces(file, "GO", 1, 0), ElementsAre(first + "GO\n" + second + "[z\n", "end\n"));
  EXPECT_EQ(file.GetNumLines(), 6);

  CQueryFile sections("long.scr");
  EXPECT_EQ(Pieces(sections, "[", 0, 1).size(), 1u);

  // Without a marker each part is a piece of its own.
  Write("parts.scr", std::string(5000, 'p') + "\nq\n");
  CQueryFile parts("parts.scr");
  std::vector<std::string> lines = Pieces(parts, nullptr, 0, 0);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].size(), 2047u);
  EXPECT_EQ(lines[1].size(), 2047u);
  EXPECT_EQ(lines[2], std::string(906, 'p') + "\n");
  EXPECT_EQ(lines[3], "q\n");
  EXPECT_EQ(parts.GetNumLines(), 4);
  EXPECT_EQ(parts.GetBytesRead(), 5003);
}

TEST_F(QueryFileTest, AFileThatCannotBeOpenedIsReportedOnce) {
  mkdir((folder + "/dir.scr").c_str(), 0700);
  for (const char* name : {"missing.scr", "dir.scr"}) {
    SCOPED_TRACE(name);
    ui.boxes.clear();
    CMessage::ClearEventLog();
    CQueryFile file(name);
    EXPECT_FALSE(file.OpenFailed());  // nothing tried yet
    std::string piece;
    EXPECT_EQ(file.Read(&piece, "GO", 1, 0), 0);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.Read(&piece, nullptr, 0, 0), 0);
    EXPECT_TRUE(file.OpenFailed());
    const std::string text = std::string("Error reading SQL batch file ") + name;
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, text);
    CMessage* logged = CMessage::LastEvent();
    ASSERT_NE(logged, nullptr);
    EXPECT_EQ(logged->GetMessageText(), text);
    EXPECT_EQ(logged->GetMessageNo(), 0);
    EXPECT_EQ(logged->GetSeverity(), 16);
  }
}

}  // namespace
