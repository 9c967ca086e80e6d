#include "IOP/R3000A.h"

IopRegisters psxRegs;

u32 iopNextEventCycle = 0;
bool iopEventPending = false;
bool iopEventTestActive = false;
bool iopInDelaySlot = false;
bool iopBranchTaken = false;
u32 iopBranchTarget = 0;
