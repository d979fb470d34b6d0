// Decorations: the named fonts and colours a diagram draws its text in. They are no server
// objects of their own, have no context and no id, and share one class chain. Two names stand
// for taking the font or colour from elsewhere: "Inherit PK" (from the primary key) and
// "Inherit Rel." (from the relationship).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "rowset/rtm.h"
#include "zovev/object.h"

// The host's font record.
struct LOGFONT {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};

// The kind of decoration a text part takes.
using DECOR_TYPE = int32_t;
enum : DECOR_TYPE { DECOR_TYPE_NONE = 0, DECOR_TYPE_FONT = 1, DECOR_TYPE_COLOR1 = 2, DECOR_TYPE_COLOR2 = 4 };
// A subclass filter of decoration lookups.
using DECOR_CLASS = int32_t;
enum : DECOR_CLASS { DECOR_CLASS_ANY = 0, DECOR_CLASS_FONT = 1, DECOR_CLASS_COLOR = 2 };

class CFVDecoration : public CFVObject {
 public:
  static CFVObject* m_pFirst;  // decorations, fonts and colours, newest first
  static const char* const m_pszInheritPK;
  static const char* const m_pszInheritRel;
  static const char* const m_pszTypeName[];
  static const int m_nTypeNames;

  CFVDecoration(uint16_t classId, const char* name);
  ~CFVDecoration() override;

  // ---- Overrides of the object's operations ----
  // Different when the base rule says so, else the same exactly when the names are equal.
  NRVCOMP CompareIdentity(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  const char* GetClassName() override { return "Decoration"; }
  uint16_t GetSubclassId() override { return 0; }
  int IsServerObject() override { return 0; }

  // ---- Operations added after the object's ----
  virtual int GetDiagramStateCode() { return 0; }
  // A font answers the address of its font record, a colour its colour value.
  virtual uintptr_t GetValue() { return 0; }

  void SetUsed(int used = 1) { m_bUsed = used; }
  int IsUsed() const { return m_bUsed; }
  void SetIndex(int32_t index) { m_nIndex = index; }
  int32_t GetIndex() const { return m_nIndex; }
  // -1 for "Inherit PK", -2 for "Inherit Rel." (case aside), else 0.
  int16_t GetInheritance() const { return m_nInheritance; }
  void UpdateInheritance();
  static CFVObject* GetFirstInClass() { return m_pFirst; }

  static const char* TypeToTypeName(DECOR_TYPE kind);
  static int TypeToStateCode(DECOR_TYPE kind);

 private:
  int32_t m_bUsed = 0;
  int32_t m_nIndex = -1;
  int16_t m_nInheritance = 0;
};

class CFVFont : public CFVDecoration {
 public:
  static constexpr uint16_t kClassId = 0xFFFD;

  // A copy of the record, or one of zeros without one.
  CFVFont(const char* name, int32_t points, const LOGFONT* font);
  ~CFVFont() override;

  uint16_t GetSubclassId() override { return 1; }
  int GetDiagramStateCode() override { return 60; }
  uintptr_t GetValue() override { return reinterpret_cast<uintptr_t>(&m_LogFont); }

  // An entry of the repository's font list, by name: nrv_font_create and nrv_font_delete.
  NRVRC ServerCreate() override;
  NRVRC ServerDelete() override;

  const LOGFONT* GetLogFont() const { return &m_LogFont; }
  int32_t GetPointSize() const { return m_nPointSize; }

  // Reads one row of the repository's font list; a face name is cut to what its field holds.
  // A missing column leaves its value zero (an empty name).
  static void ParseRow(RTM_HANDLE table, RTM_ROW row, std::string& name, LOGFONT& font, int32_t& points);

 private:
  int32_t m_nPointSize = 0;
  LOGFONT m_LogFont;
};

class CFVColor : public CFVDecoration {
 public:
  static constexpr uint16_t kClassId = 0xFFFC;

  CFVColor(const char* name, uint32_t value);
  ~CFVColor() override;

  uint16_t GetSubclassId() override { return 2; }
  int GetDiagramStateCode() override { return 80; }
  uintptr_t GetValue() override { return m_nColorValue; }

  // An entry of the repository's colour list, by name: nrv_color_create and nrv_color_delete.
  NRVRC ServerCreate() override;
  NRVRC ServerDelete() override;

  uint32_t GetColorValue() const { return m_nColorValue; }

  // Reads name and value of one row of the repository's colour list.
  static void ParseRow(RTM_HANDLE table, RTM_ROW row, std::string& name, uint32_t& value);

 private:
  uint32_t m_nColorValue = 0;
};

// One slot of the diagram's table of text parts: which kind of decoration a part of a class
// takes, where it falls back to, and a default the host may give it.
struct DIAG_DECOR_LIST {
  DECOR_TYPE nType;
  int32_t nFallback;  // colour rows: 2 the default background colour, else the foreground one
  const char* pszClass;
  const char* pszPart;
  int32_t nClientCode;
  int32_t bInheritable;
  // The default is kept by handle: a decoration that went reads as none.
  NRV_HANDLE hDefaultDecor;

  CFVDecoration* GetDefaultDecor() const;
  void SetDefaultDecor(CFVDecoration* decoration);
};

// The host's record of how one text part of one object is drawn; the lookups read and write
// the bytes from offset 4.
struct TEXT_PARM {
  int32_t nReserved;
  int16_t nFont;          // client index of the font, -1 inherited
  int16_t nColor1;        // client index of the first colour, -1 inherited
  int16_t nColor2;        // client index of the second colour, -1 inherited
  uint8_t nFontInherit;   // 0 none, 1 from the primary key, 2 from the relationship
  uint8_t nColorInherit;  // the same for the colours
};
static_assert(offsetof(TEXT_PARM, nFont) == 4 && offsetof(TEXT_PARM, nColor1) == 6 &&
              offsetof(TEXT_PARM, nColor2) == 8 && offsetof(TEXT_PARM, nFontInherit) == 10 &&
              offsetof(TEXT_PARM, nColorInherit) == 11);
