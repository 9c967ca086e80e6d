// Random micro programs on VU0 and VU1 under the interpreters: any instruction pairs (with the E, M, D, T and I
// bits), any register contents and data memory, run for a bounded number of pairs. Loads, stores, branches,
// XGKICK and VU0's window onto VU1's registers must stay inside VU memory and the register files.
//
// Input: byte 0 picks the units (bit 0 VU0, bit 1 VU1; neither means both); bytes 1-2 are the start address
// (TPC, in bytes); byte 3 the budget in units of 2 pairs (+1); the rest fills, in turn, the micro memories
// (VU0's, then VU1's), the VF and VI registers of both units, and the data memories.

#include "FuzzMachine.h"
#include "FuzzSupport.h"

#include "Config.h"
#include "VU/VuInterpreter.h"
#include "VU/VuMachineLink.h"
#include "VU/VuRegisters.h"

#include <algorithm>
#include <cstring>

namespace
{
u32 vifStat[2], vifItop[2], vif1Top;
volatile u32 kickedSum;

// The bytes XGKICK hands over, all of them read (so that a range beyond VU memory is seen).
void TakePath1(const u8* data, u32 size)
{
	u32 sum = 0;
	for (u32 i = 0; i < size; ++i)
		sum += data[i];
	kickedSum = sum;
}

void Link()
{
	static const bool done = []
	{
		vuMachine.vifStat[0] = &vifStat[0];
		vuMachine.vifStat[1] = &vifStat[1];
		vuMachine.vifItop[0] = &vifItop[0];
		vuMachine.vifItop[1] = &vifItop[1];
		vuMachine.vif1Top = &vif1Top;
		vuMachine.raiseIntc = [](u32) {};
		vuMachine.appendPath1 = TakePath1;
		vuMachine.kickPath1 = TakePath1;
		vuMachine.kickPath1Worker = TakePath1;
		vuMachine.workerQueueExecute = [](u32, u32, u32) {};
		vuMachine.workerWaitUntilIdle = [] {};
		vuMachine.workerTop = [] { return 0u; };
		vuMachine.workerItop = [] { return 0u; };
		EmuConfig.Cpu.Recompiler.EnableVU0 = false;
		EmuConfig.Cpu.Recompiler.EnableVU1 = false;
		EmuConfig.Speedhacks.vuThread = false;
		return true;
	}();
	(void)done;
}

// Copies what is left of the input into dest, up to `size` bytes.
void Take(const uint8_t*& data, size_t& left, void* dest, size_t size)
{
	const size_t n = std::min(left, size);
	std::memcpy(dest, data, n);
	data += n;
	left -= n;
}

void ClearUnit(VuRegisterFile& vu)
{
	u8* const data = vu.dataMem;
	u8* const micro = vu.microMem;
	std::memset(&vu, 0, sizeof(vu));
	vu.VF[0].UL[3] = 0x3f800000;
	vu.dataMem = data;
	vu.microMem = micro;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	if (size < 4)
		return 0;
	Link();
	FuzzMachine::InstallMemory();
	FuzzMachine::ClearMemory();
	ClearUnit(VU0);
	ClearUnit(VU1);
	vifStat[0] = vifStat[1] = vifItop[0] = vifItop[1] = vif1Top = 0;

	const u32 units = (data[0] & 3) ? (data[0] & 3) : 3;
	u16 start;
	std::memcpy(&start, data + 1, 2);
	const s32 pairs = 2 * (data[3] + 1);
	const uint8_t* rest = data + 4;
	size_t left = size - 4;
	Take(rest, left, VU0.microMem, VuMemory::Vu0MicroSize);
	Take(rest, left, VU1.microMem, VuMemory::Vu1MicroSize);
	for (VuRegisterFile& vu : vuRegs)
	{
		Take(rest, left, &vu.VF[1], sizeof(vu.VF) - sizeof(vu.VF[0]));
		Take(rest, left, &vu.VI[1], 15 * sizeof(vu.VI[0]));
	}
	Take(rest, left, VU0.dataMem, VuMemory::Vu0DataSize);
	Take(rest, left, VU1.dataMem, VuMemory::Vu1DataSize);

	static IntVU0Provider vu0;
	static IntVU1Provider vu1;
	activeVu0Provider = &vu0;
	activeVu1Provider = &vu1;
	for (u32 unit = 0; unit < 2; ++unit)
	{
		if (!((units >> unit) & 1))
			continue;
		vuRegs[unit].VI[REG_MICRO_PC].UL[0] = start;
		VU0.VI[REG_VPU_STAT].UL[0] |= unit ? 0x100 : 0x1;
		(unit ? static_cast<VuCpuProvider&>(vu1) : vu0).Execute(pairs);
	}
	activeVu0Provider = nullptr;
	activeVu1Provider = nullptr;
	return 0;
}
