// Decorations in memory: inheritance codes and kind names, reading the repository's font and
// colour rows, the diagram's decoration table with its uses, and the lookups of the decoration
// a text part uses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "containers_fixture.h"
#include "zovev/decoration.h"

namespace {

// Exercises fonts and colours as decorations, from their making by the factory, through a
// diagram's table, to the text records that refer to them by client index. A test starts with a
// new library and diagram; Font and Color fill that diagram's table, and Record builds the fields
// that GetTextParmDecor reads and SetTextParmDecor writes. The list of slots is reached through
// static calls and shared by the tests, so defaults put in it have to be cleared at teardown.
class DecorationTest : public containers_test::ContainersFixture {
 protected:
  void SetUp() override {
    ContainersFixture::SetUp();
    library = factory.CreateLibrary("LIB", nullptr, 0);
    diagram = factory.CreateDiagram("D", library, 0);
  }
  void TearDown() override {
    // A default left in a slot would still be there for the next test, since no single diagram
    // owns the list. Clearing comes before the base teardown, so no slot refers to a decoration of
    // this test after that.
    for (int i = 0; i < CFVDiagram::GetSizeDiagDecorList(); ++i) CFVDiagram::GetDecorListItem(i)->SetDefaultDecor(nullptr);
    ContainersFixture::TearDown();
  }
  // A font or colour with a client index, added to the diagram's table.
  CFVFont* Font(const char* name, int32_t index) {
    CFVFont* font = factory.CreateFVFont(name, 10, nullptr);
    font->SetIndex(index);
    diagram->AddDecor(font);
    return font;
  }
  CFVColor* Color(const char* name, int32_t index) {
    CFVColor* color = factory.CreateFVColor(name, 0x102030);
    color->SetIndex(index);
    diagram->AddDecor(color);
    return color;
  }
  static TEXT_PARM Record(int16_t font, int16_t color1, int16_t color2, uint8_t fontInherit, uint8_t colorInherit) {
    TEXT_PARM record{};
    record.nFont = font;
    record.nColor1 = color1;
    record.nColor2 = color2;
    record.nFontInherit = fontInherit;
    record.nColorInherit = colorInherit;
    return record;
  }

  CFVLibrary* library = nullptr;
  CFVDiagram* diagram = nullptr;
};

TEST_F(DecorationTest, NamesKindsAndCodes) {
  struct Case {
    const char* name;
    int16_t inheritance;
  };
  // Case is ignored but the full stop counts: "INHERIT REL." gives -2, while "Inherit Rel" is an
  // ordinary name with 0.
  for (const Case& c : {Case{"Inherit PK", -1}, Case{"inherit pk", -1}, Case{"INHERIT REL.", -2},
                        Case{"Inherit Rel", 0}, Case{"Arial", 0}}) {
    CFVDecoration* decoration = factory.CreateDecoration(0, c.name);
    EXPECT_EQ(decoration->GetInheritance(), c.inheritance) << c.name;
    EXPECT_EQ(decoration->IsServerObject(), 0);
    EXPECT_STREQ(decoration->GetClassName(), "Decoration");
    decoration->Drop();
  }
  // Both arrays begin with kind -1, hence the kind + 1 below: kind 1 is "Font" with 61, kinds 2
  // and 4 are "Color1" and "Color2" with 81. Kind 3 lies between valid kinds but is itself
  // invalid.
  const char* names[] = {"<invalid>", "<none>", "Font", "Color1", "<invalid>", "Color2", "<invalid>"};
  const int states[] = {0, 0, 61, 81, 0, 81, 0};
  for (int kind = -1; kind <= 5; ++kind) {
    EXPECT_STREQ(CFVDecoration::TypeToTypeName(kind), names[kind + 1]) << kind;
    EXPECT_EQ(CFVDecoration::TypeToStateCode(kind), states[kind + 1]) << kind;
  }
  CFVFont* font = factory.CreateFVFont("F", 12, nullptr);
  CFVColor* color = factory.CreateFVColor("C", 0xABCDEF);
  EXPECT_EQ(font->GetSubclassId(), 1);
  EXPECT_EQ(font->GetDiagramStateCode(), 60);
  EXPECT_EQ(font->GetLogFont()->lfWeight, 0);
  EXPECT_STREQ(font->GetLogFont()->lfFaceName, "");
  // What GetValue returns depends on the kind: for a font the address of its LOGFONT, for a colour
  // the colour number itself. A caller has to know the kind before using it.
  EXPECT_EQ(font->GetValue(), reinterpret_cast<uintptr_t>(font->GetLogFont()));
  EXPECT_EQ(color->GetSubclassId(), 2);
  EXPECT_EQ(color->GetDiagramStateCode(), 80);
  EXPECT_EQ(color->GetValue(), 0xABCDEFu);
  // A font and a colour of one name are different; two of a kind are the same by exact name.
  CFVFont* same = factory.CreateFVFont("F", 8, nullptr);
  CFVFont* other = factory.CreateFVFont("f", 12, nullptr);
  CFVColor* namesake = factory.CreateFVColor("F", 0);
  EXPECT_EQ(font->CompareIdentity(same), NRVCOMP_IDENTICAL);
  EXPECT_EQ(font->CompareIdentity(other), NRVCOMP_DIFFERENT);
  EXPECT_EQ(font->CompareIdentity(namesake), NRVCOMP_DIFFERENT);
  for (CFVObject* o : {static_cast<CFVObject*>(font), static_cast<CFVObject*>(color), static_cast<CFVObject*>(same),
                       static_cast<CFVObject*>(other), static_cast<CFVObject*>(namesake)})
    o->Drop();
}

TEST_F(DecorationTest, RowsOfTheRepositoryListsAreRead) {
  const RTM_HANDLE fonts = repository->GetFontTable();
  ASSERT_NE(fonts, 0);
  std::string name;
  LOGFONT font;
  int32_t points = 0;
  CFVFont::ParseRow(fonts, RtmGetRow(fonts, 0), name, font, points);
  EXPECT_EQ(name, "Default Font");
  EXPECT_EQ(points, 10);
  // In a LOGFONT a negative height means the height of the characters, not of the cell. At 96 dots
  // per inch, 10 points are 10 * 96 / 72 = 13.3, so 13.
  EXPECT_EQ(font.lfHeight, -13);
  EXPECT_EQ(font.lfWeight, 400);
  EXPECT_STREQ(font.lfFaceName, "Arial");

  // A face name of 40 bytes is cut to the 31 that fit with the terminating zero.
  const RTM_ROW row = RtmAddRow(fonts);
  const std::string face40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  ASSERT_EQ(face40.size(), 40u);
  RtmSetValue(fonts, row, RtmGetColumnIndex(fonts, "Font_Name"), RTM_VAL("Long"));
  RtmSetValue(fonts, row, RtmGetColumnIndex(fonts, "Face_Name"), RTM_VAL(face40.c_str()));
  RtmSetValue(fonts, row, RtmGetColumnIndex(fonts, "Italic"), RTM_VAL(int64_t{1}));
  // The variables still hold the first row's values, so the 0 expected for points shows that a
  // null cell overwrites the old 10 and is not just passed over.
  CFVFont::ParseRow(fonts, row, name, font, points);
  EXPECT_EQ(name, "Long");
  EXPECT_EQ(std::string(font.lfFaceName), face40.substr(0, 31));
  EXPECT_EQ(font.lfItalic, 1);
  EXPECT_EQ(points, 0) << "a null cell reads as zero";

  const RTM_HANDLE colors = repository->GetColorTable();
  uint32_t value = 0;
  CFVColor::ParseRow(colors, RtmGetRow(colors, 1), name, value);
  EXPECT_EQ(name, "White");
  EXPECT_EQ(value, 16777215u);
}

TEST_F(DecorationTest, TheTableHoldsOneUseOfEachUntilClose) {
  CFVFont* arial = Font("Arial", 1);
  CFVFont* second = Font("Arial", 2);
  CFVColor* red = Color("Red", 2);
  EXPECT_EQ(diagram->GetSizeDiagDecorTable(), 3);
  EXPECT_EQ(diagram->FindDecoration("Arial", DECOR_CLASS_COLOR), nullptr);
  EXPECT_EQ(diagram->FindDecoration("Red", DECOR_CLASS_ANY), red);
  // By client index: the first of that decoration's name.
  EXPECT_EQ(diagram->FindDecoration(2, DECOR_CLASS_FONT), arial);
  // Index 2 belongs to the second Arial as well as to Red, so the class decides. Among fonts it
  // leads to the second Arial, and from that name to the first one in the table.
  EXPECT_EQ(diagram->FindDecoration(2, DECOR_CLASS_COLOR), red);
  EXPECT_EQ(diagram->FindDecoration(9, DECOR_CLASS_ANY), nullptr);

  // The defaults are kept by handle: one that went reads as none.
  CFVFont* loose = factory.CreateFVFont("Loose", 9, nullptr);
  diagram->SetDefaultFont(loose);
  EXPECT_EQ(diagram->GetDefaultFont(), loose);
  // This one Drop ends the font, so SetDefaultFont took no use. A default lasts only while
  // something else, such as the table, holds it.
  loose->Drop();
  EXPECT_EQ(diagram->GetDefaultFont(), nullptr);

  // Assignment moves the decorations with their uses; close gives them back.
  CFVDiagram* target = factory.CreateDiagram("T", library, 0);
  // Handles are taken now because the pointers must not be followed once Close has ended the
  // objects; LiveObject answers null for a handle whose object is gone.
  const NRV_HANDLE handles[] = {arial->GetHandle(), second->GetHandle(), red->GetHandle()};
  diagram->AssignTo(target);
  EXPECT_EQ(diagram->GetSizeDiagDecorTable(), 0);
  EXPECT_EQ(target->GetDecoration(2), red);
  // Still 1: the target took over the table's use and added none, so a single release at close
  // ends the decoration.
  EXPECT_EQ(red->GetUseCount(), 1u);
  target->MarkOpen(1);
  EXPECT_EQ(target->Close(0), 0);
  EXPECT_EQ(target->GetSizeDiagDecorTable(), 0);
  for (NRV_HANDLE handle : handles) EXPECT_EQ(CFVObject::LiveObject(handle), nullptr);
}

TEST_F(DecorationTest, AFontTheRepositoryDoesNotListMakesTheDiagramModified) {
  CFVDiagram* edited = factory.CreateDiagram("D", library, 0);
  edited->AddDecor(factory.CreateFVFont("Default Font", 10, nullptr));
  edited->AddDecor(factory.CreateFVColor("White", 0xFFFFFF));
  EXPECT_EQ(diagram->IsModified(edited), 0);
  // The inherited decorations of every load are never stored: they change nothing.
  EXPECT_EQ(edited->AddInheritedDecor(), NRVRC_OK);
  // Two added by hand and four inherited ones make six.
  EXPECT_EQ(edited->GetSizeDiagDecorTable(), 6);
  EXPECT_EQ(diagram->IsModified(edited), 0);
  edited->AddDecor(factory.CreateFVColor("Mauve", 0x8060A0));
  EXPECT_EQ(diagram->IsModified(edited), 1);
}

TEST_F(DecorationTest, TextPartLookups) {
  CFVFont* arial = Font("Arial", 3);
  CFVFont* inheritPK = Font("Inherit PK", -1);
  CFVColor* blue = Color("Blue", 7);
  CFVColor* inheritRel = Color("Inherit Rel.", -1);
  CFVFont* fallbackFont = Font("Courier", 1);
  CFVColor* foreground = Color("Black", 0);
  // A lookup answers null when the record's index is that of the default, here 1 for the font and
  // 0 for the foreground colour.
  diagram->SetDefaultFont(fallbackFont);
  diagram->SetDefaultFGColor(foreground);

  struct Case {
    const char* what;
    int slot;
    TEXT_PARM record;
    CFVDecoration* expected;
  };
  // In the verb phrase slots the inheritance byte picks the decoration by its code: byte 1 finds
  // "Inherit PK" (code -1) and byte 2 "Inherit Rel." (code -2), though both have client index -1.
  // Slot 3 does not look at the byte, so index 3 still gives Arial there.
  const Case cases[] = {
      {"entity name: by client index", 3, Record(3, 0, 0, 0, 0), arial},
      {"entity name: the inheritance byte is not read", 3, Record(3, 0, 0, 1, 0), arial},
      {"entity name: the default font's index", 3, Record(1, 0, 0, 0, 0), nullptr},
      {"entity name: no font of the index", 3, Record(4, 0, 0, 0, 0), nullptr},
      {"entity name colour: by index", 5, Record(0, 7, 0, 0, 0), blue},
      {"entity name colour: the foreground's index", 5, Record(0, 0, 0, 0, 0), nullptr},
      {"verb phrase: from the primary key", 12, Record(-1, 0, 0, 1, 0), inheritPK},
      {"verb phrase: by index", 12, Record(3, 0, 0, 0, 0), arial},
      {"verb phrase colour: from the relationship", 13, Record(0, -1, 0, 0, 2), inheritRel},
      {"slot below the table", -1, Record(3, 0, 0, 0, 0), nullptr},
      {"slot beyond the table", 21, Record(3, 0, 0, 0, 0), nullptr},
  };
  for (const Case& c : cases) {
    TEXT_PARM record = c.record;
    EXPECT_EQ(diagram->GetTextParmDecor(&record, c.slot), c.expected) << c.what;
  }
  EXPECT_EQ(diagram->GetTextParmDecor(nullptr, 3), nullptr);

  // A default that stands for the inheritance asked for applies.
  CFVDiagram::GetDecorListItem(12)->SetDefaultDecor(inheritPK);
  TEXT_PARM fromKey = Record(-1, 0, 0, 1, 0);
  // The same record found inheritPK among the cases above. Now that slot 12 has inheritPK as its
  // own default the answer is null, as with the diagram's defaults.
  EXPECT_EQ(diagram->GetTextParmDecor(&fromKey, 12), nullptr);
  EXPECT_EQ(CFVDiagram::FindDefaultDecor(DECOR_TYPE_FONT, "Relationship", "Parent-Child Verb Phrase"), inheritPK);
  EXPECT_EQ(CFVDiagram::FindDecorListItem(DECOR_TYPE_COLOR2, "Entity", "Box"), CFVDiagram::GetDecorListItem(7));
  EXPECT_EQ(CFVDiagram::FindDecorListItem(DECOR_TYPE_NONE, "Entity", "Box"), nullptr);
}

TEST_F(DecorationTest, RecordingTheDecorationOfATextPart) {
  Font("Arial", 3);
  Color("Blue", 7);
  Font("Inherit PK", -1);
  Color("Unplaced", -1);
  struct Case {
    const char* what;
    int slot;
    const char* name;
    int result;
    TEXT_PARM after;
  };
  // The 9s and 5s are marks that no successful case writes, so a field still holding one was left
  // alone.
  const TEXT_PARM start = Record(9, 9, 9, 5, 5);
  // "Inherit PK" and "Unplaced" both have index -1. The first stores it together with inheritance
  // byte 1; the second has no inheritance code, so its -1 is refused and the record stays as it
  // was.
  const Case cases[] = {
      {"entity name font", 3, "Arial", 1, Record(3, 9, 9, 0, 5)},
      {"entity name colour: not inheritable, byte kept", 5, "Blue", 1, Record(9, 7, 9, 5, 5)},
      {"verb phrase colour: inheritable, byte cleared", 13, "Blue", 1, Record(9, 7, 9, 5, 0)},
      {"verb phrase font from the key", 12, "Inherit PK", 1, Record(-1, 9, 9, 1, 5)},
      {"entity box: the second colour", 7, "Blue", 1, Record(9, 9, 7, 5, 5)},
      {"no client index yet", 5, "Unplaced", 0, start},
      {"unknown name", 3, "Nothing", 0, start},
      {"slot beyond the table", 21, "Arial", 0, start},
      {"slot below the table", -1, "Arial", 0, start},
  };
  for (const Case& c : cases) {
    TEXT_PARM record = start;
    EXPECT_EQ(diagram->SetTextParmDecor(&record, c.slot, c.name), c.result) << c.what;
    EXPECT_EQ(std::memcmp(&record, &c.after, sizeof record), 0) << c.what;
  }
  EXPECT_EQ(diagram->SetTextParmDecor(nullptr, 3, "Arial"), 0);
}

}  // namespace
