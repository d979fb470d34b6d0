// The base open of a single object and the per-class member queries of the property loads: which
// queries run, with which query class, in which order, what a failure stops, and the laps of a
// timed load.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "open_fixture.h"
#include "zovev/timer.h"

using testing::ElementsAreArray;
using testing::IsEmpty;

namespace open_test {
namespace {

constexpr const char* kObjectPhys = "Object Get Physical Properties";
constexpr const char* kMemberPhys = "Object Get Member Physical Properties";
constexpr const char* kObjectText = "Object Get Text Properties";
constexpr const char* kMemberText = "Object Get Member Text Properties";

using BaseOpenTest = OpenFixture;

TEST_F(BaseOpenTest, OpensOnTheServerThenLoadsTheObjectsOwnProperties) {
  struct Case {
    const char* what;
    uint16_t mode;
    bool openFails;
    bool loads;
  };
  const Case cases[] = {
      {"plain open", 0, false, true},
      {"no contents", NRV_OPEN_NO_CONTENTS, false, false},
      {"the server open fails", 0, true, false},
  };
  uint32_t id = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    ++id;
    CFVPhysicalObj* object = factory.CreatePhysicalObj("P", 0, CFVRepository::m_nDefaultType, library, id);
    const std::string ids = std::to_string(id);
    if (c.openFails)
      server->OnCall("nrv_object_open").Outputs({"1", "1", "0"});  // no access
    else
      server->OnCall("nrv_object_open").Outputs({"3", "1", "70"});
    Answer(kObjectPhys, ids, PhysicalColumns(), {{ids, "1", "0", "75", std::nullopt, std::nullopt, ids}});
    Answer(kObjectText, ids, TextColumns(), {{ids, "2", "0", "about ", ids}, {ids, "2", "1", "P", ids}});

    const NRVRC rc = object->Open(c.mode);
    std::vector<std::string> expected = {"call nrv_object_open(0, " + ids + ", 0, out:0, out:1, out:0)"};
    if (c.loads) {
      expected.push_back(Sql(kObjectPhys, ids));
      expected.push_back(Sql(kObjectText, ids));
    }
    EXPECT_THAT(Asked(), ElementsAreArray(expected));
    if (c.openFails) {
      EXPECT_NE(rc, 0);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(object->IsOpen());
      EXPECT_EQ(object->GetAccessId(), 70);
    }
    // A single object's properties: only its own query ran, no member query.
    EXPECT_EQ(Values(object, kFillFactor), c.loads ? std::vector<std::string>{"n:75"} : std::vector<std::string>{});
    EXPECT_EQ(Text(object, 2), c.loads ? "about P" : "(none)");
  }
}

// An object open with its access holds its properties: a second open loads nothing again, and
// a refresh reloads them in place of the old ones.
TEST_F(BaseOpenTest, AnOpenObjectReloadsOnlyOnARefreshAndThenOnce) {
  CFVPhysicalObj* object = factory.CreatePhysicalObj("P", 0, CFVRepository::m_nDefaultType, library, 80);
  server->OnCall("nrv_object_open").Outputs({"3", "1", "70"}).Repeat();
  Answer(kObjectPhys, "80", PhysicalColumns(), {{"80", "1", "0", "75", std::nullopt, std::nullopt, "80"}});
  Answer(kObjectText, "80", TextColumns(), {{"80", "2", "0", "about", "80"}});
  ASSERT_EQ(object->Open(0), 0);
  server->ClearLog();
  EXPECT_EQ(object->Open(0), 0);
  EXPECT_THAT(Asked(), IsEmpty());
  Answer(kObjectPhys, "80", PhysicalColumns(), {{"80", "1", "0", "76", std::nullopt, std::nullopt, "80"}});
  Answer(kObjectText, "80", TextColumns(), {{"80", "2", "0", "later", "80"}});
  EXPECT_EQ(object->Open(NRV_OPEN_REFRESH), 0);
  EXPECT_THAT(Asked(), ElementsAreArray({Sql(kObjectPhys, "80"), Sql(kObjectText, "80")}));
  EXPECT_EQ(Values(object, kFillFactor), std::vector<std::string>{"n:76"});
  EXPECT_EQ(Text(object, 2), "later");
}

// The member-query lines of a load: the query once per class id, in "Class List" order.
std::vector<std::string> MemberLines(const std::string& name, const std::string& prefix,
                                     const std::vector<int>& classes) {
  std::vector<std::string> out;
  for (int id : classes) out.push_back("sql " + zovev_test::ProjectQueryKey(name) + " " + prefix + std::to_string(id));
  return out;
}

std::vector<int> ClassesAbove(int id, int last) {
  std::vector<int> out;
  for (int c = id + 1; c <= last; ++c) out.push_back(c);
  return out;
}

using MemberQueryTest = OpenFixture;

TEST_F(MemberQueryTest, EachLoadRunsItsMemberQueryForTheClassesItSelects) {
  library->SetAccessId(70);
  const std::string lib = std::to_string(kLibraryId);
  const std::vector<int> above = ClassesAbove(CFVRepository::m_nDiagramClass, 21);
  struct Case {
    const char* what;
    bool text;
    int refresh;
    std::string objectLine;
    std::vector<std::string> memberLines;
  };
  const Case cases[] = {
      {"physical properties: six classes", false, 0, Sql(kObjectPhys, lib),
       MemberLines(kMemberPhys, lib + " ", {6, 7, 8, 11, 12, 16})},
      {"physical properties, refreshing: every class above the diagram's", false, 1,
       Sql("Object Get Modified Physical Properties", "70 " + lib),
       MemberLines("Object Get Modified Member Physical Properties", "70 " + lib + " ", above)},
      {"text properties: every class above the diagram's", true, 0, Sql(kObjectText, lib),
       MemberLines(kMemberText, lib + " ", above)},
      {"text properties, refreshing", true, 1, Sql("Object Get Modified Text Properties", "70 " + lib),
       MemberLines("Object Get Modified Member Text Properties", "70 " + lib + " ", above)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server->ClearLog();
    const NRVRC rc = c.text ? library->LoadTextProps(&map, c.refresh) : library->LoadPhysicalProps(&map, c.refresh);
    EXPECT_EQ(rc, 0);
    std::vector<std::string> expected = {c.objectLine};
    expected.insert(expected.end(), c.memberLines.begin(), c.memberLines.end());
    EXPECT_THAT(Asked(), ElementsAreArray(expected));
  }
  EXPECT_THAT(Logged(), IsEmpty());

  // Only a library or a diagram has members to query; any other object runs its own query.
  server->ClearLog();
  EXPECT_EQ(rule->LoadPhysicalProps(&map, 0), 0);
  EXPECT_EQ(rule->LoadTextProps(&map, 0), 0);
  EXPECT_THAT(Asked(), ElementsAreArray({Sql(kObjectPhys, std::to_string(kRuleId)),
                                         Sql(kObjectText, std::to_string(kRuleId))}));
}

TEST_F(MemberQueryTest, TheFirstFailingQueryEndsTheLoadWithItsResult) {
  const std::string lib = std::to_string(kLibraryId);
  // The third selected class (the table class) fails; its rows never reach the loader.
  server->OnSql(zovev_test::ProjectQueryKey(kMemberPhys) + " " + lib + " 8").Fail(208, "relation missing");
  Answer(kMemberPhys, lib + " 6", PhysicalColumns(),
         {{std::to_string(kRuleId), "1", "0", "5", std::nullopt, std::nullopt, lib}});
  const NRVRC rc = library->LoadPhysicalProps(&map, 0);
  EXPECT_NE(rc, 0);
  EXPECT_THAT(Asked(), ElementsAreArray({Sql(kObjectPhys, lib), Sql(kMemberPhys, lib + " 6"),
                                         Sql(kMemberPhys, lib + " 7"), Sql(kMemberPhys, lib + " 8")}));
  EXPECT_EQ(Values(rule, kFillFactor), std::vector<std::string>{"n:5"});

  // A failing object query runs no member query; the next load starts afresh.
  server->ClearLog();
  server->OnSql(zovev_test::ProjectQueryKey(kObjectText)).Fail(208, "relation missing");
  EXPECT_NE(library->LoadTextProps(&map, 0), 0);
  EXPECT_THAT(Asked(), ElementsAreArray({Sql(kObjectText, lib)}));
  server->ClearLog();
  EXPECT_EQ(library->LoadTextProps(&map, 0), 0);
  EXPECT_EQ(Asked().size(), 1u + ClassesAbove(CFVRepository::m_nDiagramClass, 21).size());
}

int32_t g_now = 0;
int32_t Now() { return g_now += 5; }

class TimedLoadTest : public OpenFixture {
 protected:
  void SetUp() override {
    OpenFixture::SetUp();
    g_now = 1000;
    CFVTimer::SetTimeSource(&Now);
    repository->SetTiming(1);
    repository->SetSessionId(42);
  }
  void TearDown() override {
    repository->SetTiming(0);
    repository->SetSessionId(0);
    CFVTimer::SetTimeSource(nullptr);
    OpenFixture::TearDown();
  }
};

TEST_F(TimedLoadTest, EachQueryReportsItsLapBeforeTheNext) {
  const std::string lib = std::to_string(kLibraryId);
  server->OnSql(zovev_test::ProjectQueryKey(kMemberPhys) + " " + lib + " 16").Fail(208, "relation missing");
  const NRVRC rc = library->LoadPhysicalProps(&map, 0);
  EXPECT_NE(rc, 0);
  // Every lap is one clock reading after the previous: 0.005 seconds; the library's walk holds its
  // three physical objects and its diagram.
  auto lap = [](const std::string& label) {
    return "call nrv_note_log(42, 0, [Library LIB] " + label + ": 0.005 secs #objs: 4)";
  };
  std::vector<std::string> expected = {Sql(kObjectPhys, lib), lap("Load object phys props")};
  const std::pair<int, const char*> classes[] = {{6, "Domain"},  {7, "Relationship"}, {8, "Table"},
                                                 {11, "Synonym"}, {12, "Index"},       {16, "Physical Object"}};
  for (const auto& [id, name] : classes) {
    expected.push_back(Sql(kMemberPhys, lib + " " + std::to_string(id)));
    // The failing last query still reports its lap.
    expected.push_back(lap(std::string("Load Member Phys Props Class: ") + name));
  }
  EXPECT_THAT(Asked(), ElementsAreArray(expected));

  // The text load names its laps likewise; a refresh reports none.
  server->ClearLog();
  EXPECT_EQ(library->LoadTextProps(&map, 0), 0);
  const std::vector<std::string> asked = Asked();
  ASSERT_GE(asked.size(), 4u);
  EXPECT_EQ(asked[1], lap("Load object text props"));
  EXPECT_EQ(asked[3], lap("Load Member Text Props Class: Entity"));
  server->ClearLog();
  library->SetAccessId(70);
  EXPECT_EQ(library->LoadTextProps(&map, 1), 0);
  for (const std::string& line : Asked()) EXPECT_EQ(line.rfind("sql ", 0), 0u) << line;
}

}  // namespace
}  // namespace open_test
