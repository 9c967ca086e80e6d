#pragma once

// Pieces of the machine for the fuzz targets of the data path (VIF, DMA, IPU, VU).
//
// Memory: every block the units reach (EE main memory with its neighbours, IOP memory, VU memory) has exactly its
// real size and lies between two inaccessible pages, so an access outside it faults at once; Clear() gives the
// next input the blocks zeroed again, at the cost of the pages the last one touched.
//
// The GS worker: nothing runs behind the GS ring. A packet the GIF unit queues is taken at once (its bytes released
// as the worker releases them), and other ring commands are dropped, so a producer never waits for room.

#include "Utilities/Types.h"

#include <cstddef>

namespace FuzzMachine
{
// A block of `bytes` between two inaccessible pages; its pages read zero until written.
class GuardedBlock
{
public:
	explicit GuardedBlock(size_t bytes);
	~GuardedBlock();
	GuardedBlock(const GuardedBlock&) = delete;
	GuardedBlock& operator=(const GuardedBlock&) = delete;

	u8* Data() const { return m_data; }
	size_t Size() const { return m_size; }
	void Clear();

private:
	u8* m_map = nullptr;
	size_t m_mapSize = 0;
	u8* m_data = nullptr;
	size_t m_size = 0;
};

// Installs EE memory, IOP memory and VU memory as guarded blocks and reserves the VIFs' unpack recompiler caches
// (once).
void InstallMemory();
// Zeroes the three blocks.
void ClearMemory();

// The EE side as an EE hardware reset leaves it, with the DMA controller enabled, interrupts off, the clock at
// 1000 and no event pending: the DMA channels, the GIF unit, both VIFs, the SIF, the scratchpad channels and the
// IPU.
void ResetDataPath();

// Runs the due DMA event sources of the EE in time order, as the event test does, until none is pending, `limit`
// handlers ran or the GS worker was handed GsByteBudget bytes since the last reset; returns the number run.
int RunDmaEvents(int limit);
inline constexpr u64 GsByteBudget = 0x10000;
// The bytes of GS packets the GS worker was handed since the last reset.
u64 GsBytes();

// The data-path targets (FuzzDataPath.cpp): the words the VIFs and the bytes the GIF's paths may take from now on.
inline constexpr u32 VifWordBudget = 0x4000;
inline constexpr u32 GifByteBudget = 0x10000;
void RefillDataBudget();
// A new input of a data-path target: the memory installed and zeroed, the data path reset, the budgets full and
// the VU1 thread off.
void BeginDataPathInput();
} // namespace FuzzMachine
