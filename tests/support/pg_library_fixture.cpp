#include "pg_library_fixture.h"

#include "test_env.h"
#include "zovev/library.h"
#include "zovev/repository.h"

namespace zovev_test {

namespace {
std::string FixturePath() { return SourceDir() + "/tests/support/library_fixture.sql"; }
}  // namespace

std::vector<std::string> PgLibraryTest::SeedRows() const { return {ReadFile(FixturePath())}; }

void PgLibraryTest::SetUp() {
  ASSERT_FALSE(ReadFile(FixturePath()).empty()) << FixturePath();
  InstallRepository();
  if (IsSkipped() || HasFatalFailure()) return;
  writer = ConnectAs(owner);
  ASSERT_NE(writer, nullptr);
  repository = new CFVRepository(RepositoryName());
  ASSERT_EQ(repository->Open(1, owner.name.c_str(), owner.password.c_str(), nullptr), 0) << Boxes();
  CFVObject* made = nullptr;
  ASSERT_EQ(repository->Allocate(kLibrary, nullptr, made, nullptr), 0) << Boxes();
  library = dynamic_cast<CFVLibrary*>(made);
  ASSERT_NE(library, nullptr) << "object " << kLibrary << " is not a library";
  ASSERT_EQ(library->GetAccessId(), 0);
}

void PgLibraryTest::TearDown() {
  if (library != nullptr && library->IsOpen()) library->Close(0);
  PgModelTest::TearDown();
}

void PgLibraryTest::Write(const std::string& sql) {
  const PgAnswer a = Query(writer, sql);
  ASSERT_TRUE(a.ok) << sql << ": " << a.message;
}

}  // namespace zovev_test
