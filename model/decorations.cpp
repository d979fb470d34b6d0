// Decorations, fonts and colours, and the diagram's lookups of the decoration a text part uses.
#include "zovev/decoration.h"

#include <cstring>
#include <iterator>
#include <strings.h>

#include "zovev/diagram.h"

// Keeps the fonts and colours a diagram draws its text with and works out which of them a text
// part uses. A slot index leads to a row of a static table, and the row tells which field of a
// text record to read and which default to fall back on. The diagram's own decoration vector is
// then searched for an entry that stands for what the record says, by client index or by an
// inheritance code taken from the decoration's name. Defaults are kept as handles and looked up at
// each use, while the vector holds plain pointers whose uses are given up in DropDecorations.
CFVObject* CFVDecoration::m_pFirst = nullptr;
const char* const CFVDecoration::m_pszInheritPK = "Inherit PK";
const char* const CFVDecoration::m_pszInheritRel = "Inherit Rel.";
// TypeToTypeName indexes this array directly with a DECOR_TYPE, so the order of the texts must
// follow the values of the enum. Index 3 answers the same text as a value out of range.
const char* const CFVDecoration::m_pszTypeName[] = {"<none>", "Font", "Color1", "<invalid>", "Color2"};
const int CFVDecoration::m_nTypeNames = static_cast<int>(std::size(CFVDecoration::m_pszTypeName));

namespace {
// The constant exists for the call in its initializer, which gives the base class the address of
// this chain's head during static initialization.
const bool g_DecorationChainRegistered = CFVObject::SetClassChainAnchor("Decoration", &CFVDecoration::m_pFirst);
}  // namespace

// ---- Decorations ----

CFVDecoration::CFVDecoration(uint16_t classId, const char* name) : CFVObject(classId, name, nullptr, 0) {
  // The inheritance code is worked out from the name the base constructor has just taken, so it is
  // set before the decoration can be found on the class chain.
  UpdateInheritance();
  JoinClassChain();
}

CFVDecoration::~CFVDecoration() = default;

// Turns the two reserved names into the codes -1 and -2, without regard to case, so "INHERIT PK"
// gives -1. Another name, or none, gives 0. The result is stored, so it reflects the name as it
// was at the time of the call.
void CFVDecoration::UpdateInheritance() {
  const char* name = GetName() != nullptr ? GetName() : "";
  if (strcasecmp(name, m_pszInheritPK) == 0) m_nInheritance = -1;
  else if (strcasecmp(name, m_pszInheritRel) == 0) m_nInheritance = -2;
  else m_nInheritance = 0;
}

NRVCOMP CFVDecoration::CompareIdentity(CFVObject* other) {
  // The base comparison can only rule a match out. Otherwise the names decide, and here case
  // counts, unlike in UpdateInheritance.
  if (CFVObject::CompareIdentity(other) == NRVCOMP_DIFFERENT) return NRVCOMP_DIFFERENT;
  return std::strcmp(GetName(), other->GetName()) == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

const char* CFVDecoration::TypeToTypeName(DECOR_TYPE kind) {
  // With five names the kinds 0 to 4 reach the table; -1 or 5 stops here.
  if (kind < 0 || kind >= m_nTypeNames) return "<invalid>";
  return m_pszTypeName[kind];
}

// Both colour kinds share one code, so the code alone cannot tell Color1 from Color2.
int CFVDecoration::TypeToStateCode(DECOR_TYPE kind) {
  switch (kind) {
    case DECOR_TYPE_FONT: return 61;
    case DECOR_TYPE_COLOR1:
    case DECOR_TYPE_COLOR2: return 81;
    default: return 0;
  }
}

// ---- Fonts and colours ----

CFVFont::CFVFont(const char* name, int32_t points, const LOGFONT* font)
    : CFVDecoration(kClassId, name), m_nPointSize(points) {
  if (font != nullptr) m_LogFont = *font;
  // A copied structure may fill the face name to its last byte, so the terminating zero is forced
  // whatever the caller passed.
  m_LogFont.lfFaceName[sizeof m_LogFont.lfFaceName - 1] = '\0';
  // Pairs with DeleteObject in the destructor, which passes the same size.
  AddObject(this, sizeof(CFVFont));
}

CFVFont::~CFVFont() { DeleteObject(this, sizeof(CFVFont)); }

CFVColor::CFVColor(const char* name, uint32_t value) : CFVDecoration(kClassId, name), m_nColorValue(value) {
  AddObject(this, sizeof(CFVColor));
}

CFVColor::~CFVColor() { DeleteObject(this, sizeof(CFVColor)); }

namespace {

// A number cell of the row; 0 for a missing column or a null cell.
int32_t Number(RTM_HANDLE table, RTM_ROW row, const char* column) {
  const int c = RtmGetColumnIndex(table, column);
  // The column index is tested first, so a missing column never reaches the cell calls. A string
  // column also gives 0, because its value is not held in lValue.
  if (c < 0 || row == 0 || RtmIsNull(c, row) || RtmGetColumnType(table, c) == RTM_STRING) return 0;
  return static_cast<int32_t>(RtmGetValue(c, row).lValue);
}

// A text cell of the row; null for a missing column, a null cell or a column of another type.
const char* Text(RTM_HANDLE table, RTM_ROW row, const char* column) {
  const int c = RtmGetColumnIndex(table, column);
  if (c < 0 || row == 0 || RtmIsNull(c, row) || RtmGetColumnType(table, c) != RTM_STRING) return nullptr;
  // This is the cell's own pointer and no copy is made here; the two ParseRow methods copy the
  // text into their own results at once.
  return RtmGetValue(c, row).pszValue;
}

}  // namespace

// Fills the caller's variables and creates no font. A missing column does not fail: it leaves 0 or
// an empty text.
void CFVFont::ParseRow(RTM_HANDLE table, RTM_ROW row, std::string& name, LOGFONT& font, int32_t& points) {
  const char* text = Text(table, row, "Font_Name");
  // A std::string must not be assigned a null pointer, so a missing name becomes an empty one.
  name = text != nullptr ? text : "";
  points = Number(table, row, "Points");
  // Cleared first, so that a row without a face name leaves an empty face and not what the
  // caller's structure held before.
  font = LOGFONT{};
  font.lfHeight = Number(table, row, "Height");
  font.lfWidth = Number(table, row, "Width");
  font.lfEscapement = Number(table, row, "Escapement");
  font.lfOrientation = Number(table, row, "Orientation");
  font.lfWeight = Number(table, row, "Weight");
  // The byte fields keep the low 8 bits of the number: 255 stays 255, while 256 would become 0.
  font.lfItalic = static_cast<uint8_t>(Number(table, row, "Italic"));
  font.lfUnderline = static_cast<uint8_t>(Number(table, row, "Underline"));
  font.lfStrikeOut = static_cast<uint8_t>(Number(table, row, "Strike_Out"));
  font.lfCharSet = static_cast<uint8_t>(Number(table, row, "Character_Set"));
  font.lfOutPrecision = static_cast<uint8_t>(Number(table, row, "Output_Precision"));
  font.lfClipPrecision = static_cast<uint8_t>(Number(table, row, "Clipping_Precision"));
  font.lfQuality = static_cast<uint8_t>(Number(table, row, "Quality"));
  font.lfPitchAndFamily = static_cast<uint8_t>(Number(table, row, "Pitch_and_Family"));
  // The field keeps 31 characters and its terminating zero; a longer name is cut.
  if (const char* face = Text(table, row, "Face_Name"); face != nullptr) {
    const size_t n = strnlen(face, sizeof font.lfFaceName - 1);
    std::memcpy(font.lfFaceName, face, n);
    font.lfFaceName[n] = '\0';
  }
}

void CFVColor::ParseRow(RTM_HANDLE table, RTM_ROW row, std::string& name, uint32_t& value) {
  const char* text = Text(table, row, "Color_Name");
  name = text != nullptr ? text : "";
  // A value with its top bit set comes back from Number as a negative int32_t; the cast restores
  // the same 32 bits.
  value = static_cast<uint32_t>(Number(table, row, "Color_Value"));
}

// ---- The diagram's slots of text parts ----

CFVDecoration* DIAG_DECOR_LIST::GetDefaultDecor() const {
  // The handle is resolved again at each call, and an object that is not a decoration comes back
  // as null.
  return dynamic_cast<CFVDecoration*>(CFVObject::LiveObject(hDefaultDecor));
}

void DIAG_DECOR_LIST::SetDefaultDecor(CFVDecoration* decoration) {
  // Only the handle is kept, with 0 for no default, so the row takes no use of the decoration.
  hDefaultDecor = decoration != nullptr ? decoration->GetHandle() : 0;
}

// Callers name a row by its position, so inserting or reordering rows changes which slot an index
// means. No combination of kind, class and part occurs twice, so the first match in
// FindDecorListItem is the only one. The array is static, and a default set in a row therefore
// holds for all diagrams.
DIAG_DECOR_LIST CFVDiagram::m_DiagDecorList[] = {
    {DECOR_TYPE_FONT, 1, "Diagram", "Canvas", 5, 0, 0},
    {DECOR_TYPE_COLOR2, 4, "Diagram", "Canvas", 5, 0, 0},
    {DECOR_TYPE_COLOR1, 2, "Diagram", "Canvas", 8, 0, 0},
    {DECOR_TYPE_FONT, 1, "Entity", "Name", 0, 0, 0},
    {DECOR_TYPE_FONT, 1, "Entity", "Definition", 1, 0, 0},
    {DECOR_TYPE_COLOR1, 4, "Entity", "Name", 0, 0, 0},
    {DECOR_TYPE_COLOR1, 4, "Entity", "Definition", 1, 0, 0},
    {DECOR_TYPE_COLOR2, 4, "Entity", "Box", 9, 0, 0},
    {DECOR_TYPE_COLOR2, 2, "Entity", "Canvas", 10, 0, 0},
    {DECOR_TYPE_FONT, 1, "Text Block", "Contents", 4, 0, 0},
    {DECOR_TYPE_COLOR1, 4, "Text Block", "Contents", 4, 0, 0},
    {DECOR_TYPE_COLOR2, 2, "Text Block", "Canvas", 10, 0, 0},
    {DECOR_TYPE_FONT, 1, "Relationship", "Parent-Child Verb Phrase", 2, 1, 0},
    {DECOR_TYPE_COLOR1, 4, "Relationship", "Parent-Child Verb Phrase", 2, 1, 0},
    {DECOR_TYPE_FONT, 1, "Relationship", "Discriminator", 3, 1, 0},
    {DECOR_TYPE_COLOR2, 2, "Relationship", "Canvas", 11, 0, 0},
    {DECOR_TYPE_COLOR1, 4, "Relationship", "Discriminator", 3, 1, 0},
    {DECOR_TYPE_FONT, 1, "Attribute", "Base Attribute", 6, 0, 0},
    {DECOR_TYPE_COLOR1, 2, "Attribute", "Base Attribute", 6, 0, 0},
    {DECOR_TYPE_FONT, 1, "Attribute", "Is Primary Key", 7, 1, 0},
    {DECOR_TYPE_COLOR1, 2, "Attribute", "Is Primary Key", 7, 1, 0},
};
const int CFVDiagram::m_SizeDiagDecorList = static_cast<int>(std::size(CFVDiagram::m_DiagDecorList));

DIAG_DECOR_LIST* CFVDiagram::GetDecorListItem(int index) {
  if (index < 0 || index >= m_SizeDiagDecorList) return nullptr;
  return &m_DiagDecorList[index];
}

DIAG_DECOR_LIST* CFVDiagram::FindDecorListItem(DECOR_TYPE kind, const char* className, const char* partName) {
  if (kind == DECOR_TYPE_NONE || className == nullptr || partName == nullptr) return nullptr;
  for (DIAG_DECOR_LIST& row : m_DiagDecorList)
    if (row.nType == kind && std::strcmp(row.pszClass, className) == 0 && std::strcmp(row.pszPart, partName) == 0)
      return &row;
  return nullptr;
}

CFVDecoration* CFVDiagram::FindDefaultDecor(DECOR_TYPE kind, const char* className, const char* partName) {
  DIAG_DECOR_LIST* row = FindDecorListItem(kind, className, partName);
  // Null means either that there is no such slot or that the slot has no default of its own.
  return row != nullptr ? row->GetDefaultDecor() : nullptr;
}

namespace {

// The record's client index for a slot of the kind.
int16_t& RecordIndex(TEXT_PARM& record, DECOR_TYPE kind) {
  // A reference is answered so that one choice serves both reading and writing the record. A kind
  // that is neither font nor Color1 ends at nColor2, which is why GetTextParmDecor screens the
  // kind before calling.
  if (kind == DECOR_TYPE_FONT) return record.nFont;
  if (kind == DECOR_TYPE_COLOR1) return record.nColor1;
  return record.nColor2;
}

uint8_t& RecordInheritance(TEXT_PARM& record, DECOR_TYPE kind) {
  // The record has a single inheritance byte for both of its colours, and a separate one for the
  // font.
  return kind == DECOR_TYPE_FONT ? record.nFontInherit : record.nColorInherit;
}

// Whether a decoration stands for what the record says: by its inheritance code against the
// record's inheritance, or, with neither, by client index.
bool Stands(const CFVDecoration* decoration, int inheritance, int16_t index) {
  // The record's 1 and 2 pair with the codes -1 and -2. An ordinary decoration needs inheritance 0
  // as well as an equal index: a record with index 7 and inheritance 1 does not match the
  // decoration of index 7.
  switch (decoration->GetInheritance()) {
    case -1: return inheritance == 1;
    case -2: return inheritance == 2;
    default: return inheritance == 0 && decoration->GetIndex() == index;
  }
}

}  // namespace

// Answers the decoration that overrides the default of a slot. Null covers bad arguments, a record
// that asks for the default itself, and a record nothing matches, so a caller cannot tell these
// apart.
CFVDecoration* CFVDiagram::GetTextParmDecor(TEXT_PARM* record, int index) {
  const DIAG_DECOR_LIST* row = GetDecorListItem(index);
  if (record == nullptr || row == nullptr) return nullptr;
  const DECOR_TYPE kind = row->nType;
  if (kind != DECOR_TYPE_FONT && kind != DECOR_TYPE_COLOR1 && kind != DECOR_TYPE_COLOR2) return nullptr;
  const int16_t recordIndex = RecordIndex(*record, kind);
  const int inheritance = RecordInheritance(*record, kind);

  CFVDecoration* fallback = row->GetDefaultDecor();
  // The slot's own default comes first, and the diagram's default for that kind only stands in
  // when the slot has none.
  if (fallback == nullptr) {
    if (kind == DECOR_TYPE_FONT) fallback = GetDefaultFont();
    else fallback = row->nFallback == 2 ? GetDefaultBGColor() : GetDefaultFGColor();
  }
  if (fallback != nullptr) {
    // A slot that cannot inherit is compared by index alone, so an inheritance byte set for
    // another slot of the record does not count.
    const bool applies = row->bInheritable ? Stands(fallback, inheritance, recordIndex)
                                           : fallback->GetIndex() == recordIndex;
    if (applies) return nullptr;
  }

  // For the same reason the search treats such a slot as having inheritance 0, which keeps the two
  // inherit decorations from matching it.
  const int considered = row->bInheritable ? inheritance : 0;
  for (CFVDecoration* decoration : m_Decorations) {
    if (decoration == nullptr) continue;
    const bool isFont = decoration->GetSubclassId() == DECOR_CLASS_FONT;
    // Only fonts are told apart from the rest: a Color1 and a Color2 slot search the same colours,
    // and the first match in vector order wins.
    if (isFont != (kind == DECOR_TYPE_FONT)) continue;
    if (Stands(decoration, considered, recordIndex)) return decoration;
  }
  return nullptr;
}

// Writes the named decoration into the record and answers 1, or answers 0 with the record
// untouched when the slot or the name is unknown or the decoration has no index.
int CFVDiagram::SetTextParmDecor(TEXT_PARM* record, int index, const char* name) {
  const DIAG_DECOR_LIST* row = GetDecorListItem(index);
  if (record == nullptr || row == nullptr) return 0;
  CFVDecoration* decoration = FindDecoration(name, DECOR_CLASS_ANY);
  if (decoration == nullptr) return 0;
  const DECOR_TYPE kind = row->nType;
  const int16_t code = decoration->GetInheritance();
  if (code == -1 || code == -2) {
    // Here the inheritance value carries the choice and the index is set to -1. "Inherit PK"
    // writes index -1 and inheritance 1, which Stands later pairs with code -1.
    RecordIndex(*record, kind) = -1;
    RecordInheritance(*record, kind) = code == -1 ? 1 : 2;
    return 1;
  }
  if (decoration->GetIndex() < 0) return 0;
  RecordIndex(*record, kind) = static_cast<int16_t>(decoration->GetIndex());
  // A font has its own byte, so it is cleared outright. A colour slot that cannot inherit leaves
  // the shared byte alone, since it may hold the choice made for the record's other colour.
  if (kind == DECOR_TYPE_FONT) record->nFontInherit = 0;
  else if (row->bInheritable) record->nColorInherit = 0;
  return 1;
}

// ---- The diagram's decoration table ----

int CFVDiagram::AddDecor(CFVDecoration* decoration) {
  if (decoration == nullptr) return -1;
  // No use is taken here, yet DropDecorations gives one up for each entry, so the caller hands
  // over a use along with the pointer.
  m_Decorations.push_back(decoration);
  return static_cast<int>(m_Decorations.size() - 1);
}

void CFVDiagram::RemoveDecor(int index) {
  if (index < 0 || static_cast<size_t>(index) >= m_Decorations.size()) return;
  // Later entries move down by one, so positions AddDecor answered for them no longer hold. The
  // removed entry's use is not given up here.
  m_Decorations.erase(m_Decorations.begin() + index);
}

CFVDecoration* CFVDiagram::GetDecoration(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_Decorations.size()) return nullptr;
  return m_Decorations[static_cast<size_t>(index)];
}

namespace {

bool ClassMatches(CFVDecoration* decoration, DECOR_CLASS cls) {
  const uint16_t subclass = decoration->GetSubclassId();
  // A decoration with subclass 0 matches whichever class is asked for.
  return cls == DECOR_CLASS_ANY || subclass == 0 || subclass == static_cast<uint16_t>(cls);
}

}  // namespace

CFVDecoration* CFVDiagram::FindDecoration(const char* name, DECOR_CLASS cls) const {
  if (name == nullptr) return nullptr;
  for (CFVDecoration* decoration : m_Decorations)
    if (decoration != nullptr && ClassMatches(decoration, cls) && std::strcmp(decoration->GetName(), name) == 0)
      return decoration;
  return nullptr;
}

// The index only serves to find a name; the answer is the first decoration of that name and class.
// If two entries named "A" have indexes 3 and 8, asking for 8 answers the one that stands first in
// the vector.
CFVDecoration* CFVDiagram::FindDecoration(int32_t clientIndex, DECOR_CLASS cls) const {
  for (CFVDecoration* decoration : m_Decorations)
    if (decoration != nullptr && ClassMatches(decoration, cls) && decoration->GetIndex() == clientIndex)
      return FindDecoration(decoration->GetName(), cls);
  return nullptr;
}

void CFVDiagram::DropDecorations() {
  std::vector<CFVDecoration*> held;
  // The member is emptied before the first Drop, so code that runs during a Drop finds no
  // half-released entries, and a second call has nothing left to drop.
  held.swap(m_Decorations);
  for (CFVDecoration* decoration : held)
    if (decoration != nullptr) decoration->Drop();
}

// The three defaults are stored as handles and take no use. An object of the wrong class, such as
// a colour behind the font's handle, reads as null.
CFVFont* CFVDiagram::GetDefaultFont() const { return dynamic_cast<CFVFont*>(LiveObject(m_hDefaultFont)); }
CFVColor* CFVDiagram::GetDefaultBGColor() const { return dynamic_cast<CFVColor*>(LiveObject(m_hDefaultBGColor)); }
CFVColor* CFVDiagram::GetDefaultFGColor() const { return dynamic_cast<CFVColor*>(LiveObject(m_hDefaultFGColor)); }
void CFVDiagram::SetDefaultFont(CFVFont* font) { m_hDefaultFont = font != nullptr ? font->GetHandle() : 0; }
void CFVDiagram::SetDefaultBGColor(CFVColor* color) { m_hDefaultBGColor = color != nullptr ? color->GetHandle() : 0; }
void CFVDiagram::SetDefaultFGColor(CFVColor* color) { m_hDefaultFGColor = color != nullptr ? color->GetHandle() : 0; }
