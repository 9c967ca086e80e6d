// Patches over the machine's own memory: the EE map as a VM reset builds it.

#include "Patch.h"
#include "PatchMemory.h"

#include "MachineMemoryFixture.h"

#include "ConsoleCapture.h"

namespace
{
using PatchGuestMemoryTest = MachineMemoryTest;

TEST_F(PatchGuestMemoryTest, KnowsWhichAccessesRaiseAnException)
{
	struct Row
	{
		u32 addr;
		u32 bits;
		bool write;
		bool faults;
	};
	const Row rows[] = {
		{0x00100000, 64, true, false}, // main RAM
		{0x80100000, 8, false, false}, // kseg0 view of it
		{0x1f801070, 32, true, false}, // an IOP register at its width
		{0x1f801070, 64, true, true},   {0x1f801070, 64, false, true}, {0xbf801070, 64, true, true},
		{0x18000000, 16, false, false}, // the 0x18000000 bus answers 16-bit reads
		{0x18000000, 16, true, true},   {0x18000000, 32, false, true}, {0x18000000, 8, true, true},
		{0x1a000006, 16, false, false}, {0x1a000000, 16, true, false}, {0x1a000000, 64, true, true},
		{0x1f400004, 8, false, false},                                 // CDVD registers: 8 bits only
		{0x1f400004, 32, false, true},  {0x12000000, 64, true, false}, // GS privileged registers
		{0x10000000, 32, false, false},                                // EE hardware registers
	};
	for (const Row& row : rows)
		EXPECT_EQ(GuestPatchMemory().EeAccessFaults(row.addr, row.bits, row.write), row.faults)
			<< std::hex << row.addr << " " << std::dec << row.bits << (row.write ? " write" : " read");
}

TEST_F(PatchGuestMemoryTest, RunsEndWhereMemoryEnds)
{
	struct Row
	{
		u32 addr, bits;
		bool write;
		u64 limit, reach;
	};
	const Row rows[] = {
		{0x00100000, 8, true, 0x100, 0x100},      // inside main RAM: the limit
		{0x01fff800, 8, false, 0x10000, 0x800},   // main RAM ends; the empty space behind it is no memory
		{0x02000000, 32, true, 0x1000, 0},        // the empty space itself
		{0x1f801000, 64, true, 0x1000, 0},        // no 64-bit access to the IOP registers
		{0xfffff000, 8, false, 0x100000, 0x1000}, // the end of the address space
	};
	for (const Row& row : rows)
		EXPECT_EQ(GuestPatchMemory().EeReach(row.addr, row.bits, row.write, row.limit), row.reach)
			<< std::hex << row.addr;
}

TEST_F(PatchGuestMemoryTest, VsyncStepAppliesPatchesThenCheatsAndSkipsFaultingEntries)
{
	ConsoleCapture console;
	PatchTable.Reset();
	CheatTable.Reset();
	ProcessPatchText(L"patch=1,EE,00100000,word,11111111\n"
					 L"patch=1,EE,1f801070,double,1\n"
					 L"patch=1,IOP,00001000,short,BEEF\n"
					 L"patch=0,EE,00100008,word,33333333\n",
					 PatchTable);
	ProcessCheatLines({L"patch=1,EE,00100000,word,22222222", L"patch=1,EE,00100004,word,44444444"});
	const u32 pcBefore = cpuRegs.pc;

	EmuConfig.EnablePatches = true;
	EmuConfig.EnableCheats = true;
	ApplyPatchesAndCheats(Continuously);
	EXPECT_EQ(vtlbRead32(0x00100000), 0x22222222u); // the cheat comes second
	EXPECT_EQ(vtlbRead32(0x00100004), 0x44444444u);
	EXPECT_EQ(vtlbRead32(0x00100008), 0u); // once-on-load entries wait for the game start
	EXPECT_EQ(iopRead16(0x00001000), 0xBEEFu);
	EXPECT_EQ(cpuRegs.pc, pcBefore); // no exception was started
	EXPECT_TRUE(ConsoleCapture::Contains(L"(Patch) Entry at 0x1F801070 skipped"));

	ApplyPatchesAndCheats(OnceOnLoad);
	EXPECT_EQ(vtlbRead32(0x00100008), 0x33333333u);

	// Each list only while its switch is on.
	vtlbWrite32(0x00100000, 0);
	vtlbWrite32(0x00100004, 0);
	EmuConfig.EnableCheats = false;
	ApplyPatchesAndCheats(Continuously);
	EXPECT_EQ(vtlbRead32(0x00100000), 0x11111111u);
	EXPECT_EQ(vtlbRead32(0x00100004), 0u);
	EmuConfig.EnablePatches = false;
	EmuConfig.EnableCheats = true;
	vtlbWrite32(0x00100000, 0);
	ApplyPatchesAndCheats(Continuously);
	EXPECT_EQ(vtlbRead32(0x00100000), 0x22222222u);
	EXPECT_EQ(vtlbRead32(0x00100004), 0x44444444u);
	PatchTable.Reset();
	CheatTable.Reset();
}
} // namespace
