/*
 * Checks how a guest address leads to its block slot and to its physical address through two
 * per-page tables, eeRecLut and eePhysLut. Both are indexed by the upper 16 address bits and hold
 * a bias for the full address, modulo 2^32. The fixture reserves and resets before each test,
 * since the area bases are read from that state. Pages without slots share one area of compile
 * stubs, while the slots of mapped pages lie in a reserve whose 16 KB blocks are committed and
 * filled on first touch.
 */
#include "EeRecTestSupport.h"

#include <algorithm>

namespace
{
class EeRecLookupTest : public EeRecTest
{
protected:
	void SetUp() override
	{
		EeRecTest::SetUp();
		ReserveAndReset();
	}
};

// One run of mapped 64 KB pages. slots points at the variable holding the area's base, not at the
// base itself, so the table can be a constant and still give the value in force once the fixture
// has reserved.
struct Mapping
{
	u32 pageBase;
	u32 pages;
	u32 physical;
	uptr* slots;
};

const Mapping Mappings[] = {
	{0x0000, 0x200, 0x00000000, &eeRecRamSlots}, {0x2000, 0x200, 0x00000000, &eeRecRamSlots},
	{0x3000, 0x200, 0x00000000, &eeRecRamSlots}, {0x8000, 0x200, 0x00000000, &eeRecRamSlots},
	{0xA000, 0x200, 0x00000000, &eeRecRamSlots}, {0xB000, 0x200, 0x00000000, &eeRecRamSlots},
	{0xC000, 0x200, 0x00000000, &eeRecRamSlots}, {0xD000, 0x200, 0x00000000, &eeRecRamSlots},
	{0x1FC0, 0x40, 0x1FC00000, &eeRecRomSlots},  {0x9FC0, 0x40, 0x1FC00000, &eeRecRomSlots},
	{0xBFC0, 0x40, 0x1FC00000, &eeRecRomSlots},  {0x1E00, 0x4, 0x1E000000, &eeRecRom1Slots},
	{0x9E00, 0x4, 0x1E000000, &eeRecRom1Slots},  {0xBE00, 0x4, 0x1E000000, &eeRecRom1Slots},
};

TEST_F(EeRecLookupTest, TheAreasLieInTheLutReserve)
{
	const uptr base = reinterpret_cast<uptr>(eeRecLutReserve->GetPtr());
	EXPECT_EQ(eeRecRamSlots, base);
	EXPECT_EQ(eeRecRomSlots, base + 0x2000000);
	EXPECT_EQ(eeRecRom1Slots, base + 0x2400000);
	EXPECT_EQ(eeRecLutReserve->GetReserveSizeInBytes(), 0x2440000u);
	EXPECT_EQ(eeRecLutReserve->GetBlockSizeInBytes(), 0x4000u);
	EXPECT_EQ(eeRecLutReserve->GetName(), L"R5900 RAM LUT");
	EXPECT_EQ(eeRecRamCopyReserve->GetReserveSizeInBytes(), 0x2000000u);
	EXPECT_EQ(eeRecRamCopyReserve->GetBlockSizeInBytes(), 0x4000u);
	EXPECT_EQ(eeRecRamCopyReserve->GetName(), L"R5900 RAM copy");
}

TEST_F(EeRecLookupTest, TheFirstAndLastWordOfEveryMappedPageRange)
{
	for (const Mapping& m : Mappings)
	{
		const u32 first = m.pageBase << 16;
		// The last word of the run: 0x1E00 with 4 pages ends at 0x1E040000, so this is 0x1E03FFFC.
		const u32 last = ((m.pageBase + m.pages) << 16) - 4;
		for (u32 address : {first, last})
		{
			const u32 offset = address - first;
			EXPECT_EQ(reinterpret_cast<uptr>(eeRecSlotOf(address)), *m.slots + offset) << std::hex << address;
			EXPECT_EQ(eeRecPhysicalOf(address), m.physical + offset) << std::hex << address;
			EXPECT_TRUE(eeRecPageHasSlots(address)) << std::hex << address;
		}
		// The entry is a difference that wraps: for page 0x8000 it is 0 - 0x80000000 = 0x80000000,
		// and adding 0x80001234 gives 0x1234 again.
		EXPECT_EQ(eePhysLut[m.pageBase], m.physical - first) << std::hex << m.pageBase;
	}
	// The examples: a RAM mirror and the reset vector.
	EXPECT_EQ(reinterpret_cast<uptr>(eeRecSlotOf(0x80001234)), eeRecRamSlots + 0x1234);
	EXPECT_EQ(eeRecPhysicalOf(0x80001234), 0x1234u);
	EXPECT_EQ(reinterpret_cast<uptr>(eeRecSlotOf(0xBFC00010)), eeRecRomSlots + 16);
	EXPECT_EQ(eeRecPhysicalOf(0xBFC00010), 0x1FC00010u);
}

TEST_F(EeRecLookupTest, PagesWithoutSlotsLeadIntoTheSharedCompileStubArea)
{
	// The scratchpad, hardware, the neighbours of every area and the top of the address space.
	const u32 pages[] = {0x0200, 0x1000, 0x1E04, 0x1FBF, 0x2200, 0x7000, 0x8200, 0xBFBF, 0xBE04, 0xE000, 0xFFFF};
	for (u32 page : pages)
	{
		// Taking the page's start out of the bias leaves only the low 16 address bits as offset,
		// so every page without slots lands in the same area.
		EXPECT_EQ(eeRecLut[page], static_cast<u32>(eeRecNoSlotBase) - (page << 16)) << std::hex << page;
		EXPECT_EQ(eePhysLut[page], 0u) << std::hex << page;
		const u32 address = (page << 16) | 0xABC4;
		EXPECT_FALSE(eeRecPageHasSlots(address)) << std::hex << page;
		EXPECT_EQ(reinterpret_cast<uptr>(eeRecSlotOf(address)), eeRecNoSlotBase + 0xABC4) << std::hex << page;
		EXPECT_EQ(*eeRecSlotOf(address), eeRecCompileStub) << std::hex << page;
	}
	EXPECT_EQ(eeRecLut[0x1000], static_cast<u32>(eeRecNoSlotBase) - 0x10000000u);
	const u32* area = reinterpret_cast<const u32*>(eeRecNoSlotBase);
	EXPECT_TRUE(std::all_of(area, area + eeRecNoSlotAreaSize / 4, [](u32 v) { return v == eeRecCompileStub; }));
}

TEST_F(EeRecLookupTest, AFirstTouchCommitsABlockFilledWithTheCompileStub)
{
	const u32 address = 0x80123450;
	// 0x123450 / 0x4000 is block 0x48, which nothing in this test has touched yet.
	const uptr block = (reinterpret_cast<uptr>(eeRecSlotOf(address)) - eeRecRamSlots) / 0x4000;
	ASSERT_FALSE(eeRecLutReserve->IsBlockCommitted(block));

	// The read faults; the listener commits the block, the hook fills it and the read is retried.
	const volatile u32* slot = eeRecSlotOf(address);
	EXPECT_EQ(*slot, eeRecCompileStub);
	EXPECT_TRUE(eeRecLutReserve->IsBlockCommitted(block));
	const u32* first = reinterpret_cast<const u32*>(eeRecRamSlots + block * 0x4000);
	// 4096 slots of 4 bytes are the whole 0x4000-byte block, so the fill must not stop at the slot
	// that was read.
	EXPECT_EQ(std::count(first, first + 4096, eeRecCompileStub), 4096);
	EXPECT_FALSE(eeRecLutReserve->IsBlockCommitted(block + 1));

	// A reset gives the block back; the next touch fills it afresh.
	*eeRecSlotOf(address) = 0x12345678;
	// Zero is the state a run leaves behind, so the reset below does not count as a repeat of the
	// fixture's.
	eeRecWasReset = 0;
	eeRecResetState();
	EXPECT_FALSE(eeRecLutReserve->IsBlockCommitted(block));
	// The same pointer still works because the address range stays reserved; the value written
	// above is gone with the block.
	EXPECT_EQ(*slot, eeRecCompileStub);
}

} // namespace
