// `norva compare` against a real repository. A diagram is saved, frozen in a snapshot and changed
// again; the comparison of the diagram (ID1) with its snapshot (ID2) shows exactly that change.
// Cancelling its row saves the merge into ID1, which then reads back as the snapshot froze it;
// a dry run shows the merge in the window and writes nothing; a comparison abandoned at the
// library's save review stores nothing and leaves no lock of its session; a library difference
// is saved as it was kept or cancelled; a snapshot as ID1 is shown but never written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/compare_command.h"
#include "host/container_commands.h"
#include "host/repository_commands.h"
#include "host/save_command.h"
#include "host/show_command.h"
#include "host/snapshot_command.h"
#include "host/strings.h"
#include "pg_library_fixture.h"
#include "platform/strings.h"
#include "test_env.h"
#include "zovev/object.h"
#include "zovev/repository.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using nlohmann::json;

const char* const kLibraryName = "Fixture Library";
const char* const kSaved = "Compared";

class ComparePg : public zovev_test::PgLibraryTest {
 protected:
  void SetUp() override {
    // The repository and its rows only: the host's commands connect on their own.
    InstallRepository();
    if (IsSkipped() || HasFatalFailure()) return;
    writer = ConnectAs(owner);
    ASSERT_NE(writer, nullptr);
    // The owner may make, delete and change what the saves touch: a profile of its own on the
    // repository.
    Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") VALUES "
        "(9900, 19, 'Savers', 1)");
    Sql("INSERT INTO \"nrv_Permission_Profile\" (\"Profile_Id\") VALUES (9900)");
    Sql("INSERT INTO \"nrv_Permission\" (\"Profile_Id\", \"Target_Class_Id\", \"Context_Class_Id\", \"Action_Id\", "
        "\"Granted\") SELECT 9900, c.target, c.context, a, 1 FROM (VALUES (4, 3), (5, 4), (10, 4), (7, 3), (8, 3), "
        "(9, 8), (12, 8), (13, 12), (17, 3), (6, 2), (16, 2), (3, 2), (2, 1)) c(target, context), generate_series(2, 8) a");
    Sql("INSERT INTO \"nrv_Profile_Assignment\" (\"Profile_Id\", \"User_Id\", \"Object_Id\") SELECT 9900, "
        "\"User_Id\", 0 FROM \"nrv_User\" WHERE \"Login_Name\" = session_user");
    // The domain whose cells are NULL gets values: the snapshot library stores NULL cells as
    // zeros, which the library comparison would show as changes of the snapshot's own.
    Sql("UPDATE \"nrv_Domain\" SET \"DataType_Id\" = (SELECT \"DataType_Id\" FROM \"nrv_Domain\" WHERE "
        "\"Domain_Id\" = " + std::to_string(kDomainA) + "), \"Maximum_Length\" = 10, \"Data_Precision\" = 0, "
        "\"Nulls_Allowed\" = 1, \"Field_Name\" = 'N_FIELD' WHERE \"Domain_Id\" = " + std::to_string(kDomainNulls));
    password = std::make_unique<zovev_test::ScopedEnv>("ZOVEV_COMPARE_TEST_PASSWORD", owner.password);
    // The host's own factory makes the objects, as in the program.
    CFVObject::m_pClassFactory = nullptr;
    host::RegisterHostStrings();
    modelFile = dir->Path() + "/model.json";
    windowFile = dir->Path() + "/window.json";

    std::ostringstream out, err;
    host::DiagramOptions create{.repository = Repository(), .create = true, .library = kLibraryName, .name = kSaved};
    ASSERT_EQ(host::RunDiagram(create, out, err, false), 0) << err.str();
    json model = json::parse(R"({"diagram": "Compared", "entities": [
      {"name": "Customer", "properties": {"Definition": "A buyer"},
       "attributes": [{"name": "Customer Id", "key": true}, {"name": "Name"}, {"name": "Phone"}]},
      {"name": "Order", "attributes": [{"name": "Order Id", "key": true}, {"name": "Total"}]}]})");
    ASSERT_EQ(Save(model), 0) << errors;
    first = static_cast<uint32_t>(std::stoul(One(
        "SELECT \"Object_Id\" FROM \"nrv_Object\" WHERE \"Object_Name\" = 'Compared' AND \"Class_Id\" = " +
        One("SELECT \"Class_Id\" FROM \"nrv_Object\" WHERE \"Object_Id\" = " + std::to_string(kDiagram)))));
    frozen = Stored();

    host::SnapshotOptions snapshot{.repository = Repository(), .library = kLibraryName, .diagram = kSaved,
                                   .name = "Frozen"};
    out.str("");
    ASSERT_EQ(host::RunSnapshot(snapshot, out, err, false), 0) << err.str();
    const std::string printed = out.str();
    const size_t at = printed.find("snapshot ");
    ASSERT_NE(at, std::string::npos) << printed;
    second = static_cast<uint32_t>(std::stoul(printed.substr(at + 9)));

    // The change after the snapshot: one attribute renamed.
    for (json& e : model["entities"])
      for (json& a : e["attributes"])
        if (a["name"] == "Phone") a["name"] = "Telephone";
    ASSERT_EQ(Save(model), 0) << errors;
    changed = Stored();
    ASSERT_NE(Shown(changed), Shown(frozen));
  }
  void TearDown() override {
    platform::SetHostStringTable({});
    PgLibraryTest::TearDown();
  }

  host::RepositoryOptions Repository() const {
    host::RepositoryOptions options;
    options.repository = RepositoryName();
    options.connect.user = owner.name;
    options.connect.master = kMaster;
    options.connect.passwordEnv = "ZOVEV_COMPARE_TEST_PASSWORD";
    return options;
  }

  int Save(json& model) {
    EXPECT_TRUE(zovev_test::WriteFile(modelFile, model.dump(2)));
    host::SaveOptions options{.repository = Repository(), .library = kLibraryName, .diagram = kSaved,
                              .model = modelFile};
    std::ostringstream out, err;
    const int code = host::RunSave(options, out, err, false);
    errors = err.str() + Boxes();
    model = json::parse(zovev_test::ReadFile(modelFile));
    return code;
  }

  // The stored diagram as `norva show --model-out` writes it.
  json Stored() {
    const std::string path = dir->Path() + "/stored.json";
    host::ShowOptions show{.repository = Repository(), .library = kLibraryName, .diagram = kSaved, .modelOut = path};
    std::ostringstream out, err;
    EXPECT_EQ(host::RunShow(show, out, err, false), 0) << err.str();
    return json::parse(zovev_test::ReadFile(path));
  }

  // What a model shows of its entities and relationships, each list sorted.
  static json Shown(const json& model) {
    auto sorted = [](json list) {
      std::sort(list.begin(), list.end(), [](const json& a, const json& b) { return a.dump() < b.dump(); });
      return list;
    };
    json entities = model.value("entities", json::array());
    for (json& e : entities)
      for (const char* part : {"attributes", "keyGroups"})
        if (e.contains(part)) e[part] = sorted(e[part]);
    return json{{"entities", sorted(entities)}, {"relationships", sorted(model.value("relationships", json::array()))}};
  }

  // `norva compare ID1 ID2` with the choices; its exit code, with output and errors kept.
  int Compare(host::CompareChoices choices, bool dryRun = false, bool withWindow = false) {
    host::CompareOptions options{.repository = Repository(), .first = first, .second = second,
                                 .choices = std::move(choices), .dryRun = dryRun};
    if (withWindow) options.model = windowFile;
    std::ostringstream out, err;
    const int code = host::RunCompare(options, out, err, false);
    printed = out.str();
    errors = err.str() + Boxes();
    return code;
  }

  // The review rows printed after the heading that holds the text, up to the next heading.
  static std::vector<std::string> RowsAfter(const std::string& printed, const std::string& heading) {
    std::vector<std::string> rows;
    std::istringstream lines(printed);
    bool in = false;
    static const std::regex row(R"(^ *[0-9]+ [-+~ ] (active|cancelled|refused) .*)");
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_match(line, row)) {
        if (in) rows.push_back(line);
      } else {
        in = line.find(heading) != std::string::npos;
      }
    }
    return rows;
  }

  std::string Digest() { return One("SELECT md5(string_agg(t::text, '|' ORDER BY t::text)) FROM \"nrv_Object\" t"); }
  std::string Locks() { return One("SELECT count(*) FROM \"nrv_Lock\""); }

  std::unique_ptr<zovev_test::ScopedEnv> password;
  std::string modelFile, windowFile, printed, errors;
  uint32_t first = 0, second = 0;
  json frozen, changed;
};

// The comparison prints the rename and nothing else; without a cancelled row nothing is stored.
// Cancelling the rename's row saves the snapshot's name back into the diagram, on the same object.
TEST_F(ComparePg, TheChangeSinceTheSnapshotIsShownAndItsCancelledRowIsSavedBack) {
  const std::string before = Digest();
  ASSERT_EQ(Compare({}), 0) << errors << printed;
  const std::vector<std::string> rows = RowsAfter(printed, "the diagrams: diagram Compared");
  ASSERT_FALSE(rows.empty()) << printed;
  for (const std::string& line : rows) EXPECT_THAT(line, HasSubstr("Telephone")) << printed;
  EXPECT_TRUE(RowsAfter(printed, "the diagrams: library ").empty()) << printed;
  EXPECT_THAT(printed, HasSubstr("the differences were only shown"));
  EXPECT_EQ(Digest(), before);

  host::CompareChoices cancel;
  cancel.diagramDifferences.toggle = {1};
  ASSERT_EQ(Compare(cancel), 0) << errors << printed;
  EXPECT_THAT(printed, HasSubstr("After the changes:"));
  EXPECT_THAT(printed, HasSubstr("saved the merge into diagram " + std::to_string(first)));
  // The second diagram, which stood under the first's id in the window, is closed under its own.
  EXPECT_THAT(errors, Not(HasSubstr("is not an access"))) << errors;
  EXPECT_EQ(Shown(Stored()), Shown(frozen)) << printed;
  EXPECT_EQ(Locks(), "0");
  // Compared again, the diagram and its snapshot show no difference.
  ASSERT_EQ(Compare({}), 0) << errors << printed;
  EXPECT_TRUE(RowsAfter(printed, "the diagrams: diagram Compared").empty()) << printed;
  EXPECT_THAT(printed, HasSubstr("show no differences"));
}

// A dry run plays the merge into the window's file and writes nothing to the server.
TEST_F(ComparePg, ADryRunShowsTheMergeInTheWindowAndWritesNothing) {
  const std::string before = Digest();
  host::CompareChoices cancel;
  cancel.diagramDifferences.toggle = {1};
  ASSERT_EQ(Compare(cancel, true, true), 0) << errors << printed;
  EXPECT_THAT(printed, HasSubstr("dry run: the merge was not saved"));
  EXPECT_EQ(Digest(), before);
  EXPECT_EQ(Locks(), "0");
  EXPECT_EQ(Shown(Stored()), Shown(changed));
  // The window shows the second diagram with the kept differences: here the snapshot's names,
  // under the first diagram's ids.
  const json window = json::parse(zovev_test::ReadFile(windowFile));
  EXPECT_EQ(Shown(window), Shown(frozen)) << window.dump(2);
}

// Abandoned at the library's save review, after the diagram was locked for the merge: nothing is
// stored, and the session, still open, holds no lock.
TEST_F(ComparePg, AComparisonAbandonedAtTheLibrarySaveReviewLeavesNoLockOfTheSession) {
  const std::string before = Digest();
  host::CompareOptions options{.repository = Repository(), .first = first, .second = second};
  options.choices.diagramDifferences.toggle = {1};
  options.choices.librarySave.abandon = true;
  std::ostringstream out, err;
  host::CompareOutcome outcome;
  std::string locksBefore = "?", locksAfter = "?", heldForChanges = "?";
  const int code = host::RunOnOpenRepository("compare", options.repository, out, err, false,
                                             [&](CFVRepository& repository) {
    // The session holds the lock of its login from its start.
    const std::string session = std::to_string(repository.GetSessionId());
    const std::string count = "SELECT count(*) FROM \"nrv_Lock\" WHERE \"Session_Id\" = " + session;
    locksBefore = One(count);
    outcome = host::CompareOnOpenRepository(repository, options, out);
    locksAfter = One(count);
    heldForChanges = One("SELECT count(*) FROM \"nrv_Lock\" l JOIN \"nrv_Lock_Type\" t ON t.\"Lock_Type_Id\" = "
                         "l.\"Lock_Type_Id\" WHERE t.\"Lock_Type_Name\" IN ('Design', 'Edit') AND l.\"Session_Id\" = " +
                         session);
    return 0;
  });
  ASSERT_EQ(code, 0) << err.str() << Boxes();
  EXPECT_TRUE(outcome.questionAsked) << out.str();
  EXPECT_TRUE(outcome.abandoned) << out.str();
  EXPECT_FALSE(outcome.saved);
  EXPECT_THAT(out.str(), HasSubstr("Abandoned."));
  EXPECT_EQ(locksAfter, locksBefore) << out.str();
  EXPECT_EQ(heldForChanges, "0") << out.str();
  EXPECT_EQ(Digest(), before);
  EXPECT_EQ(Shown(Stored()), Shown(changed));
}

// The source library's domain B is lengthened and A renamed after the snapshot froze them: the
// comparison shows those library differences beside the diagram's. The merge makes ID1 the snapshot plus the
// differences kept: with only the diagram's row cancelled, the source library keeps them; with the
// library's rows cancelled (the diagram's difference gone by then), the snapshot's length and name
// are saved into the source library, on the same objects. The other domains stay as stored.
TEST_F(ComparePg, TheMergeSavesTheLibraryDifferencesAsTheyWereKeptOrCancelled) {
  const std::string length = "SELECT \"Maximum_Length\" FROM \"nrv_Domain\" WHERE \"Domain_Id\" = " +
                             std::to_string(kDomainB);
  const std::string others =
      "SELECT string_agg(concat_ws(',', \"Domain_Id\", \"DataType_Id\", \"Maximum_Length\", \"Data_Precision\", "
      "\"Parent_Domain_Id\", \"DataType_Override\"), ';' ORDER BY \"Domain_Id\") FROM \"nrv_Domain\" WHERE "
      "\"Domain_Id\" IN (" + std::to_string(kDomainA) + ", " + std::to_string(kDomainC) + ")";
  ASSERT_EQ(One(length), "20");
  const std::string othersBefore = One(others);
  const std::string domainCount = One("SELECT count(*) FROM \"nrv_Domain\"");
  const std::string nameOfA = "SELECT \"Object_Name\" FROM \"nrv_Object\" WHERE \"Object_Id\" = " +
                              std::to_string(kDomainA);
  Sql("UPDATE \"nrv_Domain\" SET \"Maximum_Length\" = 30 WHERE \"Domain_Id\" = " + std::to_string(kDomainB));
  Sql("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'A2' WHERE \"Object_Id\" = " + std::to_string(kDomainA));
  struct Step {
    const char* what;
    bool cancelDiagram, cancelLibrary;
    const char* lengthAfter;
    const char* nameOfAAfter;
  };
  const Step steps[] = {
      {"only the diagram's row cancelled", true, false, "30", "A2"},
      {"the library's rows cancelled", false, true, "20", "A"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The library's row of B, by its number.
    ASSERT_EQ(Compare({}), 0) << errors << printed;
    int rowOfB = 0, rowOfA = 0;
    for (const std::string& row : RowsAfter(printed, "the diagrams: library ")) {
      if (row.find("Domain B 'Data Length' property to 30") != std::string::npos) rowOfB = std::stoi(row);
      if (row.find("Set Domain A name to A2") != std::string::npos) rowOfA = std::stoi(row);
    }
    ASSERT_NE(rowOfB, 0) << printed;
    ASSERT_NE(rowOfA, 0) << printed;
    host::CompareChoices cancel;
    if (step.cancelDiagram) cancel.diagramDifferences.toggle = {1};
    if (step.cancelLibrary) cancel.libraryDifferences.toggle = {rowOfA, rowOfB};
    ASSERT_EQ(Compare(cancel), 0) << errors << printed;
    EXPECT_THAT(printed, HasSubstr("saved the merge into diagram " + std::to_string(first)));
    EXPECT_EQ(One(length), step.lengthAfter) << printed;
    EXPECT_EQ(One(nameOfA), step.nameOfAAfter) << printed;
    EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Domain\""), domainCount) << printed;
    EXPECT_EQ(One(others), othersBefore) << printed;
    EXPECT_EQ(Shown(Stored()), Shown(frozen)) << printed;
    EXPECT_EQ(Locks(), "0");
  }
  // B differs no more.
  ASSERT_EQ(Compare({}), 0) << errors << printed;
  EXPECT_THAT(printed, Not(HasSubstr("Domain B"))) << printed;
  EXPECT_THAT(printed, Not(HasSubstr("A2"))) << printed;
}

// The snapshot as ID1: its rows are shown, but the refusing apply callback keeps the choice from
// them, so nothing is cancelled, locked or written, and the box says why.
TEST_F(ComparePg, ASnapshotAsTheFirstDiagramIsShownButNeverWritten) {
  const std::string before = Digest();
  std::swap(first, second);
  host::CompareChoices cancel;
  cancel.diagramDifferences.toggle = {1};
  ASSERT_EQ(Compare(cancel, false, true), 0) << errors << printed;
  const std::vector<std::string> rows = RowsAfter(printed, "the diagrams: diagram Frozen");
  ASSERT_FALSE(rows.empty()) << printed;
  EXPECT_THAT(rows.front(), HasSubstr("Telephone"));
  EXPECT_THAT(errors, HasSubstr("is a snapshot, so the comparison is shown for review only"));
  EXPECT_THAT(printed, HasSubstr("the differences were only shown"));
  EXPECT_FALSE(std::filesystem::exists(windowFile));
  EXPECT_EQ(Digest(), before);
  EXPECT_EQ(Locks(), "0");
}

}  // namespace
