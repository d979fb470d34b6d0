// Text blocks, reports and report definitions: small model objects whose content lives in text
// properties. A text block is a free text placed in a diagram ("Contents"); a report is a report
// definition stored with a diagram ("Report", "Report List", "Report Options", "Report Type"); a
// report definition is kept in the repository on its own.
#pragma once
#include <cstdint>
#include <string>

#include "zovev/object.h"

class CFVDiagram;

class CFVTextBlock : public CFVObject {
 public:
  static CFVObject* m_pFirst;  // the text-block class chain, newest first

  CFVTextBlock(CFVDiagram* diagram, uint32_t id);
  ~CFVTextBlock() override;

  // The base answer when it decides; else the same when the contents or the display features
  // agree, so that a block edited in place or moved unchanged is still found.
  NRVCOMP CompareIdentity(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // Permissions are judged on the text block itself, as for an entity.
  CFVObject* GetPermissionContext() override { return this; }
  // The class name (when asked), then the preview of the contents in apostrophes.
  void GetScriptName(std::string& out, int bold, int withClass) override;
  uint16_t GetCreateOrder() override { return 3; }
  // A new text block of the diagram context through the class factory (null in any other
  // context), finished as every copy.
  CFVObject* Copy(CFVObject* context, NRV_COPY_FLAGS flags) override;
  // nrv_text_block_create, then the memberships of the diagram's subject areas that hold it,
  // its display features and its "Contents" text.
  NRVRC ServerCreate() override;
  // nrv_text_block_delete; nothing for a block never stored.
  NRVRC ServerDelete() override;

  static CFVObject* GetFirstInClass() { return m_pFirst; }
};

class CFVReport : public CFVObject {
 public:
  static CFVObject* m_pFirst;  // the report class chain, newest first

  CFVReport(CFVDiagram* diagram, uint32_t id);
  ~CFVReport() override;

  // Different when the base rule says so; else the same only with equal names and equal
  // "Report List" texts.
  NRVCOMP CompareIdentity(CFVObject* other) override;
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // A new report of the diagram context, of this report's name, through the class factory (null
  // in any other context), finished as every copy.
  CFVObject* Copy(CFVObject* context, NRV_COPY_FLAGS flags) override;
  // nrv_report_create, then each of the report's texts it has, then the pending batch.
  NRVRC ServerCreate() override;
  // nrv_report_delete; nothing for a report never stored.
  NRVRC ServerDelete() override;

  static CFVObject* GetFirstInClass() { return m_pFirst; }
};

class CFVReportDef : public CFVObject {
 public:
  static CFVObject* m_pFirst;  // the report-definition class chain, newest first

  CFVReportDef(const char* name, CFVObject* context, uint32_t id);
  ~CFVReportDef() override;

  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // The object's create, then its "Definition" text.
  NRVRC ServerCreate() override;
  // Unless mode bit 0x4 is set, the id is first taken from the server by name (2 when it is
  // not found); then the object's open.
  NRVRC ServerOpen(uint16_t mode) override;
  // The id is taken from the server by name first, also in review mode (2, no message, when it
  // is not found); then the object's delete.
  NRVRC ServerDelete() override;

 private:
  // Takes the object id from the server by the definition's name: 1 found, 0 not found (the id
  // then stays as it was).
  int ServerGetReportId();
};
