// Object ids reserved on the server before a script run, so that its creates name their new
// objects themselves and none of them waits for the server's answer.
#include <algorithm>

#include "dbi/server_proc.h"
#include "zovev/repository.h"

namespace {

// The most ids one nrv_object_get_id call reserves.
constexpr uint32_t kIdsPerCall = 1024;

}  // namespace

NRVRC CFVRepository::ReserveIds(uint32_t count) {
  EndIdReservation();
  std::vector<uint32_t> ids;
  ids.reserve(count);
  std::vector<int32_t> chunk;
  for (uint32_t done = 0; done < count;) {
    int32_t n = static_cast<int32_t>(std::min(kIdsPerCall, count - done));
    chunk.assign(static_cast<size_t>(n), 0);
    const NRVRC rc = ServerCall("nrv_object_get_id", nullptr, 2, NRV_PARAM_COUNT | NRV_PARAM_NUMBER, &n, 4,
                                NRV_PARAM_OUTPUT | NRV_PARAM_FANOUT | NRV_PARAM_NUMBER, chunk.data(), 4);
    if (rc != 0) return rc;
    for (int32_t id : chunk) {
      // A server that answers fewer ids than asked, or none, gives no id to hand out.
      if (id <= 0) return NRVRC_INTERNAL;
      ids.push_back(static_cast<uint32_t>(id));
    }
    done += static_cast<uint32_t>(n);
  }
  m_ReservedIdSet.insert(ids.begin(), ids.end());
  m_ReservedIds = std::move(ids);
  m_nNextReservedId = 0;
  m_bReservingIds = true;
  return 0;
}

uint32_t CFVRepository::TakeReservedId() {
  if (!m_bReservingIds || m_nNextReservedId >= m_ReservedIds.size()) return 0;
  return m_ReservedIds[m_nNextReservedId++];
}

void CFVRepository::EndIdReservation() {
  m_bReservingIds = false;
  m_ReservedIds.clear();
  m_ReservedIdSet.clear();
  m_nNextReservedId = 0;
}
