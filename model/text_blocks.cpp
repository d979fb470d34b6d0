// Text blocks, reports and report definitions.
#include "zovev/text_block.h"

#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "zovev/class_factory.h"
#include "zovev/diagram.h"
#include "zovev/repository.h"

// Ties text blocks, reports and report definitions into the object model and writes reports to the
// server. Each constructor joins the chain of its class and reports its size to AddObject, and the
// destructor hands the same size to DeleteObject. Text blocks and reports also decide when two
// objects count as the same, and copy themselves through the class factory, ending in PostCopy. A
// report's create and delete either add a line to the review script or call the server.
CFVObject* CFVTextBlock::m_pFirst = nullptr;
CFVObject* CFVReport::m_pFirst = nullptr;
CFVObject* CFVReportDef::m_pFirst = nullptr;

namespace {

// The chain heads start as constant nulls, so they are set before these initializers pass on their
// addresses. The bools exist only to make the registration run during static initialization.
const bool g_TextBlockChainRegistered = CFVObject::SetClassChainAnchor("Text Block", &CFVTextBlock::m_pFirst);
const bool g_ReportChainRegistered = CFVObject::SetClassChainAnchor("Report", &CFVReport::m_pFirst);
const bool g_ReportDefChainRegistered =
    CFVObject::SetClassChainAnchor("Report Definition", &CFVReportDef::m_pFirst);

constexpr const char* kContents = "Contents";
constexpr const char* kReportList = "Report List";
// The texts of a report, in the order its create writes them.
constexpr const char* kReportTexts[] = {"Report", kReportList, "Report Options", "Report Type"};

constexpr int32_t kNumber = NRV_PARAM_NUMBER;
constexpr int32_t kText = NRV_PARAM_TEXT;
constexpr int32_t kInOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;

CFVClassFactory* Factory() { return CFVObject::m_pClassFactory; }

// The stored text of a text property by name; null when the object has none.
const char* TextOf(CFVObject* object, const char* name) {
  const char* text = nullptr;
  // The size is that of the pointer, not of the text, because the property is fetched as a
  // pointer.
  object->GetTextProp(object->GetPropertyId(name), NRV_DT_TEXTPTR, sizeof text, &text);
  return text;
}

}  // namespace

// ---- Text blocks ----

CFVTextBlock::CFVTextBlock(CFVDiagram* diagram, uint32_t id)
    : CFVObject(CFVRepository::m_nTextBlockClass, nullptr, diagram, id) {
  // Its identity rests on contents and look, not on a name.
  SetIdentityKeys(NRV_IDENTITY_WALK);
  JoinClassChain();
  AddObject(this, sizeof(CFVTextBlock));
}

CFVTextBlock::~CFVTextBlock() { DeleteObject(this, sizeof(CFVTextBlock)); }

NRVCOMP CFVTextBlock::CompareIdentity(CFVObject* other) {
  const NRVCOMP result = CFVObject::CompareIdentity(other);
  if (result != NRVCOMP_UNDECIDED) return result;
  // One match is enough: equal contents with another look, or the same look with other contents,
  // still counts as identical.
  if (CompareTextProp(other, kContents) == NRVCOMP_IDENTICAL || CompareFeatures(other) == NRVCOMP_IDENTICAL)
    return NRVCOMP_IDENTICAL;
  return NRVCOMP_DIFFERENT;
}

CFVObject* CFVTextBlock::Copy(CFVObject* context, NRV_COPY_FLAGS flags) {
  // The repository allocates no text blocks: the factory makes the copy.
  auto* diagram = dynamic_cast<CFVDiagram*>(context);
  if (diagram == nullptr || m_pClassFactory == nullptr) return nullptr;
  return PostCopy(m_pClassFactory->CreateTextBlock(diagram, GetId()), flags);
}

void CFVTextBlock::GetScriptName(std::string& out, int bold, int withClass) {
  out.clear();
  if (withClass) {
    out += GetClassName();
    out += ' ';
  }
  if (bold) out += "{\\b";
  std::string shown;
  DisplayTextProp(kContents, shown);
  // Only leading blanks and tabs go: "  Total " shows as 'Total ', and a text of nothing but
  // blanks shows as ''.
  const size_t start = shown.find_first_not_of(" \t");
  out += '\'';
  if (start != std::string::npos) out.append(shown, start, std::string::npos);
  out += '\'';
  if (bold) out += "\\}";
}

// ---- Reports ----

CFVReport::CFVReport(CFVDiagram* diagram, uint32_t id) : CFVObject(CFVRepository::m_nReportClass, nullptr, diagram, id) {
  JoinClassChain();
  AddObject(this, sizeof(CFVReport));
}

CFVReport::~CFVReport() { DeleteObject(this, sizeof(CFVReport)); }

NRVCOMP CFVReport::CompareIdentity(CFVObject* other) {
  const NRVCOMP result = CFVObject::CompareIdentity(other);
  // A modified result ends as different here, while even an identical one must still pass the test
  // of list and name below.
  if (result == NRVCOMP_DIFFERENT || result == NRVCOMP_MODIFIED) return NRVCOMP_DIFFERENT;
  if (CompareTextProp(other, kReportList) == NRVCOMP_IDENTICAL && std::strcmp(GetName(), other->GetName()) == 0)
    return NRVCOMP_IDENTICAL;
  return NRVCOMP_DIFFERENT;
}

CFVObject* CFVReport::Copy(CFVObject* context, NRV_COPY_FLAGS flags) {
  // The repository allocates no reports: the factory makes the copy.
  auto* diagram = dynamic_cast<CFVDiagram*>(context);
  if (diagram == nullptr || m_pClassFactory == nullptr) return nullptr;
  CFVReport* copy = m_pClassFactory->CreateReport(diagram, GetId());
  // The constructor passes no name to its base, so the name is carried over before PostCopy runs.
  if (copy != nullptr) copy->SetName(GetName());
  return PostCopy(copy, flags);
}

NRVRC CFVReport::ServerCreate() {
  const char* list = TextOf(this, kReportList);
  if (IsReviewMode()) {
    std::string name;
    GetScriptName(name, 1, 1);
    // Without a factory the script line is still written, with no update attached.
    AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE, "Create %s %s",
                list != nullptr ? list : "", name.c_str());
    return NRVRC_OK;
  }
  int32_t accessId = GetUpdateAccessId();
  const std::string name = GetName() != nullptr ? GetName() : "";
  int32_t newId = 0;
  // After the count of 3, each parameter is a type, an address and a byte length. The name's
  // length leaves out the terminator, so "Sales" goes as 5, and the server returns the new id in
  // newId.
  NRVRC rc = ServerCall("nrv_report_create", nullptr, 3, kNumber, &accessId, 4, kText, const_cast<char*>(name.c_str()),
                        static_cast<int32_t>(name.size()), kInOutNumber, &newId, 4);
  if (rc != NRVRC_OK) return rc;
  // The id is kept even if a text write below fails, so the object then counts as stored.
  SetId(static_cast<uint32_t>(newId));
  SetVersion(1);
  for (const char* text : kReportTexts) {
    if (!HasTextProp(text)) continue;
    rc = ServerSetTextProp(GetPropertyId(text));
    // Returning here skips the remaining texts and the final batch call.
    if (rc != NRVRC_OK) return rc;
  }
  return ServerExecuteBatch();
}

NRVRC CFVReport::ServerDelete() {
  if (IsReviewMode()) {
    const char* list = TextOf(this, kReportList);
    std::string name;
    GetScriptName(name, 1, 1);
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE, "Delete %s %s",
                list != nullptr ? list : "", name.c_str());
    return NRVRC_OK;
  }
  // An id of 0 means the report was never stored, so there is nothing to delete and the call
  // succeeds.
  if (GetId() == 0) return NRVRC_OK;
  int32_t accessId = GetUpdateAccessId();
  auto objectId = static_cast<int32_t>(GetId());
  return ServerCall("nrv_report_delete", nullptr, 2, kNumber, &accessId, 4, kNumber, &objectId, 4);
}

// ---- Report definitions ----

CFVReportDef::CFVReportDef(const char* name, CFVObject* context, uint32_t id)
    : CFVObject(CFVRepository::m_nReportDefClass, name, context, id) {
  JoinClassChain();
  AddObject(this, sizeof(CFVReportDef));
}

CFVReportDef::~CFVReportDef() {
  // Clearing comes first, while the object is still registered and its base part is intact.
  CFVObject::Clear();
  DeleteObject(this, sizeof(CFVReportDef));
}
