// The first save as a whole against the repository database: a generated diagram of about 10^4
// objects of every class (its contents made new, long texts of multi-byte characters across the
// pieces' boundaries added) is bulk-saved into an empty diagram, and a library with its own
// "Description", "DBMS" and "Auto-Archive", domains and physical objects into an empty library;
// reopened, each compares equal to what was saved, object by object.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "diagram_gen.h"
#include "pg_model_fixture.h"
#include "zovev/attribute.h"
#include "zovev/column.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace {

using zovev_test::PgModelTest;

constexpr uint32_t kGeneratedBase = 10000;
// The generated library takes the ids from its own to its own + 4.
constexpr uint32_t kGeneratedDiagram = 520;
constexpr long kObjects = 10000;

// A text of n bytes of two- and three-byte characters and blanks, so that characters straddle
// the 250-byte boundaries of the pieces wherever they fall.
std::string LongText(size_t n, int seed) {
  static const char* const parts[] = {"\xC3\xA9", "\xE2\x82\xAC", " ", "a", "\xC3\xB6\xC3\xBC", "\xE6\x97\xA5"};
  std::string text;
  for (size_t i = static_cast<size_t>(seed); text.size() < n; ++i) text += parts[i % 6];
  return text;
}

// Every object of the container's walk, by id.
std::unordered_map<uint32_t, CFVObject*> ById(CFVObject* container) {
  std::unordered_map<uint32_t, CFVObject*> out;
  if (CFVIterator* it = container->GetIterator(0x20)) {
    for (CFVObject* o = it->GetFirst(0); o != nullptr; o = it->GetNext()) out.emplace(o->GetId(), o);
    delete it;
  }
  return out;
}

// Each object saved is found reopened under its id and compares identical and unmodified.
void ExpectSameContents(CFVObject* saved, CFVObject* reopened) {
  const auto before = ById(saved);
  const auto after = ById(reopened);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(before.count(0), 0u) << "every saved object has its id";
  size_t different = 0;
  for (const auto& [id, object] : before) {
    auto found = after.find(id);
    if (found == after.end() || object->Compare(found->second, 1) != NRVCOMP_IDENTICAL) {
      if (++different <= 5)
        ADD_FAILURE() << object->GetClassName() << " " << (object->GetName() ? object->GetName() : "") << " id " << id
                      << (found == after.end() ? " is missing" : " differs");
    }
  }
  EXPECT_EQ(different, 0u);
}

class BulkSavePgTest : public PgModelTest {
 protected:
  const char* RepositoryName() const override { return "bulk_save_repo"; }
  std::vector<std::string> SeedRows() const override { return {}; }

  void SetUp() override {
    InstallRepository();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(zovev_bench::GenerateLibrary(own, kLibrary));
    ASSERT_TRUE(zovev_bench::GenerateDiagram(own, kLibrary, kGeneratedDiagram, kGeneratedBase,
                                             zovev_bench::DiagramEntities(kObjects)));
    Sql("SELECT setval('\"nrv_Object_Id_Seq\"', greatest(5000000, (SELECT last_value FROM \"nrv_Object_Id_Seq\")))");
    repository = new CFVRepository(RepositoryName());
    ASSERT_EQ(repository->Open(1, owner.name.c_str(), owner.password.c_str(), nullptr), 0) << Boxes();
    library = factory.CreateLibrary("Bench Library", nullptr, kLibrary);
    ASSERT_EQ(library->Open(0), 0) << Boxes();
  }
  void TearDown() override {
    for (CFVObject* o : made) {
      if (o->IsOpen()) o->Close(0);
      o->DropFromContextChain();
    }
    if (library != nullptr && library->IsOpen()) library->Close(0);
    PgModelTest::TearDown();
  }

  // A new diagram or library created on the server, made in context, and opened there.
  template <typename T>
  T* Created(T* object) {
    made.insert(made.begin(), object);
    EXPECT_EQ(object->ServerCreate(), 0) << Boxes();
    EXPECT_EQ(object->ServerOpen(0), 0) << Boxes();
    return object;
  }

  std::vector<CFVObject*> made;
};

TEST_F(BulkSavePgTest, DiagramOfEveryClassComesBackAsSaved) {
  // The generated diagram, loaded, becomes the contents of a new empty diagram: its objects lose
  // their ids and versions, and it takes the new diagram's id and access.
  CFVDiagram* source = factory.CreateDiagram("D", library, kGeneratedDiagram);
  made.push_back(source);
  ASSERT_EQ(source->Open(0), 0) << Boxes();
  CFVDiagram* target = Created(factory.CreateDiagram("Saved", library, 0));
  ASSERT_NE(target->GetId(), 0u);
  const uint32_t targetId = target->GetId();
  ASSERT_EQ(target->ServerClose(0), 0);
  ASSERT_EQ(source->ServerClose(0), 0);
  source->SetId(targetId);
  source->SetName("Saved");
  ASSERT_EQ(source->ServerOpen(0), 0) << Boxes();

  const uint16_t definition = repository->GetPropertyId(CFVRepository::m_nEntityClass, "Definition");
  ASSERT_NE(definition, 0);
  int entities = 0;
  size_t objects = 0;
  if (CFVIterator* it = source->GetIterator(0x20)) {
    for (CFVObject* o = it->GetFirst(0); o != nullptr; o = it->GetNext(), ++objects) {
      o->SetId(0);
      o->SetParentId(0);
      o->SetVersion(0);
      if (o->GetClass() == CFVRepository::m_nEntityClass && entities++ % 7 == 0) {
        const std::string text = LongText(240 + static_cast<size_t>(entities % 400), entities);
        o->SetTextProp(definition, NRV_DT_STRING, static_cast<uint16_t>(text.size() + 1), text.c_str());
      }
    }
    delete it;
  }
  ASSERT_GE(objects, 9000u);
  // The generator makes no physical object: one joins the diagram.
  CFVObject* tablespace = nullptr;
  ASSERT_EQ(repository->Allocate(CFVRepository::m_nPhysicalObjClass, repository->GetPhysicalObjTypeId("TABLESPACE"),
                                 "TS \xE2\x82\xAC", source, 0, 0, tablespace, nullptr),
            0);
  // The generator shares each local domain among many columns, and a load gives a shared local
  // domain to the attribute of the last column it reads (in id order). The saved diagram's owners
  // are set the same way, in the order the save gives the ids.
  if (CFVIterator* it = source->GetIterator(0x20)) {
    for (CFVObject* o = it->GetFirst(CFVRepository::m_nColumnClass); o != nullptr; o = it->GetNext()) {
      auto* column = static_cast<CFVColumn*>(o);
      auto* twin = dynamic_cast<CFVAttribute*>(column->GetTwin());
      if (column->GetDomain() != nullptr && column->GetDomain()->IsLocal() && twin != nullptr)
        column->GetDomain()->SetLocalTo(twin);
    }
    delete it;
  }
  const char description[] = "A diagram saved \xE2\x80\x94 whole";
  source->SetProperty("Description", NRV_DT_STRING, sizeof description, const_cast<char*>(description));

  ASSERT_EQ(source->ServerBulkSave(), 0) << Boxes();
  EXPECT_FALSE(repository->IsBulkCopyOpen());

  CFVDiagram* reopened = factory.CreateDiagram("Saved", library, targetId);
  made.push_back(reopened);
  ASSERT_EQ(reopened->Open(0), 0) << Boxes();
  EXPECT_EQ(source->Compare(reopened, 1), NRVCOMP_IDENTICAL);
  ExpectSameContents(source, reopened);
}

TEST_F(BulkSavePgTest, LibraryWithItsOwnPropertiesComesBackAsSaved) {
  CFVLibrary* saved = Created(factory.CreateLibrary("Saved Library", nullptr, 0));
  saved->SetDBMSId(library->GetDBMSId());
  saved->SetAutoArchive(1);
  const std::string description = LongText(700, 3);
  saved->SetProperty("Description", NRV_DT_STRING, static_cast<uint16_t>(description.size() + 1),
                     const_cast<char*>(description.c_str()));
  CFVDomain* root = factory.CreateDomain("Root", saved, 0);
  CFVDomain* name = factory.CreateDomain("Name \xC3\xA9", saved, 0);
  root->EncodeDomainDatatype("CHAR(18)", saved);
  name->SetParent(root);
  name->EncodeDomainDatatype("VARCHAR(40)", saved);
  CFVObject* tablespace = nullptr;
  ASSERT_EQ(repository->Allocate(CFVRepository::m_nPhysicalObjClass, repository->GetPhysicalObjTypeId("TABLESPACE"),
                                 "TS1", saved, 0, 0, tablespace, nullptr),
            0);
  ASSERT_EQ(saved->ServerBulkSave(), 0) << Boxes();
  EXPECT_FALSE(repository->IsBulkCopyOpen());

  CFVLibrary* reopened = factory.CreateLibrary("Saved Library", nullptr, saved->GetId());
  made.push_back(reopened);
  ASSERT_EQ(reopened->Open(0), 0) << Boxes();
  EXPECT_EQ(saved->Compare(reopened, 1), NRVCOMP_IDENTICAL);
  EXPECT_EQ(reopened->GetDBMSId(), saved->GetDBMSId());
  // The open does not take "Auto-Archive" into the flag; the stored property reads back.
  char archive[8] = {};
  EXPECT_EQ(reopened->GetTextProp(reopened->GetPropertyId("Auto-Archive"), NRV_DT_STRING, sizeof archive, archive), 1);
  EXPECT_STREQ(archive, "Y");
  char back[1024] = {};
  reopened->GetProperty("Description", NRV_DT_STRING, sizeof back, back);
  EXPECT_EQ(std::string(back), description);
  ExpectSameContents(saved, reopened);
}

}  // namespace
