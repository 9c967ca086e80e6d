#pragma once

// The IOP memory block the IOP benchmarks run on, reserved and reset once per process (the real memory map,
// as the machine has it).
void IopBenchMemory();
