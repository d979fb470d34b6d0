// The first save of a library or diagram as a whole: the container is stored and open on the
// server, its contents are all new, and everything goes to the repository tables in one bulk-copy
// run. On 174 the save is one transaction that any failure rolls back. The run is closed on every
// path, so that nothing later (a query-file load) takes it for its own.
#include <cstdint>

#include "dbi/server_proc.h"
#include "zovev/attribute.h"
#include "zovev/att_group.h"
#include "zovev/column.h"
#include "zovev/decoration.h"
#include "zovev/diagram.h"
#include "zovev/domain.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/physical_obj.h"
#include "zovev/relationship.h"
#include "zovev/relationship_forms.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"
#include "zovev/synonym.h"
#include "zovev/table.h"
#include "zovev/timer.h"

namespace {

// The writers' codes: a table that would not open (or the user name that could not be read), a
// column that would not bind.
constexpr NRVRC kOpenFailed = 39;
constexpr NRVRC kBindFailed = 40;

// Host strings, each a format of the container's name.
constexpr int kStrLibraryOpenFailed = 33803;
constexpr int kStrLibraryBindFailed = 33804;
constexpr int kStrDiagramOpenFailed = 33806;
constexpr int kStrDiagramBindFailed = 33807;

constexpr int kLapRoom = 20;

const char* NameOr(const char* text) { return text != nullptr ? text : ""; }

// A phase's lap, noted while the repository times.
void Lap(CFVTimer& timer, CFVObject* container, const char* label) {
  if (CFVObject::m_pCurrentRepository != nullptr)
    CFVObject::m_pCurrentRepository->ShowTiming(timer, container, label, 1, 0, 1);
}

// The save's total, shown and noted while the repository times.
void Total(CFVTimer& timer, CFVObject* container, const char* label) {
  if (CFVObject::m_pCurrentRepository != nullptr)
    CFVObject::m_pCurrentRepository->ShowTiming(timer, container, label, 0, 1, 1);
}

// The message of a table that would not open or a column that would not bind.
void ReportWriterFailure(NRVRC rc, int openString, int bindString, CFVObject* container) {
  if (rc != kOpenFailed && rc != kBindFailed) return;
  auto* message = new CMessage(rc == kOpenFailed ? openString : bindString, static_cast<long>(rc), 16,
                               NameOr(container->GetName()));
  message->Log();
  message->Display(0);
}

// Closes the run whatever became of the save and answers the rows it sent. A failed save may
// leave a table open on the connection (a refused row, a column that would not bind): it is closed
// too, so that the rollback and the next bulk copy find the connection idle.
uint32_t CloseRun(bool failed) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  uint32_t rows = 0;
  if (repository != nullptr) {
    rows = repository->GetRowsSent();
    repository->EndBulkCopy();
  }
  if (failed) {
    // EndBulkCopy flushes only sent rows, not a table that a bind failure or a refused first row left open.
    if (CFVServerProc* server = CFVObject::GetServerProc()) server->BulkCopyDone();
  }
  return rows;
}

// The save's transaction on 174: started, committed or rolled back on the connection of the
// moment. Elsewhere the server commits the batches itself and there is nothing to do.
class SaveTransaction {
 public:
  NRVRC Start() {
    CFVServerProc* server = CFVObject::GetServerProc();
    if (server == nullptr || server->GetDbmsType() != NRV_DBMS_174) return NRVRC_OK;
    const NRVRC rc = server->StartTransaction();
    m_bStarted = rc == NRVRC_OK;
    return rc;
  }
  NRVRC Commit() {
    if (!m_bStarted) return NRVRC_OK;
    m_bStarted = false;
    CFVServerProc* server = CFVObject::GetServerProc();
    return server != nullptr ? server->Commit() : NRVRC_OK;
  }
  void Rollback() {
    if (!m_bStarted) return;
    m_bStarted = false;
    if (CFVServerProc* server = CFVObject::GetServerProc()) server->Rollback();
  }
  ~SaveTransaction() { Rollback(); }

 private:
  bool m_bStarted = false;
};

}  // namespace

// ---- Diagram ----

NRVRC CFVDiagram::ServerBulkSave() {
  CFVIterator* iterator = GetIterator(0x20);
  CFVTimer timer(1, kLapRoom);
  SaveTransaction transaction;
  unsigned long objects = 0, features = 0, physicalProperties = 0, textPieces = 0;
  unsigned long entities = 0, relationships = 0, attributes = 0;
  NRVRC rc = iterator != nullptr ? NRVRC_OK : NRVRC_INTERNAL;

  do {
    if (rc != NRVRC_OK) break;
    if ((rc = Lock(nullptr, "Design")) != NRVRC_OK) break;
    if ((rc = transaction.Start()) != NRVRC_OK) break;

    if ((rc = ServerSetProperty("DBMS")) != NRVRC_OK) break;
    if ((rc = ServerSetProperty("Client")) != NRVRC_OK) break;
    if (HasTextProp("Description") && (rc = ServerSetProperty("Description")) != NRVRC_OK) break;
    Lap(timer, this, "Set diagram properties");

    // Fonts and colours of the diagram's own that the repository does not know yet.
    bool created = false;
    for (int i = 0; rc == NRVRC_OK && i < GetSizeDiagDecorTable(); ++i) {
      CFVDecoration* decoration = GetDecoration(i);
      if (decoration == nullptr || decoration->GetInheritance() != 0) continue;
      if (m_pCurrentRepository != nullptr && m_pCurrentRepository->FindDecoration(decoration->GetName()) != 0)
        continue;
      rc = decoration->ServerCreate();
      created = created || rc == NRVRC_OK;
    }
    if (rc != NRVRC_OK) break;
    if (created && m_pCurrentRepository != nullptr) {
      if ((rc = m_pCurrentRepository->RefreshFontTable()) != NRVRC_OK) break;
      if ((rc = m_pCurrentRepository->RefreshColorTable()) != NRVRC_OK) break;
    }
    Lap(timer, this, "Set fonts and colors");

    if ((rc = CFVObject::ServerPopulate(iterator, objects, features, physicalProperties, textPieces)) != NRVRC_OK)
      break;
    Lap(timer, this, "Write objects");
    if ((rc = CFVEntity::ServerPopulate(iterator, entities)) != NRVRC_OK) break;
    Lap(timer, this, "Write entities");
    if ((rc = CFVTable::ServerPopulate(iterator)) != NRVRC_OK) break;
    if ((rc = CFVSynonym::ServerPopulate(iterator)) != NRVRC_OK) break;
    if ((rc = CFVRelationship::ServerPopulate(iterator, relationships)) != NRVRC_OK) break;
    if ((rc = CFVDependencyRelationship::ServerPopulate(iterator)) != NRVRC_OK) break;
    if ((rc = CFVSubtypeRelationship::ServerPopulate(iterator)) != NRVRC_OK) break;
    Lap(timer, this, "Write relationships");
    if ((rc = CFVAttribute::ServerPopulate(iterator, attributes)) != NRVRC_OK) break;
    if ((rc = CFVAttGroup::ServerPopulate(iterator)) != NRVRC_OK) break;
    Lap(timer, this, "Write attributes");
    if ((rc = CFVSubjectArea::ServerPopulate(iterator)) != NRVRC_OK) break;
    if ((rc = CFVStoredDisplay::ServerPopulate(iterator)) != NRVRC_OK) break;
    Lap(timer, this, "Write subject areas and stored displays");
    if ((rc = CFVDomain::ServerPopulate(iterator)) != NRVRC_OK) break;
    Lap(timer, this, "Write domains");
    if ((rc = CFVColumn::ServerPopulate(iterator)) != NRVRC_OK) break;
    if ((rc = CFVIndex::ServerPopulate(iterator)) != NRVRC_OK) break;
    if ((rc = CFVIndexMember::ServerPopulate(iterator)) != NRVRC_OK) break;
    Lap(timer, this, "Write tables and indexes");
    if ((rc = CFVPhysicalObj::ServerPopulate(iterator)) != NRVRC_OK) break;
    Lap(timer, this, "Write physical objects");

    if ((rc = UpdateVersion()) != NRVRC_OK) break;
    auto accessId = static_cast<int32_t>(m_nAccessId);
    auto entityCount = static_cast<int32_t>(entities);
    auto attributeCount = static_cast<int32_t>(attributes);
    auto relationshipCount = static_cast<int32_t>(relationships);
    auto objectCount = static_cast<int32_t>(objects);
    auto featureCount = static_cast<int32_t>(features);
    auto propertyCount = static_cast<int32_t>(physicalProperties);
    rc = ServerCall("nrv_diagram_post_load", nullptr, 7, NRV_PARAM_NUMBER, &accessId, 4, NRV_PARAM_NUMBER,
                    &entityCount, 4, NRV_PARAM_NUMBER, &attributeCount, 4, NRV_PARAM_NUMBER, &relationshipCount, 4,
                    NRV_PARAM_NUMBER, &objectCount, 4, NRV_PARAM_NUMBER, &featureCount, 4, NRV_PARAM_NUMBER,
                    &propertyCount, 4);
  } while (false);

  if (rc != NRVRC_OK) ReportWriterFailure(rc, kStrDiagramOpenFailed, kStrDiagramBindFailed, this);
  // The run is closed before the transaction ends: the connection must not be inside a copy.
  const uint32_t rows = CloseRun(rc != NRVRC_OK);
  if (rc != NRVRC_OK) {
    transaction.Rollback();
  } else {
    // Success is told only once it is committed.
    rc = transaction.Commit();
    if (rc == NRVRC_OK) {
      CFVObject* library = GetContext();
      const long count = iterator->GetCount(0);
      CMessage saved("Ferrovast Diagram %s saved into Ferrovast Library %s. Objects: %ld. Rows: %ld", 0, 0,
                     NameOr(GetName()), library != nullptr ? NameOr(library->GetName()) : "", count,
                     static_cast<long>(rows));
    }
  }

  delete iterator;
  Total(timer, this, "Write diagram to repository");
  return rc;
}

// ---- Library ----

NRVRC CFVLibrary::ServerBulkSave() {
  CFVIterator* iterator = GetIterator(0x20);
  CFVTimer timer(1, kLapRoom);
  SaveTransaction transaction;
  unsigned long objects = 0, features = 0, physicalProperties = 0, textPieces = 0;
  NRVRC rc = iterator != nullptr ? NRVRC_OK : NRVRC_INTERNAL;

  do {
    if (rc != NRVRC_OK) break;
    if ((rc = transaction.Start()) != NRVRC_OK) break;
    // The library's own properties go through its writer, also when it holds no object: the
    // object tables never carry the container's own.
    if (m_nDBMSId != 0 && (rc = ServerSetProperty("DBMS")) != NRVRC_OK) break;
    if ((rc = ServerSetProperty("Auto-Archive")) != NRVRC_OK) break;
    if (HasTextProp("Description") && (rc = ServerSetProperty("Description")) != NRVRC_OK) break;
    if ((rc = CFVObject::ServerPopulate(iterator, objects, features, physicalProperties, textPieces)) != NRVRC_OK)
      break;
    if ((rc = CFVDomain::ServerPopulate(iterator)) != NRVRC_OK) break;
    rc = CFVPhysicalObj::ServerPopulate(iterator);
  } while (false);

  if (rc != NRVRC_OK) ReportWriterFailure(rc, kStrLibraryOpenFailed, kStrLibraryBindFailed, this);
  const uint32_t rows = CloseRun(rc != NRVRC_OK);
  if (rc != NRVRC_OK) {
    transaction.Rollback();
  } else {
    auto accessId = static_cast<int32_t>(m_nAccessId);
    auto propertyCount = static_cast<int32_t>(physicalProperties);
    // The count is the server's bookkeeping; its call does not decide the save.
    ServerCall("nrv_library_post_load", nullptr, 2, NRV_PARAM_NUMBER, &accessId, 4, NRV_PARAM_NUMBER, &propertyCount,
               4);
    // Success is told only once it is committed.
    rc = transaction.Commit();
    if (rc == NRVRC_OK) {
      CFVObject* repository = GetContext();
      const long count = iterator->GetCount(0);
      CMessage saved("Library %s saved into Ferrovast %s. Objects: %ld. Rows: %ld", 0, 0, NameOr(GetName()),
                     repository != nullptr ? NameOr(repository->GetName()) : "", count, static_cast<long>(rows));
    }
  }

  delete iterator;
  Total(timer, this, "Library Populate");
  return rc;
}

unsigned int CFVLibrary::CopyPhysicalObjects(CFVObject* object, CFVLibrary* target) {
  if (object == nullptr || target == nullptr) return 0;
  unsigned int copied = 0;
  for (int i = 0; i < object->GetPhysicalPropCount(); ++i) {
    for (int j = 0; j < object->GetPhysicalPropValueCount(i); ++j) {
      if (object->GetPhysicalPropType(i, j) != PHYSPROP_TYPE_OBJECT) continue;
      auto* referenced = static_cast<CFVObject*>(object->GetPhysicalPropValue(i, j).pValue);
      // Only this library's objects, each once: a copied one has its image.
      if (referenced == nullptr || referenced->GetContext() != this || referenced->GetImage() != nullptr) continue;
      CFVObject* copy = referenced->Copy(target, 0);
      if (copy == nullptr) continue;
      referenced->SetImage(copy);
      ++copied;
    }
  }
  return copied;
}
