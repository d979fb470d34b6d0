// The library open against a real repository holding the fixture library: what it loads, what a
// second open and an open without contents do, the "Edit" lock it takes, and the refresh after
// another connection's changes, which must leave the library as a fresh open would load it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pg_library_fixture.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/object_open.h"
#include "zovev/physical_obj.h"
#include "zovev/physical_props.h"
#include "zovev/repository.h"

namespace {

class LibraryOpenPg : public zovev_test::PgLibraryTest {
 protected:
  using Objects = std::map<uint32_t, CFVObject*>;

  void TearDown() override {
    if (fresh != nullptr) {
      if (fresh->IsOpen()) fresh->Close(0);
      fresh->Drop();
    }
    PgLibraryTest::TearDown();
  }

  // The library and every object of its walk, by id.
  static Objects Members(CFVLibrary* of) {
    Objects out = {{of->GetId(), of}};
    if (CFVIterator* iterator = of->GetIterator(0)) {
      for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) out[o->GetId()] = o;
      delete iterator;
    }
    return out;
  }

  // The C++ kind a physical object was made as.
  static const char* Kind(CFVObject* o) {
    if (dynamic_cast<CFVValidationRule*>(o)) return "ValidationRule";
    if (dynamic_cast<CFVValidValue*>(o)) return "ValidValue";
    if (dynamic_cast<CFVDefault*>(o)) return "Default";
    if (dynamic_cast<CFVEditStyle*>(o)) return "EditStyle";
    if (dynamic_cast<CFVDisplayFormat*>(o)) return "DisplayFormat";
    if (dynamic_cast<CFVUserTriggerTemplate*>(o)) return "UserTriggerTemplate";
    if (dynamic_cast<CFVPrePostTemplate*>(o)) return "PrePostTemplate";
    if (dynamic_cast<CFVStoredProcTemplate*>(o)) return "StoredProcTemplate";
    if (dynamic_cast<CFVTableTrigger*>(o)) return "TableTrigger";
    return "PhysicalObj";
  }

  // Everything the open loaded into an object, as one line: class, name, version, the domain's
  // or physical object's own values, every physical value ("n:" number, "t:" text, "o:" the
  // referent's name or "-" for none) and every text property.
  static std::string Describe(CFVObject* o) {
    std::string s = std::string(o->GetClassName()) + " " + o->GetName() + " v" + std::to_string(o->GetVersion());
    if (auto* d = dynamic_cast<CFVDomain*>(o)) {
      int inherited = 0;
      s += " parent " + std::string(d->GetParent() != nullptr ? d->GetParent()->GetName() : "-") + " type " +
           std::to_string(d->GetDomainType()) + " dt " + std::to_string(d->GetDataType(&inherited)) + " len " +
           std::to_string(d->GetDataLength(&inherited)) + " prec " + std::to_string(d->GetPrecision(&inherited)) +
           " nulls " + std::to_string(d->GetNullsAllowed()) + " field '" + d->GetFieldName() + "'";
      if (d->GetDataTypeOverride() != nullptr) s += " override " + std::string(d->GetDataTypeOverride());
    }
    if (auto* p = dynamic_cast<CFVPhysicalObj*>(o))
      s += std::string(" ") + Kind(o) + " type " + std::to_string(p->GetType()) + " sys " +
           std::to_string(p->GetSysId());
    for (int i = 0; i < o->GetPhysicalPropCount(); ++i) {
      s += " | p" + std::to_string(o->GetPhysicalPropId(i)) + "=";
      for (int j = 0; j < o->GetPhysicalPropValueCount(i); ++j) {
        const RTM_VAL v = o->GetPhysicalPropValue(i, j);
        if (j > 0) s += ",";
        switch (o->GetPhysicalPropType(i, j)) {
          case PHYSPROP_TYPE_NUMBER:
            s += "n:" + std::to_string(v.lValue);
            break;
          case PHYSPROP_TYPE_STRING:
            s += std::string("t:") + (v.pszValue != nullptr ? v.pszValue : "");
            break;
          case PHYSPROP_TYPE_OBJECT: {
            auto* referent = static_cast<CFVObject*>(v.pValue);
            s += std::string("o:") + (referent != nullptr ? referent->GetName() : "-");
            break;
          }
          default:
            s += "?";
        }
      }
    }
    for (int i = 0; i < o->GetTextPropIdArraySize(); ++i)
      s += " | t" + std::to_string(o->GetTextPropIdArray(i)) + "='" + o->GetTextPropValueArray(i) + "'";
    return s;
  }

  static std::map<uint32_t, std::string> Describe(const Objects& objects) {
    std::map<uint32_t, std::string> out;
    for (const auto& [id, o] : objects) out[id] = Describe(o);
    return out;
  }

  // A second library object of the fixture's id, opened in full beside the first.
  CFVLibrary* OpenFresh() {
    CFVObject* made = nullptr;
    EXPECT_EQ(repository->Allocate(kLibrary, nullptr, made, nullptr), 0) << Boxes();
    fresh = dynamic_cast<CFVLibrary*>(made);
    if (fresh == nullptr) {
      ADD_FAILURE() << "object " << kLibrary << " is not a library";
      if (made != nullptr) made->Drop();
      return nullptr;
    }
    EXPECT_EQ(fresh->Open(0), 0) << Boxes();
    return fresh;
  }

  // The library equals a fresh open object by object: each is identical and unmodified
  // against its twin (NRVCOMP 3), and loaded the same values.
  void ExpectEqualsFreshOpen() {
    CFVLibrary* other = OpenFresh();
    ASSERT_NE(other, nullptr);
    const Objects mine = Members(library), theirs = Members(other);
    EXPECT_EQ(Describe(mine), Describe(theirs));
    for (const auto& [id, o] : mine) {
      auto twin = theirs.find(id);
      if (twin == theirs.end()) continue;  // reported by the descriptions
      EXPECT_EQ(o->Compare(twin->second, 1), NRVCOMP_IDENTICAL) << Describe(o);
    }
  }

  CFVLibrary* fresh = nullptr;
};

TEST_F(LibraryOpenPg, OpensExactlyAsStoredAndASecondOpenLoadsNothingMore) {
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  EXPECT_TRUE(library->IsOpen());
  EXPECT_NE(library->GetAccessId(), 0);
  EXPECT_EQ(library->GetDBMSId(), 2);

  const std::map<uint32_t, std::string> expected = {
      {kLibrary, "Library Fixture Library v3 | p5=t:Shared by every diagram"
                 " | t2='The library of the diagrams of the tests.'"},
      {kDomainA, "Domain A v2 parent - type 4 dt 2 len 40 prec 0 nulls 1 field 'A_FIELD'"
                 " | p8=o:Zero Default | p11=n:1 | t2='The root domain of every name.'"},
      {kDomainB, "Domain B v1 parent A type 3 dt 2 len 20 prec 0 nulls 1 field 'B_FIELD' | p8=o:-"},
      {kDomainC, "Domain C v1 parent B type 1 dt 4 len 10 prec 2 nulls 0 field 'C_FIELD' override NUMERIC(10,2)"
                 " | t35='Two decimals'"},
      // Every cell that may be NULL is: nothing is set, nothing inherited.
      {kDomainNulls, "Domain N v1 parent - type 4 dt 0 len 0 prec 0 nulls 65535 field ''"},
      {kTriggerTemplate, "Physical Object Audit Template v1 UserTriggerTemplate type 1 sys 0 | t50='BEGIN END'"},
      {kPrePostTemplate, "Physical Object Script Frame v1 PrePostTemplate type 3 sys 0"},
      {kStoredProcTemplate, "Physical Object Procedure Template v1 StoredProcTemplate type 4 sys 0"},
      {kValidationRule, "Physical Object Percent Rule v2 ValidationRule type 5 sys 0"
                        " | p22=t:VALUE >= 0 AND VALUE < 100 | p30=o:Fifty"},
      {kValidValue, "Physical Object Fifty v1 ValidValue type 6 sys 0"},
      {kDefault, "Physical Object Zero Default v1 Default type 7 sys 0"},
      {kEditStyle, "Physical Object Drop Down v1 EditStyle type 8 sys 0 | p20=t:Yes,t:No"},
      {kDisplayFormat, "Physical Object Money Format v1 DisplayFormat type 9 sys 0"},
      {kTableTrigger, "Physical Object Stamp Trigger v1 TableTrigger type 2 sys 0"},
      {kTablespace, "Physical Object Main Space v1 PhysicalObj type 11 sys 2 | p1=n:80 | p3=t:admin"},
  };
  const Objects objects = Members(library);
  EXPECT_EQ(Describe(objects), expected);
  // The valid value is linked to the rule that names it, and keeps its place under it.
  auto* validValue = dynamic_cast<CFVValidValue*>(objects.at(kValidValue));
  ASSERT_NE(validValue, nullptr);
  EXPECT_EQ(validValue->GetValidationRule(), objects.at(kValidationRule));

  // A second open of the open library loads nothing: the same objects with the same values.
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  EXPECT_EQ(Members(library), objects);
  EXPECT_EQ(Describe(objects), expected);
}

TEST_F(LibraryOpenPg, AnOpenWithoutContentsReadsOnlyTheDBMSId) {
  ASSERT_EQ(library->Open(NRV_OPEN_NO_CONTENTS), 0) << Boxes();
  EXPECT_TRUE(library->IsOpen());
  EXPECT_EQ(library->GetDBMSId(), 2);
  EXPECT_EQ(Members(library).size(), 1u);
  EXPECT_EQ(Describe(library), "Library Fixture Library v3");
}

TEST_F(LibraryOpenPg, AnEditOpenHoldsTheLockAndAnotherSessionsEditIsRefused) {
  ASSERT_EQ(library->Open(NRV_OPEN_EDIT_LOCK | NRV_OPEN_GO_ON), 0) << Boxes();
  EXPECT_TRUE(library->IsLocked("Edit"));
  EXPECT_EQ(Members(library).size(), 15u);  // it went on to load
  EXPECT_EQ(Query(own, "SELECT l.\"Session_Id\" FROM \"nrv_Lock\" l JOIN \"nrv_Lock_Type\" t "
                       "ON t.\"Lock_Type_Id\" = l.\"Lock_Type_Id\" "
                       "WHERE l.\"Object_Id\" = 9000 AND t.\"Lock_Type_Name\" = 'Edit'")
                .Column(0),
            std::vector<std::string>{std::to_string(repository->GetSessionId())});

  // The writer, in a session of its own, opens the library and asks for "Edit" too.
  const std::string session = Query(writer, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  const std::string access =
      Query(writer, "SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 1, 0)", {session}).First();
  ASSERT_FALSE(access.empty());
  const std::string edit =
      Query(writer, "SELECT \"Lock_Type_Id\" FROM \"nrv_Lock_Type\" WHERE \"Lock_Type_Name\" = 'Edit'").First();
  ASSERT_FALSE(edit.empty());
  EXPECT_TRUE(Refused(Query(writer, "SELECT nrv_object_lock($1, 0, 0, $2)", {access, edit}), "20004"));
  EXPECT_TRUE(library->IsLocked("Edit"));
}

TEST_F(LibraryOpenPg, ARefreshLoadsAnotherConnectionsChangesIntoTheSameObjects) {
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  const Objects before = Members(library);

  // The writer renames B, changes the tablespace's fill factor and a piece of the trigger code,
  // and adds a domain D below C, its id from the repository's id sequence.
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'B2' WHERE \"Object_Id\" = 9002");
  Write("UPDATE \"nrv_Object_Physical_Property\" SET \"Int_Value\" = 90 "
        "WHERE \"Object_Id\" = 9019 AND \"Physical_Property_Id\" = 1");
  Write("UPDATE \"nrv_Object_Text_Value\" SET \"Value\" = 'END;' "
        "WHERE \"Object_Id\" = 9010 AND \"Property_Id\" = 50 AND \"Sequence_Number\" = 1");
  const std::string id = Query(writer, "SELECT nextval('\"nrv_Object_Id_Seq\"')").First();
  ASSERT_FALSE(id.empty());
  Write("BEGIN");
  Write("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\", "
        "\"Parent_Container_Occurrence\", \"Parent_Container_Relationship\", \"Version\") "
        "VALUES (" + id + ", 6, 'D', 9000, 0, 0, 1)");
  Write("INSERT INTO \"nrv_Domain\" (\"Domain_Id\", \"DataType_Id\", \"Maximum_Length\", \"Data_Precision\", "
        "\"Nulls_Allowed\", \"Parent_Domain_Id\", \"Field_Name\", \"DataType_Override\") "
        "VALUES (" + id + ", 4, 12, 0, 1, 9003, 'D_FIELD', NULL)");
  Write("COMMIT");

  ASSERT_EQ(library->Open(NRV_OPEN_REFRESH), 0) << Boxes();
  const Objects after = Members(library);
  ASSERT_EQ(after.size(), before.size() + 1);
  for (const auto& [id, o] : before) EXPECT_EQ(after.at(id), o) << "object " << id << " was made again";
  EXPECT_EQ(Describe(after.at(kDomainB)), "Domain B2 v1 parent A type 3 dt 2 len 20 prec 0 nulls 1 field 'B_FIELD'"
                                          " | p8=o:-");
  EXPECT_EQ(Describe(after.at(kTablespace)),
            "Physical Object Main Space v1 PhysicalObj type 11 sys 2 | p1=n:90 | p3=t:admin");
  EXPECT_EQ(Describe(after.at(kTriggerTemplate)),
            "Physical Object Audit Template v1 UserTriggerTemplate type 1 sys 0 | t50='BEGIN END;'");
  const auto added = static_cast<uint32_t>(std::stoul(id));
  ASSERT_EQ(after.count(added), 1u);
  EXPECT_EQ(Describe(after.at(added)),
            "Domain D v1 parent C type 1 dt 4 len 12 prec 0 nulls 1 field 'D_FIELD'");
  // The unchanged keep their values once: nothing doubled.
  EXPECT_EQ(Describe(after.at(kEditStyle)), Describe(before.at(kEditStyle)));
  EXPECT_EQ(Describe(after.at(kLibrary)), "Library Fixture Library v3 | p5=t:Shared by every diagram"
                                          " | t2='The library of the diagrams of the tests.'");
  ExpectEqualsFreshOpen();
}

TEST_F(LibraryOpenPg, AWriteRunningAtTheOpenShowsAtTheNextRefresh) {
  Write("BEGIN");
  Write("UPDATE \"nrv_Object\" SET \"Object_Name\" = 'C2' WHERE \"Object_Id\" = 9003");
  Write("UPDATE \"nrv_Object_Text_Value\" SET \"Value\" = 'Three decimals' WHERE \"Object_Id\" = 9003");
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  EXPECT_EQ(Members(library).at(kDomainC)->GetName(), std::string("C"));
  Write("COMMIT");

  ASSERT_EQ(library->Open(NRV_OPEN_REFRESH), 0) << Boxes();
  CFVObject* c = Members(library).at(kDomainC);
  EXPECT_EQ(c->GetName(), std::string("C2"));
  EXPECT_THAT(Describe(c), ::testing::EndsWith("| t35='Three decimals'"));
  ExpectEqualsFreshOpen();
}

}  // namespace
