// `norva library`, `norva diagram` and `norva rename` over the scripted connection: what a
// create prints, a refusal of the permission question (exit 47, its message printed and shown,
// nothing written), a failure of the server (its code, exit 1), and names refused before
// connecting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/connect.h"
#include "host/container_commands.h"
#include "host_fixture.h"
#include "system_tables_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs the library, diagram and rename commands against a scripted server and compares the exit
// code, the printed text, the error line and the exact calls sent. A test queues the answers in
// the order the command will ask for them: the searches that turn names into ids, the lookup of
// the object found, the permission question and then the write. A step that the case should not
// reach is left without an answer. The helpers cut the log down to the calls that matter, from the
// first lookup to the close of the repository.
class ContainerCommandsTest : public host_test::OpenRepositoryFixture {
 protected:
  // A fresh log, the system tables of the open, and the search for the library "Sales" finding
  // the library 9000.
  void ScriptLibrary() {
    // The log and the boxes of an earlier case must go, or its calls and messages would be
    // compared with this case's expectations.
    server.ClearLog();
    ui.boxes.clear();
    zovev_test::ScriptSystemTableLoad(server);
    server.OnSql(kLibrarySearch).Result({{"Object_Id", dbi::ColumnKind::Integer}}, {{"9000"}});
    // The search yields only the id 9000; the name and the class come from this lookup. Class 2 is
    // a library and class 3 a diagram, the same numbers as in the two searches.
    server.OnCall("nrv_object_find").Outputs({"Sales", "2", "0", "0", "0", "0", "0"});
  }
  // That, with the search for a diagram of it finding the diagram 9050 "Orders".
  void ScriptDiagram() {
    // The library's answers have to be queued first. Both lookups call nrv_object_find, and the
    // command looks up the library before the diagram, so the other order would hand it Orders as
    // the library.
    ScriptLibrary();
    server.OnSql(kDiagramSearch).Result({{"Object_Id", dbi::ColumnKind::Integer}}, {{"9050"}});
    server.OnCall("nrv_object_find").Outputs({"Orders", "3", "0", "0", "0", "0", "0"});
  }
  // The calls the command made, in order.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    // The summary also holds the connect, the numbered commands and the SQL; rfind at position 0
    // tests whether a line begins with "call ".
    for (const std::string& line : server.Summary())
      if (line.rfind("call ", 0) == 0) calls.push_back(line);
    return calls;
  }
  // Those from the first that begins with start up to the close of the repository's own access.
  std::vector<std::string> CallsFrom(const std::string& start) const {
    // When no call begins with start, both iterators are the end and the result is empty, so a
    // comparison with expected calls fails instead of reading past the list.
    std::vector<std::string> calls = Calls();
    auto first = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(start, 0) == 0; });
    // The match covers the whole line, so only the close of object 7 ends the range. A close such
    // as nrv_object_close(70, 9000) stays in it, because tests check that libraries and diagrams
    // are closed too.
    static const std::regex repositoryClose(R"(call nrv_object_close\(\d+, 7\))");
    auto last = std::find_if(first, calls.end(), [](const std::string& c) {
      return std::regex_match(c, repositoryClose) || c.rfind("call nrv_repository_close(", 0) == 0;
    });
    // The closing call itself is left out, since last is the end of a half-open range.
    return {first, last};
  }
  // The SQL of the first search sent whose text holds part; "" when none went.
  std::string SearchSql(const std::string& part) const {
    // The SQL text is in op.name, complete enough to check the literals in it.
    for (const auto& op : server.Log())
      if (op.kind == zovev_test::ScriptedServer::Op::Sql && op.name.find(part) != std::string::npos) return op.name;
    return "";
  }

  // The two searches differ only in the class number. The conditions on the container and the name
  // are left out, so one key serves whatever name a test searches for.
  static constexpr const char* kLibrarySearch = "SELECT o.\"Object_Id\" FROM \"nrv_Object\" o WHERE o.\"Class_Id\" = 2 ";
  static constexpr const char* kDiagramSearch = "SELECT o.\"Object_Id\" FROM \"nrv_Object\" o WHERE o.\"Class_Id\" = 3 ";
  const host::RepositoryOptions repo = {.repository = "demo_repo"};
};

TEST_F(ContainerCommandsTest, LibraryCreatePrintsItsIdAndVersionOrItsRefusal) {
  struct Case {
    const char* what;
    const char* granted;  // the permission question's answer
    bool serverRefuses;
    int exit;
    const char* printed;
    const char* error;
  };
  // The three outcomes differ in exit code and wording. A denied permission gives kRefusedExit and
  // "was refused", a failing server gives 1 and a code. The server's text is printed without its
  // NRV020008: prefix, which is why that line starts with a space.
  const Case cases[] = {
      {"created", "1", false, 0, "library Sales id 600 version 1\n", ""},
      {"the user may not", "0", false, host::kRefusedExit, "You are not allowed to create Library Sales.\n",
       "norva library: creating the library Sales was refused: the user lacks the permission\n"},
      {"the server refuses", "1", true, 1,
       " A library named Sales exists already\nError executing stored procedure 'nrv_library_create'\n",
       "norva library: creating the library Sales failed with code 19\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ScriptLibrary is not used here, because a create does not search for the library first and
    // its search answer would be left over.
    server.ClearLog();
    ui.boxes.clear();
    zovev_test::ScriptSystemTableLoad(server);
    server.OnCall("nrv_check_permission").Outputs({c.granted});
    // The refused create is never sent, so it is given no answer.
    if (c.serverRefuses)
      server.OnCall("nrv_library_create").Fail(20008, "NRV020008: A library named Sales exists already");
    else if (c.exit == 0)
      server.OnCall("nrv_library_create").Outputs({"600"});
    std::ostringstream out, err;
    EXPECT_EQ(host::RunLibrary({.repository = {.repository = "demo_repo"}, .create = true, .name = "Sales"}, out, err,
                               false),
              c.exit);
    EXPECT_EQ(Printed(out), c.printed);
    EXPECT_EQ(err.str(), c.error);
    // Counts the creates sent: none after a denied permission, but one when the server refuses,
    // because only sending it can bring that error.
    int creates = 0;
    for (const std::string& line : server.Summary())
      if (line.rfind("call nrv_library_create(", 0) == 0) ++creates;
    EXPECT_EQ(creates, c.exit == host::kRefusedExit ? 0 : 1) << "a refused create is not sent";
    if (c.exit == host::kRefusedExit) {
      // Checked with ASSERT because back() on an empty list is undefined.
      ASSERT_FALSE(ui.boxes.empty());
      EXPECT_EQ(ui.boxes.back().text, "You are not allowed to create Library Sales.");
    }
  }
}

TEST_F(ContainerCommandsTest, NamesObjectsCannotKeepAreRefusedBeforeConnecting) {
  // One byte over the 128 a name may have; the empty name below tests the other end of the range.
  const std::string longName(129, 'n');
  const host::RepositoryOptions repo = {.repository = "demo_repo"};
  // The three runs write to the same streams, so the checks below look for each command's message
  // in the collected text.
  std::ostringstream out, err;
  EXPECT_EQ(host::RunLibrary({.repository = repo, .create = true, .name = ""}, out, err, false), 1);
  EXPECT_EQ(host::RunDiagram({.repository = repo, .create = true, .library = "L", .name = longName}, out, err, false),
            1);
  EXPECT_EQ(host::RunRename({.repository = repo, .id = 500, .name = longName}, out, err, false), 1);
  // The two spaces after "name" are where the empty name is printed.
  EXPECT_THAT(err.str(),
              HasSubstr("norva library: the library name  must be 1 to 128 bytes long; nothing was written\n"));
  EXPECT_THAT(err.str(), HasSubstr("norva diagram: the diagram name nnnn"));
  EXPECT_THAT(err.str(), HasSubstr("norva rename: the new name nnnn"));
  // An empty summary means that not even a connect was sent.
  EXPECT_THAT(server.Summary(), testing::IsEmpty());
  EXPECT_EQ(out.str(), "");
}

TEST_F(ContainerCommandsTest, DiagramCreateGoesOutUnderTheLibrarysAccessOrIsRefused) {
  struct Case {
    const char* what;
    const char* granted;
    bool serverRefuses;
    int exit;
    std::vector<std::string> calls;  // after the library's open
    const char* error;
  };
  // The permission is asked of the library 9000, since the diagram has no id yet. The library is
  // closed in all three cases, and the unlock of the new diagram 601 appears only where the create
  // succeeded.
  const Case cases[] = {
      {"created, its edit lock released",
       "1",
       false,
       0,
       {"call nrv_check_permission(0, 9000, 3, 2, out:0)", "call nrv_diagram_create(Orders, 70, 0, out:0)",
        "call nrv_object_unlock(70, 601, 3, out:1)", "call nrv_object_close(70, 9000)"},
       ""},
      {"the user may not",
       "0",
       false,
       host::kRefusedExit,
       {"call nrv_check_permission(0, 9000, 3, 2, out:0)", "call nrv_object_close(70, 9000)"},
       "norva diagram: creating the diagram Orders was refused: the user lacks the permission\n"},
      {"the server refuses",
       "1",
       true,
       1,
       {"call nrv_check_permission(0, 9000, 3, 2, out:0)", "call nrv_diagram_create(Orders, 70, 0, out:0)",
        "call nrv_object_close(70, 9000)"},
       "norva diagram: creating the diagram Orders failed with code 19\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptLibrary();
    server.OnCall("nrv_check_permission").Outputs({c.granted});
    // Answers are queued only for calls the case reaches: a denied permission stops before the
    // create, and a failed create leaves nothing to unlock.
    if (c.serverRefuses)
      server.OnCall("nrv_diagram_create").Fail(20008, "NRV020008: A diagram named Orders exists already");
    else if (c.exit == 0)
      server.OnCall("nrv_diagram_create").Outputs({"601"});
    // The unlock answers 4, which becomes the printed version. The expected call still reads
    // out:1, because the log shows an out parameter with the value it was sent with.
    if (c.exit == 0) server.OnCall("nrv_object_unlock").Outputs({"4"});
    std::ostringstream out, err;
    EXPECT_EQ(host::RunDiagram({.repository = repo, .create = true, .library = "Sales", .name = "Orders"}, out, err,
                               false),
              c.exit);
    EXPECT_EQ(err.str(), c.error);
    // These two calls are the same in each case: the lookup of the library found by name, then its
    // open, whose access 70 is the one the later calls name.
    std::vector<std::string> expected = {"call nrv_object_find(9000, out:, out:0, out:0, out:0, out:0, out:0, out:0)",
                                         "call nrv_object_open(42, 9000, 0, out:0, out:1, out:0)"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_THAT(CallsFrom("call nrv_object_find("), ElementsAreArray(expected));
    if (c.exit == 0) {
      // The version is the one the release of the lock answered.
      EXPECT_EQ(Printed(out), "diagram Orders of library Sales id 601 version 4\n");
    } else if (c.exit == host::kRefusedExit) {
      EXPECT_EQ(Printed(out), "You are not allowed to create Diagram Orders.\n");
      ASSERT_FALSE(ui.boxes.empty());
      EXPECT_EQ(ui.boxes.back().text, "You are not allowed to create Diagram Orders.");
    } else {
      // Only the server's sentence is checked here; the exact output of such a failure is covered
      // by the library test.
      EXPECT_THAT(Printed(out), HasSubstr("A diagram named Orders exists already"));
    }
  }
}

TEST_F(ContainerCommandsTest, DiagramDeleteFindsTheDiagramInTheLibraryAndClosesWhatItOpened) {
  struct Case {
    const char* what;
    const char* granted;
    int exit;
    std::vector<std::string> calls;  // after the diagram's open
    const char* printed;
    const char* error;
  };
  // After a delete only the library is closed. After a refusal the diagram 9050 is still open, so
  // it is closed first and the library after it, the reverse of the order in which they were
  // opened.
  const Case cases[] = {
      {"deleted",
       "1",
       0,
       {"call nrv_check_permission(0, 9050, 3, 3, out:0)", "call nrv_diagram_delete(70)",
        "call nrv_object_close(70, 9000)"},
       "deleted diagram Orders of library Sales id 9050 version 1\n",
       ""},
      {"the user may not",
       "0",
       host::kRefusedExit,
       {"call nrv_check_permission(0, 9050, 3, 3, out:0)", "call nrv_object_close(70, 9050)",
        "call nrv_object_close(70, 9000)"},
       "You are not allowed to delete Diagram Orders.\n",
       "norva diagram: deleting the diagram Orders was refused: the user lacks the permission\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptDiagram();
    server.OnCall("nrv_check_permission").Outputs({c.granted});
    std::ostringstream out, err;
    EXPECT_EQ(host::RunDiagram({.repository = repo, .create = false, .library = "Sales", .name = "Orders"}, out, err,
                               false),
              c.exit);
    EXPECT_EQ(Printed(out), c.printed);
    EXPECT_EQ(err.str(), c.error);
    // The third argument of the open is 70, the library's access, where the open of a library has
    // 0.
    std::vector<std::string> expected = {"call nrv_object_find(9050, out:, out:0, out:0, out:0, out:0, out:0, out:0)",
                                         "call nrv_object_open(42, 9050, 70, out:0, out:1, out:0)"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    // Starting at the lookup of 9050 skips the library's own lookup and open, which come earlier
    // in the log.
    EXPECT_THAT(CallsFrom("call nrv_object_find(9050"), ElementsAreArray(expected));
    // The diagram was searched in the library found, by its name as a literal.
    EXPECT_THAT(SearchSql("\"Container_Id\""),
                HasSubstr("\"Container_Id\" = 9000 AND o.\"Object_Name\" = 'Orders' AND"));
  }
}

TEST_F(ContainerCommandsTest, RenameWritesTheNameUnderTheObjectsOwnAccessOrIsRefused) {
  struct Case {
    const char* what;
    const char* granted;
    int exit;
    std::vector<std::string> calls;  // after the object's open
    const char* printed;
    const char* error;
  };
  // The new name is written between a lock and its unlock, and both come after the permission
  // question, so a refusal closes the object without having locked it.
  const Case cases[] = {
      {"renamed under an edit lock it gives back",
       "1",
       0,
       {"call nrv_check_permission(0, 9050, 3, 2, out:0)", "call nrv_object_lock(70, 0, 1, 3)",
        "call nrv_object_string_prop_update(42, 70, 9050, 1, Invoices)", "call nrv_object_unlock(70, 0, 0, out:1)",
        "call nrv_object_close(70, 9050)"},
       "renamed Diagram Orders to Invoices id 9050 version 1\n",
       ""},
      {"the user may not",
       "0",
       host::kRefusedExit,
       {"call nrv_check_permission(0, 9050, 3, 2, out:0)", "call nrv_object_close(70, 9050)"},
       "You are not allowed to rename Diagram Orders.\n",
       "norva rename: renaming Diagram Orders was refused: the user lacks the permission\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.ClearLog();
    ui.boxes.clear();
    zovev_test::ScriptSystemTableLoad(server);
    // A rename is given an id, so no search is scripted. This lookup supplies the old name and the
    // class 3, from which the messages say "Diagram Orders".
    server.OnCall("nrv_object_find").Outputs({"Orders", "3", "0", "0", "0", "0", "0"});
    server.OnCall("nrv_check_permission").Outputs({c.granted});
    std::ostringstream out, err;
    EXPECT_EQ(host::RunRename({.repository = repo, .id = 9050, .name = "Invoices"}, out, err, false), c.exit);
    EXPECT_EQ(Printed(out), c.printed);
    EXPECT_EQ(err.str(), c.error);
    // The diagram is opened with 0 as third argument, not with a library's access as in the
    // delete: the rename does not open the library around it.
    std::vector<std::string> expected = {"call nrv_object_find(9050, out:, out:0, out:0, out:0, out:0, out:0, out:0)",
                                         "call nrv_object_open(42, 9050, 0, out:0, out:1, out:0)"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_THAT(CallsFrom("call nrv_object_find("), ElementsAreArray(expected));
  }
}

// What is not there, and names whose literal does not fit a search, answer 1 with their line:
// nothing is asked or written, and a name that does not fit is never searched for.
TEST_F(ContainerCommandsTest, MissingObjectsAndNamesTooLongToSearchExitOne) {
  // A hundred quotes are within the 128 bytes of a name, so the length check lets them pass. In an
  // SQL literal each quote is doubled, which makes 200 characters plus the two around them, and
  // that no longer fits a search.
  const std::string quotes(100, '\'');
  struct Case {
    const char* what;
    // The cases run different commands with different options, so each brings its own call. The
    // lambdas capture repo and quotes by reference, which both outlive the loop.
    std::function<int(std::ostream&, std::ostream&)> run;
    const char* library;  // the library search's answer: "found", "none", or null when not sent
    bool diagramSearched;
    std::string error;
  };
  const Case cases[] = {
      {"diagram create in no library",
       [&](std::ostream& out, std::ostream& err) {
         return host::RunDiagram({.repository = repo, .create = true, .library = "Nowhere", .name = "Orders"}, out,
                                 err, false);
       },
       "none", false, "norva diagram: the repository has no library Nowhere\n"},
      {"diagram delete of no diagram",
       [&](std::ostream& out, std::ostream& err) {
         // Here the library exists and only the diagram is missing, so both searches are sent and
         // the message names the library as well.
         return host::RunDiagram({.repository = repo, .create = false, .library = "Sales", .name = "Nothing"}, out,
                                 err, false);
       },
       "found", true, "norva diagram: the library Sales has no diagram Nothing\n"},
      {"library delete of no library",
       [&](std::ostream& out, std::ostream& err) {
         return host::RunLibrary({.repository = repo, .create = false, .name = "Nowhere"}, out, err, false);
       },
       "none", false, "norva library: the repository has no library Nowhere\n"},
      {"library delete of a name too long to search",
       [&](std::ostream& out, std::ostream& err) {
         return host::RunLibrary({.repository = repo, .create = false, .name = quotes}, out, err, false);
       },
       nullptr, false, "norva library: the library name " + host::Shown(quotes) + " is too long\n"},
      {"diagram create in a library of a name too long to search",
       [&](std::ostream& out, std::ostream& err) {
         return host::RunDiagram({.repository = repo, .create = true, .library = quotes, .name = "Orders"}, out, err,
                                 false);
       },
       nullptr, false, "norva diagram: the library name " + host::Shown(quotes) + " is too long\n"},
      {"diagram delete of a name too long to search",
       [&](std::ostream& out, std::ostream& err) {
         // The library is found and opened before the diagram's name proves too long, so this case
         // has to close it again although no diagram search was sent.
         return host::RunDiagram({.repository = repo, .create = false, .library = "Sales", .name = quotes}, out, err,
                                 false);
       },
       "found", false, "norva diagram: the diagram name " + host::Shown(quotes) + " is too long\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.ClearLog();
    zovev_test::ScriptSystemTableLoad(server);
    // Only what the case asks is answered: an answer left over would be another case's.
    const bool libraryFound = c.library != nullptr && std::string(c.library) == "found";
    if (libraryFound) {
      server.OnSql(kLibrarySearch).Result({{"Object_Id", dbi::ColumnKind::Integer}}, {{"9000"}});
      server.OnCall("nrv_object_find").Outputs({"Sales", "2", "0", "0", "0", "0", "0"});
    } else if (c.library != nullptr) {
      server.OnSql(kLibrarySearch).NoRows();
    }
    // An empty result is queued only when the search is sent; a name that does not fit ends the
    // command before that.
    if (c.diagramSearched) server.OnSql(kDiagramSearch).NoRows();
    std::ostringstream out, err;
    EXPECT_EQ(c.run(out, err), 1);
    EXPECT_EQ(err.str(), c.error);
    // Looks for parts of the call names, so a create or delete of either kind is noticed.
    for (const std::string& call : Calls()) {
      EXPECT_THAT(call, Not(HasSubstr("_create(")));
      EXPECT_THAT(call, Not(HasSubstr("_delete(")));
      EXPECT_THAT(call, Not(HasSubstr("nrv_check_permission(")));
    }
    for (const auto& op : server.Log()) {
      if (op.kind == zovev_test::ScriptedServer::Op::Sql) {
        // Doubling the quotes would still leave a run of at least 100, so this finds the name
        // whether it was sent escaped or not.
        EXPECT_THAT(op.name, Not(HasSubstr(quotes)));
      }
    }
    // A library found was still closed.
    if (libraryFound) {
      EXPECT_THAT(Calls(), Contains("call nrv_object_close(70, 9000)"));
    }
  }

  // An id that names nothing.
  server.ClearLog();
  zovev_test::ScriptSystemTableLoad(server);
  // An empty name with class 0 is the lookup's answer for an unknown id, and it ends the rename
  // with code 15.
  server.OnCall("nrv_object_find").Outputs({"", "0", "0", "0", "0", "0", "0"});
  std::ostringstream out, err;
  EXPECT_EQ(host::RunRename({.repository = repo, .id = 9999, .name = "Invoices"}, out, err, false), 1);
  EXPECT_EQ(err.str(), "norva rename: finding the object 9999 failed with code 15\n");
  // Without an object found, the new name must not be written.
  EXPECT_THAT(Calls(), Not(Contains(HasSubstr("nrv_object_string_prop_update("))));
}

}  // namespace
