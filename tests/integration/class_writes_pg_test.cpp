// The writers of domains, physical objects, text blocks, fonts, colours and report definitions on
// a real repository: what they store comes back equal through the loaders (a shared domain with
// all its values and a 600-character definition, a physical object with a three-value physical
// property, text blocks whose contents are long or begin with 250 blanks), fonts and colours are
// one list shared by name, a report definition is found by its name, and every new procedure
// refuses another connection passing the owner's access and a user without the permission.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "pg_library_fixture.h"
#include "dbi/server_proc.h"
#include "rowset/rtm.h"
#include "zovev/decoration.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"
#include "zovev/text_block.h"

using ::testing::ElementsAre;

namespace {

using Answer = zovev_test::PgAnswer;

// Property id under which a text block's contents are set before a create and read back after a
// load.
constexpr uint16_t kContents = 70;

// Adds to the library fixture the helpers for comparing client objects with stored rows, and a
// list of the client objects a test must let go of. Rows are read with One, loaded objects with
// Member, Text and Values. Stranger and Access build sessions and accesses directly in SQL,
// without client objects.
class ClassWritesPg : public zovev_test::PgLibraryTest {
 protected:
  // Releases the recorded objects in the order they were added. Drop is called for each non-null
  // entry, so an object belongs in the list once only, and null entries are skipped.
  void TearDown() override {
    for (CFVObject* o : dropLater)
      if (o != nullptr) {
        // An object may arrive here already closed, as the first diagram of the text block test
        // does, so Close is called only on an open one, and before Drop.
        if (o->IsOpen()) o->Close(0);
        o->Drop();
      }
    // The base teardown comes last, so the objects are closed and dropped while what it takes down
    // still exists.
    PgLibraryTest::TearDown();
  }
  // Runs a query on the owner's first connection and returns its first value. A failed query is
  // reported with its SQL and message but does not stop the test, so the comparison in the caller
  // still runs.
  std::string One(const std::string& sql, const std::vector<std::string>& params = {}) {
    const Answer a = Query(own, sql, params);
    EXPECT_TRUE(a.ok) << sql << ": " << a.message;
    return a.First();
  }
  // The object of the walk of a container with the id, or null.
  static CFVObject* Member(CFVObject* of, uint32_t id) {
    // Stays null when the container gives no iterator or no object of the walk has the id. Callers
    // pass the result through dynamic_cast or check it for null before using it.
    CFVObject* found = nullptr;
    if (CFVIterator* iterator = of->GetIterator(0)) {
      // The condition also tests found, so the walk ends after the first match; GetNext has been
      // called once more by then, which does not affect the result.
      for (CFVObject* o = iterator->GetFirst(0); o != nullptr && found == nullptr; o = iterator->GetNext())
        if (o->GetId() == id) found = o;
      // The iterator is the caller's to delete. The object found is not put into dropLater, since
      // this lookup only borrows it from the container.
      delete iterator;
    }
    return found;
  }
  // A second object of a stored container, opened in full.
  CFVObject* OpenFresh(uint32_t id, CFVObject* context) {
    // Starts as null so that a failed Allocate can be told from a made object. The failure is
    // recorded and null returned, and callers stop on it with ASSERT_NE.
    CFVObject* made = nullptr;
    EXPECT_EQ(repository->Allocate(id, context, made, nullptr), 0) << Boxes();
    if (made == nullptr) return nullptr;
    // Recorded before Open is tried, so an object whose Open fails is still dropped at teardown.
    dropLater.push_back(made);
    EXPECT_EQ(made->Open(0), 0) << Boxes();
    return made;
  }
  // Reads a text property as a pointer: the size passed is that of the pointer, not of the text.
  // Unless the call returns exactly 1 and sets a pointer the answer is "(none)", so an absent
  // value differs from an empty one, which gives "".
  static std::string Text(CFVObject* o, uint16_t property) {
    const char* text = nullptr;
    return o->GetTextProp(property, NRV_DT_TEXTPTR, sizeof text, &text) == 1 && text != nullptr ? text : "(none)";
  }
  // The values of a physical property, "n:", "t:" or "o:" before each.
  static std::vector<std::string> Values(CFVObject* o, uint16_t property) {
    // A negative index from FindPhysicalProp means the object lacks the property, and the loop
    // condition then leaves the list empty. Values keep their stored index order, so a test can
    // check order as well as content.
    std::vector<std::string> out;
    const int i = o->FindPhysicalProp(property);
    for (int j = 0; i >= 0 && j < o->GetPhysicalPropValueCount(i); ++j) {
      const RTM_VAL v = o->GetPhysicalPropValue(i, j);
      switch (o->GetPhysicalPropType(i, j)) {
        case PHYSPROP_TYPE_NUMBER: out.push_back("n:" + std::to_string(v.lValue)); break;
        // A null string is shown as "t:", the same as an empty one. Types other than number and
        // string add a bare "o" without their value.
        case PHYSPROP_TYPE_STRING: out.push_back(std::string("t:") + (v.pszValue ? v.pszValue : "")); break;
        default: out.push_back("o"); break;
      }
    }
    return out;
  }
  // A connection of the other user with a session of its own; its session id.
  PGconn* Stranger(std::string* session) {
    // When the connection cannot be made, null is returned and the session string is left
    // untouched, so callers check the connection before using the session.
    PGconn* c = ConnectAs(other);
    if (c == nullptr) return nullptr;
    *session = Query(c, "SELECT p_session_id FROM nrv_repository_open(0)").First();
    EXPECT_FALSE(session->empty());
    return c;
  }

  // An access of a session of the connection to an object, opened under a container access ("0"
  // for none).
  static std::string Access(PGconn* c, const std::string& session, uint32_t object, const std::string& container) {
    // Accesses nest: a library is opened with container "0", and the access id returned is then
    // the container for opening a diagram or another object in it. Callers test the result for
    // being empty before they build on it.
    return Query(c, "SELECT p_access_id FROM nrv_object_open($1, $2, $3, 0, 1, 0)",
                 {session, std::to_string(object), container})
        .First();
  }

  // Client objects that TearDown closes and drops. Dropping them is separate from deleting their
  // rows, which the tests do with ServerDelete or SQL.
  std::vector<CFVObject*> dropLater;
};

// Stores a domain and a physical object, reads them back through a second library object, changes
// domain properties, tries a parent that would close a loop, and finally deletes everything it
// made. The steps build on one another, so their order matters.
TEST_F(ClassWritesPg, ASharedDomainAndAPhysicalObjectComeBackThroughTheLibraryLoader) {
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  // The library has to be open before it is walked. The cast gives null both for a missing member
  // and for one that is not a domain, and the assertion catches either.
  auto* parent = dynamic_cast<CFVDomain*>(Member(library, kDomainA));
  ASSERT_NE(parent, nullptr);

  CFVDomain* domain = factory.CreateDomain("MONEY", library, 0);
  ASSERT_EQ(domain->SetParent(parent), 0);
  domain->SetDataType(4);
  domain->SetDataLength(12);
  // Two values that test the sign on the way through a column: -1 must come back as -1, while
  // 0xFFFF, which is -1 as a signed 16-bit number, must come back as 0xFFFF.
  domain->SetPrecision(-1);
  domain->SetNullsAllowed(0xFFFF);
  domain->SetFieldName("AMOUNT");
  domain->SetDataTypeOverride("NUMERIC(12)");
  // 240 + 10 + 350 makes 600 characters, with the ten blanks at positions 241 to 250. If a piece
  // were cut at 250 and trimmed, those blanks would be lost and the comparison after loading would
  // fail.
  const std::string definition = std::string(240, 'd') + "          " + std::string(350, 'e');
  domain->SetTextProp(kDefinitionProp, NRV_DT_TEXTPTR, 0, definition.c_str());
  // The create gives the client object its id, access and version, which the checks below read
  // from the object itself, before anything is loaded again.
  ASSERT_EQ(domain->ServerCreate(), 0) << Boxes();
  ASSERT_GE(domain->GetId(), kFirstFreeId);
  EXPECT_NE(domain->GetAccessId(), 0) << "a domain created in a library is opened there";
  EXPECT_EQ(domain->GetVersion(), 1u) << "the server's version";
  // A long text is stored in pieces, one row to a piece. The count covers the object's text rows
  // of whatever property, so another stored text value would raise it above 3.
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object_Text_Value\" WHERE \"Object_Id\" = $1",
                {std::to_string(domain->GetId())}),
            "3");

  // A physical object with three values of one property: a short text, 250 blanks and a
  // tail, and a 600-character text.
  CFVPhysicalObj* space = factory.CreatePhysicalObj("Big Space", 2, 11, library, 0);
  ASSERT_NE(space, nullptr);
  const std::string blanks = std::string(250, ' ') + "tail";
  const std::string long600 = std::string(600, 'x');
  // With index -1 a call adds a value instead of replacing one: three calls leave three values in
  // call order, as the ElementsAre check after the reload confirms.
  ASSERT_EQ(space->SetPhysicalProp(kOwnerProp, "dbo", -1), 0);
  ASSERT_EQ(space->SetPhysicalProp(kOwnerProp, blanks.c_str(), -1), 0);
  ASSERT_EQ(space->SetPhysicalProp(kOwnerProp, long600.c_str(), -1), 0);
  ASSERT_EQ(space->ServerCreate(), 0) << Boxes();
  EXPECT_NE(space->GetAccessId(), 0);

  // A second library object is loaded from the repository, so the values compared below come from
  // stored rows and not from the objects that were just written.
  CFVObject* fresh = OpenFresh(kLibrary, nullptr);
  ASSERT_NE(fresh, nullptr);
  auto* back = dynamic_cast<CFVDomain*>(Member(fresh, domain->GetId()));
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->GetName(), "MONEY");
  ASSERT_NE(back->GetParent(), nullptr);
  EXPECT_EQ(back->GetParent()->GetId(), kDomainA);
  EXPECT_EQ(back->GetOwnDataType(), 4);
  EXPECT_EQ(back->GetOwnDataLength(), 12);
  EXPECT_EQ(back->GetOwnPrecision(), -1);
  EXPECT_EQ(back->GetNullsAllowed(), 0xFFFF);
  EXPECT_STREQ(back->GetFieldName(), "AMOUNT");
  EXPECT_STREQ(back->GetDataTypeOverride(), "NUMERIC(12)");
  EXPECT_EQ(Text(back, kDefinitionProp), definition);
  EXPECT_EQ(back->GetVersion(), 1u);
  auto* spaceBack = dynamic_cast<CFVPhysicalObj*>(Member(fresh, space->GetId()));
  ASSERT_NE(spaceBack, nullptr);
  EXPECT_EQ(spaceBack->GetType(), 11);
  EXPECT_EQ(spaceBack->GetSysId(), 2);
  // ElementsAre checks count, order and content together. The second value is 254 characters, 250
  // blanks and "tail", so a trimmed or shortened value shows up here.
  EXPECT_THAT(Values(spaceBack, kOwnerProp), ElementsAre("t:dbo", "t:" + blanks, "t:" + long600));

  // Property writes reach the stored row, "Nulls Allowed" as the signed value sent.
  domain->SetNullsAllowed(1);
  // The setters change the client object only; the stored row follows when ServerSetProperty sends
  // the named property.
  domain->SetFieldName("");
  domain->SetPrecision(3);
  // "Parent Domain" is sent although it has not changed, so the write must leave the same parent
  // in the row.
  for (const char* property : {"Nulls Allowed", "Field Name", "Precision", "Parent Domain"})
    EXPECT_EQ(domain->ServerSetProperty(property), 0) << property << Boxes();
  // concat_ws leaves out NULLs but keeps empty strings. The doubled bar in "1||3|" therefore shows
  // that the field name is stored as an empty string; a NULL would give "1|3|".
  EXPECT_EQ(One("SELECT concat_ws('|', \"Nulls_Allowed\", \"Field_Name\", \"Data_Precision\", \"Parent_Domain_Id\") "
                "FROM \"nrv_Domain\" WHERE \"Domain_Id\" = $1",
                {std::to_string(domain->GetId())}),
            "1||3|" + std::to_string(kDomainA));
  // A parent below the domain is refused and changes nothing.
  CFVDomain* child = factory.CreateDomain("BELOW", library, 0);
  // The child's parent is the domain, so making the child the domain's parent would make the two
  // each other's ancestor.
  ASSERT_EQ(child->SetParent(domain), 0);
  ASSERT_EQ(child->ServerCreate(), 0) << Boxes();
  dropLater.push_back(child);
  const std::string domainId = std::to_string(domain->GetId());
  const std::string childId = std::to_string(child->GetId());
  // ServerCall takes raw pointers with byte sizes, so the values are copied into variables of
  // exactly the width announced: 4 bytes for the ids, 2 for the property number.
  int32_t accessId = domain->GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(domain->GetId());
  int16_t parentProperty = 25;
  auto below = static_cast<int32_t>(child->GetId());
  // Clears the earlier messages, so the text checked after the call can only come from this
  // refusal.
  ui.boxes.clear();
  // Calls the procedure directly, past SetParent and ServerSetProperty, so the server's own check
  // is what refuses the loop. The refusal reaches the caller as the return value 19.
  EXPECT_EQ(CFVObject::ServerCall("nrv_object_num_prop_update", nullptr, 4, NRV_PARAM_NUMBER, &accessId, 4,
                                  NRV_PARAM_NUMBER, &objectId, 4, NRV_PARAM_NUMBER, &parentProperty, 2,
                                  NRV_PARAM_NUMBER, &below, 4),
            19);
  EXPECT_THAT(Boxes(), ::testing::HasSubstr("lies below it"));
  EXPECT_EQ(One("SELECT \"Parent_Domain_Id\"::text FROM \"nrv_Domain\" WHERE \"Domain_Id\" = $1", {domainId}),
            std::to_string(kDomainA));

  // Deleting takes every row.
  ASSERT_EQ(child->ServerDelete(), 0) << Boxes();
  ASSERT_EQ(domain->ServerDelete(), 0) << Boxes();
  ASSERT_EQ(space->ServerDelete(), 0) << Boxes();
  for (const std::string& id : {domainId, childId, std::to_string(space->GetId())}) {
    // Counts cannot be negative, so a sum of 0 means that none of the five tables still holds a
    // row for the id.
    EXPECT_EQ(One("SELECT (SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = $1) + "
                  "(SELECT count(*) FROM \"nrv_Domain\" WHERE \"Domain_Id\" = $1) + "
                  "(SELECT count(*) FROM \"nrv_Physical_Object\" WHERE \"Physical_Object_Id\" = $1) + "
                  "(SELECT count(*) FROM \"nrv_Object_Text_Value\" WHERE \"Object_Id\" = $1) + "
                  "(SELECT count(*) FROM \"nrv_Object_Physical_Property\" WHERE \"Object_Id\" = $1)",
                  {id}),
              "0");
    // A deleted object leaves at least one row in "nrv_Deleted", so a delete adds a record as well
    // as removing rows.
    EXPECT_NE(One("SELECT count(*) FROM \"nrv_Deleted\" WHERE \"Object_Id\" = $1", {id}), "0");
  }
  dropLater.push_back(domain);
  dropLater.push_back(space);
}

// Writes two text blocks into an open diagram, closes it, and reads the contents back through a
// second object of the same diagram.
TEST_F(ClassWritesPg, TextBlocksComeBackWholeThroughTheDiagramLoader) {
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  CFVObject* made = nullptr;
  // The diagram is allocated in the context of the library, which is why the library is opened
  // first.
  ASSERT_EQ(repository->Allocate(kDiagram, library, made, nullptr), 0) << Boxes();
  auto* diagram = dynamic_cast<CFVDiagram*>(made);
  ASSERT_NE(diagram, nullptr);
  dropLater.push_back(diagram);
  ASSERT_EQ(diagram->Open(0), 0) << Boxes();

  // 245 + 5 + 350 makes 600 characters with blanks at positions 246 to 250; the other text is 250
  // blanks and 16 more characters. Both lose something if a stored piece is trimmed at its end or
  // is dropped for being blank.
  const std::string long600 = std::string(245, 'a') + "     " + std::string(350, 'b');
  const std::string blanks = std::string(250, ' ') + "after the blanks";
  std::vector<uint32_t> ids;
  for (const std::string* contents : {&long600, &blanks}) {
    CFVTextBlock* block = factory.CreateTextBlock(diagram, 0);
    block->SetTextProp(kContents, NRV_DT_TEXTPTR, 0, contents->c_str());
    ASSERT_EQ(block->ServerCreate(), 0) << Boxes();
    EXPECT_EQ(block->GetVersion(), 1u);
    // Only the ids are kept, because the blocks are looked up again by id in the freshly loaded
    // diagram.
    ids.push_back(block->GetId());
  }
  // The pieces are joined in sequence order, since string_agg promises no order without ORDER BY.
  // Equality shows that the rows themselves hold the whole text, apart from what the loader does
  // with them.
  EXPECT_EQ(One("SELECT string_agg(\"Value\", '' ORDER BY \"Sequence_Number\") FROM \"nrv_Object_Text_Value\" "
                "WHERE \"Object_Id\" = $1",
                {std::to_string(ids[0])}),
            long600);

  // The first object is closed before the diagram is opened again. It stays in dropLater, where
  // TearDown finds it closed and only drops it.
  diagram->Close(0);
  CFVObject* fresh = OpenFresh(kDiagram, library);
  ASSERT_NE(fresh, nullptr);
  CFVObject* first = Member(fresh, ids[0]);
  CFVObject* second = Member(fresh, ids[1]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Text(first, kContents), long600);
  EXPECT_EQ(Text(second, kContents), blanks) << "the leading blanks are kept";

  // Deleting a block takes its rows.
  ASSERT_EQ(first->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(One("SELECT (SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = $1) + "
                "(SELECT count(*) FROM \"nrv_Object_Text_Value\" WHERE \"Object_Id\" = $1)",
                {std::to_string(ids[0])}),
            "0");
}

// Follows one font and one colour from create through a repeated create and a refused removal to
// the real one. Fonts and colours are checked by name, not by object id.
TEST_F(ClassWritesPg, FontsAndColoursAreOneListSharedByName) {
  // Reads the stamp anew at every call, so the value kept before the creates can be compared with
  // the one after them.
  auto stamp = [&] { return One("SELECT \"System_Stamp\"::text FROM \"nrv_Repository_Info\""); };
  const std::string before = stamp();
  LOGFONT wide;
  wide.lfHeight = -20;
  wide.lfWeight = 700;
  std::snprintf(wide.lfFaceName, sizeof wide.lfFaceName, "%s", "Courier");
  // The size in points and the height in the LOGFONT are separate values, 14 and -20, and both
  // must reach the row: "14|-20|700|Courier".
  CFVFont* font = factory.CreateFVFont("Wide", 14, &wide);
  CFVColor* color = factory.CreateFVColor("Sky", 0xFFEEDDu);
  dropLater.push_back(font);
  dropLater.push_back(color);
  ASSERT_EQ(font->ServerCreate(), 0) << Boxes();
  ASSERT_EQ(color->ServerCreate(), 0) << Boxes();
  EXPECT_NE(stamp(), before) << "the system-list stamp moved";
  const std::string fontRow =
      "SELECT concat_ws('|', \"Points\", \"Height\", \"Weight\", \"Face_Name\") FROM \"nrv_Font\" "
      "WHERE \"Font_Name\" = 'Wide'";
  EXPECT_EQ(One(fontRow), "14|-20|700|Courier");
  EXPECT_EQ(One("SELECT \"Color_Value\"::text FROM \"nrv_Color\" WHERE \"Color_Name\" = 'Sky'"),
            std::to_string(0xFFEEDDu));
  // The client's font list is read again from the repository before the name is looked up, so
  // FindFont is answered from stored data.
  ASSERT_EQ(repository->RefreshFontTable(), 0) << Boxes();
  EXPECT_NE(repository->FindFont("Wide"), 0u) << "the client's list reads it";

  // A second create of a listed name keeps the entry and succeeds.
  CFVFont* again = factory.CreateFVFont("Wide", 8, nullptr);
  dropLater.push_back(again);
  EXPECT_EQ(again->ServerCreate(), 0) << Boxes();
  EXPECT_EQ(One(fontRow), "14|-20|700|Courier");
  CFVColor* sameName = factory.CreateFVColor("Sky", 1);
  dropLater.push_back(sameName);
  EXPECT_EQ(sameName->ServerCreate(), 0) << Boxes();

  // While another diagram's features name them, a delete leaves them and succeeds.
  Write("INSERT INTO \"nrv_Object_Feature\" (\"Object_Id\", \"Feature_Id\", \"Property_Id\", \"Stored_Display_Id\", "
        "\"String_Value\") VALUES (9101, 1, 0, 0, 'Wide'), (9102, 3, 0, 0, 'Sky')");
  // A return of 0 does not mean the row is gone. While a feature names the entry the call succeeds
  // and the row stays, so the counts below are what tell the two outcomes apart.
  EXPECT_EQ(font->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(color->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Font\" WHERE \"Font_Name\" = 'Wide'"), "1");
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Color\" WHERE \"Color_Name\" = 'Sky'"), "1");
  // Once nothing names them, the delete takes them; a name not listed is no failure.
  Write("DELETE FROM \"nrv_Object_Feature\" WHERE \"Object_Id\" IN (9101, 9102) AND \"Feature_Id\" IN (1, 3)");
  EXPECT_EQ(font->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(color->ServerDelete(), 0) << Boxes();
  // The second delete finds no such name and still returns 0, so repeating a delete does no harm.
  EXPECT_EQ(font->ServerDelete(), 0) << Boxes();
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Font\" WHERE \"Font_Name\" = 'Wide'"), "0");
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Color\" WHERE \"Color_Name\" = 'Sky'"), "0");
}

// A report definition is made with a name and no id. Opening it looks the name up and fills in the
// id; an unknown name returns 2 and leaves the id at 0.
TEST_F(ClassWritesPg, AReportDefinitionIsFoundByItsName) {
  // The apostrophe in the name is doubled for SQL here but single in the client object, so the
  // lookup works only if the name reaches the server correctly quoted or as a parameter.
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") "
      "VALUES (9290, 21, 'Owner''s Report', 1)");
  CFVReportDef* report = factory.CreateReportDef("Owner's Report", nullptr, 0);
  CFVReportDef* unknown = factory.CreateReportDef("No Such Report", nullptr, 0);
  dropLater.push_back(report);
  dropLater.push_back(unknown);
  EXPECT_EQ(report->ServerOpen(0), 0) << Boxes();
  EXPECT_EQ(report->GetId(), 9290u);
  EXPECT_EQ(unknown->ServerOpen(0), 2);
  EXPECT_EQ(unknown->ServerDelete(), 2);
  EXPECT_EQ(unknown->GetId(), 0u);
}

// A create takes the id passed as its last argument when the session has reserved it and not yet
// used it; otherwise it succeeds with a different id.
TEST_F(ClassWritesPg, CreatesTakeAnIdTheSessionReservedAndNoOther) {
  // The owner's second connection plays a client sending its creates with reserved ids.
  const std::string session = Query(writer, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  const std::string lib =
      Query(writer, "SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 1, 0)", {session}).First();
  const std::string dia =
      Query(writer, "SELECT p_access_id FROM nrv_object_open($1, 9050, $2, 0, 1, 0)", {session, lib}).First();
  ASSERT_FALSE(dia.empty());
  // Three ids are reserved but only the first is read. The loop below counts on the other two
  // following it: if the first were 500, the creates would send 500, 501 and 502.
  const std::string reserved = Query(writer, "SELECT p_ids[1] FROM nrv_object_get_id(3)").First();
  ASSERT_FALSE(reserved.empty());
  const int first = std::stoi(reserved);
  // Pairs of a create statement and the access it runs under: the text block needs the diagram,
  // the physical object and the shared domain need the library.
  const std::vector<std::pair<std::string, std::string>> creates = {
      {"SELECT p_object_id FROM nrv_text_block_create($1, '''T''', $2)", dia},
      {"SELECT p_object_id FROM nrv_physical_obj_create($1, 'P', 11::smallint, 2::smallint, $2)", lib},
      {"SELECT p_object_id FROM nrv_global_domain_create($1, 'G', 'G', 1::smallint, 1::smallint, 0::smallint, "
       "1::smallint, '', 0, '', $2)",
       lib}};
  for (size_t i = 0; i < creates.size(); ++i) {
    const std::string id = std::to_string(first + static_cast<int>(i));
    EXPECT_EQ(Query(writer, creates[i].first, {creates[i].second, id}).First(), id) << creates[i].first;
  }
  // Used once, or never reserved: the sequence's next id.
  for (const std::string& id : {reserved, std::string("9299")}) {
    // An id that cannot be used is no error: the create must still return an id, just not the one
    // that was sent.
    const std::string got = Query(writer, creates[0].first, {dia, id}).First();
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got, id);
  }
}

// Sends creates and a delete that are each wrong in one respect, and compares the row count before
// and after.
TEST_F(ClassWritesPg, UnknownIdsAndWrongContainersAreRefusedAndWriteNothing) {
  const std::string session = Query(writer, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  const std::string lib =
      Query(writer, "SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 1, 0)", {session}).First();
  const std::string dia =
      Query(writer, "SELECT p_access_id FROM nrv_object_open($1, 9050, $2, 0, 1, 0)", {session, lib}).First();
  ASSERT_FALSE(dia.empty());
  const std::string objects = "SELECT count(*) FROM \"nrv_Object\"";
  const std::string before = One(objects);
  // A shared-domain create with the data type and the parent left open. Type 1 with parent 0 is
  // accepted in the last test, so the refusals here come from the 99 or from the parent id.
  const std::string domain = "SELECT * FROM nrv_global_domain_create($1, 'G', 'G', $2::smallint, 1::smallint, "
                             "0::smallint, 1::smallint, '', $3::integer, '', 0)";
  // The access is sent as $1 and the entries of more follow as $2 and $3. For the two font cases
  // $1 is the face name, because creating a font takes no access.
  struct Case {
    std::string what, sql, access;
    std::vector<std::string> more;
  };
  const std::vector<Case> cases = {
      {"unknown physical-object type", "SELECT * FROM nrv_physical_obj_create($1, 'P', 99::smallint, 2::smallint, 0)",
       lib, {}},
      {"unknown system", "SELECT * FROM nrv_physical_obj_create($1, 'P', 11::smallint, 77::smallint, 0)", lib, {}},
      {"unknown data type", domain, lib, {"99", "0"}},
      {"a parent that is no domain", domain, lib, {"1", "9019"}},
      {"a parent that does not exist", domain, lib, {"1", "424242"}},
      {"a local domain in a library",
       "SELECT * FROM nrv_local_domain_create($1, '', 'x', 1::smallint, 1::smallint, 0::smallint, 1::smallint, '', "
       "0, '', 0)",
       lib, {}},
      {"a text block in a library", "SELECT * FROM nrv_text_block_create($1, 'T', 0)", lib, {}},
      {"a text block without a name", "SELECT * FROM nrv_text_block_create($1, '', 0)", dia, {}},
      {"a shared domain without a name",
       "SELECT * FROM nrv_global_domain_create($1, '', 'G', 1::smallint, 1::smallint, 0::smallint, 1::smallint, "
       "'', 0, '', 0)",
       lib, {}},
      {"a domain that is a table", "SELECT nrv_domain_delete($1, 9051)", dia, {}},
      {"a font without a name",
       "SELECT nrv_font_create('', 10, 0, 0, 0, 0, 400, 0::smallint, 0::smallint, 0::smallint, 0::smallint, "
       "0::smallint, 0::smallint, 0::smallint, 0::smallint, $1)",
       "Arial", {}},
      {"a font byte out of range",
       "SELECT nrv_font_create('F', 10, 0, 0, 0, 0, 400, 300::smallint, 0::smallint, 0::smallint, 0::smallint, "
       "0::smallint, 0::smallint, 0::smallint, 0::smallint, $1)",
       "Arial", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> params = {c.access};
    params.insert(params.end(), c.more.begin(), c.more.end());
    // The check is an EXPECT, so a case that is wrongly accepted does not hide the ones after it;
    // the description says which it was.
    EXPECT_TRUE(Refused(Query(writer, c.sql, params), "20008")) << c.what;
  }
  EXPECT_EQ(One(objects), before);
  // Checked separately because the count of "nrv_Object" says nothing about rows in the font
  // table.
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Font\" WHERE \"Font_Name\" = 'F'"), "0");
}

// Tests two different refusals: 20002 for an access that belongs to another connection, and 20007
// for the user's own access without the permission.
TEST_F(ClassWritesPg, EveryNewProcedureRefusesAnotherConnectionsAccessAndAUserWithoutThePermission) {
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") "
      "VALUES (9291, 15, '''A note''', 9050)");
  ASSERT_EQ(library->Open(0), 0) << Boxes();
  std::string session;
  PGconn* stranger = Stranger(&session);
  ASSERT_NE(stranger, nullptr);
  // The owner's access is valid and open at this moment, so what makes it unusable below is only
  // the connection that passes it.
  const std::string access = std::to_string(library->GetAccessId());
  // Counts four tables in one string, so that a single comparison after each round shows whether a
  // refused call left a row behind or took one away.
  auto rows = [&] {
    return One("SELECT concat_ws('|', (SELECT count(*) FROM \"nrv_Object\"), (SELECT count(*) FROM \"nrv_Font\"), "
               "(SELECT count(*) FROM \"nrv_Color\"), (SELECT count(*) FROM \"nrv_Domain\"))");
  };
  const std::string stored = rows();
  // Passing the owner's access.
  for (const std::string& sql : std::vector<std::string>{
           "SELECT * FROM nrv_text_block_create($1, 'T', 0)", "SELECT nrv_text_block_delete($1, 9110)",
        "SELECT * FROM nrv_physical_obj_create($1, 'P', 11::smallint, 2::smallint, 0)",
        "SELECT nrv_physical_obj_delete($1, 9019)",
        "SELECT * FROM nrv_global_domain_create($1, 'G', 'G', 1::smallint, 1::smallint, 0::smallint, "
        "1::smallint, '', 0, '', 0)",
        "SELECT * FROM nrv_local_domain_create($1, '', 'x', 1::smallint, 1::smallint, 0::smallint, "
        "1::smallint, '', 0, '', 0)",
        "SELECT nrv_domain_delete($1, 9004)", "SELECT nrv_object_num_prop_update($1, 9004, 29::smallint, 0)",
        "SELECT nrv_object_string_prop_update(" + session + ", $1, 9004, 30::smallint, 'F')"}) {
    // The access is checked before the rest: creating a text block under a library gives 20008
    // when the access is the caller's own, but 20002 here. The string update also gets the
    // stranger's own session, so only the access is foreign.
    EXPECT_TRUE(Refused(Query(stranger, sql, {access}), "20002")) << sql;
  }
  EXPECT_EQ(rows(), stored);

  // With accesses of its own, the other user lacks every permission here.
  const std::string theirs =
      Query(stranger, "SELECT p_access_id FROM nrv_object_open($1, 9000, 0, 0, 1, 0)", {session}).First();
  ASSERT_FALSE(theirs.empty());
  const std::string diagramAccess =
      Query(stranger, "SELECT p_access_id FROM nrv_object_open($1, 9050, $2, 0, 1, 0)", {session, theirs}).First();
  ASSERT_FALSE(diagramAccess.empty());
  // The second member is sent as $1, an access or, for fonts and colours, a name. Those four
  // procedures take no access, so they appear in this round only.
  for (const auto& [sql, on] : std::vector<std::pair<std::string, std::string>>{
           {"SELECT * FROM nrv_text_block_create($1, 'T', 0)", diagramAccess},
           {"SELECT nrv_text_block_delete($1, 9291)", diagramAccess},
           {"SELECT * FROM nrv_physical_obj_create($1, 'P', 11::smallint, 2::smallint, 0)", theirs},
           {"SELECT nrv_physical_obj_delete($1, 9019)", theirs},
           {"SELECT * FROM nrv_global_domain_create($1, 'G', 'G', 1::smallint, 1::smallint, 0::smallint, "
            "1::smallint, '', 0, '', 0)",
            theirs},
           {"SELECT * FROM nrv_local_domain_create($1, '', 'x', 1::smallint, 1::smallint, 0::smallint, "
            "1::smallint, '', 0, '', 0)",
            diagramAccess},
           {"SELECT nrv_domain_delete($1, 9004)", theirs},
           {"SELECT nrv_object_num_prop_update($1, 9004, 29::smallint, 0)", theirs},
           {"SELECT nrv_font_create($1::text, 10, 0, 0, 0, 0, 400, 0::smallint, 0::smallint, 0::smallint, "
            "0::smallint, 0::smallint, 0::smallint, 0::smallint, 0::smallint, 'Arial')",
            "Mine"},
           {"SELECT nrv_font_delete($1)", "Default Font"},
           {"SELECT nrv_color_create($1, 5)", "Mine"},
           {"SELECT nrv_color_delete($1)", "Black"}}) {
    EXPECT_TRUE(Refused(Query(stranger, sql, {on}), "20007")) << sql;
  }
  EXPECT_EQ(rows(), stored);
}

// A property id that the domain's class does not have names no domain property: refused, and no
// column of the domain row changes (the last one, the parent, least of all).
TEST_F(ClassWritesPg, APropertyIdOfAnotherClassChangesNoDomainValue) {
  // The writes go through the writer's own library access, so a refusal here is about the property
  // id and not about the access.
  const std::string session = Query(writer, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  const std::string lib = Access(writer, session, kLibrary, "0");
  ASSERT_FALSE(lib.empty());
  // Picks the lowest property id that is listed for other classes but not for 0 or 6. The NOT
  // EXISTS is needed because an id can be listed under several classes, and filtering the rows
  // alone would let a shared one through.
  const std::string foreign =
      One("SELECT min(\"Property_Id\")::text FROM \"nrv_Property\" p WHERE \"Class_Id\" NOT IN (0, 6) "
          "AND NOT EXISTS (SELECT 1 FROM \"nrv_Property\" q WHERE q.\"Property_Id\" = p.\"Property_Id\" "
          "AND q.\"Class_Id\" IN (0, 6))");
  ASSERT_FALSE(foreign.empty());
  const std::string row = "SELECT concat_ws('|', \"DataType_Id\", \"Maximum_Length\", \"Data_Precision\", "
                          "\"Nulls_Allowed\", \"Parent_Domain_Id\", \"Field_Name\", \"DataType_Override\") "
                          "FROM \"nrv_Domain\" WHERE \"Domain_Id\" = 9002";
  const std::string before = One(row);
  // Makes sure there is something to lose: the parent is 9001 and the field name B_FIELD, so a
  // stray 0 or 'X' would change the string. The override must be NULL, as an empty one would add a
  // trailing bar.
  ASSERT_THAT(before, ::testing::EndsWith("|9001|B_FIELD"));
  // 32000 still fits a smallint, whose limit is 32767, so the refusal comes from the procedure and
  // not from the cast.
  for (const std::string& id : {foreign, std::string("32000")}) {
    EXPECT_TRUE(Refused(Query(writer, "SELECT nrv_object_num_prop_update($1, 9002, $2::smallint, 0)", {lib, id}),
                        "20008"))
        << "numeric, property " << id;
    EXPECT_TRUE(Refused(Query(writer, "SELECT nrv_object_string_prop_update($1, $2, 9002, $3::smallint, 'X')",
                              {session, lib, id}),
                        "20008"))
        << "string, property " << id;
  }
  EXPECT_EQ(One(row), before);
}

// A delete through the container's access leaves an object that another session has opened and
// holds with an edit lock: the object, its rows and that session's lock stay.
TEST_F(ClassWritesPg, DeletesLeaveAnObjectAnotherSessionHolds) {
  Sql("INSERT INTO \"nrv_Object\" (\"Object_Id\", \"Class_Id\", \"Object_Name\", \"Container_Id\") "
      "VALUES (9291, 15, '''A note''', 9050)");
  // Holder and deleter are two sessions on two connections of the owner, so the user is the same
  // and only the session differs.
  const std::string holder = Query(own, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  const std::string deleter = Query(writer, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(holder.empty());
  ASSERT_FALSE(deleter.empty());
  const std::string heldLib = Access(own, holder, kLibrary, "0");
  const std::string heldDia = Access(own, holder, kDiagram, heldLib);
  const std::string lib = Access(writer, deleter, kLibrary, "0");
  const std::string dia = Access(writer, deleter, kDiagram, lib);
  ASSERT_FALSE(heldDia.empty());
  ASSERT_FALSE(dia.empty());
  // held is the container access under which the holder opens the object; access is the deleter's
  // own access to the same container.
  struct Case {
    const char* what;
    uint32_t id;
    std::string held, sql, access;
  };
  const std::vector<Case> cases = {
      {"a shared domain", kDomainNulls, heldLib, "SELECT nrv_domain_delete($1, $2)", lib},
      {"a physical object", kTablespace, heldLib, "SELECT nrv_physical_obj_delete($1, $2)", lib},
      {"a text block", 9291, heldDia, "SELECT nrv_text_block_delete($1, $2)", dia},
  };
  for (const Case& c : cases) {
    const std::string id = std::to_string(c.id);
    const std::string held = Access(own, holder, c.id, c.held);
    ASSERT_FALSE(held.empty()) << c.what;
    // The lock is taken on the holder's access to the object itself, and before the delete is
    // tried; a failure here stops the test, as the refusal below would then prove nothing.
    ASSERT_TRUE(Query(own, "SELECT nrv_object_lock($1, 0, 0, 3)", {held}).ok) << c.what;
    EXPECT_TRUE(Refused(Query(writer, c.sql, {c.access, id}), "20004")) << c.what;
    // "1|1|1" means that the object is there, the holder's lock is there, and exactly one access
    // to the object exists, so the refused delete neither ended the holder's access nor left one
    // of its own.
    EXPECT_EQ(One("SELECT concat_ws('|', (SELECT count(*) FROM \"nrv_Object\" WHERE \"Object_Id\" = $1), "
                  "(SELECT count(*) FROM \"nrv_Lock\" WHERE \"Object_Id\" = $1 AND \"Session_Id\" = $2), "
                  "(SELECT count(*) FROM \"nrv_Access\" WHERE \"Object_Id\" = $1))",
                  {id, holder}),
              "1|1|1")
        << c.what;
  }
  // The refused delete must not have removed dependent rows either: the physical object keeps both
  // of its property rows.
  EXPECT_EQ(One("SELECT count(*) FROM \"nrv_Object_Physical_Property\" WHERE \"Object_Id\" = $1",
                {std::to_string(kTablespace)}),
            "2");
}

// A domain that columns or a child domain use, and a physical object that a physical-property
// value references, are not deleted; once the uses are gone, earlier in the same transaction as a
// script sends them, the delete goes through.
TEST_F(ClassWritesPg, ADomainOrPhysicalObjectStillUsedIsNotDeleted) {
  const std::string session = Query(writer, "SELECT p_session_id FROM nrv_repository_open(0)").First();
  ASSERT_FALSE(session.empty());
  const std::string lib = Access(writer, session, kLibrary, "0");
  ASSERT_FALSE(lib.empty());
  // $2 is used twice, so one value fills both text arguments; $3 is the parent, with "0" for none.
  // TOP is created without a parent and BELOW under it.
  const std::string create = "SELECT p_object_id FROM nrv_global_domain_create($1, $2, $2, 1::smallint, "
                             "1::smallint, 0::smallint, 1::smallint, '', $3::integer, '', 0)";
  const std::string top = Query(writer, create, {lib, "TOP", "0"}).First();
  ASSERT_FALSE(top.empty());
  const std::string below = Query(writer, create, {lib, "BELOW", top}).First();
  ASSERT_FALSE(below.empty());
  auto stored = [&] {
    return One("SELECT concat_ws('|', (SELECT count(*) FROM \"nrv_Domain\" WHERE \"Domain_Id\" IN (9001, $1, $2)), "
               "(SELECT count(*) FROM \"nrv_Physical_Object\" WHERE \"Physical_Object_Id\" = 9015))",
               {top, below});
  };
  for (const auto& [sql, id] : std::vector<std::pair<std::string, std::string>>{
           {"SELECT nrv_domain_delete($1, $2::integer)", "9001"},  // columns and a child domain
           {"SELECT nrv_domain_delete($1, $2::integer)", top},     // a child domain
           {"SELECT nrv_physical_obj_delete($1, $2::integer)", "9015"}}) {
    const Answer refused = Query(writer, sql, {lib, id});
    EXPECT_TRUE(Refused(refused, "20008")) << sql << " " << id;
    // 20008 also stands for invalid arguments in other tests, so the word "still" in the message
    // is what shows that the refusal is about a remaining use.
    EXPECT_THAT(refused.message, ::testing::HasSubstr("still"));
  }
  EXPECT_EQ(stored(), "3|1");

  ASSERT_TRUE(Query(writer, "BEGIN").ok);
  // The order matters: clearing property 8 of 9001 frees 9015 for its delete, and BELOW has to go
  // before TOP. A call must see what the earlier ones changed although nothing is committed yet.
  for (const auto& [sql, id] : std::vector<std::pair<std::string, std::string>>{
           {"SELECT nrv_object_phys_prop_clear($1, $2::integer, 8::smallint)", "9001"},
           {"SELECT nrv_physical_obj_delete($1, $2::integer)", "9015"},
           {"SELECT nrv_domain_delete($1, $2::integer)", below},
           {"SELECT nrv_domain_delete($1, $2::integer)", top}}) {
    const Answer a = Query(writer, sql, {lib, id});
    // After an error PostgreSQL refuses further statements in the transaction, so if several of
    // these fail, the first message is the one that explains it.
    EXPECT_TRUE(a.ok) << sql << " " << id << ": " << a.message;
  }
  ASSERT_TRUE(Query(writer, "COMMIT").ok);
  // Read on the other connection, which sees committed data only, so this also proves that the
  // commit took effect. Of the three domains 9001 remains, as it was never deleted here, and 9015
  // is gone: "1|0".
  EXPECT_EQ(stored(), "1|0");
}

}  // namespace
