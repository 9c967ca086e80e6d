#pragma once

// A fixture that runs micro programs on the real interpreter providers, with the VUs' neighbours (VIF registers,
// INTC, GIF path 1, the VU1 worker) replaced by recorders.

#include "VuTestEncoder.h"
#include "VuTestSupport.h"

#include "VU/VuInterpreter.h"
#include "VU/VuMachineLink.h"

#include "Config.h"
#include "EE/R5900.h"
#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vutest
{
struct MachineRecord
{
	u32 vifStat[2] = {};
	u32 vifItop[2] = {};
	u32 vif1Top = 0;
	u32 vif0Top = 0;
	u32 workerVif1Top = 0;
	u32 workerVif1Itop = 0;
	u32 workerTop = 0;
	u32 workerItop = 0;
	std::vector<u32> interrupts;
	std::vector<std::string> gif; // "append <size>", "kick <size>", "worker <size>" with the first data word
	std::vector<u8> path1;        // every byte handed to path 1, in order
	std::vector<std::vector<u32>> workerStarts;
	int workerWaits = 0;
};

class VuMachineTest : public testing::Test
{
protected:
	static MachineRecord* record;

	void SetUp() override
	{
		ClearMachine();
		rec = MachineRecord{};
		record = &rec;
		savedConfig = EmuConfig.Cpu.Recompiler.bitset;
		savedSpeedhacks = EmuConfig.Speedhacks.bitset;
		EmuConfig.Cpu.Recompiler.EnableVU1 = false;
		EmuConfig.Cpu.Recompiler.UseMicroVU1 = false;
		EmuConfig.Speedhacks.vuThread = false;
		vuMachine.vifStat[0] = &rec.vifStat[0];
		vuMachine.vifStat[1] = &rec.vifStat[1];
		vuMachine.vifItop[0] = &rec.vifItop[0];
		vuMachine.vifItop[1] = &rec.vifItop[1];
		vuMachine.vif1Top = &rec.vif1Top;
		vuMachine.vif0Top = &rec.vif0Top;
		vuMachine.workerVif1Top = &rec.workerVif1Top;
		vuMachine.workerVif1Itop = &rec.workerVif1Itop;
		vuMachine.workerTop = [] { return record->workerTop; };
		vuMachine.workerItop = [] { return record->workerItop; };
		vuMachine.raiseIntc = [](u32 source) { record->interrupts.push_back(source); };
		vuMachine.appendPath1 = [](const u8* data, u32 size) { RecordGif("append", data, size); };
		vuMachine.kickPath1 = [](const u8* data, u32 size) { RecordGif("kick", data, size); };
		vuMachine.kickPath1Worker = [](const u8* data, u32 size) { RecordGif("worker", data, size); };
		vuMachine.workerQueueExecute = [](u32 start, u32 top, u32 itop) {
			record->workerStarts.push_back({start, top, itop});
		};
		vuMachine.workerWaitUntilIdle = [] { ++record->workerWaits; };
		activeVu0Provider = &vu0;
		activeVu1Provider = &vu1;
	}
	void TearDown() override
	{
		vuResetMachineLink();
		activeVu0Provider = nullptr;
		activeVu1Provider = nullptr;
		EmuConfig.Cpu.Recompiler.bitset = savedConfig;
		EmuConfig.Speedhacks.bitset = savedSpeedhacks;
		record = nullptr;
	}

	static void RecordGif(const char* what, const u8* data, u32 size)
	{
		record->gif.push_back(Gif(what, data, size));
		record->path1.insert(record->path1.end(), data, data + size);
	}
	static std::string Gif(const char* what, const u8* data, u32 size)
	{
		u32 first = 0;
		if (size >= 4)
			std::memcpy(&first, data, 4);
		char text[64];
		std::snprintf(text, sizeof(text), "%s %u %08x", what, size, first);
		return text;
	}

	// Loads a program at byte offset 0 of the unit's micro memory, sets TPC and the busy bit.
	void Load(u32 unit, const Program& program, u32 at = 0)
	{
		program.loadInto(vuRegs[unit].microMem, at);
		vuRegs[unit].VI[REG_MICRO_PC].UL[0] = at;
		VU0.VI[REG_VPU_STAT].UL[0] |= unit ? 0x100 : 0x1;
	}
	VuCpuProvider& Provider(u32 unit) { return unit ? static_cast<VuCpuProvider&>(vu1) : vu0; }
	void Run(u32 unit, s32 pairs) { Provider(unit).Execute(pairs); }
	bool Busy(u32 unit) const { return (VU0.VI[REG_VPU_STAT].UL[0] & (unit ? 0x100 : 0x1)) != 0; }
	u32 Pc(u32 unit) const { return vuRegs[unit].VI[REG_MICRO_PC].UL[0]; }

	MachineRecord rec;
	IntVU0Provider vu0;
	IntVU1Provider vu1;
	u32 savedConfig = 0;
	u32 savedSpeedhacks = 0;
};
inline MachineRecord* VuMachineTest::record = nullptr;

// Macro mode with an EE address space: a zeroed EE register file and main RAM mapped from virtual 0 (and the
// kernel segments) as the EE memory map does it.
class VuEeMemoryTest : public VuMachineTest
{
protected:
	void SetUp() override
	{
		VuMachineTest::SetUp();
		savedRegs = cpuRegs;
		std::memset(&cpuRegs, 0, sizeof(cpuRegs));
		vtlbAllocTranslationTable();
		vtlbReset();
		block.Reserve(EeMemoryBlock::PreferredBase);
		block.Commit();
		ram = block.GetPtr();
		vtlbMapBlock(ram, 0, EeMemoryLayout::MainSize);
		vtlbMapVirtual(0, 0, 0x20000000);
		vtlbMapKernelSegments();
	}
	void TearDown() override
	{
		vtlbFreeTranslationTable();
		cpuRegs = savedRegs;
		VuMachineTest::TearDown();
	}

	EeRegisters savedRegs;
	// A plain block of the EE block's size: the tests need RAM below 2 GB, not the EE's whole map.
	GuestMemoryBlock block{L"EE Main Memory", sizeof(EeMemoryLayout)};
	u8* ram = nullptr;
};
} // namespace vutest
