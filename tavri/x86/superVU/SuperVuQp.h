#pragma once

// SuperVU's pending Q and P results. An FDIV result becomes visible in Q, an EFU result in P, only once its latency
// has passed: until then it waits in the unit's pendingQ or pendingP, and `superVuPendingQ` / `superVuPendingP`
// hold the run cycle at which it is due. Inside a block the times are known when the code is generated and the
// checks are decided then; a block that starts with a result possibly still on its way from the block before tests
// the time when it runs. An FDIV result that nothing reads before it is due goes straight into Q.

#include "Utilities/Types.h"

struct SuperVuInstruction;

// At every block start: both results may still be pending, and no FDIV or EFU op of this block has run.
void superVuQpBlockStart();

// Everything a pair needs before its ops: the checks before a pair that reads Q or P (waiting when its lower op is
// WAITQ or WAITP or produces a new result itself), the FDIV and EFU steps, and the waits of WAITQ and WAITP.
void superVuQpBeforePair(SuperVuInstruction& record);

// The check before a pair that reads Q (which 0) or P (1): the result is copied into VI[22] or VI[23] when it is
// due; with `wait` the run's cycles first move on to the time it is due.
void superVuQpCheck(int which, bool wait);
