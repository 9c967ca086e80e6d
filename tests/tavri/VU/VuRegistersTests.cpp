/*
 * Checks the register file of the two VUs: turning register bits into host floats, the layout of
 * the structure, the memory pointers, and what a reset clears or keeps. Most tests work on the
 * global vuRegs, so they fill it with known values, call the function and clear up at the end. The
 * last one takes a VuMemoryReserve through Reserve, Commit, Reset and Release in that order and
 * then calls EnsureVuMemory for the tests that follow.
 */
#include "VU/VuRegisters.h"

#include "VuTestSupport.h"

#include "System/HostVmMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
struct FloatCase
{
	u32 in;
	u32 out;
};

TEST(VuFloatFromBits, FlushesDenormalsAndClampsSpecials)
{
	const FloatCase cases[] = {
		{0x80000001, 0x80000000}, // negative denormal: the zero of its sign
		{0x00000001, 0x00000000}, {0x007fffff, 0x00000000},
		{0x7f800000, 0x7f7fffff},                           // +infinity: the largest finite value
		{0xff800001, 0xff7fffff},                           // negative NaN
		{0x7fc00000, 0x7f7fffff}, {0x7f800001, 0x7f7fffff}, // signalling NaN
		{0x3f800000, 0x3f800000},                           // 1.0 unchanged
		{0x80000000, 0x80000000}, {0x00800000, 0x00800000}, // the smallest normal stays
	};
	for (const FloatCase& c : cases)
	{
		EXPECT_EQ(vuFloatBitsFromBits(c.in), c.out) << std::hex << c.in;
		// Compared as bits, because 0x80000000 and 0x00000000 are equal as floats and a lost sign
		// would not show.
		EXPECT_EQ(std::bit_cast<u32>(vuFloatFromBits(c.in)), c.out) << std::hex << c.in;
	}
	EXPECT_EQ(vuFloatFromBits(0x3f800000), 1.0f);
}

TEST(VuRegisterFile, UnitsAreOneArrayAndTheWindowIsTheFirstKilobyte)
{
	EXPECT_EQ(&VU0, &vuRegs[0]);
	EXPECT_EQ(&VU1, &vuRegs[1]);
	VU1.VF[31].UL[2] = 0x12345678;
	VU1.VI[REG_MICRO_PC].UL[0] = 0x1230;
	const u8* image = reinterpret_cast<const u8*>(&VU1);
	u32 word;
	// VF takes the first 32 * 16 = 0x200 bytes and VI the next 0x200, together 0x400. VF[31].UL[2]
	// is therefore at byte 31 * 16 + 8 = 504.
	std::memcpy(&word, image + 31 * 16 + 8, 4);
	EXPECT_EQ(word, 0x12345678u);
	std::memcpy(&word, image + 0x200 + REG_MICRO_PC * 16, 4);
	EXPECT_EQ(word, 0x1230u);
	// Two names for one place: both members have the same address.
	EXPECT_EQ(&VU0.dataMemory, &VU0.dataMem);
	VU1.VF[31].UL[2] = 0;
	VU1.VI[REG_MICRO_PC].UL[0] = 0;
}

TEST(VuRegisterFile, MemoryBaseSetsAndClearsTheFourPointers)
{
	std::vector<u8> block(VuMemory::BlockSize);
	vuSetMemoryBase(block.data());
	EXPECT_EQ(VU0.microMem, block.data());
	EXPECT_EQ(VU0.dataMem, block.data() + 0x1000);
	EXPECT_EQ(VU1.microMem, block.data() + 0x2000);
	EXPECT_EQ(VU1.dataMem, block.data() + 0x6000);
	// The pointers must not outlive `block`, which frees its memory at the end of the test.
	vuSetMemoryBase(nullptr);
	EXPECT_EQ(VU0.microMem, nullptr);
	EXPECT_EQ(VU0.dataMem, nullptr);
	EXPECT_EQ(VU1.microMem, nullptr);
	EXPECT_EQ(VU1.dataMem, nullptr);
}

TEST(VuRegisterFile, ResetClearsRegistersAndKeepsTheRest)
{
	for (VuRegisterFile& vu : vuRegs)
	{
		// Fills everything in front of the pointer `dataMem`. The fields set below get values of
		// their own, by which they are recognised after the reset.
		std::memset(&vu, 0xA5, offsetof(VuRegisterFile, dataMem));
		vu.ebitCountdown = 1;
		vu.fmacSlots[3].busy = 1;
		vu.fmacSlots[3].startCycle = 77;
		vu.fdivSlot.busy = 1;
	}
	vuResetRegisterFiles();
	for (const VuRegisterFile& vu : vuRegs)
	{
		for (int r = 0; r < 32; ++r)
			for (int l = 0; l < 4; ++l)
			{
				// VF0 is the constant (0, 0, 0, 1), so its w lane comes back as 1.0 and not as 0.
				EXPECT_EQ(vu.VF[r].UL[l], (r == 0 && l == 3) ? 0x3f800000u : 0u) << r << "." << l;
				EXPECT_EQ(vu.VI[r].UL[l], 0u) << r << "." << l;
			}
		for (int l = 0; l < 4; ++l)
			EXPECT_EQ(vu.ACC.UL[l], 0u);
		// What the reset leaves alone.
		EXPECT_EQ(vu.pendingQ.UL[0], 0xA5A5A5A5u);
		EXPECT_EQ(vu.pendingP.UL[0], 0xA5A5A5A5u);
		EXPECT_EQ(vu.cycle, 0xA5A5A5A5u);
		EXPECT_EQ(vu.stateFlags, 0xA5A5A5A5u);
		EXPECT_EQ(vu.code, 0xA5A5A5A5u);
		EXPECT_EQ(vu.branchCountdown, 0xA5A5A5A5u);
		EXPECT_EQ(vu.macFlag, 0xA5A5A5A5u);
		EXPECT_EQ(vu.statusFlag, 0xA5A5A5A5u);
		EXPECT_EQ(vu.clipFlag, 0xA5A5A5A5u);
		EXPECT_EQ(vu.ebitCountdown, 1u);
		EXPECT_EQ(vu.fmacSlots[3].busy, 1u);
		EXPECT_EQ(vu.fmacSlots[3].startCycle, 77u);
		EXPECT_EQ(vu.fdivSlot.busy, 1u);
	}
	std::memset(vuRegs, 0, sizeof(vuRegs));
}
// The reserve of both units' memories: its reset is the power-on state of memories and registers, its release
// forgets where the memories were.
TEST(VuMemoryReserve, ResetZeroesTheMemoriesAndRegistersAndReleaseForgetsThePointers)
{
	{
		VuMemoryReserve block;
		block.Reserve(VuMemoryReserve::PreferredBase);
		u8* const base = block.GetPtr();
		ASSERT_NE(base, nullptr);
		EXPECT_EQ(VU0.microMem, base);
		EXPECT_EQ(VU1.dataMem, base + VuMemory::Vu1DataOffset);
		// Reserve has already set the units' pointers, but the bytes can be written only once they
		// are committed.
		block.Commit();
		std::memset(base, 0x5A, VuMemory::BlockSize);
		for (VuRegisterFile& vu : vuRegs)
		{
			// One memset over three members: it relies on VF, VI and ACC lying next to each other
			// in this order.
			std::memset(vu.VF, 0x77, sizeof(vu.VF) + sizeof(vu.VI) + sizeof(vu.ACC));
			vu.pendingQ.UL[0] = 0x11;
			vu.pendingP.UL[0] = 0x22;
			vu.cycle = 1234;
			vu.fmacSlots[7].busy = 1;
			vu.fdivSlot.startCycle = 9;
		}

		block.Reset();
		for (u32 i = 0; i < VuMemory::BlockSize; ++i)
			ASSERT_EQ(base[i], 0) << "byte " << i;
		for (const VuRegisterFile& vu : vuRegs)
		{
			EXPECT_EQ(vu.VF[0].UL[0], 0u);
			EXPECT_EQ(vu.VF[0].UL[1], 0u);
			EXPECT_EQ(vu.VF[0].UL[2], 0u);
			EXPECT_EQ(vu.VF[0].UL[3], 0x3f800000u);
			EXPECT_EQ(vu.VF[31].UL[2], 0u);
			EXPECT_EQ(vu.VI[0].UL[0], 0u);
			EXPECT_EQ(vu.VI[REG_I].UL[0], 0u);
			EXPECT_EQ(vu.ACC.UL[3], 0u);
			EXPECT_EQ(vu.pendingQ.UL[0], 0x11u);
			EXPECT_EQ(vu.pendingP.UL[0], 0x22u);
			EXPECT_EQ(vu.cycle, 1234u);
			EXPECT_EQ(vu.fmacSlots[7].busy, 1u);
			EXPECT_EQ(vu.fdivSlot.startCycle, 9u);
		}

		block.Release();
		for (const VuRegisterFile& vu : vuRegs)
		{
			EXPECT_EQ(vu.microMem, nullptr);
			EXPECT_EQ(vu.dataMem, nullptr);
		}
	}
	std::memset(vuRegs, 0, sizeof(vuRegs));
	// Comes after the memset, which has just set the memory pointers in vuRegs to null.
	vutest::EnsureVuMemory();
}
} // namespace
