// The bulk-copy run of a save: the rows of every table it writes are counted, committed in
// batches where the server commits, checked against the counts the server reports, and turned
// into progress texts for the status hook.
#include <algorithm>
#include <cstdint>

#include "dbi/server_proc.h"
#include "dbi/server_type.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace {

// The code of a refused row or a count the server reports that differs from the rows sent.
constexpr NRVRC kBulkCopyFailed = 41;
// The host's texts: a row refused; the rows committed against the rows sent.
constexpr int kRowRefusedText = 33800;
constexpr int kCountMismatchText = 33801;
// Rows between batch commits on the servers that commit them.
constexpr uint32_t kBatchRows = 100;

void ShowAndLog(CMessage* message) {
  message->Log();
  message->Display(0);
}

NRVRC CountMismatch(int32_t committed, uint32_t sent) {
  ShowAndLog(new CMessage(kCountMismatchText, kBulkCopyFailed, 16, static_cast<int>(committed),
                          static_cast<int>(sent)));
  return kBulkCopyFailed;
}

// Rows between two progress texts: a fiftieth of the run, at least 1 and at most 10.
uint32_t ProgressStep(uint32_t expected) { return std::clamp<uint32_t>(expected / 50, 1, 10); }

}  // namespace

void CFVRepository::StartBulkCopy(unsigned long expectedRows) {
  m_nRowsAnnounced = static_cast<uint32_t>(expectedRows);
  m_nRowsBatched = 0;
  m_nRowsSent = 0;
  SetBulkCopyOpen(1);
  // Clears the host's progress display.
  if (m_nRowsAnnounced != 0) CMessage clear(" ", 0, 0);
}

NRVRC CFVRepository::BulkCopySendRow() {
  const uint32_t step = ProgressStep(m_nRowsAnnounced);
  CFVServerProc* server = GetServerProc();
  if (server == nullptr || server->BulkCopySend() != 0) {
    ShowAndLog(new CMessage(kRowRefusedText, kBulkCopyFailed, 16));
    return kBulkCopyFailed;
  }
  ++m_nRowsBatched;
  ++m_nRowsSent;
  // On 174 the save's own transaction commits the rows; the batch grows until the table closes.
  if (m_nRowsBatched % kBatchRows == 0 && server->GetDbmsType() != NRV_DBMS_174) {
    const int32_t committed = server->BulkCopyBatch();
    if (committed < 0 || static_cast<uint32_t>(committed) != m_nRowsBatched)
      return CountMismatch(committed, m_nRowsBatched);
    m_nRowsBatched = 0;
  }
  if (m_nRowsAnnounced != 0) {
    // Progress for the status hook only.
    if (m_nRowsSent % step == 0 && m_nRowsSent <= m_nRowsAnnounced) {
      CMessage progress("%%%d", 0, 0,
                        static_cast<int>(static_cast<uint64_t>(m_nRowsSent) * 100 / m_nRowsAnnounced));
    } else if (m_nRowsSent == m_nRowsAnnounced) {
      CMessage progress("%%100", 0, 0);
    }
  }
  return 0;
}

NRVRC CFVRepository::FlushBulkCopy() {
  CFVServerProc* server = GetServerProc();
  const int32_t committed = server != nullptr ? server->BulkCopyDone() : -1;
  NRVRC rc = 0;
  if (committed < 0 || static_cast<uint32_t>(committed) != m_nRowsBatched) rc = CountMismatch(committed, m_nRowsBatched);
  m_nRowsBatched = 0;
  return rc;
}

NRVRC CFVRepository::EndBulkCopy() {
  NRVRC rc = 0;
  if (IsBulkCopyOpen()) {
    if (m_nRowsBatched != 0) rc = FlushBulkCopy();
    if (m_nRowsAnnounced != 0) CMessage progress("%%100", 0, 0);
  }
  m_nRowsAnnounced = 0;
  m_nRowsBatched = 0;
  m_nRowsSent = 0;
  SetBulkCopyOpen(0);
  return rc;
}
