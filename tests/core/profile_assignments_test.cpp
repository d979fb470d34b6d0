// Profile assignments: setting, reusing and deleting rows, finding users across images,
// comparison with deleted rows present, and refreshing the handles of rows read from the server.
#include <gtest/gtest.h>

#include "stores_fixture.h"

namespace {

using stores_test::Directory;
using stores_test::PlainThing;
using stores_test::User;

// The fixture holds two users and two profiles in one directory. Assignments are made with
// handles, while the rows also store ids, so the tests use the fixed ids 100, 101, 200 and 201 to
// check what was written.
class ProfileAssignmentsTest : public stores_test::StoresFixture {
 protected:
  void SetUp() override {
    stores_test::StoresFixture::SetUp();
    directory = Keep(new Directory("dir"));
    // The last number is the login. Together with the id it identifies a user across images.
    alice = new User("alice", directory, 100, 7);
    bob = new User("bob", directory, 101, 8);
    admin = new PlainThing("Admin", directory, 200, stores_test::kProfileClass);
    reader = new PlainThing("Reader", directory, 201, stores_test::kProfileClass);
  }
  Directory* directory = nullptr;
  User* alice = nullptr;
  User* bob = nullptr;
  PlainThing* admin = nullptr;
  PlainThing* reader = nullptr;
};

// A user has one live row, which later calls reuse. Deleting blanks the row instead of removing
// it, so rows and positions already handed out stay valid.
TEST_F(ProfileAssignmentsTest, SetReusesTheUsersRowAndProfileZeroDeletes) {
  auto* library = Keep(new PlainThing("lib", nullptr, 1));
  const RTM_ROW row = library->SetProfileAssignment(alice->GetHandle(), admin->GetHandle());
  ASSERT_NE(row, 0u);
  RTM_HANDLE table = library->GetProfileAssignments();
  EXPECT_STREQ(RtmGetTableName(table), "ProfileAssignments");
  // Column 0 is the profile id and column 1 the user id, so Admin gives 200 and alice gives 100.
  EXPECT_EQ(RtmGetValue(0, row).lValue, 200);
  EXPECT_EQ(RtmGetValue(1, row).lValue, 100);
  EXPECT_EQ(library->SetProfileAssignment(alice->GetHandle(), reader->GetHandle()), row);
  library->SetProfileAssignment(bob->GetHandle(), admin->GetHandle());
  EXPECT_EQ(library->GetProfileAssignmentCount(), 2);
  EXPECT_EQ(library->GetProfileAssignment(alice->GetHandle()), reader->GetHandle());

  RTM_ROW found = 0;
  // The return value is the position, and the row comes back through the pointer. Alice's row is
  // at position 0, so bob's is at 1.
  EXPECT_EQ(library->FindProfileAssignment(bob->GetHandle(), &found), 1);
  NRV_HANDLE user = 0, profile = 0;
  ASSERT_EQ(library->GetProfileAssignment(found, user, profile), 1);
  EXPECT_EQ(user, bob->GetHandle());
  EXPECT_EQ(profile, admin->GetHandle());

  EXPECT_EQ(library->SetProfileAssignment(alice->GetHandle(), 0), row);
  EXPECT_EQ(library->GetProfileAssignmentCount(), 2) << "the deleted row stays";
  // A null user id is what marks a row as deleted.
  EXPECT_TRUE(RtmIsNull(1, row));
  EXPECT_EQ(library->GetProfileAssignment(alice->GetHandle()), 0u);
  // The value 5 is a marker: if it is still there after the call, the outputs were not written.
  user = profile = 5;
  EXPECT_EQ(library->GetProfileAssignment(row, user, profile), 0);
  EXPECT_EQ(user, 5u) << "outputs left alone";
  RTM_ROW atPosition = 9;
  // Position 0 still belongs to the deleted row, so the call returns 0 and sets the row to 0. Bob
  // keeps position 1.
  EXPECT_EQ(library->GetProfileAssignment(0, atPosition, user, profile), 0);
  EXPECT_EQ(atPosition, 0u);
  EXPECT_EQ(library->GetProfileAssignment(1, atPosition, user, profile), 1);
  EXPECT_EQ(atPosition, found);
}

TEST_F(ProfileAssignmentsTest, UsersOfAnotherImageAreFoundByIdAndLogin) {
  auto* library = Keep(new PlainThing("lib", nullptr, 1));
  library->SetProfileAssignment(alice->GetHandle(), admin->GetHandle());
  // The same user in another image, and a user of the same id under another login.
  auto* images = Keep(new Directory("images"));
  auto* aliceImage = new User("alice", images, 100, 7);
  auto* impostor = new User("alice", images, 100, 9);
  // The handle belongs to a different object, but id 100 and login 7 both match the stored row.
  EXPECT_EQ(library->GetProfileAssignment(aliceImage->GetHandle()), admin->GetHandle());
  // The impostor has the same name and id, but login 9 does not match. The row pointer may be null
  // when only the position is wanted.
  EXPECT_EQ(library->FindProfileAssignment(impostor->GetHandle(), nullptr), -1);
  EXPECT_EQ(library->FindProfileAssignment(0, nullptr), -1);
}

TEST_F(ProfileAssignmentsTest, ComparisonIgnoresOrderAndDeletedRows) {
  auto* left = Keep(new PlainThing("l", nullptr, 1));
  auto* right = Keep(new PlainThing("r", nullptr, 1));
  EXPECT_EQ(left->CompareProfileAssignments(right), NRVCOMP_IDENTICAL) << "neither has a row set";

  left->SetProfileAssignment(alice->GetHandle(), admin->GetHandle());
  left->SetProfileAssignment(bob->GetHandle(), reader->GetHandle());
  right->SetProfileAssignment(bob->GetHandle(), admin->GetHandle());   // deleted again below
  right->SetProfileAssignment(bob->GetHandle(), 0);
  auto* carol = new User("carol", directory, 102, 9);
  right->SetProfileAssignment(carol->GetHandle(), admin->GetHandle());
  right->SetProfileAssignment(carol->GetHandle(), 0);
  // A row of 0 asks for a new row and skips the search for the user's existing one.
  RTM_ROW fresh = 0;
  right->SetProfileAssignment(fresh, bob->GetHandle(), reader->GetHandle());
  right->SetProfileAssignment(alice->GetHandle(), admin->GetHandle());
  // The four rows are bob deleted, carol deleted, bob with Reader, and alice with Admin. Only the
  // last two count, and they match the left side in the opposite order.
  EXPECT_EQ(right->GetProfileAssignmentCount(), 4);
  EXPECT_EQ(left->CompareProfileAssignments(right), NRVCOMP_IDENTICAL);
  EXPECT_EQ(right->CompareProfileAssignments(left), NRVCOMP_IDENTICAL);
  EXPECT_EQ(left->CompareProfileAssignment(right, alice->GetHandle()), NRVCOMP_IDENTICAL);

  right->SetProfileAssignment(alice->GetHandle(), reader->GetHandle());
  // The users are the same and one has another profile, so the result is NRVCOMP_MODIFIED.
  EXPECT_EQ(left->CompareProfileAssignments(right), NRVCOMP_MODIFIED);
  EXPECT_EQ(left->CompareProfileAssignment(right, alice->GetHandle()), NRVCOMP_MODIFIED);
  // The right side now has only bob's live row against two on the left, so leftover rows must be
  // noticed too.
  right->SetProfileAssignment(alice->GetHandle(), 0);
  EXPECT_EQ(left->CompareProfileAssignments(right), NRVCOMP_MODIFIED) << "one side runs out first";

  auto* empty = Keep(new PlainThing("e", nullptr, 1));
  empty->SetProfileAssignments(CFVObject::GetRtmProfileAssignments());
  auto* none = Keep(new PlainThing("n", nullptr, 1));
  EXPECT_EQ(empty->CompareProfileAssignments(none), NRVCOMP_MODIFIED) << "an empty row set is not none";
  EXPECT_EQ(none->CompareProfileAssignments(empty), NRVCOMP_MODIFIED);
}

TEST_F(ProfileAssignmentsTest, HandlesOfServerRowsAreRefreshed) {
  // Rows as the server gives them: ids only.
  RTM_HANDLE rows = RtmCreateTable("ProfileAssignments", 3, 2);
  RtmAddColumn(rows, RTM_LONG, "ProfileId");
  RtmAddColumn(rows, RTM_LONG, "UserId");
  // Alice has profile 200. Bob appears twice: first with 999, which no profile has, then with 201.
  // His lookup has to pass over the first row to find Reader.
  const int64_t cells[][2] = {{200, 100}, {999, 101}, {201, 101}};
  for (const auto& cell : cells) {
    RTM_ROW row = RtmAddRow(rows);
    RtmSetValue(rows, row, 0, RTM_VAL(cell[0]));
    RtmSetValue(rows, row, 1, RTM_VAL(cell[1]));
  }
  RTM_ROW deleted = RtmAddRow(rows);
  // The user id is left unset, which makes this row count as deleted even though it has a valid
  // profile id.
  RtmSetValue(rows, deleted, 0, RTM_VAL(200));
  auto* library = Keep(new PlainThing("lib", nullptr, 1));
  library->SetProfileAssignments(rows);
  // The rows came without handles, so lookups by handle depend on this call. The one directory
  // holds both the users and the profiles.
  library->ProfAssignmentUpdateHandles(directory, directory);

  EXPECT_EQ(library->GetProfileAssignment(alice->GetHandle()), admin->GetHandle());
  EXPECT_EQ(library->GetProfileAssignment(bob->GetHandle()), reader->GetHandle());
  const RTM_ROW lost = RtmGetRow(rows, 1);
  EXPECT_TRUE(RtmIsNull(1, lost)) << "a profile not found drops the assignment";
  // The two kinds of dropped row look different: the lost profile leaves a handle of 0, while the
  // row that was already deleted keeps a null user handle.
  EXPECT_EQ(RtmGetValue(RtmGetColumnIndex(rows, "ProfileHandle"), lost).lValue, 0);
  EXPECT_TRUE(RtmIsNull(RtmGetColumnIndex(rows, "UserHandle"), deleted));
  EXPECT_EQ(library->GetProfileAssignmentCount(), 4);
}

TEST_F(ProfileAssignmentsTest, ReplacedRowSetsAreFreed) {
  auto* library = Keep(new PlainThing("lib", nullptr, 1));
  const RTM_HANDLE first = CFVObject::GetRtmProfileAssignments();
  const RTM_HANDLE second = CFVObject::GetRtmProfileAssignments();
  library->SetProfileAssignments(first);
  // The object owns its row set, so setting a new one frees the old, and the caller must not use
  // the first handle again.
  library->SetProfileAssignments(second);
  EXPECT_FALSE(RtmIsTable(first));
  const RTM_HANDLE permissions = RtmCreateTable("Permissions", 1, 1);
  library->SetPermissions(permissions);
  library->SetPermissions(RtmCreateTable("Permissions", 1, 1));
  EXPECT_FALSE(RtmIsTable(permissions));
  // Clear ends that ownership as well and frees the row set still attached.
  library->Clear();
  EXPECT_FALSE(RtmIsTable(second));
}

TEST_F(ProfileAssignmentsTest, RemovingAUserClearsOnlyItsHandles) {
  auto* library = Keep(new PlainThing("lib", nullptr, 1));
  // With no row set there is nothing to clear, and the call must not create one as a side effect.
  library->RemoveUserFromProfAssignments(alice->GetHandle());
  EXPECT_EQ(library->GetProfileAssignments(), 0) << "no row set is made";

  library->SetProfileAssignment(alice->GetHandle(), admin->GetHandle());
  library->SetProfileAssignment(bob->GetHandle(), reader->GetHandle());
  // A row whose user handle is NULL is passed over.
  const RTM_HANDLE table = library->GetProfileAssignments();
  const int userHandle = RtmGetColumnIndex(table, "UserHandle");
  // No cell of this row is filled in, so its user handle is NULL and can't be compared like a
  // number.
  const RTM_ROW blank = RtmAddRow(table);
  library->RemoveUserFromProfAssignments(alice->GetHandle());
  EXPECT_EQ(library->GetProfileAssignmentCount(), 3) << "the rows stay";
  EXPECT_EQ(library->GetProfileAssignment(alice->GetHandle()), 0u);
  EXPECT_EQ(library->GetProfileAssignment(bob->GetHandle()), reader->GetHandle());
  // The cleared handle is 0, not NULL, while the user id 100 stays in the row. A lookup of alice
  // still finds no profile.
  EXPECT_EQ(RtmGetValue(userHandle, RtmGetRow(table, 0)).lValue, 0);
  EXPECT_EQ(RtmGetValue(RtmGetColumnIndex(table, "UserId"), RtmGetRow(table, 0)).lValue, 100)
      << "only the handle is cleared";
  EXPECT_TRUE(RtmIsNull(userHandle, blank));
}

}  // namespace
