// Object allocation: the class chosen for a class id, the refusal of classes that cannot be
// allocated, allocation by id through nrv_object_find, and AllocateSimilar.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "../../repository/allocation_form.h"
#include "lookups_fixture.h"
#include "zovev/archive.h"
#include "zovev/class_factory.h"
#include "zovev/library.h"

using lookups_test::LoggedTexts;
using lookups_test::LookupRepository;
using lookups_test::LookupsFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Puts a factory behind the static pointer that allocation goes through. The factory is a member
// of the fixture, so the pointer is cleared in TearDown, before the factory is destroyed with the
// fixture.
class AllocationTest : public LookupsFixture {
 protected:
  void SetUp() override {
    LookupsFixture::SetUp();
    CFVObject::m_pClassFactory = &factory;
  }
  void TearDown() override {
    CFVObject::m_pClassFactory = nullptr;
    LookupsFixture::TearDown();
  }
  CFVClassFactory factory;
};

// The three numbers of a SNAPSHOT_INFO are the relationship id, the snapshot flag and the diff
// flag. An archive needs both id 2, which is "Snapshot" in this repository, and the snapshot flag:
// {2, 1, 0} gives a library archive, while {1, 1, 0} and {2, 0, 1} give a plain library. For
// diagrams the diff flag counts too, so {2, 0, 1} gives a diff diagram.
TEST_F(AllocationTest, FormChosenForEachClass) {
  using F = AllocationForm;
  SNAPSHOT_INFO snapshot{2, 1, 0};   // under "Snapshot", archived
  SNAPSHOT_INFO snapshotDiff{2, 1, 1};
  SNAPSHOT_INFO diffOnly{2, 0, 1};   // "Snapshot" without the snapshot flag
  SNAPSHOT_INFO otherRel{1, 1, 0};   // archived, but under "Independent"
  SNAPSHOT_INFO plain{0, 0, 0};
  struct Case {
    const char* what;
    uint16_t classId, subId;
    uint32_t subObjectId;
    const SNAPSHOT_INFO* snapshot;
    F form;
  };
  // Several rows pin down which input wins. Class 3 with sub id 17 is a sub-diagram when the
  // sub-object id is not 0, even with archive info, and an ordinary diagram when it is 0. Class 17
  // turns into its edit form by the sub-object id, class 7 into the subtype form for sub ids 3 and
  // 6, and class 16 splits by sub id.
  const Case cases[] = {
      {"repository", 1, 0, 0, nullptr, F::kRepository},
      {"library", 2, 0, 0, nullptr, F::kLibrary},
      {"library archive", 2, 0, 0, &snapshot, F::kLibraryArchive},
      {"library with a diff flag only", 2, 0, 0, &diffOnly, F::kLibrary},
      {"library under another relationship", 2, 0, 0, &otherRel, F::kLibrary},
      {"sub-diagram", 3, 17, 5, nullptr, F::kSubDiagram},
      {"sub-diagram beats the archive", 3, 17, 5, &snapshot, F::kSubDiagram},
      {"subject-area sub id without sub-object", 3, 17, 0, nullptr, F::kDiagram},
      {"diagram archive", 3, 0, 0, &snapshot, F::kDiagramArchive},
      {"diff diagram archive", 3, 0, 0, &snapshotDiff, F::kDiffDiagramArchive},
      {"diff diagram", 3, 0, 0, &diffOnly, F::kDiffDiagram},
      {"diagram with plain snapshot info", 3, 0, 0, &plain, F::kDiagram},
      {"subject area", 17, 0, 0, nullptr, F::kSubjectArea},
      {"edit subject area", 17, 0, 1, nullptr, F::kEditSubjectArea},
      {"entity", 4, 0, 0, nullptr, F::kEntity},
      {"subtype relationship", 7, 3, 0, nullptr, F::kSubtypeRelationship},
      {"inclusive incomplete", 7, 6, 0, nullptr, F::kSubtypeRelationship},
      {"identifying relationship", 7, 1, 0, nullptr, F::kDependencyRelationship},
      {"relationship without type", 7, 0, 0, nullptr, F::kDependencyRelationship},
      {"attribute", 5, 0, 0, nullptr, F::kAttribute},
      {"domain", 6, 0, 0, nullptr, F::kDomain},
      {"table", 8, 0, 0, nullptr, F::kTable},
      {"column", 9, 0, 0, nullptr, F::kColumn},
      {"attribute group", 10, 1, 0, nullptr, F::kAttGroup},
      {"index", 12, 0, 0, nullptr, F::kIndex},
      {"index member", 13, 0, 0, nullptr, F::kIndexMember},
      {"trigger template", 16, 1, 0, nullptr, F::kUserTriggerTemplate},
      {"table trigger", 16, 2, 0, nullptr, F::kTableTrigger},
      {"display format", 16, 9, 0, nullptr, F::kDisplayFormat},
      {"stogroup", 16, 10, 0, nullptr, F::kPhysicalObj},
      {"user", 14, 0, 0, nullptr, F::kUser},
      {"permission profile", 19, 0, 0, nullptr, F::kPermProfile},
      {"text block", 15, 0, 0, nullptr, F::kNone},
      {"synonym", 11, 0, 0, nullptr, F::kNone},
      {"stored display", 18, 0, 0, nullptr, F::kNone},
      {"report definition", 21, 0, 0, nullptr, F::kNone},
      {"class 0", 0, 0, 0, nullptr, F::kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseAllocationForm(*repository, c.classId, c.subId, c.subObjectId, c.snapshot), c.form) << c.what;
  // The name of a form is that of the factory method that makes it; kNone has an empty name and
  // not a null pointer.
  EXPECT_STREQ(AllocationFormName(F::kDiffDiagramArchive), "CreateDiffDiagramArchive");
  EXPECT_STREQ(AllocationFormName(F::kNone), "");
}

// With the list emptied there is no "Snapshot" id to compare with. The info carries relationship 0
// with the snapshot flag set, so a lookup that answered 0 for "not found" and was compared as it
// is would wrongly match and make an archive.
TEST_F(AllocationTest, WithoutASnapshotRelationshipNoArchiveIsMade) {
  RtmClearTable(repository->m_hMacroRelationshipList);
  SNAPSHOT_INFO zeroRel{0, 1, 0};
  EXPECT_EQ(ChooseAllocationForm(*repository, 2, 0, 0, &zeroRel), AllocationForm::kLibrary);
}

// The result code is the return value and the object comes back through the reference argument.
// The caller has to give the object back with Drop.
TEST_F(AllocationTest, ByClassMakesTheObjectThroughTheFactory) {
  CFVObject* made = nullptr;
  ASSERT_EQ(repository->Allocate(1, 0, "OTHER", nullptr, 0, 0, made, nullptr), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetName(), "OTHER");
  EXPECT_STREQ(made->GetClassName(), "Ferrovast");
  EXPECT_TRUE(ui.boxes.empty());
  made->Drop();
}

TEST_F(AllocationTest, RefusedClassNamesItselfTwice) {
  // Starting from a pointer that is not null shows that a refusal resets the argument and does not
  // just leave it alone.
  CFVObject* made = repository.get();  // anything but null
  EXPECT_EQ(repository->Allocate(15, 0, "TB1", nullptr, 9, 0, made, nullptr), 2);
  EXPECT_EQ(made, nullptr);
  const std::string text =
      "Internal error. 'Allocate' function called for Text Block 'TB1'. Allocate is not supported for objects of "
      "class Text Block";
  EXPECT_THAT(LoggedTexts(), ElementsAre(text));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, text);

  // The log is emptied so that the next check sees the second message alone. Class 30 has no name,
  // which prints as <null>, whereas the missing object name prints as empty quotes.
  CMessage::ClearEventLog();
  EXPECT_EQ(repository->Allocate(30, 0, nullptr, nullptr, 9, 0, made, nullptr), 2);
  EXPECT_THAT(LoggedTexts(), ElementsAre("Internal error. 'Allocate' function called for <null> ''. Allocate is not "
                                         "supported for objects of class <null>"));
}

// Class 1 can be allocated while a factory is set, so the code 2 here comes from the missing
// factory and not from the class.
TEST_F(AllocationTest, WithoutAFactoryNothingIsMade) {
  CFVObject::m_pClassFactory = nullptr;
  CFVObject* made = nullptr;
  EXPECT_EQ(repository->Allocate(1, 0, "X", nullptr, 0, 0, made, nullptr), 2);
  EXPECT_EQ(made, nullptr);
}

TEST_F(AllocationTest, ByIdAsksTheServerAndRecordsTheParent) {
  // The outputs stand in the procedure's order. The first is the name, the second the class id,
  // the fifth the parent's id, the sixth the relationship to the parent and the last the snapshot
  // flag.
  server.OnCall("nrv_object_find").Outputs({"Found", "1", "0", "0", "55", "3", "0"});
  CFVObject* made = nullptr;
  ASSERT_EQ(repository->Allocate(77, nullptr, made, nullptr), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetName(), "Found");
  EXPECT_EQ(made->GetParentId(), 55u);
  EXPECT_EQ(made->GetParentRelId(), 3);
  // One entry means that a single request was enough: class, name and parent all came from that
  // one answer.
  ASSERT_EQ(server.Summary().size(), 1u);
  EXPECT_THAT(server.Summary()[0], HasSubstr("call nrv_object_find(77, out:"));
  made->Drop();
}

// The call itself succeeds here and answers with empties and zeros. That becomes code 15, with a
// message of its own and no object.
TEST_F(AllocationTest, ByIdOfAnUnknownIdAllocatesNothing) {
  server.OnCall("nrv_object_find").Outputs({"", "0", "0", "0", "0", "0", "0"});
  CFVObject* made = nullptr;
  EXPECT_EQ(repository->Allocate(78, nullptr, made, nullptr), 15);
  EXPECT_EQ(made, nullptr);
  EXPECT_THAT(LoggedTexts(), ElementsAre("Error locating object 78"));
  EXPECT_EQ(ui.boxes.size(), 1u);
}

// Code 15 is kept for an id the server does not know, so a call that failed must come back with
// another code. Two messages are logged, first the one about the procedure and then the one naming
// the id.
TEST_F(AllocationTest, ByIdPassesOnAFailedCall) {
  server.OnCall("nrv_object_find").Refuse();
  CFVObject* made = nullptr;
  const NRVRC rc = repository->Allocate(79, nullptr, made, nullptr);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, 15);
  EXPECT_EQ(made, nullptr);
  EXPECT_THAT(LoggedTexts(), ElementsAre("Error executing stored procedure 'nrv_object_find'", "Error locating object 79"));
}

TEST_F(AllocationTest, ByIdFillsTheSnapshotInfoOfLibrariesAndDiagrams) {
  // A library under "Snapshot", archived: a library archive is made.
  server.OnCall("nrv_object_find").Outputs({"Lib", "2", "0", "0", "40", "2", "1"});
  // The relationship and the snapshot flag start at 0 and must be overwritten from the answer,
  // giving {2, 1, 1}. The diff flag starts at 1 to show that it is left alone; for a library it
  // does not change the form chosen.
  SNAPSHOT_INFO info{0, 0, 1};
  CFVObject* made = nullptr;
  ASSERT_EQ(repository->Allocate(80, nullptr, made, &info), 0);
  EXPECT_EQ(info.nMacroRelationshipId, 2);
  EXPECT_EQ(info.nSnapshot, 1);
  EXPECT_EQ(info.nDiff, 1);  // stays as the caller set it
  ASSERT_NE(dynamic_cast<CFVLibraryArchive*>(made), nullptr);
  EXPECT_EQ(made->IsArchive(), 1);
  EXPECT_EQ(made->GetParentId(), 40u);
  EXPECT_TRUE(LoggedTexts().empty());
  made->Drop();

  // Other classes leave it alone.
  server.OnCall("nrv_object_find").Outputs({"R", "1", "0", "0", "0", "2", "1"});
  // This answer carries the same relationship 2 and snapshot flag 1 as the library's, so the zeros
  // that remain can be due to the class alone.
  SNAPSHOT_INFO untouched{0, 0, 0};
  ASSERT_EQ(repository->Allocate(81, nullptr, made, &untouched), 0);
  EXPECT_EQ(untouched.nMacroRelationshipId, 0);
  EXPECT_EQ(untouched.nSnapshot, 0);
  made->Drop();
}

// This form returns the object itself, so a refusal shows as null and the caller gets no code. The
// last call is made on a live repository yet yields nothing once the static pointer is null, which
// shows that the work goes through that pointer and not through the object it is called on.
TEST_F(AllocationTest, AllocateSimilarGoesThroughTheCurrentRepository) {
  ASSERT_EQ(CFVObject::m_pCurrentRepository, repository.get());
  CFVObject* made = repository->AllocateSimilar(1, 0, "SIM", nullptr, 0, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetName(), "SIM");
  made->Drop();
  EXPECT_EQ(repository->AllocateSimilar(15, 0, "TB", nullptr, 0, 0), nullptr);
  CFVObject::m_pCurrentRepository = nullptr;
  EXPECT_EQ(repository->AllocateSimilar(1, 0, "SIM", nullptr, 0, 0), nullptr);
}

// A library whose finishing fails, made by a factory that makes only those.
class UnfinishedLibrary : public CFVLibrary {
 public:
  using CFVLibrary::CFVLibrary;
  // By the time this runs the object has been constructed, so the failure leaves Allocate with an
  // object in hand and an error code.
  NRVRC PostAllocate() override { return NRVRC_INTERNAL; }
};
class UnfinishingFactory : public CFVClassFactory {
 public:
  // Class 2 without snapshot info takes the plain library form, so overriding this one method is
  // enough for the test below.
  CFVLibrary* CreateLibrary(const char* name, CFVObject* context, uint32_t id) override {
    return new UnfinishedLibrary(name, context, id);
  }
};

TEST_F(AllocationTest, AllocateSimilarReleasesWhatItCouldNotFinish) {
  // The repository answers the object it made with the failure; the plain form gives it back
  // again, so that nothing stays behind in the context, with or without one.
  UnfinishingFactory unfinishing;
  CFVObject::m_pClassFactory = &unfinishing;
  // The casts give both entries one type, which the braced list needs in order to be a range.
  for (CFVObject* context : {static_cast<CFVObject*>(repository.get()), static_cast<CFVObject*>(nullptr)}) {
    SCOPED_TRACE(context != nullptr ? "in the repository" : "in no context");
    // The count is taken anew for each context. If it is unchanged after the call, the library
    // that was made has also been destroyed.
    const uint32_t objects = CFVObject::m_nObjects;
    EXPECT_EQ(repository->AllocateSimilar(2, 0, "LIB", context, 0, 0), nullptr);
    EXPECT_EQ(CFVObject::m_nObjects, objects);
  }
  // The local factory ends with this test body, before TearDown runs, so the static pointer is set
  // back to the fixture's factory here.
  CFVObject::m_pClassFactory = &factory;
}

}  // namespace
