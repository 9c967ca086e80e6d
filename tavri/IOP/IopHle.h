#pragma once

// High-level emulation of a few IOP firmware services, recognised at the guests' linked import stubs.
//
// An IRX module imports a library through a table in IOP memory: the marker word 0x41e00000, two more
// words, the library name in 8 bytes (at marker + 12), then one stub per imported function: J to the
// function, then ADDIU zero, zero, n with n the export's index. Both IOP engines look at the delay slot
// of every J: when it is such an ADDIU and the host has a handler for (library, n), the handler
// performs the call instead of the firmware.

#include "Utilities/Types.h"

// Performs a firmware call from the guest's argument registers; nonzero when it did (it has then set
// pc to ra and, where the call has a result, r2), 0 to let the firmware's own code run.
using IrxHleHandler = s32 (*)();

// The 8-byte library name of the import table that holds the stub whose second word is at address,
// or null when no table marker is found within reach.
const char* irxImportLibraryName(u32 address);

// The host's handler of export index of library (compared over 8 bytes), or null.
IrxHleHandler irxHleHandler(const char* library, u32 index);
