// The calls of a script run, queued on the main connection and sent together.
//
// While a run is active, a stored-procedure call whose answer its caller does not read is queued
// instead of run: one without outputs, or a create whose one output is the id it sent (an id
// reserved beforehand), which is checked when its answer comes. Any other call, and any query,
// first takes the answers of the queue and then runs at once. The queue is also sent once it
// holds 1,000 calls. The first failing answer fails the run; the answers after it are discarded,
// and every call made after it answers that failure without reaching the server.
#pragma once
#include <cstdint>

#include "dbi/server_proc.h"

namespace call_queue {

// Starts a run on the connection; calls made from now on carry tag 0 until SetTag.
void Begin(CFVServerProc* server);
// Whether a run is active.
bool IsActive();
// The tag of the calls made from now on (the run's update ordinal, from 1).
void SetTag(uint32_t tag);
// Sends what is queued and takes every answer: 0, or the failure of the run (the first failing
// answer's code: 19 for a call that failed, 2 for an id answered other than sent; or the earlier
// failure of the run).
NRVRC Drain();
// The failure of the run, 0 while none.
NRVRC Failure();
// The highest tag all of whose calls have been answered without failure, so far: every tag
// below the current one after a drain without failure, every tag below the failing one after
// a failure.
uint32_t Confirmed();
// Ends the run: what is still queued is discarded (after a failure) or taken (otherwise).
void End();

}  // namespace call_queue
