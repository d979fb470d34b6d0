// The server writes of text blocks, physical objects and their kinds, fonts, colours, domains and
// report definitions against a scripted server: the exact procedures and parameters, what follows
// a create, failures ending a write, and review mode, where no call is made and each line and its
// update go to the display list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbi/server_proc.h"
#include "model_fixture.h"
#include "write_capture.h"
#include "project_queries.h"
#include "scripted_fixture.h"
#include "scripted_server.h"
#include "zovev/decoration.h"
#include "zovev/domain.h"
#include "zovev/physical_obj.h"
#include "zovev/subject_area.h"
#include "zovev/text_block.h"
#include "zovev/update_script.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

// It is the text property the review line calls 'Contents', and it appears as 70 in
// nrv_object_text_prop_update. The subject area made with id 70 in the block test is an unrelated
// use of the same number.
constexpr uint16_t kContents = 70;
constexpr uint16_t kColor1 = 2;
constexpr uint16_t kFillFactor = 1;  // a numeric physical property of DBMS 2
constexpr uint16_t kOwner = 3;       // a text physical property of DBMS 2
// The diagram's access id, so a 9 in an expected call means the diagram and an 8 means the
// library.
constexpr int32_t kAccess = 9;

// Calls count the SQL statements as well; review lines carry their extra column.
class ClassWritesTest : public model_test::WriteCapture<model_test::ModelFixture> {
 protected:
  void SetUp() override {
    WriteCapture::SetUp();
    reviewExtra = true;
    zovev_test::AddProjectQueries(*repository);
    // The library and the diagram get different access ids and DBMS ids, so an expected call or a
    // data type name shows which of the two the code used.
    library->SetAccessId(8);
    library->SetDBMSId(1);
    diagram->SetAccessId(kAccess);
    diagram->SetDBMSId(2);
    // Cleared last, so that nothing logged during the setup is left among the messages a test
    // looks at.
    CMessage::ClearEventLog();
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    // rfind with position 0 is a prefix test. Summary lines of other kinds are dropped and the
    // order is kept. Review tests check the whole Summary() instead, because there nothing at all
    // may reach the server.
    for (const std::string& line : server->Summary())
      if (line.rfind("call ", 0) == 0 || line.rfind("sql ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // An id of 0 stands for a domain not yet stored. Passing another id gives a domain that can be
  // updated or deleted without a create first.
  CFVDomain* Domain(const char* name, CFVObject* in, uint32_t id = 0) { return recorder.CreateDomain(name, in, id); }
};

// ---- Text blocks ----

TEST_F(ClassWritesTest, TextBlockCreateWritesItsMembershipsFeaturesAndContents) {
  CFVTextBlock* block = recorder.CreateTextBlock(diagram, 0);
  block->SetTextProp(kContents, NRV_DT_TEXTPTR, 0, "Hello there");
  block->SetFeature(kColor1, 0, nullptr, 255, 0);
  CFVSubjectArea* holding = recorder.CreateSubjectArea("HOLDS", diagram, 70);
  // The block is not a member of this area, so area 71 must not appear among the calls; only area
  // 70 enrolls it.
  CFVSubjectArea* other = recorder.CreateSubjectArea("OTHER", diagram, 71);
  holding->AddMember(block);
  ASSERT_NE(other, nullptr);
  // The scripted output becomes the new object's id. The call itself is logged with the value
  // passed in, which is why the create shows out:0 while the later writes carry 600.
  server->OnCall("nrv_text_block_create").Outputs({"600"});
  EXPECT_EQ(block->ServerCreate(), 0) << Messages();
  EXPECT_EQ(block->GetId(), 600u);
  EXPECT_EQ(block->GetVersion(), 1u);
  // The order matters: the create comes first because the enrolment, the feature and the text all
  // need id 600. The contents go out twice, quoted as a parameter of the create and again as text
  // property 70.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_text_block_create(9, 'Hello there', out:0)",
                                   "call nrv_subject_area_enroll(9, 70, 600, 0)",
                                   "call nrv_object_feature_update(9, 600, 2, 0, 0, 255, NULL, 0)",
                                   "call nrv_object_text_prop_update(0, 9, 600, 70, Hello there, 0)"));

  // Deleted, and a block never stored (no call).
  server->ClearLog();
  EXPECT_EQ(block->ServerDelete(), 0);
  // With id 0 there is nothing on the server to remove, so the delete answers 0 and sends nothing.
  EXPECT_EQ(recorder.CreateTextBlock(diagram, 0)->ServerDelete(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_text_block_delete(9, 600)"));

  // A refused create writes nothing after it and keeps id 0.
  server->ClearLog();
  CFVTextBlock* refused = recorder.CreateTextBlock(diagram, 0);
  refused->SetTextProp(kContents, NRV_DT_TEXTPTR, 0, "No");
  // The membership gives the block something to write after its create, so the single call
  // expected below shows that the failure stopped the sequence.
  holding->AddMember(refused);
  server->OnCall("nrv_text_block_create").Fail(20007, "NRV020007: not allowed");
  // The caller gets the code 19, not the server's own number 20007. The failed text write of a
  // display format further down, with number 20008, also comes back as 19.
  EXPECT_EQ(refused->ServerCreate(), 19);
  EXPECT_EQ(refused->GetId(), 0u);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_text_block_create(9, 'No', out:0)"));
}

TEST_F(ClassWritesTest, TextBlockInReviewModeShowsItsLinesInOrder) {
  CFVTextBlock* block = recorder.CreateTextBlock(diagram, 0);
  block->SetTextProp(kContents, NRV_DT_TEXTPTR, 0, "Note");
  CFVSubjectArea* area = recorder.CreateSubjectArea("AREA", diagram, 70);
  area->AddMember(block);
  // Review runs the function in review mode and returns the display lines it added. The return
  // codes are checked inside, since the writes must still report success without a server.
  const auto lines = Review([&] {
    EXPECT_EQ(block->ServerCreate(), 0);
    EXPECT_EQ(block->ServerDelete(), 0);
  });
  EXPECT_THAT(server->Summary(), IsEmpty());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "1 0 Create text block 'Note'");
  // Only the start is compared, which keeps this test independent of how the subject area words
  // the rest of its line.
  EXPECT_EQ(lines[1].substr(0, 8), "1 0 Add ") << "the subject area's own line";
  EXPECT_EQ(lines[2], "3 0 Set Text Block {\\b'Note'\\} 'Contents' property to 'Note'");
  // The delete shows its line although the create never reached the server. Outside review mode, a
  // block without an id would skip its delete silently.
  EXPECT_EQ(lines[3], "2 0 Delete text block 'Note'");
}

// ---- Physical objects ----

TEST_F(ClassWritesTest, EachPhysicalKindWritesTheObjectThenItsTextsInOrder) {
  using Make = std::function<CFVPhysicalObj*()>;
  struct Case {
    const char* what;
    // A function rather than a finished object, so that each object is made inside its own pass of
    // the loop. The lambdas capture by reference and are called while the test's locals are still
    // alive.
    Make make;
    std::vector<int> texts;  // property ids of the text writes, in order
  };
  const uint16_t type = CFVRepository::m_nTableTriggerType;
  const std::vector<Case> cases = {
      {"table trigger", [&] { return recorder.CreateTableTrigger("K", 2, type, diagram, 0); },
       {50, 51, 52, 53, 54, 55, 56}},
      {"user trigger template",
       [&] { return recorder.CreateUserTriggerTemplate("K", 2, CFVRepository::m_nTriggerTemplateType, diagram, 0); },
       {57}},
      {"pre/post template",
       [&] { return recorder.CreatePrePostTemplate("K", 2, CFVRepository::m_nPrePostTemplateType, diagram, 0); },
       {57, 58, 59, 60}},
      {"stored-procedure template",
       [&] {
         return recorder.CreateStoredProcTemplate("K", 2, CFVRepository::m_nStoredProcTemplateType, diagram, 0);
       },
       {57, 58, 60}},
      {"default", [&] { return recorder.CreateDefault("K", 2, diagram, 0); }, {}},
      {"validation rule", [&] { return recorder.CreateValidationRule("K", 2, diagram, 0); }, {61, 62}},
      {"valid value", [&] { return recorder.CreateValidValue("K", 2, diagram, 0); }, {2}},
      {"edit style", [&] { return recorder.CreateEditStyle("K", 2, diagram, 0); }, {63}},
      {"display format", [&] { return recorder.CreateDisplayFormat("K", 2, diagram, 0); }, {64, 65}},
  };
  for (const Case& c : cases) {
    // All kinds share the same checks, so the trace names the failing kind in the test output.
    SCOPED_TRACE(c.what);
    server->ClearLog();
    CFVPhysicalObj* object = c.make();
    ASSERT_NE(object, nullptr);
    // One physical property is set on each kind, to pin its place: after the create and before the
    // first text.
    ASSERT_EQ(object->SetPhysicalProp(kFillFactor, 80, -1), 0);
    server->OnCall("nrv_physical_obj_create").Outputs({"700"});
    EXPECT_EQ(object->ServerCreate(), 0) << Messages();
    EXPECT_EQ(object->GetId(), 700u);
    EXPECT_EQ(object->GetVersion(), 1u) << "created in a diagram";
    // The type number is read from the object, since it differs by kind. The value 80 stands in
    // the numeric place of the property call, with NULL on both sides of it.
    std::vector<std::string> expected = {
        "call nrv_physical_obj_create(9, K, " + std::to_string(object->GetType()) + ", 2, out:0)",
        "call nrv_object_phys_prop_update(9, 700, 1, 0, 0, NULL, 80, NULL, 0)"};
    // The texts were not set, yet each is still written, with nothing between the commas. The
    // default kind has an empty list, so its create ends with the physical property.
    for (int text : c.texts)
      expected.push_back("call nrv_object_text_prop_update(0, 9, 700, " + std::to_string(text) + ", , 0)");
    EXPECT_THAT(Calls(), ElementsAreArray(expected));
    // Each kind uses the name K again, so this one is dropped before the next is made.
    object->Drop();
  }
}

TEST_F(ClassWritesTest, PhysicalObjectFailuresAndTheLibraryOpen) {
  // A failed text write ends the kind's create: "Display Format Counter" is not written.
  CFVPhysicalObj* format = recorder.CreateDisplayFormat("F", 0, diagram, 0);
  server->OnCall("nrv_physical_obj_create").Outputs({"701"});
  // Display formats write the texts 64 and 65, as the table in the previous test shows. Failing
  // the text call stops the create at 64, after the object itself was stored as 701.
  server->OnCall("nrv_object_text_prop_update").Fail(20008, "NRV020008: bad");
  EXPECT_EQ(format->ServerCreate(), 19);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_physical_obj_create(9, F, 9, 0, out:0)",
                                   "call nrv_object_text_prop_update(0, 9, 701, 64, , 0)"));

  // A refused create writes no physical property.
  server->ClearLog();
  CFVPhysicalObj* refused = recorder.CreateDefault("R", 0, diagram, 0);
  // Set beforehand, so that a create which carried on after the refusal would show up as an
  // additional property call.
  ASSERT_EQ(refused->SetPhysicalProp(kOwner, "dbo", -1), 0);
  server->OnCall("nrv_physical_obj_create").Fail(20007, "NRV020007: not allowed");
  EXPECT_EQ(refused->ServerCreate(), 19);
  EXPECT_EQ(refused->GetId(), 0u);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_physical_obj_create(9, R, 7, 0, out:0)"));

  // Created in a library: version 0, then the open with an edit lock takes the server's version.
  server->ClearLog();
  CFVPhysicalObj* shared = recorder.CreateDefault("S", 0, library, 0);
  server->OnCall("nrv_physical_obj_create").Outputs({"702"});
  // The first output becomes the object's version, 4, and the last its access id, 55. From then on
  // the object is addressed through 55 and no longer through the library's 8, as the lock and the
  // later delete show.
  server->OnCall("nrv_object_open").Outputs({"4", "1", "55"});
  EXPECT_EQ(shared->ServerCreate(), 0) << Messages();
  EXPECT_EQ(shared->GetVersion(), 4u);
  EXPECT_EQ(shared->GetAccessId(), 55);
  const std::vector<std::string> calls = Calls();
  // Guards the three index reads below. Further calls are allowed, and the lock is compared by its
  // start only, so its other parameters are not fixed by this test.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "call nrv_physical_obj_create(8, S, 7, 0, out:0)");
  EXPECT_EQ(calls[1], "call nrv_object_open(0, 702, 8, out:0, out:1, out:0)");
  EXPECT_EQ(calls[2].rfind("call nrv_object_lock(55, ", 0), 0u) << calls[2];

  // A failed open ends the create with its code; the object stays stored and writes nothing more.
  server->ClearLog();
  CFVPhysicalObj* unopened = recorder.CreateDefault("U", 0, library, 0);
  ASSERT_EQ(unopened->SetPhysicalProp(kOwner, "dbo", -1), 0);
  server->OnCall("nrv_physical_obj_create").Outputs({"703"});
  server->OnCall("nrv_object_open").Fail(20004, "NRV020004: locked");
  EXPECT_NE(unopened->ServerCreate(), 0);
  // The create call had already succeeded, so the id stays even though ServerCreate reports a
  // failure. A caller cannot take a nonzero result to mean that nothing was stored.
  EXPECT_EQ(unopened->GetId(), 703u);
  // The owner set above would be the next write, so its absence shows that the sequence ended at
  // the open.
  for (const std::string& call : Calls()) EXPECT_EQ(call.find("nrv_object_phys_prop_update"), std::string::npos);

  // Deleted, and one never stored.
  server->ClearLog();
  EXPECT_EQ(shared->ServerDelete(), 0);
  EXPECT_EQ(recorder.CreateDefault("NEW", 0, diagram, 0)->ServerDelete(), 0);
  // Looking at the last call also shows that NEW, which has no id, sent nothing after it.
  EXPECT_EQ(Calls().back(), "call nrv_physical_obj_delete(55, 702)");
}

TEST_F(ClassWritesTest, PhysicalObjectReviewLinesCarryTheMarkOfACreate) {
  CFVPhysicalObj* rule = recorder.CreateValidationRule("VR", 0, diagram, 0);
  // The two set lines stand where the two text writes of a validation rule stand outside review
  // mode, and they too appear for empty values.
  const auto lines = Review([&] {
    EXPECT_EQ(rule->ServerCreate(), 0);
    EXPECT_EQ(rule->ServerDelete(), 0);
  });
  EXPECT_THAT(server->Summary(), IsEmpty());
  EXPECT_THAT(lines, ElementsAre("1 1 Create Validation Rule {\\bVR\\}",
                                 "3 0 Set Validation Rule {\\bVR\\} 'Is Server' property to ''",
                                 "3 0 Set Validation Rule {\\bVR\\} 'Is Client' property to ''",
                                 "2 0 Delete Validation Rule {\\bVR\\}"));
}

// ---- Fonts and colours ----

TEST_F(ClassWritesTest, FontsAndColoursAreWrittenByName) {
  // The fields not set here show up as 0 in the expected call. The values follow the order of the
  // structure, with the face name last.
  LOGFONT font;
  font.lfHeight = -13;
  font.lfWeight = 700;
  font.lfItalic = 1;
  font.lfPitchAndFamily = 34;
  std::strcpy(font.lfFaceName, "Courier");
  CFVFont* bold = recorder.CreateFVFont("Bold", 10, &font);
  // The colour is sent as a signed 32-bit number: 0xFF0000FF is 4278190335 unsigned, and minus
  // 2^32 that gives -16776961.
  CFVColor* red = recorder.CreateFVColor("Red", 0xFF0000FFu);
  EXPECT_EQ(bold->ServerCreate(), 0);
  EXPECT_EQ(bold->GetVersion(), 1u);
  EXPECT_EQ(red->ServerCreate(), 0);
  EXPECT_EQ(bold->ServerDelete(), 0);
  EXPECT_EQ(red->ServerDelete(), 0);
  // Neither an access id nor an object id is sent: the name alone identifies a font or a colour,
  // in the delete as well as in the create.
  EXPECT_THAT(Calls(), ElementsAre("call nrv_font_create(Bold, 10, -13, 0, 0, 0, 700, 1, 0, 0, 0, 0, 0, 0, 34, "
                                   "Courier)",
                                   "call nrv_color_create(Red, -16776961)", "call nrv_font_delete(Bold)",
                                   "call nrv_color_delete(Red)"));
  const auto lines = Review([&] {
    bold->ServerCreate();
    red->ServerCreate();
    bold->ServerDelete();
    red->ServerDelete();
  });
  EXPECT_THAT(lines, ElementsAre("1 0 Define font '{\\bBold\\}'", "1 0 Define color '{\\bRed\\}'",
                                 "2 0 Delete font {\\bBold\\}", "2 0 Delete color {\\bRed\\}"));
  // ServerCreate and ServerDelete ran twice on each object, once against the server and once in
  // review mode, yet each appears here once.
  EXPECT_THAT(recorder.made, ElementsAre("create Bold", "create Red", "delete Bold", "delete Red"));
}

TEST_F(ClassWritesTest, AFontsByteFieldsGoOutUnsigned) {
  LOGFONT font;
  // The nonzero bytes in this test are all above 127. Passed through a signed char, 255, 128, 200
  // and 0x82 would go out as -1, -128, -56 and -126 instead of 255, 128, 200 and 130.
  font.lfItalic = 255;
  font.lfCharSet = 255;  // OEM
  font.lfOutPrecision = 128;
  font.lfQuality = 200;
  font.lfPitchAndFamily = 0x82;
  CFVFont* oem = recorder.CreateFVFont("Oem", 9, &font);
  EXPECT_EQ(oem->ServerCreate(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_font_create(Oem, 9, 0, 0, 0, 0, 0, 255, 0, 0, 255, 128, 0, 200, 130, )"));
}

// ---- Domains ----

TEST_F(ClassWritesTest, DomainPropertiesSendTheOwnValues) {
  // Both domains start with ids, so each property can be sent on its own without a create. The
  // parent's 800 is the value expected for "Parent Domain".
  CFVDomain* parent = Domain("P", library, 800);
  CFVDomain* domain = Domain("D1", library, 801);
  ASSERT_EQ(domain->SetParent(parent), 0);
  domain->SetDataType(2);
  domain->SetDataLength(-1);
  domain->SetPrecision(-1);
  // The 16-bit 0xFFFF is sent as -1, the same bits read as a signed number. In review mode it is
  // shown as 0xffff.
  domain->SetNullsAllowed(0xFFFF);
  domain->SetFieldName("FLD");
  domain->SetDataTypeOverride("text");
  struct Case {
    const char* property;
    const char* call;
  };
  // Numbers and strings go to different procedures, and the string one takes an additional leading
  // 0. The third number from the access id on is the property, 25 to 31 across these cases.
  for (const Case c : {Case{"Data Type", "call nrv_object_num_prop_update(8, 801, 26, 2)"},
                       Case{"Data Type Override", "call nrv_object_string_prop_update(0, 8, 801, 31, text)"},
                       Case{"Data Length", "call nrv_object_num_prop_update(8, 801, 27, -1)"},
                       Case{"Precision", "call nrv_object_num_prop_update(8, 801, 28, -1)"},
                       Case{"Nulls Allowed", "call nrv_object_num_prop_update(8, 801, 29, -1)"},
                       Case{"Field Name", "call nrv_object_string_prop_update(0, 8, 801, 30, FLD)"},
                       Case{"Parent Domain", "call nrv_object_num_prop_update(8, 801, 25, 800)"}}) {
    server->ClearLog();
    EXPECT_EQ(domain->ServerSetProperty(c.property), 0) << c.property;
    EXPECT_THAT(Calls(), ElementsAre(c.call)) << c.property;
  }
  // Any other name is the object's: a text property, or 27.
  server->ClearLog();
  EXPECT_EQ(domain->ServerSetProperty("Bogus"), 27);
  EXPECT_THAT(Calls(), IsEmpty());

  // Delete, and a domain never stored.
  EXPECT_EQ(domain->ServerDelete(), 0);
  EXPECT_EQ(Domain("NEW", library)->ServerDelete(), 0);
  EXPECT_THAT(Calls(), ElementsAre("call nrv_domain_delete(8, 801)"));
}

TEST_F(ClassWritesTest, DomainReviewLinesShowNullsPrecisionAndTheDbmsOfTheirContainer) {
  // Each case starts from a fresh domain, changes at most one value and expects exactly one line.
  struct Case {
    const char* what;
    std::function<void(CFVDomain*)> set;
    const char* property;
    const char* line;
  };
  // An unset value is not shown alike everywhere: an empty field name gives NULL, while an empty
  // override gives a pair of quotes. For precision, 0 means none and -1 is a real value, so mixing
  // them up would turn a scale of 0 into NULL.
  const std::vector<Case> cases = {
      {"no data type", [](CFVDomain* d) { d->SetDataType(0); }, "Data Type",
       "3 0 Set Domain {\\bX\\} 'Data Type' property to NULL"},
      {"precision -1 is a scale of 0", [](CFVDomain* d) { d->SetPrecision(-1); }, "Precision",
       "3 0 Set Domain {\\bX\\} 'Precision' property to 0"},
      {"precision 0 is none", [](CFVDomain* d) { d->SetPrecision(0); }, "Precision",
       "3 0 Set Domain {\\bX\\} 'Precision' property to NULL"},
      {"precision 3", [](CFVDomain* d) { d->SetPrecision(3); }, "Precision",
       "3 0 Set Domain {\\bX\\} 'Precision' property to 3"},
      {"negative length", [](CFVDomain* d) { d->SetDataLength(-1); }, "Data Length",
       "3 0 Set Domain {\\bX\\} 'Data Length' property to NULL"},
      {"length 20", [](CFVDomain* d) { d->SetDataLength(20); }, "Data Length",
       "3 0 Set Domain {\\bX\\} 'Data Length' property to 20"},
      {"inherited nulls", [](CFVDomain* d) { d->SetNullsAllowed(0xFFFF); }, "Nulls Allowed",
       "3 0 Set Domain {\\bX\\} 'Nulls Allowed' property to 0xffff"},
      {"no field name", [](CFVDomain* d) { d->SetFieldName(""); }, "Field Name",
       "3 0 Set Domain {\\bX\\} 'Field Name' property to NULL"},
      {"field name", [](CFVDomain* d) { d->SetFieldName("F"); }, "Field Name",
       "3 0 Set Domain {\\bX\\} 'Field Name' property to F"},
      {"no override", [](CFVDomain* d) { d->SetDataTypeOverride(""); }, "Data Type Override",
       "3 0 Set Domain {\\bX\\} 'Data Type Override' property to ''"},
      {"no parent", [](CFVDomain*) {}, "Parent Domain", "3 0 Set Domain {\\bX\\} 'Parent Domain' property to NULL"},
  };
  for (const Case& c : cases) {
    CFVDomain* domain = Domain("X", library);
    c.set(domain);
    EXPECT_THAT(Review([&] { EXPECT_EQ(domain->ServerSetProperty(c.property), 0); }), ElementsAre(c.line)) << c.what;
    domain->Drop();
  }
  // Data type 4 is "NUMBER" for the library's DBMS 1 and "NUMERIC" for the diagram's DBMS 2; a
  // shared domain in the diagram names it by the library's.
  CFVDomain* shared = Domain("S", library);
  CFVDomain* inDiagram = Domain("G", diagram);
  CFVDomain* local = Domain("", diagram);
  // Being local to an attribute makes the domain take the attribute's place in the text, shown as
  // E.A, and the DBMS of its own container.
  local->SetLocalTo(Attribute(Entity("E"), "A"));
  // One type number for all three, so any difference in the names comes from the DBMS chosen:
  // NUMBER for S and G, NUMERIC for the local domain.
  for (CFVDomain* d : {shared, inDiagram, local}) d->SetDataType(4);
  CFVDomain* parent = Domain("P", library);
  inDiagram->SetParent(parent);
  EXPECT_THAT(Review([&] {
                shared->ServerSetProperty("Data Type");
                inDiagram->ServerSetProperty("Data Type");
                local->ServerSetProperty("Data Type");
                inDiagram->ServerSetProperty("Parent Domain");
              }),
              ElementsAre("3 0 Set Domain {\\bS\\} 'Data Type' property to NUMBER",
                          "3 0 Set Domain {\\bG\\} 'Data Type' property to NUMBER",
                          "3 0 Set Domain Attribute {\\b{\\bE\\}.A\\} 'Data Type' property to NUMERIC",
                          "3 0 Set Domain {\\bG\\} 'Parent Domain' property to Domain {\\bP\\}"));
  EXPECT_THAT(server->Summary(), IsEmpty());
}

TEST_F(ClassWritesTest, DomainCreateStoresTheParentFirstAndOpensInALibrary) {
  CFVDomain* parent = Domain("BASE", diagram);
  CFVDomain* child = Domain("", diagram);
  child->SetLocalTo(Attribute(Entity("E"), "A"));
  // The child's create carries the parent's id as a parameter, so an unstored parent has to be
  // created first. Only the child is told to create itself below.
  ASSERT_EQ(child->SetParent(parent), 0);
  child->SetDataType(2);
  child->SetDataLength(20);
  child->SetPrecision(-2);
  child->SetNullsAllowed(0xFFFF);
  child->SetFieldName("FLD");
  child->SetTextProp(2, NRV_DT_TEXTPTR, 0, "about it");
  ASSERT_EQ(child->SetPhysicalProp(kFillFactor, 5, -1), 0);
  server->OnCall("nrv_global_domain_create").Outputs({"900"});
  server->OnCall("nrv_local_domain_create").Outputs({"901"});
  // One call stores both: the parent gets 900, and that number then stands after FLD in the
  // child's create. The parent, with nothing set, sends -1 for type and length, 0 for precision
  // and 0 for its own parent.
  EXPECT_EQ(child->ServerCreate(), 0) << Messages();
  EXPECT_EQ(parent->GetId(), 900u);
  EXPECT_EQ(child->GetId(), 901u);
  EXPECT_EQ(parent->GetVersion(), 1u);
  EXPECT_EQ(child->GetVersion(), 1u);
  EXPECT_THAT(Calls(),
              ElementsAre("call nrv_global_domain_create(9, BASE, BASE, -1, -1, 0, -1, , 0, , out:0)",
                          "call nrv_local_domain_create(9, , E.A, 2, 20, -2, -1, FLD, 900, , out:0)",
                          "call nrv_object_text_prop_update(0, 9, 901, 2, about it, 0)",
                          "call nrv_object_phys_prop_update(9, 901, 1, 0, 0, NULL, 5, NULL, 0)"));

  // Stored: a second create does nothing, also the parent's own create of a script.
  server->ClearLog();
  EXPECT_EQ(child->ServerCreate(), 0);
  EXPECT_EQ(parent->ServerCreate(), 0);
  EXPECT_THAT(Calls(), IsEmpty());

  // A shared domain created in a library takes the server's version through its open.
  CFVDomain* shared = Domain("LIBDOM", library);
  shared->SetDataTypeOverride("MONEY");
  server->OnCall("nrv_global_domain_create").Outputs({"902"});
  // The open's first output, 3, replaces the version, whereas the two domains created in the
  // diagram above simply start at 1.
  server->OnCall("nrv_object_open").Outputs({"3", "1", "66"});
  EXPECT_EQ(shared->ServerCreate(), 0) << Messages();
  EXPECT_EQ(shared->GetVersion(), 3u);
  const std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "call nrv_global_domain_create(8, LIBDOM, LIBDOM, -1, -1, 0, -1, , 0, MONEY, out:0)");
  EXPECT_EQ(calls[1], "call nrv_object_open(0, 902, 8, out:0, out:1, out:0)");

  // A refused parent create ends the child's: nothing else is sent and both keep id 0.
  server->ClearLog();
  CFVDomain* top = Domain("TOP", diagram);
  CFVDomain* below = Domain("BELOW", diagram);
  ASSERT_EQ(below->SetParent(top), 0);
  server->OnCall("nrv_global_domain_create").Fail(20007, "NRV020007: not allowed");
  EXPECT_EQ(below->ServerCreate(), 19);
  EXPECT_EQ(top->GetId(), 0u);
  EXPECT_EQ(below->GetId(), 0u);
  // The one call is the parent's refused create. The child never gets to send its own, because it
  // would have no parent id to pass.
  EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(ClassWritesTest, DomainPairInReviewModeShowsEachCreateOnce) {
  CFVDomain* parent = Domain("BASE", library);
  parent->SetDataType(3);
  CFVDomain* child = Domain("", diagram);
  child->SetLocalTo(Attribute(Entity("E"), "A"));
  ASSERT_EQ(child->SetParent(parent), 0);
  CFVDomain* orphan = Domain("", diagram);
  orphan->SetLocalTo(Attribute(Entity("F"), "B"));
  const auto lines = Review([&] {
    EXPECT_EQ(parent->ServerCreate(), 0);
    EXPECT_EQ(child->ServerCreate(), 0);
    // No ids are handed out in review mode, so the repeat cannot be recognised by an id as it is
    // for stored domains.
    EXPECT_EQ(parent->ServerCreate(), 0) << "its first row is its create line: nothing more";
    EXPECT_EQ(orphan->ServerCreate(), 0);
  });
  EXPECT_THAT(server->Summary(), IsEmpty());
  // Three creates of eight lines each, one create line and seven property lines: BASE at 0 to 7,
  // E.A at 8 to 15 and F.B at 16 to 23.
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0], "1 1 Create Domain {\\bBASE\\}");
  EXPECT_EQ(lines[1], "3 0 Set Domain {\\bBASE\\} 'Data Type' property to INTEGER");
  EXPECT_EQ(lines[7], "3 0 Set Domain {\\bBASE\\} 'Parent Domain' property to NULL");
  EXPECT_EQ(lines[8], "1 0 Create Domain Attribute {\\b{\\bE\\}.A\\} Child of Domain {\\bBASE\\}");
  EXPECT_EQ(lines[15], "3 0 Set Domain Attribute {\\b{\\bE\\}.A\\} 'Parent Domain' property to Domain {\\bBASE\\}");
  EXPECT_EQ(lines[16], "1 0 Create Domain Attribute {\\b{\\bF\\}.B\\}");
  int creates = 0;
  // Counts the lines that start with "1 ", which catches a repeated create anywhere in the list
  // and not just at the indexes checked above.
  for (const std::string& line : lines) creates += line.rfind("1 ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(creates, 3);
  EXPECT_EQ(parent->GetId(), 0u);
  EXPECT_EQ(child->GetId(), 0u);
}

// ---- Report definitions ----

TEST_F(ClassWritesTest, ReportDefinitionIsFoundByNameBeforeItsDeleteAndOpen) {
  // The apostrophe is there to test quoting, and the id of 0 means that the report has to be
  // looked up before it can be deleted or opened.
  CFVReportDef* report = recorder.CreateReportDef("It's mine", nullptr, 0);
  const std::string lookup = zovev_test::ProjectQueryKey("Report Definition Get Id");
  // Not found: no row set, then an empty one. Delete answers 2 without a message; open too.
  server->OnSql(lookup).NoRows();
  EXPECT_EQ(report->ServerDelete(), 2);
  // This result has a column but no rows. It must be treated like the missing row set before it,
  // so both give 2 and leave the id at 0.
  server->OnSql(lookup).Result({{"Object Id", dbi::ColumnKind::Integer}}, {});
  EXPECT_EQ(report->ServerOpen(0), 2);
  EXPECT_EQ(report->GetId(), 0u);
  EXPECT_EQ(Messages(), "");
  const std::vector<std::string> asked = Calls();
  ASSERT_EQ(asked.size(), 2u);
  // Inside the literal the apostrophe is doubled, so the name It's mine does not end the string
  // early.
  EXPECT_EQ(asked[0], "sql " + lookup + " 21 'It''s mine'") << "the name is a quoted literal";
  EXPECT_EQ(asked[1], asked[0]);

  // In review mode the lookup still asks, and an unknown definition adds no line.
  server->OnSql(lookup).NoRows();
  EXPECT_THAT(Review([&] { EXPECT_EQ(report->ServerDelete(), 2); }), IsEmpty());

  // Found: the id is the row's; an open with bit 0x4 does not ask.
  server->ClearLog();
  server->OnSql(lookup).Result({{"Object Id", dbi::ColumnKind::Integer}}, {{"4711"}});
  server->OnCall("nrv_object_open").Outputs({"1", "1", "70"});
  EXPECT_EQ(report->ServerOpen(0), 0) << Messages();
  EXPECT_EQ(report->GetId(), 4711u);
  const std::vector<std::string> opened = Calls();
  ASSERT_EQ(opened.size(), 2u);
  // The id found by the lookup is passed straight to the open. The access id before the outputs is
  // 0 here, where an object in the library sends 8.
  EXPECT_EQ(opened[1], "call nrv_object_open(0, 4711, 0, out:0, out:1, out:0)");
  // Closed first so that the report can be opened again, and the log is cleared afterwards so that
  // the first call seen below belongs to the second open.
  report->Close(0);
  server->ClearLog();
  server->OnCall("nrv_object_open").Outputs({"1", "1", "71"});
  // The lookup can be skipped because the report still has the id 4711 from the first open.
  EXPECT_EQ(report->ServerOpen(0x4), 0);
  ASSERT_FALSE(Calls().empty());
  EXPECT_EQ(Calls()[0].rfind("call nrv_object_open(", 0), 0u) << "no lookup with bit 0x4";
}

}  // namespace
