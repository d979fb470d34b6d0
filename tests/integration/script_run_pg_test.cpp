// A script run on a real repository that fails at each of its calls in turn: the fixture's full
// diagram written into a new empty diagram by one run of the script, through a connection whose
// driver turns the k-th call of the run into a call that raises the repository's error in the
// same transaction. Every failing run leaves the server's rows of the model and the stored image
// as they were, with the script's record rolled back and the post-image's ids given back; the
// run that no failure reaches reopens equal to the post-image.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbi/driver.h"
#include "dbi/forwarding_driver.h"
#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "pg_library_fixture.h"
#include "test_env.h"
#include "zovev/diagram.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/object_open.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace {

constexpr const char* kInjected = "SELECT nrv_raise(20001, 'injected failure')";

// What the faulty driver is told: the call to fail (from 1, 0 for none) and what it saw.
struct Injection {
  int target = 0;
  int seen = 0;
  bool fired = false;
  bool done = false;  // the run's record was committed: later calls are the run's aftermath
  // Whether the next call is the one to fail; counts it.
  bool Next(const std::string& name) {
    if (target == 0 || done) return false;
    if (++seen != target) {
      if (name == "nrv_commit_script") done = true;
      return false;
    }
    fired = true;
    return true;
  }
};
Injection g_injection;

// The PostgreSQL driver with the injection in front of its calls, direct and queued.
class FaultyDriver : public dbi::ForwardingDriver {
 public:
  FaultyDriver() : ForwardingDriver(dbi::MakePgDriver()) {}
  NRVRC CallProcedure(const std::string& name, const std::vector<dbi::Param>& params,
                      std::vector<dbi::Result>& results, std::vector<std::vector<dbi::Cell>>& outputs) override {
    if (g_injection.Next(name)) return Inner().ExecuteText(kInjected, results);
    return Inner().CallProcedure(name, params, results, outputs);
  }
  NRVRC QueueSend(std::vector<dbi::Statement> statements) override {
    for (dbi::Statement& s : statements) {
      if (s.kind == dbi::Statement::Kind::Call && g_injection.Next(s.text)) {
        s.kind = dbi::Statement::Kind::Text;
        s.text = kInjected;
        s.params.clear();
      }
    }
    return Inner().QueueSend(std::move(statements));
  }
};

// The model tables of a diagram's objects, each summed up by one text of all its rows.
const char* const kModelTables[] = {
    "nrv_Object", "nrv_Object_Feature", "nrv_Object_Physical_Property", "nrv_Object_Text_Value", "nrv_Entity",
    "nrv_Relationship", "nrv_Dependency_Relationship", "nrv_Subtype_Relationship", "nrv_Attribute",
    "nrv_Foreign_Key", "nrv_Attribute_Group", "nrv_Attribute_Group_Member", "nrv_Subject_Area",
    "nrv_Subject_Area_Member", "nrv_Stored_Display", "nrv_Domain", "nrv_Table", "nrv_Synonym", "nrv_Column",
    "nrv_Index", "nrv_Index_Member", "nrv_Id_Reservation"};

class ScriptRunPg : public zovev_test::PgLibraryTest {
 protected:
  void SetUp() override {
    m_type = *ExtFindServerTypeByNdx(0);
    m_type.name = "Faulty PostgreSQL";
    m_type.makeDriver = [] { return std::unique_ptr<dbi::Driver>(new FaultyDriver()); };
    ExtRegisterServerType(&m_type);
    g_injection = {};
    // The fixture's set-up, with the client's connection of the faulty type.
    InstallRepository();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string ini = dir->Path() + "/norva.ini";
    ASSERT_TRUE(zovev_test::WriteFile(ini, zovev_test::ReadFile(ini) + "servertype=Faulty PostgreSQL\n"));
    writer = ConnectAs(owner);
    ASSERT_NE(writer, nullptr);
    repository = new CFVRepository(RepositoryName());
    ASSERT_EQ(repository->Open(1, owner.name.c_str(), owner.password.c_str(), nullptr), 0) << Boxes();
    ASSERT_EQ(CFVObject::GetServerProc()->GetDbmsSql(), &m_type);
    CFVObject* made = nullptr;
    ASSERT_EQ(repository->Allocate(kLibrary, nullptr, made, nullptr), 0) << Boxes();
    library = dynamic_cast<CFVLibrary*>(made);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(library->Open(0), 0) << Boxes();

    written = factory.CreateDiagram("Written Diagram", library, 0);
    ASSERT_NE(written, nullptr);
    keep.push_back(written);
    ASSERT_EQ(written->SecureServerCreate(), 0) << Boxes();
    ASSERT_EQ(written->Open(NRV_OPEN_EDIT_LOCK), 0) << Boxes();
    image = Open(kFullDiagram);
    ASSERT_NE(image, nullptr);
    imageAccess = image->GetAccessId();
    image->SetName(written->GetName());
    image->SetAccessId(written->GetAccessId());
    // As the whole-diagram write does: the synonym's create would come before its table's.
    std::vector<CFVObject*> synonyms;
    for (CFVObject* o : Walk(image))
      if (o->GetClass() == static_cast<int16_t>(CFVRepository::m_nSynonymClass)) synonyms.push_back(o);
    for (CFVObject* o : synonyms) o->DropFromContextChain();
  }
  void TearDown() override {
    g_injection = {};
    script.reset();
    if (image != nullptr) image->SetAccessId(imageAccess);
    for (auto it = keep.rbegin(); it != keep.rend(); ++it)
      if (CFVObject* o = *it; o != nullptr) {
        if (o->IsOpen()) o->Close(0);
        o->Drop();
      }
    PgLibraryTest::TearDown();
    ExtUnregisterServerType(&m_type);
  }

  CFVDiagram* Open(uint32_t id) {
    CFVObject* made = nullptr;
    EXPECT_EQ(repository->Allocate(id, library, made, nullptr), 0) << Boxes();
    auto* opened = dynamic_cast<CFVDiagram*>(made);
    if (opened == nullptr) return nullptr;
    keep.push_back(opened);
    EXPECT_EQ(opened->Open(0), 0) << Boxes();
    return opened;
  }
  static std::vector<CFVObject*> Walk(CFVObject* of) {
    std::vector<CFVObject*> out;
    if (CFVIterator* iterator = of->GetIterator(0x40)) {
      for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) out.push_back(o);
      delete iterator;
    }
    return out;
  }
  // Every row of the model's tables, as one text per table.
  std::map<std::string, std::string> Rows() {
    std::map<std::string, std::string> out;
    for (const char* table : kModelTables)
      out[table] = One(std::string("SELECT coalesce(md5(string_agg(t::text, '|' ORDER BY t::text)), '') FROM \"") +
                       table + "\" t");
    return out;
  }
  // What the run may change in memory: each post-image object's id and version, and the stored
  // image's version and contents.
  std::vector<std::string> Memory() {
    std::vector<std::string> out;
    for (CFVObject* o : Walk(image))
      out.push_back(std::string(o->GetClassName()) + " " + (o->GetName() ? o->GetName() : "") + " " +
                    std::to_string(o->GetId()) + " v" + std::to_string(o->GetVersion()));
    out.push_back("stored image v" + std::to_string(written->GetVersion()) + " of " +
                  std::to_string(Walk(written).size()));
    return out;
  }

  NRV_SERVER_TYPE m_type;
  CFVDiagram* written = nullptr;
  CFVDiagram* image = nullptr;
  NRV_ACCESS_ID imageAccess = 0;
  std::unique_ptr<CFVUpdateScript> script;
  std::vector<CFVObject*> keep;
};

TEST_F(ScriptRunPg, AFailureAtAnyCallLeavesTheServerAndTheImagesAsTheyWereAndTheCleanRunReopensEqual) {
  // A few entities more than the full diagram holds bring the script to 50 updates or more.
  for (int i = 1; i <= 8; ++i) ASSERT_NE(factory.CreateEntity(("Extra " + std::to_string(i)).c_str(), image, 0), nullptr);
  script = std::make_unique<CFVUpdateScript>(written);
  ASSERT_EQ(script->Build(written, image, 0, 0, 1), NRVRC_OK);
  ASSERT_GE(script->GetCount(), 50u);

  const std::map<std::string, std::string> rows = Rows();
  const std::vector<std::string> memory = Memory();
  int k = 1;
  for (;; ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k));
    g_injection = {};
    g_injection.target = k;
    const NRVRC rc = script->ServerExecute();
    const bool fired = g_injection.fired;
    g_injection = {};
    if (!fired) {
      ASSERT_EQ(rc, 0) << Boxes();
      break;
    }
    ASSERT_NE(rc, 0);
    ASSERT_EQ(Rows(), rows);
    ASSERT_EQ(Memory(), memory);
    ASSERT_EQ(One("SELECT count(*) FROM \"nrv_Script\" WHERE \"State\" <> 3"), "0");
    ASSERT_EQ(repository->IsReservingIds(), 0);
    ui.boxes.clear();
  }
  EXPECT_GT(k, 50) << "every call of the run was made to fail in turn";
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Script\" WHERE \"State\" = 2"), "1");
  ASSERT_EQ(script->UpdatePreImage(), 0);
  // The stored image now holds exactly what was written: it builds no update at all against the
  // edited image.
  {
    CFVUpdateScript stored(written);
    ASSERT_EQ(stored.Build(written, image, 0, 0, 0), NRVRC_OK);
    std::vector<std::string> left;
    CFVUpdatePosition position = stored.GetHeadPosition();
    while (CFVUpdate* update = stored.GetNext(position)) {
      CFVObject* object = update->GetObject();
      std::string property;
      update->GetPropertyName(property);
      left.push_back(std::string(update->GetOperationName()) + " " + (object ? object->GetClassName() : "") + " " +
                     (object && object->GetName() ? object->GetName() : "") + " " + property);
    }
    EXPECT_THAT(left, ::testing::IsEmpty());
  }

  CFVDiagram* back = Open(written->GetId());
  ASSERT_NE(back, nullptr);
  std::map<uint32_t, CFVObject*> theirs;
  for (CFVObject* o : Walk(back)) theirs[o->GetId()] = o;
  size_t mine = 0;
  for (CFVObject* o : Walk(image)) {
    ++mine;
    auto twin = theirs.find(o->GetId());
    ASSERT_NE(twin, theirs.end()) << o->GetClassName() << " " << (o->GetName() ? o->GetName() : "");
    EXPECT_EQ(o->Compare(twin->second, 3), NRVCOMP_IDENTICAL) << o->GetClassName() << " " << o->GetName();
  }
  EXPECT_EQ(theirs.size(), mine);
  // Each object of the stored image is the one a fresh open gives, unmodified.
  size_t kept = 0;
  for (CFVObject* o : Walk(written)) {
    ++kept;
    auto twin = theirs.find(o->GetId());
    ASSERT_NE(twin, theirs.end()) << o->GetClassName() << " " << (o->GetName() ? o->GetName() : "");
    EXPECT_EQ(o->Compare(twin->second, 1), NRVCOMP_IDENTICAL) << o->GetClassName() << " " << o->GetName();
  }
  EXPECT_EQ(theirs.size(), kept);
  CFVUpdateScript again(back);
  ASSERT_EQ(again.Build(back, image, 0, 0, 0), NRVRC_OK);
  EXPECT_EQ(again.GetCount(), 0u);
}

}  // namespace
