// The server writes of fonts and colours: entries of the repository's lists, found by name.
// They take no access and no object id.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the update it stands for to AddToScript.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "zovev/class_factory.h"
#include "zovev/decoration.h"

namespace {

constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;

CFVClassFactory* Factory() { return CFVObject::m_pClassFactory; }

std::string NameOf(CFVObject* object) { return object->GetName() != nullptr ? object->GetName() : ""; }

// nrv_font_delete or nrv_color_delete with the name.
NRVRC DeleteByName(const char* procedure, const std::string& name) {
  return CFVObject::ServerCall(procedure, nullptr, 1, kText, const_cast<char*>(name.data()),
                               static_cast<int32_t>(name.size()));
}

}  // namespace

NRVRC CFVFont::ServerCreate() {
  std::string name = NameOf(this);
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE,
                "Define font '{\\b%s\\}'", name.c_str());
    return NRVRC_OK;
  }
  LOGFONT f = m_LogFont;
  int32_t points = m_nPointSize;
  // The connection reads a one-byte number as signed, so the byte fields go out widened: a
  // character set of 128 to 255 arrives as itself, never negative.
  int16_t bytes[] = {f.lfItalic,       f.lfUnderline,     f.lfStrikeOut, f.lfCharSet,
                     f.lfOutPrecision, f.lfClipPrecision, f.lfQuality,   f.lfPitchAndFamily};
  // The face name is sent up to its terminating zero, never beyond its field.
  const size_t face = strnlen(f.lfFaceName, sizeof f.lfFaceName);
  const NRVRC rc = ServerCall(
      "nrv_font_create", nullptr, 16, kText, name.data(), static_cast<int32_t>(name.size()), kNumber, &points, 4,
      kNumber, &f.lfHeight, 4, kNumber, &f.lfWidth, 4, kNumber, &f.lfEscapement, 4, kNumber, &f.lfOrientation, 4,
      kNumber, &f.lfWeight, 4, kNumber, &bytes[0], 2, kNumber, &bytes[1], 2, kNumber, &bytes[2], 2, kNumber,
      &bytes[3], 2, kNumber, &bytes[4], 2, kNumber, &bytes[5], 2, kNumber, &bytes[6], 2, kNumber, &bytes[7], 2,
      kText, f.lfFaceName, static_cast<int32_t>(face));
  if (rc == NRVRC_OK) SetVersion(1);
  return rc;
}

NRVRC CFVFont::ServerDelete() {
  std::string name = NameOf(this);
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE,
                "Delete font {\\b%s\\}", name.c_str());
    return NRVRC_OK;
  }
  return DeleteByName("nrv_font_delete", name);
}

NRVRC CFVColor::ServerCreate() {
  std::string name = NameOf(this);
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE,
                "Define color '{\\b%s\\}'", name.c_str());
    return NRVRC_OK;
  }
  auto value = static_cast<int32_t>(m_nColorValue);
  const NRVRC rc = ServerCall("nrv_color_create", nullptr, 2, kText, name.data(), static_cast<int32_t>(name.size()),
                              kNumber, &value, 4);
  if (rc == NRVRC_OK) SetVersion(1);
  return rc;
}

NRVRC CFVColor::ServerDelete() {
  std::string name = NameOf(this);
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE,
                "Delete color {\\b%s\\}", name.c_str());
    return NRVRC_OK;
  }
  return DeleteByName("nrv_color_delete", name);
}
